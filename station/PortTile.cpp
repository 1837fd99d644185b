#include "station/PortTile.h"

#include "download/TransferEstimate.h"
#include "station/RepaintTicker.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <cmath>

namespace station {

namespace {

constexpr int DeviceNameChars = 30;

// A tile's background by state: the result at a glance from across the room.
struct StateColour {
    PortTile::State state;
    QRgb rgb;
};

constexpr StateColour StateColours[] = {
    {PortTile::State::Idle, 0xf4f4f4},   {PortTile::State::Running, 0xe8f0ff},
    {PortTile::State::Passed, 0x9be09b}, {PortTile::State::Failed, 0xf08a8a},
    {PortTile::State::Absent, 0xd0d0d0},
};

// Speed and time left in the words every program uses for them (TransferEstimate); the bar
// beside them shows the percent.
QString Detail(const WorkerProgress& progress) {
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

PortTile::PortTile(int port, QWidget* parent) : QFrame(parent), port_(port) {
    setObjectName("tile_" + ComName());
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setMinimumWidth(230);

    name_ = new QLabel(ComName(), this);
    QFont bold = name_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    name_->setFont(bold);
    slot_ = new QLabel(this);
    slot_->setObjectName("slot");
    slot_->hide();
    device_ = new QLabel(this);
    device_->setObjectName("device");
    device_->setForegroundRole(QPalette::PlaceholderText);
    phase_ = new QLabel("idle", this);
    phase_->setObjectName("phase");
    bar_ = new QProgressBar(this);
    bar_->setObjectName("progress");
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setFormat("%p%");
    detail_ = new QLabel(this);
    detail_->setObjectName("detail");
    result_ = new QLabel(this);
    result_->setObjectName("result");
    result_->setWordWrap(false);
    start_ = new QPushButton("Start", this);
    start_->setObjectName("start");
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("cancel");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name_);
    layout->addWidget(slot_);
    layout->addWidget(device_);
    layout->addWidget(phase_);
    layout->addWidget(bar_);
    layout->addWidget(detail_);
    layout->addWidget(result_);
    layout->addLayout(buttons);

    connect(start_, &QPushButton::clicked, this, [this] { emit StartRequested(port_); });
    connect(cancel_, &QPushButton::clicked, this, [this] { emit CancelRequested(port_); });
    Colour(State::Idle);
    UpdateButtons();
}

PortTile::~PortTile() {
    RepaintTicker::Instance().Drop(this);
}

QString PortTile::ComName() const {
    return QString("COM%1").arg(port_);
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

void PortTile::setSlot(const QString& slot) {
    slot_->setText(slot.isEmpty() ? QString() : "slot " + ShortSlotName(slot));
    slot_->setToolTip(slot);
    slot_->setVisible(!slot.isEmpty());
}

void PortTile::setDevice(const QString& devicePath, const QString& deviceId) {
    const QString full = ShortDeviceName(devicePath, deviceId);
    device_->setText(full.size() > DeviceNameChars ? full.left(DeviceNameChars - 1) + "…" : full);
    device_->setToolTip(deviceId.isEmpty() ? devicePath : devicePath + "\n" + deviceId);
}

void PortTile::setPresent(bool present) {
    present_ = present;
    // A running or finished tile keeps its state: a failure stays in view with its reason.
    if (!present && state_ == State::Idle) {
        state_ = State::Absent;
        phase_->setText("no adapter");
        Colour(State::Absent);
    } else if (state_ == State::Absent) {
        state_ = State::Idle;
        phase_->setText("idle");
        Colour(State::Idle);
    }
    UpdateButtons();
}

void PortTile::setStartAllowed(bool allowed) {
    startAllowed_ = allowed;
    UpdateButtons();
}

void PortTile::ShowStarting() {
    state_ = State::Running;
    pendingProgress_.reset();
    RepaintTicker::Instance().Drop(this);
    phase_->setText("preparing");
    bar_->setValue(0);
    detail_->clear();
    resultText_.clear();
    lastResult_.reset();
    result_->clear();
    result_->setToolTip({});
    Colour(State::Running);
    UpdateButtons();
}

void PortTile::ShowPhase(const QString& phase) {
    phase_->setText(phase);
}

void PortTile::ShowLine(const QString& text) {
    // The latest line of the download, as the window would list it, until the result comes.
    result_->setText(result_->fontMetrics().elidedText(text, Qt::ElideRight, result_->width()));
    result_->setToolTip(text);
}

void PortTile::ShowProgress(const WorkerProgress& progress) {
    pendingProgress_ = progress;
    RepaintTicker::Instance().Want(this);
}

void PortTile::FlushProgress() {
    if (!pendingProgress_) {
        return;
    }
    const WorkerProgress p = *pendingProgress_;
    pendingProgress_.reset();
    bar_->setValue(std::clamp(p.percent, 0, 100));
    detail_->setText(Detail(p));
}

void PortTile::ShowResult(const WorkerResult& result) {
    RepaintTicker::Instance().Drop(this);
    FlushProgress();
    lastResult_ = result;
    state_ = result.ok ? State::Passed : State::Failed;
    if (result.ok) {
        bar_->setValue(100);
    }
    // Speed and time left belong to a running download.
    detail_->clear();
    phase_->setText(result.ok ? "passed" : "failed");
    resultText_ = result.ok ? QString("Passed") : result.reason;
    // A download whose record is missing is not left looking like any other: the operator
    // must see that the evidence of it was not kept.
    if (!result.record_error.isEmpty() && !resultText_.contains(result.record_error)) {
        resultText_ = (result.ok ? QString("Passed.") : resultText_) + " " + result.record_error;
    }
    result_->setText(
        result_->fontMetrics().elidedText(resultText_, Qt::ElideRight, result_->width()));
    result_->setToolTip(resultText_);
    setToolTip(result.ok ? QString() : resultText_);
    Colour(state_);
    UpdateButtons();
}

QString PortTile::DeviceText() const {
    return device_->text();
}

QString PortTile::SlotText() const {
    return slot_->text();
}

QString PortTile::ResultText() const {
    return resultText_;
}

QString PortTile::PhaseText() const {
    return phase_->text();
}

int PortTile::ProgressPercent() const {
    return bar_->value();
}

void PortTile::UpdateButtons() {
    const bool running = state_ == State::Running;
    start_->setEnabled(!running && present_ && startAllowed_);
    cancel_->setEnabled(running);
}

void PortTile::Colour(State state) {
    QColor colour;
    for (const StateColour& entry : StateColours) {
        if (entry.state == state) {
            colour = QColor(entry.rgb);
        }
    }
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
}

} // namespace station
