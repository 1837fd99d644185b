#include "station/PortTile.h"

#include "download/TransferEstimate.h"
#include "records/UnitSerial.h"
#include "station/FaceRows.h"
#include "station/RepaintTicker.h"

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
#include <cmath>

namespace station {

namespace {

constexpr int DeviceNameChars = 30;

// A tile's background and text by state: the result at a glance from across the room. A result
// fills the whole tile in a deep colour with white text (contrast above 5:1), and says PASS or
// FAIL in large letters, so it reads without telling the colours apart.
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

// The result word against the tile's own font.
constexpr double VerdictScale = 2.6;
// A refusal stands out on every tile colour: black on warning yellow.
const char* const ProblemStyle = "QLabel { background: #ffd54f; color: black; padding: 2px; }";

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
    verdict_ = new QLabel(this);
    verdict_->setObjectName("verdict");
    verdict_->setAlignment(Qt::AlignCenter);
    QFont verdictFont = verdict_->font();
    verdictFont.setBold(true);
    verdictFont.setPointSizeF(verdictFont.pointSizeF() * VerdictScale);
    verdict_->setFont(verdictFont);
    verdict_->hide();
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
    layout->addWidget(unitField_);
    layout->addWidget(unitShown_);
    layout->addWidget(unitProblem_);
    layout->addWidget(verdict_);
    layout->addWidget(phase_);
    layout->addWidget(bar_);
    layout->addWidget(detail_);
    layout->addWidget(result_);
    layout->addLayout(buttons);
    // The station's grid sizes the tile to fit all of them; the face folds rows to fit it.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    faceRows_ = std::make_unique<FaceRows>(
        layout, std::vector<QWidget*>{detail_, slot_, device_, unitShown_, result_, phase_});

    connect(start_, &QPushButton::clicked, this, [this] { emit StartRequested(port_); });
    connect(cancel_, &QPushButton::clicked, this, [this] { emit CancelRequested(port_); });
    connect(unitField_, &QLineEdit::returnPressed, this, &PortTile::OnUnitEntered);
    ShowUnit();
    Colour(State::Idle);
    UpdateButtons();
}

PortTile::~PortTile() {
    RepaintTicker::Instance().Drop(this);
}

void PortTile::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    faceRows_->Fit(event->size().height());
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

void PortTile::OnUnitEntered() {
    const QString text = unitField_->text();
    if (text.isEmpty()) {
        return;
    }
    std::optional<std::string> problem;
    if (state_ == State::Running) {
        // The board under a running download cannot have been swapped yet: a scan now would
        // name the wrong unit, or start nothing the operator expects.
        problem = QString("%1 is still downloading%2: scan the next unit once it has ended.")
                      .arg(ComName(), unit_.isEmpty() ? QString() : " to " + unit_)
                      .toStdString();
    } else {
        problem = UnitSerial::Problem(ComName().toStdString(), text.toStdString());
    }
    if (problem) {
        ShowUnitProblem(QString::fromStdString(*problem));
        // The next scan replaces the refused text instead of adding to it.
        unitField_->selectAll();
        return;
    }
    unit_ = text;
    unitField_->clear();
    unitProblem_->hide();
    unitProblem_->clear();
    ShowUnit();
    if (state_ == State::Passed || state_ == State::Failed) {
        // The result on show was the previous board's; the board just scanned has none yet.
        state_ = present_ ? State::Idle : State::Absent;
        phase_->setText(present_ ? "idle" : "no adapter");
        verdict_->hide();
        bar_->setValue(0);
        resultText_.clear();
        result_->clear();
        result_->setToolTip({});
        setToolTip({});
        Colour(state_);
        UpdateButtons();
    }
    emit UnitScanned(port_);
}

void PortTile::ShowUnit() {
    unitShown_->setText(unit_.isEmpty() ? QString("No unit") : "Unit " + unit_);
}

void PortTile::ShowUnitProblem(const QString& problem) {
    unitProblem_->setText(problem);
    unitProblem_->show();
}

QString PortTile::UnitProblemText() const {
    return unitProblem_->isHidden() ? QString() : unitProblem_->text();
}

void PortTile::ShowStarting() {
    state_ = State::Running;
    unitProblem_->hide();
    unitProblem_->clear();
    verdict_->hide();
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
    verdict_->setText(result.ok ? "PASS" : "FAIL");
    verdict_->show();
    resultText_ = result.ok ? QString("Passed") : result.reason;
    // A download whose record is missing is not left looking like any other: the operator
    // must see that the evidence of it was not kept.
    if (!result.record_error.isEmpty() && !resultText_.contains(result.record_error)) {
        resultText_ = (result.ok ? QString("Passed.") : resultText_) + " " + result.record_error;
    }
    if (!result.unit.isEmpty()) {
        resultText_ = result.unit + ": " + resultText_;
    }
    if (result.ok) {
        unit_.clear();
        ShowUnit();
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
