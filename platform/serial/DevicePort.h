#pragma once

#include "platform/serial/LowLatencyMode.h"
#include "platform/serial/Port.h"

#include <QSerialPort>

namespace platform {

// A serial line on a device node, over Qt Serial Port: held exclusively while open, in
// low-latency mode where the device has one.
class DevicePort : public Port {
    Q_OBJECT
public:
    explicit DevicePort(std::string device);
    ~DevicePort() override;

    void Open(const std::string& source, const std::string& link,
              const LineSettings& settings) override;
    void Apply(const LineSettings& settings) override;
    bool IsOpen() const override { return port_.isOpen() && !lost_; }
    bool Holding() const override { return port_.isOpen(); }
    void Write(const std::vector<std::uint8_t>& bytes) override;
    std::vector<std::uint8_t> Read(std::size_t limit) override;
    std::size_t BytesWaiting() const override;
    bool AnyWaiting() const override;
    std::size_t BytesToWrite() const override;
    void Close(bool sendQueued) override;
    std::string Description() const override { return device_; }
    DeviceCheck Check() const override;
    bool LowLatency() const override { return lowLatency_.Set(); }

private:
    void OnError(QSerialPort::SerialPortError error);

    std::string device_;
    // The COM name it was opened as, for the log and the errors.
    std::string source_;
    LineSettings settings_;
    QSerialPort port_;
    bool lost_ = false;
    LowLatencyMode lowLatency_;
};

} // namespace platform
