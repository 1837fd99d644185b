#include "window/BootLoader.h"

#include "image/ImageLayout.h"
#include "image/ImageLoader.h"
#include "link/TComm.h"
#include "platform/error/RunTimeError.h"
#include "platform/serial/PortListing.h"
#include "platform/serial/ResolvedPort.h"
#include "platform/toolkit/ProgramEnd.h"
#include "platform/toolkit/ProgramInfo.h"
#include "records/RecordKeepingCheck.h"
#include "registry/clsRegistryAccess.h"
#include "window/ErrorReport.h"
#include "window/MessageBox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <cmath>

namespace {

// Positions are laid out in twips (1/1440 inch) and converted with the screen's logical DPI.
struct Twips {
    int left, top, width, height;
};

constexpr int ClientWidthTwips = 12210;
constexpr int StatusBarTopTwips = 3840;
constexpr int StatusBarHeightTwips = 405;

// The progress bar counts in hundredths so fractional progress still moves it.
constexpr int ProgressScale = 100;

int ToPixels(int twips, qreal dpi) {
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

qreal DpiX() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}
qreal DpiY() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

void Place(QWidget* w, Twips t) {
    w->setGeometry(ToPixels(t.left, DpiX()), ToPixels(t.top, DpiY()), ToPixels(t.width, DpiX()),
                   ToPixels(t.height, DpiY()));
}

} // namespace

BootLoader::BootLoader(QWidget* parent)
    : QMainWindow(parent), download_(downloadView_, abImage,
                                     {[this](const QString& text) { AddLine(text); },
                                      [this](const std::string& line) { ShowMessage(line); }}) {
    // The embedded firmware and label live in a library; this keeps the linker from dropping them.
    Q_INIT_RESOURCE(ulvo_firmware);
    BuildControls();
}

BootLoader::~BootLoader() = default;

void BootLoader::BuildControls() {
    setObjectName("BootLoader");
    setWindowTitle("Tarvell Ulvo BootLoader");
    setWindowIcon(QIcon(":/ICON/1"));

    auto* client = new QWidget(this);
    client->setFixedSize(ToPixels(ClientWidthTwips, DpiX()), ToPixels(StatusBarTopTwips, DpiY()));
    setCentralWidget(client);
    BuildPortChoice(client);
    BuildDownloadControls(client);
    BuildStatusBar();
    BuildTimeLeftPanel();
    QAction* mnuFileExit = BuildMenus();

    // Present on the window, used by no command.
    dlgOpenFile = new QFileDialog(this, "Open Bootloader File", QString(),
                                  "Hex Files (*.hex);;All Files (*.*)");
    dlgOpenFile->setObjectName("dlgOpenFile");

    SetTabOrder();
    ConnectControls(mnuFileExit);
}

void BootLoader::BuildPortChoice(QWidget* client) {
    // No such font here: the nearest sans-serif of the system stands in for it.
    QFont::insertSubstitutions("MS Sans Serif",
                               {"Microsoft Sans Serif", "DejaVu Sans", "Sans Serif"});
    QFont bold("MS Sans Serif", 12);
    bold.setBold(true);

    TextLabel = new QLabel("Communications Port:", client);
    TextLabel->setObjectName("TextLabel");
    Place(TextLabel, {240, 120, 2775, 375});
    // The stand-in font runs wider than the original: shrink it until the caption fits its place.
    QFont labelFont = bold;
    while (labelFont.pointSizeF() > 7 &&
           QFontMetrics(labelFont).horizontalAdvance(TextLabel->text()) > TextLabel->width()) {
        labelFont.setPointSizeF(labelFont.pointSizeF() - 0.5);
    }
    TextLabel->setFont(labelFont);

    // A pure drop-down list: typed text could never name a port's number.
    cboComPort = new QComboBox(client);
    cboComPort->setObjectName("cboComPort");
    cboComPort->setEditable(false);
    cboComPort->setFont(bold);
    Place(cboComPort, {3240, 120, 1455, 420});
}

void BootLoader::BuildDownloadControls(QWidget* client) {
    lstMessages = new QListWidget(client);
    lstMessages->setObjectName("lstMessages");
    lstMessages->setSortingEnabled(false);
    Place(lstMessages, {240, 600, 10095, 2595});

    prbDownload = new QProgressBar(client);
    prbDownload->setObjectName("prbDownload");
    prbDownload->setRange(0, 100 * ProgressScale);
    prbDownload->setValue(0);
    prbDownload->setTextVisible(false);
    Place(prbDownload, {240, 3360, 10095, 375});

    auto button = [client](const char* name, const char* caption, Twips at) {
        auto* b = new QPushButton(caption, client);
        b->setObjectName(name);
        Place(b, at);
        return b;
    };
    cmdSendFile = button("cmdSendFile", "Send  File", {10680, 600, 1335, 375});
    cmdExit = button("cmdExit", "E&xit", {10680, 3360, 1335, 375});
    cmdClear = button("cmdClear", "Clear", {10680, 2760, 1335, 375});
    cmdCancel = button("cmdCancel", "Cancel Send", {10680, 1200, 1335, 375});
    cmdCancel->setVisible(false);

    chkReadVerify = new QCheckBox("Read Verify", client);
    chkReadVerify->setObjectName("chkReadVerify");
    Place(chkReadVerify, {9720, 120, 1335, 255});
    chkReadVerify->setVisible(false);

    cmdReload = button("cmdReload", "Reload", {4920, 120, 735, 375});
}

void BootLoader::BuildStatusBar() {
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(ToPixels(StatusBarHeightTwips, DpiY()));
    setStatusBar(StatusBar1);
    const QString texts[] = {QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat),
                             "Tarvell Industries", "Version", ""};
    const int widths[] = {1440, 1440, 1800, 1440};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(texts[i]);
        panel->setObjectName(QString("panel%1").arg(i + 1));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // At least the laid-out width; wider where the system font needs it to show the text.
        panel->setMinimumWidth(ToPixels(widths[i], DpiX()));
        StatusBar1->addWidget(panel, i == 3 ? 1 : 0);
        panels_.push_back(panel);
    }
}

QAction* BootLoader::BuildMenus() {
    mnuFile = menuBar()->addMenu("File");
    mnuFile->setObjectName("mnuFile");
    QAction* mnuFileExit = mnuFile->addAction("Exit");
    mnuFileExit->setObjectName("mnuFileExit");
    mnuCommand = menuBar()->addMenu("Commands");
    mnuCommand->setObjectName("mnuCommand");
    mnuCommand->menuAction()->setVisible(false);

    return mnuFileExit;
}

void BootLoader::SetTabOrder() {
    QWidget::setTabOrder(cboComPort, lstMessages);
    QWidget::setTabOrder(lstMessages, cmdSendFile);
    QWidget::setTabOrder(cmdSendFile, cmdExit);
    QWidget::setTabOrder(cmdExit, cmdClear);
    QWidget::setTabOrder(cmdClear, cmdCancel);
    QWidget::setTabOrder(cmdCancel, chkReadVerify);
    QWidget::setTabOrder(chkReadVerify, cmdReload);
}

void BootLoader::ConnectControls(QAction* mnuFileExit) {
    connect(cboComPort, &QComboBox::currentIndexChanged, this,
            [this] { RunHandler([this] { cboComPort_Click(); }); });
    connect(cmdReload, &QPushButton::clicked, this,
            [this] { RunHandler([this] { cmdReload_Click(); }); });
    connect(cmdClear, &QPushButton::clicked, this, [this] { cmdClear_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { close(); });
    connect(mnuFileExit, &QAction::triggered, this, [this] { mnuFileExit_Click(); });
    connect(cmdSendFile, &QPushButton::clicked, this,
            [this] { RunHandler([this] { cmdSendFile_Click(); }); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

// The time left shows in a panel to the right of the four, and only while the image is being
// written. It is as wide as the widest text a download can give, so that neither it nor the
// firmware label beside it moves as the text changes. Kept out of the progress bar: a bar with a
// text repaints whole at every change of the text (once a second, against about 70 moves of the
// bar in a download at 19200 baud), and such a repaint costs several times a change of this
// panel (time_left_paint_bench).
void BootLoader::BuildTimeLeftPanel() {
    panelTimeLeft = new QLabel;
    panelTimeLeft->setObjectName("panelTimeLeft");
    panelTimeLeft->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panelTimeLeft->setText(
        QString::fromStdString(TransferEstimate::Format(100, 999.9e3, 9 * 3600 + 59 * 60 + 59)));
    panelTimeLeft->setFixedWidth(panelTimeLeft->sizeHint().width());
    panelTimeLeft->clear();
    panelTimeLeft->hide();
    StatusBar1->addWidget(panelTimeLeft);
    timeLeft_ = std::make_unique<TimeLeftDisplay>(*panelTimeLeft);
}

void BootLoader::Form_Load() {
    panels_[2]->setText(QString::fromStdString("Version: " + platform::ProgramInfo::Version()));
    FirmwareImage image = ImageLoader::Embedded();
    abImage = std::move(image.bytes);
    imageLabel_ = image.label;
    imageSha256_ = image.sha256;
    panels_[3]->setText(QString::fromStdString(imageLabel_));
    // The technician may download without records, but not without knowing it; told once,
    // since each download then says its own record is lost.
    if (const std::optional<std::string> problem = RecordKeepingCheck::Problem()) {
        ShowMessage(RecordKeepingCheck::WarningLine(*problem));
    }
    InitCommPort();
}

void BootLoader::InitCommPort() {
    download_.Drop();
    cboComPort->clear();

    // Ports whose device is there but closed to this user are told of, since nothing else
    // would explain their absence from the box; a held port is offered, and opening it names
    // the program in the way.
    for (const platform::ListedPort& port : platform::PortListing::All()) {
        if (port.Offered()) {
            cboComPort->addItem(QString("COM%1").arg(port.port), port.port);
        } else if (port.state == platform::PortState::Forbidden) {
            ShowMessage(port.problem);
        }
    }
    if (cboComPort->count() > 0) {
        cboComPort->setCurrentIndex(0);
    }

    oRegistry = std::make_unique<clsRegistryAccess>();
    oRegistry->setCreateKeyIfDoesntExists(true);
    sCommPort = oRegistry->ReadString(SettingsKey, SettingsValue, DefaultPort);

    // Only the first four characters take part: a saved COM12 is looked for as COM1.
    const QString wanted = QString::fromStdString(sCommPort.substr(0, 4));
    for (int i = 0; i < cboComPort->count(); ++i) {
        if (cboComPort->itemText(i) == wanted) {
            cboComPort->setCurrentIndex(i);
            break;
        }
    }

    if (cboComPort->count() == 0) {
        // Without a port there is nothing to link to; Reload looks again.
        ShowMessage("No serial ports found.");
        return;
    }

    OpenChosenPort();
}

void BootLoader::OpenChosenPort() {
    download_.Choose(platform::ResolvedPort::Of(cboComPort->currentData().toInt()));
    download_.Open();
}

void BootLoader::cboComPort_Click() {
    if (!download_.Link() || cboComPort->currentIndex() < 0) {
        return;
    }
    OpenChosenPort();
}

void BootLoader::cmdReload_Click() {
    InitCommPort();
}

void BootLoader::cmdClear_Click() {
    lstMessages->clear();
}

void BootLoader::mnuFileExit_Click() {
    platform::EndProgram();
}

void BootLoader::cmdSendFile_Click() {
    if (!download_.Link()) {
        // Start-up or Reload found no port, or could not set the link up (its error was shown).
        ShowMessage(cboComPort->count() == 0
                        ? "No serial port is open: connect the controller's port and press Reload."
                        : "The serial link is not set up: press Reload to try again.");
        return;
    }
    SetDownloadControlsEnabled(false);
    // However the download ends, the controls come back, and a close the user asked for during
    // it goes ahead from the event loop.
    struct AfterDownload {
        BootLoader* w;
        ~AfterDownload() {
            w->timeLeft_->Stop();
            w->SetDownloadControlsEnabled(true);
            if (w->closeAfterDownload_) {
                QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
            }
        }
    } afterDownload{this};
    RunAndRecord();
}

// Every download leaves its record, as those of ulvo-flash and the station do. A record that
// cannot be written costs the technician nothing but a line saying so.
void BootLoader::RunAndRecord() {
    // A port that is not open now is opened by the download: it is looked up again for it, as a
    // technician who plugged the adapter back in expects, and the record names what it opens.
    if (!download_.Link()->PortOpen()) {
        download_.Choose(platform::ResolvedPort::Of(download_.Port().name));
    }
    // The window has no field for the unit's serial number yet: its records name none.
    download_.BeginRecord("UlvoBootLoader", "", imageLabel_, "embedded", imageSha256_,
                          static_cast<std::uint32_t>(abImage.size()),
                          RecordedDownload::Keeping::WithRecord);
    download_.RunAndRecord();
}

void BootLoader::setEstimateClock(TransferEstimate::Clock clock) {
    timeLeft_ = std::make_unique<TimeLeftDisplay>(*panelTimeLeft, std::move(clock));
}

void BootLoader::cmdCancel_Click() {
    download_.Sequence().Cancel();
}

void BootLoader::SetDownloadControlsEnabled(bool enabled) {
    cmdSendFile->setEnabled(enabled);
    cmdReload->setEnabled(enabled);
    cboComPort->setEnabled(enabled);
}

void BootLoader::closeEvent(QCloseEvent* event) {
    if (download_.Sequence().Running()) {
        // The link is in use by the download: stop it at the next block, then close.
        const auto answer = QMessageBox::question(
            this, windowTitle(),
            "A firmware download is running. Cancel it and close the window?\n\n"
            "The controller is left in an unknown state and needs a new download.");
        if (answer == QMessageBox::Yes) {
            closeAfterDownload_ = true;
            // Holds even while the controller is still being prepared, which clears a click.
            download_.Sequence().RequestStop();
        }
        event->ignore();
        return;
    }
    Form_Unload();
    event->accept();
}

void BootLoader::Form_Unload() {
    download_.Drop();
    sCommPort = cboComPort->currentText().toStdString();
    if (!oRegistry) {
        oRegistry = std::make_unique<clsRegistryAccess>();
    }
    oRegistry->WriteString(SettingsKey, SettingsValue, sCommPort);
    oRegistry.reset();
}

void BootLoader::ShowMessage(const std::string& text) {
    AddLine(QString::fromStdString(text));
}

void BootLoader::AddLine(const QString& text) {
    // Port lines name a device and a remedy and are often wider than the list; the whole text
    // shows on hover.
    auto* item = new QListWidgetItem(text);
    item->setToolTip(text);
    lstMessages->addItem(item);
}

void BootLoader::SetProgressMax(int maximum) {
    prbDownload->setMaximum(maximum * ProgressScale);
}

void BootLoader::SetProgressValue(float value) {
    prbDownload->setValue(static_cast<int>(std::lround(value * ProgressScale)));
}

void BootLoader::TransferBegan() {
    // The height the status bar gives its panels, fixed: a label of fixed size takes a new
    // text without laying the whole status bar out again, which at one change a second was
    // most of what the panel cost the window (time_left_paint_bench).
    panelTimeLeft->setFixedHeight(panels_[0]->height());
    timeLeft_->Start(ImageLayout::BytesToSend(static_cast<std::int32_t>(abImage.size())));
}

void BootLoader::TransferMoved(std::int32_t bytesSent, int percent) {
    timeLeft_->Update(bytesSent, percent);
}

void BootLoader::TransferEnded() {
    timeLeft_->Stop();
}

void BootLoader::SetCancelVisible(bool visible) {
    cmdCancel->setVisible(visible);
}

void BootLoader::ShowMessageBox(const std::string& text, const std::string& title) {
    MsgBox(text, title);
}
