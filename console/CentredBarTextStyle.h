#pragma once

#include <QProxyStyle>

// The download bar's style: the application's own, except that it does not measure the bar's
// text to place a bar whose text is centred. The common styles measure that text (shaping it
// anew) at every value change, 2057 times a download, only to give a centred text's bar the
// whole rectangle anyway; with the time left shown, that measuring cost the window about a
// quarter of its processor time in a paced download.
class CentredBarTextStyle : public QProxyStyle {
public:
    // Over the application's style unless another is given (and then owned).
    explicit CentredBarTextStyle(QStyle* base = nullptr) : QProxyStyle(base) {}

    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override;
};
