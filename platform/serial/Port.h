#pragma once

#include "platform/serial/DeviceCheck.h"
#include "platform/serial/LineSettings.h"

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A serial line as the serial control uses it, whatever carries it (a device today). Made by
// PortFactory from what a COM name leads to; failures are the RunTimeErrors of PortErrors.
// Notifications come from the event loop of the owning thread.
class Port : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the line with the settings. `source` is the COM name and `link` its path, for the
    // errors. Only called on a line that is not held.
    virtual void Open(const std::string& source, const std::string& link,
                      const LineSettings& settings) = 0;
    // New settings for an open line.
    virtual void Apply(const LineSettings& settings) = 0;
    // Open, and not lost.
    virtual bool IsOpen() const = 0;
    // Open, lost or not: bytes that came before a loss can still be read until Close.
    virtual bool Holding() const = 0;
    // Queues the bytes for sending in order and starts sending them at once.
    virtual void Write(const std::vector<std::uint8_t>& bytes) = 0;
    // At most `limit` of the bytes that arrived, removed from the line.
    virtual std::vector<std::uint8_t> Read(std::size_t limit) = 0;
    virtual std::size_t BytesWaiting() const = 0;
    // BytesWaiting() > 0, answered as cheaply as the line allows.
    virtual bool AnyWaiting() const = 0;
    virtual std::size_t BytesToWrite() const = 0;
    // Sends what is still queued first when `sendQueued` (not on a lost line); closing a line
    // that is not held changes nothing.
    virtual void Close(bool sendQueued) = 0;
    // What carries the line: the device path.
    virtual std::string Description() const = 0;
    // Whether the line could be opened now: opens it and closes it again at once, without
    // sending anything or changing any setting.
    virtual DeviceCheck Check() const = 0;
    // Whether the open line was set to pass on received bytes without delay.
    virtual bool LowLatency() const { return false; }

signals:
    void Arrived();
    void Written();
    // The line went away under it (adapter unplugged, peer hung up); raised once, from inside
    // the notification that told of it. The line is held until Close.
    void Lost(const QString& description);
};

} // namespace platform
