#pragma once

#include "platform/serial/NetworkAddress.h"
#include "platform/serial/Port.h"
#include "platform/serial/Rfc2217Session.h"
#include "platform/serial/TelnetCodec.h"

#include <QTcpSocket>
#include <chrono>
#include <deque>
#include <optional>

namespace platform {

// A serial line served over TCP by a serial server (ser2net, a device server): "tcp://" is the
// raw byte stream of a line set at the server, "rfc2217://" telnet with the COM port option,
// which sets the line from here at open and doubles every data byte 255 both ways.
//
// Opening connects (bounded by ConnectTimeout), turns off Nagle's delay (a frame's
// acknowledgement must not wait for the peer's delayed ACK) and, for RFC 2217, waits until the
// server has answered every line setting (bounded by SettingsTimeout). Nothing of the download
// is sent before then. Check() never connects: a serial server may be set to drop its current
// client when another connects, so listing a port must not touch it.
class NetworkPort : public Port {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds ConnectTimeout{5000};
    static constexpr std::chrono::milliseconds SettingsTimeout{5000};
    // Received data kept at most; beyond it the socket is read only as the link takes bytes, so
    // a peer that floods the line cannot grow the program without bound.
    static constexpr std::size_t MaxBuffered = 1 << 20;
    // What the socket keeps beyond MaxBuffered before it stops reading from the kernel; also
    // the most that waits to be sent before answers to the server's telnet commands are
    // dropped, so a peer that asks without reading cannot grow the queue to send either.
    static constexpr std::size_t SocketBuffered = 64 * 1024;

    // `target` as a COM name's link or a port name writes it: "tcp://HOST:PORT" or
    // "rfc2217://HOST:PORT"; anything else is refused by Check() and Open().
    explicit NetworkPort(std::string target);
    ~NetworkPort() override;

    void Open(const std::string& source, const std::string& link,
              const LineSettings& settings) override;
    void Apply(const LineSettings& settings) override;
    bool IsOpen() const override { return open_ && !lost_; }
    bool Holding() const override { return open_; }
    void Write(const std::vector<std::uint8_t>& bytes) override;
    std::vector<std::uint8_t> Read(std::size_t limit) override;
    std::size_t BytesWaiting() const override;
    bool AnyWaiting() const override;
    std::size_t BytesToWrite() const override;
    void Close(bool sendQueued) override;
    std::string Description() const override { return target_; }
    DeviceCheck Check() const override;

private:
    bool Telnet() const;
    void Connect();
    // Sends the line settings and waits for the server's answer to each.
    void SetLine(const LineSettings& settings);
    // Waits until the server has answered every line setting requested.
    void AwaitSettings(const LineSettings& settings);
    // Moves what the socket has received into the buffer, data only, answering telnet commands
    // on the way; true when data was added.
    bool Drain();
    // Sends our answers to the server's telnet commands.
    void Answer(const std::vector<std::uint8_t>& answers);
    void Send(const std::vector<std::uint8_t>& bytes);
    void OnReadyRead();
    // Acknowledges what has arrived without the kernel's delay.
    void AcknowledgeAtOnce();
    void OnGone();

    std::string target_;
    std::optional<NetworkAddress> address_;
    std::string source_;
    QTcpSocket socket_;
    telnet::Decoder decoder_;
    Rfc2217Session session_;
    std::deque<std::uint8_t> received_;
    bool open_ = false;
    bool lost_ = false;
};

} // namespace platform
