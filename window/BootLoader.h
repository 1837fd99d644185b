#pragma once

#include "download/DownloadSequence.h"
#include "records/RecordedDownload.h"
#include "window/TimeLeftDisplay.h"
#include "window/WindowDownloadView.h"

#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QString;
class QPushButton;
class QStatusBar;
class TComm;
class clsRegistryAccess;

// The program's only window: the port list and its saved choice, the message list, the link
// object, and the download started by "Send  File".
class BootLoader : public QMainWindow, private WindowDownloadView::Widgets {
    Q_OBJECT
public:
    static constexpr const char* SettingsKey = "HKLM\\Software\\UlvoBootloader";
    static constexpr const char* SettingsValue = "CommPort";
    static constexpr const char* DefaultPort = "COM1";

    explicit BootLoader(QWidget* parent = nullptr);
    ~BootLoader() override;

    // Start-up: runs once, before the window is first shown.
    void Form_Load();

    // Read access for the console's own tests and for diagnostics.
    TComm* Link() const { return download_.Link(); }
    const std::vector<std::uint8_t>& Image() const { return abImage; }
    const DownloadSequence& Download() const { return download_.Sequence(); }

    // The clock behind the time-left text; tests give a fake one.
    void setEstimateClock(TransferEstimate::Clock clock);

    void mnuFileExit_Click();
    void cmdSendFile_Click();
    void cmdCancel_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    // The parts BuildControls makes, in the order the window has always made them.
    void BuildPortChoice(QWidget* client);
    void BuildDownloadControls(QWidget* client);
    void BuildStatusBar();
    void BuildTimeLeftPanel();
    // Returns File > Exit, which ConnectControls wires.
    QAction* BuildMenus();
    void SetTabOrder();
    void ConnectControls(QAction* mnuFileExit);
    void InitCommPort();
    // Opens the link on the port the box shows, as it is looked up now.
    void OpenChosenPort();
    void cboComPort_Click();
    void cmdReload_Click();
    void cmdClear_Click();
    void Form_Unload();
    void SetDownloadControlsEnabled(bool enabled);
    void AddLine(const QString& text);

    // WindowDownloadView::Widgets
    void ShowMessage(const std::string& text) override;
    void SetProgressMax(int maximum) override;
    void SetProgressValue(float value) override;
    void SetCancelVisible(bool visible) override;
    void ShowMessageBox(const std::string& text, const std::string& title) override;
    void TransferBegan() override;
    void TransferMoved(std::int32_t bytesSent, int percent) override;
    void TransferEnded() override;
    void RunAndRecord();

    QLabel* TextLabel = nullptr;
    QComboBox* cboComPort = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    std::vector<QLabel*> panels_;
    QLabel* panelTimeLeft = nullptr;
    QListWidget* lstMessages = nullptr;
    QProgressBar* prbDownload = nullptr;
    QPushButton* cmdSendFile = nullptr;
    QPushButton* cmdExit = nullptr;
    QPushButton* cmdClear = nullptr;
    QPushButton* cmdCancel = nullptr;
    QCheckBox* chkReadVerify = nullptr;
    QPushButton* cmdReload = nullptr;
    QMenu* mnuFile = nullptr;
    QMenu* mnuCommand = nullptr;
    QFileDialog* dlgOpenFile = nullptr;

    std::unique_ptr<clsRegistryAccess> oRegistry;
    std::string sCommPort;
    std::vector<std::uint8_t> abImage;
    WindowDownloadView downloadView_{*this};
    // The link (TComm), the download sequence and the record of each download.
    RecordedDownload download_;
    std::unique_ptr<TimeLeftDisplay> timeLeft_;
    std::string imageLabel_;
    std::string imageSha256_;
    bool closeAfterDownload_ = false;
};
