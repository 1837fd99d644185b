#include "station/PortTile.h"

#include "download/TransferEstimate.h"
#include "records/UnitSerial.h"
#include "station/FaceRows.h"
#include "station/FittedWord.h"
#include "station/LineBox.h"
#include "station/RepaintTicker.h"
#include "station/TileBar.h"
#include "station/TileFace.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace station {

namespace {

constexpr int DeviceNameChars = 30;

// A tile's background and text by state: the result at a glance from across the room. A result
// fills the whole tile in a deep colour with white text (contrast above 5:1), and says PASS or
// FAIL across the tile, so it reads without telling the colours apart. A board gone after it
// passed is drawn as a port without its adapter.
struct StateColour {
    PortTile::State state;
    QRgb background;
    QRgb text;
};

constexpr StateColour StateColours[] = {
    {PortTile::State::Idle, 0xf4f4f4, 0x000000},   {PortTile::State::Running, 0xe8f0ff, 0x000000},
    {PortTile::State::Passed, 0x1e7b34, 0xffffff}, {PortTile::State::Failed, 0xb3261e, 0xffffff},
    {PortTile::State::Absent, 0xd0d0d0, 0x000000},
};

// The result word takes most of what the tile has to spare, its cause the rest.
constexpr int VerdictStretch = 3;
constexpr int CauseStretch = 2;
// Of the tile's height at most, and at least in pixels, however small the tile.
constexpr int VerdictShareOfHeight = 45;
constexpr int CauseShareOfHeight = 16;
constexpr int MinimumWordPx = 24;
constexpr int MinimumCausePx = 13;
// Below this height a tile puts its unit field beside its buttons, and gives it their width.
constexpr int CompactBelowPx = 180;
constexpr int UnitFieldStretch = 2;
// The box layout rounds each row's share: a face cut to the pixel can lay one row over the next.
constexpr int RoundingPx = 2;
// A refusal stands out on every tile colour: black on warning yellow.
const char* const ProblemStyle = "QLabel { background: #ffd54f; color: black; padding: 2px; }";

// Speed and time left in the words every program uses for them (TransferEstimate); the bar
// beside them shows the percent.
QString Detail(const std::optional<WorkerProgress>& shown) {
    if (!shown) {
        return {};
    }
    const WorkerProgress& progress = *shown;
    QStringList parts;
    if (progress.bytes_per_s) {
        parts << QString::fromStdString(TransferEstimate::FormatSpeed(*progress.bytes_per_s));
    }
    parts << (progress.seconds_left ? QString::fromStdString(TransferEstimate::FormatDuration(
                                          *progress.seconds_left)) +
                                          " left"
                                    : QString("estimating time left"));
    return parts.join(" · ");
}

} // namespace

PortTile::PortTile(const line::PortSlot& slot, QWidget* parent) : QFrame(parent), slot_(slot) {
    setObjectName("tile_" + ComName());
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);

    name_ = new QLabel(ComName(), this);
    QFont bold = name_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    name_->setFont(bold);
    slotLabel_ = new QLabel(this);
    slotLabel_->setObjectName("slot");
    slotLabel_->hide();
    device_ = new QLabel(this);
    device_->setObjectName("device");
    device_->setForegroundRole(QPalette::PlaceholderText);
    // A barcode scanner types like a keyboard and ends with Enter.
    unitField_ = new QLineEdit(this);
    unitField_->setObjectName("unit");
    unitField_->setPlaceholderText("Scan the unit");
    unitField_->setMaxLength(4 * static_cast<int>(UnitSerial::MaxCharacters));
    unitShown_ = new QLabel(this);
    unitShown_->setObjectName("unitShown");
    QFont unitFont = unitShown_->font();
    unitFont.setBold(true);
    unitShown_->setFont(unitFont);
    unitProblem_ = new QLabel(this);
    unitProblem_->setObjectName("unitProblem");
    unitProblem_->setWordWrap(true);
    unitProblem_->setStyleSheet(ProblemStyle);
    unitProblem_->hide();
    verdict_ = new FittedWord(this);
    verdict_->setObjectName("verdict");
    verdict_->hide();
    cause_ = new FittedWord(this);
    cause_->setObjectName("cause");
    cause_->hide();
    phase_ = new QLabel("idle", this);
    phase_->setObjectName("phase");
    bar_ = new TileBar(this);
    bar_->setObjectName("progress");
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setFormat("%p%");
    detail_ = new QLabel;
    detail_->setObjectName("detail");
    detailBox_ = new LineBox(detail_, this);
    result_ = new QLabel(this);
    result_->setObjectName("result");
    result_->setWordWrap(false);
    start_ = new QPushButton("Start", this);
    start_->setObjectName("start");
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("cancel");

    buttons_ = new QHBoxLayout;
    buttons_->addWidget(start_);
    buttons_->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    face_ = layout;
    layout->addWidget(name_);
    layout->addWidget(slotLabel_);
    layout->addWidget(device_);
    layout->addWidget(unitField_);
    layout->addWidget(unitShown_);
    layout->addWidget(unitProblem_);
    layout->addWidget(verdict_, VerdictStretch);
    layout->addWidget(cause_, CauseStretch);
    layout->addWidget(phase_);
    layout->addWidget(bar_);
    layout->addWidget(detailBox_);
    layout->addWidget(result_);
    layout->addLayout(buttons_);
    // The station's grid gives the tile its size; a short tile folds its least needed rows.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    faceRows_ =
        std::make_unique<FaceRows>(layout, std::vector<QWidget*>{detailBox_, slotLabel_, device_,
                                                                 unitShown_, result_, phase_});

    connect(start_, &QPushButton::clicked, this, [this] { emit StartRequested(Port()); });
    connect(cancel_, &QPushButton::clicked, this, [this] { emit CancelRequested(Port()); });
    connect(unitField_, &QLineEdit::returnPressed, this, &PortTile::OnUnitEntered);
    Refresh();
}

PortTile::~PortTile() {
    RepaintTicker::Instance().Drop(this);
}

void PortTile::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    shownRows_.reset();
    FitFace();
}

void PortTile::FitFace() {
    std::bitset<FaceRowCount> shown;
    const QWidget* const rows[FaceRowCount] = {slotLabel_, device_, unitShown_, unitProblem_,
                                               verdict_,   cause_,  phase_,     bar_,
                                               detailBox_, result_};
    for (std::size_t i = 0; i < FaceRowCount; ++i) {
        shown[i] = !rows[i]->isHidden();
    }
    // Folding is a pass over the layout: only when a row came or went, or the tile resized.
    if (shownRows_ == shown) {
        return;
    }
    shownRows_ = shown;
    // A short tile scans its unit in the row of its buttons: one row fewer for the words.
    const bool compact = height() < CompactBelowPx;
    if (compact != compact_) {
        compact_ = compact;
        face_->removeWidget(unitField_);
        buttons_->removeWidget(unitField_);
        if (compact) {
            buttons_->insertWidget(0, unitField_, UnitFieldStretch);
        } else {
            face_->insertWidget(face_->indexOf(unitShown_), unitField_);
        }
    }
    // Room for the word across the tile's width where the tile has the height for it (a word of
    // four capitals is about three and a half times as wide as it is high), and for its cause
    // in letters read from across the bench; the rows least needed make way for them.
    const int word = verdict_->isHidden()
                         ? 0
                         : std::min(width() * 10 / 35, height() * VerdictShareOfHeight / 100);
    const int cause =
        cause_->isHidden() ? 0 : std::min(width() / 9, height() * CauseShareOfHeight / 100);
    verdict_->setMinimumHeight(std::max(MinimumWordPx, word));
    cause_->setMinimumHeight(std::max(MinimumCausePx, cause));
    const int excess = faceRows_->Fit(height() - RoundingPx);
    if (excess > 0 && word + cause > 0) {
        // With every other row folded the tile is still short: the words give up the rest, each
        // its share, down to what still reads.
        const int left = std::max(0, word + cause - excess);
        verdict_->setMinimumHeight(std::max(MinimumWordPx, left * word / (word + cause)));
        cause_->setMinimumHeight(std::max(MinimumCausePx, left * cause / (word + cause)));
    }
}

QString PortTile::ShortDeviceName(const QString& devicePath, const QString& deviceId) {
    QString name = deviceId;
    if (name.isEmpty() && devicePath.startsWith("/dev/serial/by-id/")) {
        name = QFileInfo(devicePath).fileName();
    }
    if (name.isEmpty()) {
        return devicePath;
    }
    static const QRegularExpression bus("^(usb|pci|platform)-");
    static const QRegularExpression iface("(-if[0-9]+)?(-port[0-9]+)?$");
    name.remove(bus);
    name.remove(iface);
    name.replace('_', ' ');
    return name;
}

QString PortTile::ShortSlotName(const QString& slot) {
    static const QRegularExpression usb("-usb(v[0-9]+)?-(.+?)(-port0)?$");
    const QRegularExpressionMatch match = usb.match(slot);
    return match.hasMatch() ? "usb " + match.captured(2) : slot;
}

void PortTile::Refresh() {
    const State state = slot_.CurrentState();
    const QString& slot = slot_.Slot();
    slotLabel_->setText(slot.isEmpty() ? QString() : "slot " + ShortSlotName(slot));
    slotLabel_->setToolTip(slot);
    slotLabel_->setVisible(!slot.isEmpty());
    const QString& path = slot_.DevicePath();
    const QString& id = slot_.DeviceId();
    const QString full = ShortDeviceName(path, id);
    device_->setText(full.size() > DeviceNameChars ? full.left(DeviceNameChars - 1) + "…" : full);
    device_->setToolTip(id.isEmpty() ? path : path + "\n" + id);
    unitShown_->setText(slot_.Unit().isEmpty() ? QString("No unit") : "Unit " + slot_.Unit());
    unitProblem_->setText(slot_.UnitProblem());
    unitProblem_->setVisible(!slot_.UnitProblem().isEmpty());
    const bool ended = state == State::Passed || state == State::Failed;
    const TileFace face = TileFace::Of(slot_);
    // The result is said once, in the large word; the phase line would only repeat it.
    verdict_->setText(face.word);
    verdict_->setVisible(!face.word.isEmpty());
    cause_->setText(face.cause);
    cause_->setVisible(!face.cause.isEmpty());
    phase_->setText(slot_.Phase());
    phase_->setVisible(!ended);
    // Once it has ended, the word says how; the write's progress belongs to a running download.
    bar_->setVisible(!ended);
    detailBox_->setVisible(state == State::Running);
    // While a download runs, the latest line of it as the window would list it; then the unit
    // the result is for and a record not kept. A failure's whole reason is on hover, its cause
    // in the large words above.
    ShowLine();
    setToolTip(state == State::Failed ? slot_.ResultText() : QString());
    start_->setEnabled(slot_.MayStart());
    cancel_->setEnabled(slot_.MayCancel());
    const State look = face.gone ? State::Absent : state;
    if (painted_ != look) {
        // A start and a result show at once, with what the slot has of the write by then.
        ShowProgressNow();
        Colour(look);
        painted_ = look;
    } else if (bar_->value() != slot_.Percent() || detail_->text() != Detail(slot_.Progress())) {
        RepaintTicker::Instance().Want(this);
    }
    FitFace();
}

QString PortTile::ResultLine() const {
    const std::optional<WorkerResult>& result = slot_.LastResult();
    if (!result) {
        return slot_.ResultText();
    }
    QStringList parts;
    if (!result->unit.isEmpty()) {
        parts << result->unit;
    }
    if (!result->record_error.isEmpty()) {
        parts << result->record_error;
    }
    return parts.join(": ");
}

void PortTile::FlushProgress() {
    ShowProgressNow();
}

void PortTile::RefreshProgress() {
    RepaintTicker::Instance().Want(this);
}

void PortTile::ShowProgressNow() {
    RepaintTicker::Instance().Drop(this);
    if (bar_->value() != slot_.Percent()) {
        // A progress bar paints itself at once for every new percent, each tile a flush of the
        // window of its own; held, it joins the one paint of this turn with every other tile.
        bar_->setUpdatesEnabled(false);
        bar_->setValue(slot_.Percent());
        bar_->setUpdatesEnabled(true);
    }
    detail_->setText(Detail(slot_.Progress()));
    ShowLine();
}

void PortTile::ShowLine() {
    const State state = slot_.CurrentState();
    const bool ended = state == State::Passed || state == State::Failed;
    const QString text = ended ? ResultLine() : slot_.Line();
    const QString tip = ended ? slot_.ResultText() : text;
    // Eliding lays the text out: only for a new line or a new width, not on every tick.
    if (text == shownLine_ && tip == result_->toolTip() && result_->width() == shownLineWidth_) {
        return;
    }
    shownLine_ = text;
    shownLineWidth_ = result_->width();
    result_->setText(result_->fontMetrics().elidedText(text, Qt::ElideRight, result_->width()));
    result_->setToolTip(tip);
}

void PortTile::OnUnitEntered() {
    const QString text = unitField_->text();
    if (text.isEmpty()) {
        return;
    }
    emit UnitEntered(Port(), text);
    if (slot_.UnitProblem().isEmpty() && slot_.Unit() == text) {
        unitField_->clear();
    } else {
        // The next scan replaces the refused text instead of adding to it.
        unitField_->selectAll();
    }
}

QString PortTile::UnitProblemText() const {
    return slot_.UnitProblem();
}

QString PortTile::DeviceText() const {
    return device_->text();
}

QString PortTile::SlotText() const {
    return slotLabel_->text();
}

QString PortTile::ResultText() const {
    return slot_.ResultText();
}

QString PortTile::PhaseText() const {
    return phase_->text();
}

int PortTile::ProgressPercent() const {
    return bar_->value();
}

void PortTile::Colour(State state) {
    QColor colour;
    QColor text;
    for (const StateColour& entry : StateColours) {
        if (entry.state == state) {
            colour = QColor(entry.background);
            text = QColor(entry.text);
        }
    }
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::WindowText, text);
    // The adapter's name is quieter than the rest, and still readable on a deep colour.
    QPalette device = p;
    device.setColor(QPalette::PlaceholderText,
                    text == Qt::white ? QColor(0xe8e8e8) : QColor(0x606060));
    setPalette(p);
    device_->setPalette(device);
}

} // namespace station
