#pragma once

#include "link/AnswerAttribution.h"
#include "link/LinkFailure.h"

#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class CommControl;
struct ResolvedPort;
class TimerObjectRef;
} // namespace platform

// The program's one link to a controller's bootloader: owns the serial port and the response
// timer, frames, checks and acknowledges every byte exchanged, runs each bootloader command as a
// transaction with time-out and resend, and reports every step as a line through Message.
class TComm : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds ResponsePeriod{5000};
    // Incoming frames are assembled in a buffer of this size; longer frames cannot be received.
    static constexpr std::size_t RxBufferSize = 65;
    // The length byte counts the whole frame, so at most 255 - 4 data bytes fit in a command.
    static constexpr std::size_t MaxFrameData = 251;

    // The response period is fixed for the program; tests shorten it through this argument.
    explicit TComm(std::chrono::milliseconds responsePeriod = ResponsePeriod);
    // A link on a port of the caller's making, e.g. a stand-in that feeds the receive path
    // without a serial device.
    TComm(std::chrono::milliseconds responsePeriod, std::unique_ptr<platform::CommControl> port);
    ~TComm() override;

    std::int16_t BaudRate() const { return BaudRate_; }
    void setBaudRate(std::int16_t iBaudRate);
    std::int16_t Port() const { return Port_; }
    void setPort(std::int16_t iPort);
    // A network port reached by its address rather than a COM name (see CommControl); empty:
    // Port chooses again.
    const std::string& Address() const { return Address_; }
    void setAddress(const std::string& address);
    // The port as it was looked up (see CommControl::setResolved): every opening takes the
    // target found then. Port and Address name it; setPort and setAddress choose again.
    void setResolvedPort(const platform::ResolvedPort& port);

    void OpenPort();
    void ClosePort();

    bool PrepareDownload();
    bool WriteFirmware(std::uint8_t BytesToWrite, const std::vector<std::uint8_t>& data);
    bool EraseFirmware();
    bool FirmwareDownloadComplete(std::int32_t BytesDownloaded);

    // Read-only views of the receiver's state since the last send, for tests and diagnostics:
    // what arrived, whichever transmission it belongs to (a command counts only the replies to
    // its own transmissions).
    std::int16_t TimeoutCount() const { return TimeoutCount_; }
    std::uint8_t TxSequence() const { return TxSequence_; }
    std::uint8_t LastRxSequence() const { return LastRxSequence_; }
    bool ControllerError() const { return ControllerError_; }
    bool AnswerSeen() const { return AnswerSeen_; }
    bool AckSeen() const { return AckSeen_; }
    bool PortOpen() const;
    bool ResponseTimerRunning() const;
    // Why the last command failed; None when it succeeded. Each command starts it over.
    const LinkFailure& LastFailure() const { return LastFailure_; }
    // Every byte taken off the line since construction, whatever the receiver made of it.
    std::uint64_t BytesReceived() const { return BytesReceived_; }
    // Response periods that ran out and frames sent again since construction, for the download
    // record (TimeoutCount starts over with every command).
    std::uint32_t TimeoutTotal() const { return TimeoutTotal_; }
    std::uint32_t ResendTotal() const { return ResendTotal_; }

    // The frame and receiver steps, public so the wire format can be exercised on its own.
    std::vector<std::uint8_t> BuildFrame(std::uint8_t code, const std::vector<std::uint8_t>& data,
                                         bool noData);
    bool SendFrame();
    void ReceiveByte(std::uint8_t b);

signals:
    void Message(const QString& text);

private:
    // Hands the chosen port, a COM number or an address, to the serial control.
    void ChoosePort();
    void ResetReceiver();
    void ProcessFrame();
    void SendAck(std::uint8_t sequence);
    bool WaitForResponse();
    // Reports the answer; when it belongs to the running command it also says what the answer
    // holds against it.
    void InterpretResponse(const std::vector<std::uint8_t>& body, std::uint8_t n,
                           std::optional<AnswerAttribution::Owner> owner);
    void ApplyRepeatedStatus(std::optional<AnswerAttribution::Owner> owner);
    // True when a reply's transmission is one of the running command's.
    bool OfRunningCommand(std::optional<std::uint32_t> command) const;
    void ReceiveTimer_Timer();
    void ComPort_OnComm();
    bool RunCommand(std::uint8_t code, const std::vector<std::uint8_t>& data, bool noData,
                    const std::string& sendFailed, const std::string& waitFailed,
                    const std::string& success);
    std::uint8_t& RxAt(std::int16_t index);
    void Raise(const std::string& text);
    void NoteAnswer(LinkCause cause, std::optional<int> status, const std::string& line);
    void NotePortFailure(LinkCause cause, const std::string& line);

    std::int16_t BaudRate_ = 0;
    std::int16_t Port_ = 0;
    std::string Address_;
    // The serial control holds the port as it was looked up; nothing chooses it again.
    bool PortResolved = false;
    std::vector<std::uint8_t> CurrentFrame_;
    std::optional<std::array<std::uint8_t, RxBufferSize>> RxBuffer;
    std::int16_t RxCount = 0;
    std::int16_t TimeoutCount_ = 0;
    bool TimedOut = false;
    bool BytesArrived = false;
    bool AckSeen_ = false;
    bool AnswerSeen_ = false;
    bool ControllerError_ = false;
    std::uint8_t TxSequence_ = 0;
    std::uint8_t LastRxSequence_ = 0;
    // Body of the last data frame received: a repeat frame that duplicates it carries its status.
    std::optional<std::vector<std::uint8_t>> LastRxBody;
    std::unique_ptr<platform::CommControl> ComPort;
    std::unique_ptr<platform::TimerObjectRef> ReceiveTimer;
    std::int16_t RxChecksum = 0;
    std::int16_t RxLastIndex = 0;
    std::uint64_t BytesReceived_ = 0;
    std::uint32_t TimeoutTotal_ = 0;
    std::uint32_t ResendTotal_ = 0;
    // Set while a command runs; nothing outside a command touches it.
    bool CommandRunning = false;
    LinkFailure LastFailure_;
    // What the latest answer to the running command said against it; a good status clears it.
    LinkFailure AnswerFailure;
    // Ties each acknowledgement and answer to the transmission that caused it.
    AnswerAttribution Attribution;
    // Numbers the commands, so a transmission knows whose it is.
    std::uint32_t CommandNumber = 0;
    // Since the last send: an answer to one of the running command's acknowledged
    // transmissions came, and whether the latest answer to the command refused it.
    bool CommandAnswered = false;
    bool CommandRefused = false;
};
