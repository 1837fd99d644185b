// The sanitized suite's settings (scripts/sanitizer-options), as scripts/test --sanitize sources
// them, against a program that gives the sanitizers something to report: a finding is written
// to a file named after its program, and a program holding a dynamic thread-local block where
// GCC 12's leak checker misreads it still ends cleanly.
#include "tests/support/PumpUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the probe with the settings sourced for a folder of the test's own, so its deliberate
// findings never reach the suite's own reports.
class SanitizedRun : public ::testing::Test {
protected:
    void RunProbe(const QStringList& arguments) {
        ASSERT_TRUE(reports_.isValid());
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start("bash",
                       QStringList{"-c", R"(. "$1" "$2" && shift 2 && exec "$@")", "bash",
                                   ULVO_SANITIZER_OPTIONS, reports_.path(), ULVO_SANITIZER_PROBE} +
                           arguments);
        ASSERT_TRUE(process_.waitForStarted(HangCeilingMs));
        // exec keeps the process, so this is the probe's own id, the one its report names.
        pid_ = process_.processId();
        ASSERT_TRUE(process_.waitForFinished(HangCeilingMs)) << "the probe did not end";
        output_ = process_.readAll();
    }

    QStringList Reports() const {
        return QDir(reports_.path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

    QString ReportText(const QString& name) const {
        QFile file(reports_.path() + "/" + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir reports_;
    QProcess process_;
    qint64 pid_ = 0;
    QByteArray output_;
};

struct FindingCase {
    const char* name;
    const char* mode;
    const char* finding;
};

class SanitizerFinding : public SanitizedRun, public ::testing::WithParamInterface<FindingCase> {};

TEST_P(SanitizerFinding, IsReportedInAFileNamedAfterItsProgram) {
    const FindingCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(RunProbe({c.mode}));
    // The log path's last part, the program's name and its process id.
    const QString report = QString("asan.sanitizer_probe.%1").arg(pid_);
    ASSERT_EQ(Reports().join(' ').toStdString(), report.toStdString()) << output_.toStdString();
    EXPECT_TRUE(ReportText(report).contains(c.finding)) << ReportText(report).toStdString();
    EXPECT_NE(process_.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Probes, SanitizerFinding,
    ::testing::Values(FindingCase{"ALeak", "leak", "ERROR: LeakSanitizer: detected memory leaks"},
                      FindingCase{"AReadPastTheEnd", "past-the-end",
                                  "ERROR: AddressSanitizer: heap-buffer-overflow"}),
    [](const auto& info) { return std::string(info.param.name); });

// The block of a library loaded with dlopen, as libPulsix.so's is in every program that times
// with it, where malloc happened to put it 16 bytes into a page.
TEST_F(SanitizedRun, AThreadLocalBlockSixteenBytesIntoAPageEndsWithoutAReport) {
    ASSERT_NO_FATAL_FAILURE(RunProbe({"thread-local", ULVO_THREAD_LOCAL_BLOCK}));
    const QStringList reports = Reports();
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process_.exitCode(), 0) << output_.toStdString();
    EXPECT_TRUE(reports.isEmpty()) << reports.join(' ').toStdString() << ":\n"
                                   << ReportText(reports.value(0)).toStdString();
}

} // namespace
