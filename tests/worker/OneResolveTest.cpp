// A worker's COM name re-pointed at another controller once the worker has said which device it
// downloads to: the start line, the record and the download itself name one device, the one the
// worker looked up, whatever the COM name says by the time the link opens.
#include "worker/Worker.h"

#include "tests/support/ControllerLink.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDataHome.h"
#include "worker/ExitStatus.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The worker's standard output as a stream of the test's own: every JSON line it writes is
// collected, and `onLine` sees each as it is written, before the worker goes on.
class LineStream {
public:
    explicit LineStream(std::function<void(const QJsonObject&)> onLine)
        : onLine_(std::move(onLine)) {
        cookie_io_functions_t io{};
        io.write = &LineStream::Write;
        file_ = ::fopencookie(this, "w", io);
        // Unbuffered: each line reaches Write as the worker writes it.
        std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    ~LineStream() { std::fclose(file_); }
    LineStream(const LineStream&) = delete;
    LineStream& operator=(const LineStream&) = delete;

    std::FILE* File() const { return file_; }
    const QList<QJsonObject>& Events() const { return events_; }
    QJsonObject Event(const QString& name) const {
        for (const QJsonObject& event : events_) {
            if (event.value("event").toString() == name) {
                return event;
            }
        }
        return {};
    }

private:
    static ssize_t Write(void* cookie, const char* data, std::size_t size) {
        auto* self = static_cast<LineStream*>(cookie);
        self->pending_.append(data, static_cast<qsizetype>(size));
        qsizetype end = 0;
        while ((end = self->pending_.indexOf('\n')) >= 0) {
            const QJsonObject event = QJsonDocument::fromJson(self->pending_.left(end)).object();
            self->pending_.remove(0, end + 1);
            self->events_.push_back(event);
            self->onLine_(event);
        }
        return static_cast<ssize_t>(size);
    }

    std::function<void(const QJsonObject&)> onLine_;
    std::FILE* file_ = nullptr;
    QByteArray pending_;
    QList<QJsonObject> events_;
};

QJsonObject OnlyRecord(const std::string& recordsFile) {
    QFile file(QString::fromStdString(recordsFile));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no records file " << recordsFile;
        return {};
    }
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    EXPECT_EQ(lines.size(), 1);
    return QJsonDocument::fromJson(lines.value(0)).object();
}

TEST(OneResolve, AComNameRepointedAfterTheStartLineStillDownloadsToTheDeviceItNamed) {
    TempDataHome home;
    const std::unique_ptr<sim::VirtualController> named = StartController("COM1");
    const std::unique_ptr<sim::VirtualController> other = StartController("COM2");

    bool repointed = false;
    LineStream out([&](const QJsonObject& event) {
        if (event.value("event").toString() == "start" && !repointed) {
            repointed = true;
            MapComName(1, other->DevicePath());
        }
    });
    WorkerOptions options;
    options.port = "COM1";
    Worker worker(options, out.File());
    const int status = worker.Run();

    ASSERT_TRUE(repointed) << "the worker wrote no start line";
    EXPECT_EQ(status, exit_status::Completed)
        << out.Event("result").value("reason").toString().toStdString();
    const QString device = QString::fromStdString(named->DevicePath());
    EXPECT_EQ(out.Event("start").value("device").toString(), device);
    EXPECT_EQ(OnlyRecord(home.RecordsFile()).value("device").toString(), device);
    EXPECT_EQ(named->Counters().completes, 1u);
    EXPECT_EQ(other->Counters().completes, 0u);
    EXPECT_EQ(other->Counters().bytesWritten, 0u);
}

} // namespace
