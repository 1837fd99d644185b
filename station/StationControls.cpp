/*
 * Builds the widgets around the downloads and turns the image, figures and messages it is given
 * into text. The constructor creates them all once and ties no button to an action; the window
 * gets the buttons through accessors and connects them. ShowFirmware, ShowTotals and
 * ShowLineBacklog each rewrite one label from their arguments alone, so they may come in any
 * order. Messages and the backlog text are kept only in their widgets, from which Messages and
 * LineBacklogShown read them back.
 */
#include "station/StationControls.h"

#include "station/PortTile.h"
#include "station/TileGrid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace station {

namespace {

constexpr int MaxMessages = 500;
// The approved images the image's tooltip names; the rest are counted.
constexpr std::size_t ListedApproved = 12;

// Ends the image's tooltip after a lead-in such as "Only these may be sent: ", hence the
// lower-case sentence for an empty list. Fifteen entries give twelve lines and "and 3 more".
QString ApprovedList(const ApprovedImages& approved) {
    const std::vector<ApprovedImages::Entry>& entries = approved.Entries();
    if (entries.empty()) {
        return "no image is approved.";
    }
    QString list = QString("%1 approved image(s)").arg(entries.size());
    for (std::size_t i = 0; i < entries.size() && i < ListedApproved; ++i) {
        list += QString("\n  %1  %2")
                    .arg(QString::fromStdString(entries[i].sha256),
                         QString::fromStdString(entries[i].label));
    }
    if (entries.size() > ListedApproved) {
        list += QString("\n  and %1 more").arg(entries.size() - ListedApproved);
    }
    return list;
}

} // namespace

StationControls::StationControls(QWidget* parent) : QWidget(parent) {
    firmwareLabel_ = new QLabel(this);
    firmwareLabel_->setObjectName("firmware");
    firmwareLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    openFirmware_ = new QPushButton("Open firmware...", this);
    openFirmware_->setObjectName("openFirmware");
    startAll_ = new QPushButton("Start all", this);
    startAll_->setObjectName("startAll");
    cancelAll_ = new QPushButton("Cancel all", this);
    cancelAll_->setObjectName("cancelAll");
    reload_ = new QPushButton("Reload", this);
    reload_->setObjectName("reload");
    pinSlots_ = new QPushButton("Pin slots", this);
    pinSlots_->setObjectName("pinSlots");
    pinSlots_->setToolTip("Tie each port's COM name to the USB socket its adapter is in now, "
                          "so the name stays with the socket whatever adapter is plugged in.");
    automatic_ = new QCheckBox("Automatic mode", this);
    automatic_->setObjectName("automatic");
    automatic_->setToolTip("Start every port now, and each port again by itself when a new "
                           "controller is plugged in.");
    totalsLabel_ = new QLabel(this);
    totalsLabel_->setObjectName("totals");
    QFont bold = totalsLabel_->font();
    bold.setBold(true);
    totalsLabel_->setFont(bold);
    backlogLabel_ = new QLabel(this);
    backlogLabel_->setObjectName("lineBacklog");
    backlogLabel_->setToolTip("Records of this station not yet in the line store: ulvo-line "
                              "forward sends them, and the line goes once it has caught up.");
    backlogLabel_->hide();
    messages_ = new QListWidget(this);
    messages_->setObjectName("messages");
    messages_->setMaximumHeight(90);

    // Made without a parent: setWidget below hands the grid to the scroll area, which then owns
    // it.
    tileArea_ = new TileGrid;
    tileArea_->setObjectName("tiles");
    // Only a window too small for even compact tiles scrolls; otherwise the grid fits them all.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("tileScroll");
    // Lets the grid follow the viewport's size as the window grows or shrinks; without it the grid
    // would keep its own size and not refit its tiles.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(tileArea_);

    auto* imageRow = new QHBoxLayout;
    imageRow->addWidget(firmwareLabel_, 1);
    imageRow->addWidget(openFirmware_);
    auto* controlRow = new QHBoxLayout;
    controlRow->addWidget(startAll_);
    controlRow->addWidget(cancelAll_);
    controlRow->addWidget(reload_);
    controlRow->addWidget(pinSlots_);
    controlRow->addSpacing(20);
    controlRow->addWidget(automatic_);
    controlRow->addStretch(1);
    controlRow->addWidget(totalsLabel_);
    // Under the totals, since it is about the same records.
    auto* backlogRow = new QHBoxLayout;
    backlogRow->addStretch(1);
    backlogRow->addWidget(backlogLabel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(imageRow);
    layout->addLayout(controlRow);
    layout->addLayout(backlogRow);
    // Only the tile area has a stretch, so height gained by the window goes to the tiles, while
    // the message list stays at 90 pixels or less.
    layout->addWidget(scroll, 1);
    layout->addWidget(messages_);
}

QWidget* StationControls::TileArea() const {
    return tileArea_;
}

// The tiles are passed on as plain widgets. Turning a PortTile pointer into a QWidget pointer
// needs the full class, so PortTile.h must stay included.
void StationControls::LayoutTiles(const std::vector<PortTile*>& tiles) {
    tileArea_->setTiles(std::vector<QWidget*>(tiles.begin(), tiles.end()));
}

void StationControls::ShowMessage(const QString& text) {
    messages_->addItem(text);
    // The oldest messages go first: the 501st pushes out row 0. takeItem gives up the list's
    // ownership, so the item has to be deleted here.
    while (messages_->count() > MaxMessages) {
        delete messages_->takeItem(0);
    }
    messages_->scrollToBottom();
}

QStringList StationControls::Messages() const {
    QStringList out;
    for (int i = 0; i < messages_->count(); ++i) {
        out << messages_->item(i)->text();
    }
    return out;
}

void StationControls::ShowFirmware(const line::FirmwareChoice& firmware,
                                   const ApprovedImages& approved) {
    const QString source = firmware.path.isEmpty() ? QString("built-in") : firmware.path;
    QString text = QString("Image: %1  ·  %2 bytes  ·  SHA-256 %3")
                       .arg(firmware.label)
                       .arg(firmware.size)
                       .arg(firmware.ShortDigest());
    // The tooltip carries what the label has no room for: the path, the full digest and any
    // warnings, one to a line.
    QString tip = source + "\nSHA-256 " + firmware.sha256 +
                  (firmware.warnings.isEmpty() ? QString() : "\n" + firmware.warnings.join("\n"));
    if (approved.Restricted()) {
        // The lookup goes by digest, not by path or label, so moving or renaming the file does not
        // change the answer, while changing its image does.
        const ApprovedImages::Entry* entry = approved.Find(firmware.sha256.toStdString());
        if (entry == nullptr) {
            text += "  ·  NOT APPROVED: open an approved image";
        } else {
            text +=
                entry->label.empty()
                    ? QString("  ·  approved")
                    : QString("  ·  approved as \"%1\"").arg(QString::fromStdString(entry->label));
        }
        text += approved.Locked() ? QString("  ·  locked") : QString("  ·  approved images only");
        tip += approved.Locked()
                   ? "\nLocked by " + QString::fromStdString(approved.LockedBy()) + ": "
                   : QString("\nOnly these may be sent: ");
        tip += ApprovedList(approved);
    }
    firmwareLabel_->setText(text);
    firmwareLabel_->setToolTip(tip);
}

void StationControls::ShowTotals(const line::ShiftFigures& figures) {
    // Both rates are rounded to one decimal: 96.5517 shows as 96.6.
    totalsLabel_->setText(QString("Passed: %1   Failed: %2   First pass: %3 %   Units per hour: %4")
                              .arg(figures.passed)
                              .arg(figures.failed)
                              .arg(figures.firstPassPercent, 0, 'f', 1)
                              .arg(figures.unitsPerHour, 0, 'f', 1));
}

void StationControls::ShowLineBacklog(const QString& text) {
    backlogLabel_->setText(text);
    backlogLabel_->setVisible(!text.isEmpty());
}

QString StationControls::LineBacklogShown() const {
    // isVisibleTo asks whether the label would show once this widget does, so the answer is right
    // even before the window is first shown, when isVisible would still be false.
    return backlogLabel_->isVisibleTo(this) ? backlogLabel_->text() : QString();
}

void StationControls::UpdateControls(bool busy, bool closing) {
    // Changing the image needs an idle station, while the controls below are held back only by
    // closing. Cancel all is not touched here, so it stays enabled in both cases.
    openFirmware_->setEnabled(!busy && !closing);
    startAll_->setEnabled(!closing);
    reload_->setEnabled(!closing);
    pinSlots_->setEnabled(!closing);
    automatic_->setEnabled(!closing);
}

} // namespace station
