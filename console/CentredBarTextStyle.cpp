/*
 * Answers a progress bar's geometry questions from a copy of its option with the text switched
 * off, so the base style has no text to measure. Other elements and other bars go to the base
 * style unchanged.
 */
#include "console/CentredBarTextStyle.h"

#include <QStyleOptionProgressBar>

QRect CentredBarTextStyle::subElementRect(SubElement element, const QStyleOption* option,
                                          const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    // The cast gives null for an option of another type, hence the null check below.
    const bool placesBar = element == SE_ProgressBarGroove || element == SE_ProgressBarContents ||
                           element == SE_ProgressBarLabel;
    if (bar != nullptr && placesBar && bar->textVisible &&
        (bar->textAlignment & Qt::AlignCenter) != 0) {
        // A centred text takes no room of its own, so its width cannot change the answer.
        QStyleOptionProgressBar unmeasured(*bar);
        unmeasured.textVisible = false;
        return QProxyStyle::subElementRect(element, &unmeasured, widget);
    }
    return QProxyStyle::subElementRect(element, option, widget);
}
