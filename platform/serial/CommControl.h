#pragma once

#include "platform/serial/LineSettings.h"
#include "platform/serial/Port.h"
#include "platform/serial/ResolvedPort.h"

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Serial communications control: what the link expects of a serial port. Ports are chosen by
// COM number (see ComPortMap); the line behind the number comes from PortFactory. Notifications
// arrive through OnComm, always from the event loop of the owning thread; CommEvent tells which one
// is being delivered.
//
// Opening an open port and closing a closed one change nothing.
class CommControl : public QObject {
    Q_OBJECT
public:
    static constexpr int EventSend = 1;
    static constexpr int EventReceive = 2;

    explicit CommControl(QObject* parent = nullptr);
    // Closes the port if open, sending what is still queued first.
    ~CommControl() override;

    std::int16_t CommPort() const { return commPort_; }
    // An open port cannot be switched: RunTimeError.
    void setCommPort(std::int16_t n);
    // A network port named by its address ("tcp://HOST:PORT", "rfc2217://HOST:PORT") instead of
    // a COM name; empty: the COM number chooses again. An open port cannot be switched.
    std::string Address() const { return address_; }
    void setAddress(const std::string& address);
    // A port as it was looked up: every opening takes its target as found then, so the line
    // opened is the one the look-up described, whatever its COM name says by now. Choosing a
    // COM number or an address looks the name up at each opening again. An open port cannot be
    // switched.
    void setResolved(const ResolvedPort& port);

    // "speed,parity,data bits,stop bits", e.g. "19200,N,8,1"; parity N, E, O, M or S; stop bits
    // 1, 1.5 or 2. Applied at once when the port is open, else at the next opening.
    std::string Settings() const { return settings_; }
    void setSettings(const std::string& s);

    // 0 text, 1 binary; Input is raw bytes in both.
    int InputMode() const { return inputMode_; }
    void setInputMode(int mode);
    // 1 or more: a receive notification when bytes wait.
    int RThreshold() const { return rThreshold_; }
    void setRThreshold(int n);
    // 1 or more: a send notification when every queued byte has left.
    int SThreshold() const { return sThreshold_; }
    void setSThreshold(int n);
    // 0: Input returns every waiting byte.
    int InputLen() const { return inputLen_; }
    void setInputLen(int n);

    // The four calls a link makes once its port is open are virtual, so that a stand-in can
    // feed a link's receive path and take what it sends without any device (the fuzz targets).
    virtual bool PortOpen() const;
    void setPortOpen(bool open);

    // Queues the bytes for sending in order and returns at once.
    virtual void setOutput(const std::vector<std::uint8_t>& bytes);
    // The waiting bytes (at most InputLen when it is not 0), removed from the port. Empty when
    // the port is closed, so a handler whose port was lost during a nested pump reads nothing.
    virtual std::vector<std::uint8_t> Input();
    virtual int CommEvent() const { return commEvent_; }
    // What carries the open port (its device path), else empty.
    std::string DevicePath() const;
    // Whether the open port's device was put in low-latency mode (a USB serial adapter; never a
    // pseudo-terminal).
    bool LowLatency() const { return PortOpen() && port_->LowLatency(); }

signals:
    void OnComm();
    // The device went away under an open port (adapter unplugged, peer hung up). Raised once;
    // the port is closed by then.
    void PortLost(const QString& description);

private:
    void OnArrived();
    void OnWritten();
    void OnLost(const QString& description);
    void RaiseReceive();
    void RaiseReceiveNow();
    void RaiseSend();
    void Deliver(int event);
    void QueueReceiveIfWaiting();
    // Bytes wait on an open port whose receive threshold asks for notifications.
    bool ReceiveDue() const;
    std::size_t BytesWaiting() const;
    void Open();
    void Close(bool sendQueued);
    std::string Source() const;

    // Made at each opening; kept after closing, so a line lost under a handler still reads.
    std::unique_ptr<Port> port_;
    // The COM name's target the port was made for.
    std::string target_;
    std::int16_t commPort_ = 1;
    std::string address_;
    // The port as it was looked up, when it was chosen so.
    std::optional<ResolvedPort> resolved_;
    std::string settings_ = "9600,N,8,1";
    LineSettings line_;
    int inputMode_ = 0;
    int rThreshold_ = 0;
    int sThreshold_ = 0;
    int inputLen_ = 0;
    int commEvent_ = 0;
    bool receiveQueued_ = false;
    bool sendQueued_ = false;
    // Taken by Input(), to tell a handler that reads from one that does not.
    std::uint64_t bytesTaken_ = 0;
};

} // namespace platform
