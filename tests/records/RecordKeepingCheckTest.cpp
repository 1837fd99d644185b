// Whether a download's record can be kept, asked before anything is sent: the folder or file
// that stands in the way and why, in one line; a folder that keeps records is left as a record's
// write would leave it, with nothing written.
#include "records/RecordKeepingCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>

namespace {

struct CheckCase {
    const char* name;
    // Makes the folder's trouble inside a fresh temporary folder; returns the records folder.
    std::function<std::string(const QString& root)> prepare;
    // The pieces of the problem, "{folder}" standing for the records folder; none: no problem.
    std::optional<std::vector<std::string>> problem;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordKeepingChecked : public ::testing::TestWithParam<CheckCase> {};

std::string Fill(std::string text, const std::string& folder) {
    if (const std::size_t at = text.find("{folder}"); at != std::string::npos) {
        text.replace(at, 8, folder);
    }
    return text;
}

TEST_P(RecordKeepingChecked, NamesWhatStandsInTheWayOrLeavesTheFileAsAWriteWould) {
    const CheckCase& c = GetParam();
    QTemporaryDir root;
    const std::string folder = c.prepare(root.path());
    const DownloadRecordLog log(folder);
    const std::optional<std::string> problem = RecordKeepingCheck::Problem(log);
    if (!c.problem) {
        ASSERT_FALSE(problem) << *problem;
        const QFileInfo file(QString::fromStdString(log.Path()));
        EXPECT_TRUE(file.isFile());
        EXPECT_EQ(file.size(), 0) << "nothing is written";
        EXPECT_EQ(file.permissions() & 0x0077, 0) << "private to the user";
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        return;
    }
    ASSERT_TRUE(problem) << "records cannot be kept in " << folder;
    for (const std::string& piece : *c.problem) {
        EXPECT_NE(problem->find(Fill(piece, folder)), std::string::npos) << *problem;
    }
    // A problem found before the download loses nothing yet.
    EXPECT_EQ(problem->find("is lost"), std::string::npos) << *problem;
    for (const std::string& line :
         {RecordKeepingCheck::RefusalLine(*problem), RecordKeepingCheck::WarningLine(*problem)}) {
        EXPECT_NE(line.find(*problem), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << "one line: " << line;
    }
    EXPECT_NE(RecordKeepingCheck::RefusalLine(*problem).find("nothing was sent"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecordKeepingChecked,
    ::testing::Values(
        CheckCase{"AFolderToBeMade",
                  [](const QString& root) { return (root + "/state/ulvo").toStdString(); },
                  std::nullopt},
        CheckCase{"AFolderUnderAPlainFile",
                  [](const QString&) { return std::string("/dev/null/x/ulvo"); },
                  std::vector<std::string>{"{folder}/downloads.jsonl", "cannot create",
                                           std::strerror(ENOTDIR)}},
        CheckCase{
            "ARecordsFileThatIsAFolder",
            [](const QString& root) {
                QDir(root).mkpath("ulvo/downloads.jsonl");
                QFile::setPermissions(root + "/ulvo",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                return (root + "/ulvo").toStdString();
            },
            std::vector<std::string>{"{folder}/downloads.jsonl: cannot open the records file: ",
                                     std::strerror(EISDIR)}}),
    [](const auto& info) { return std::string(info.param.name); });

// A records file with records in it: the check opens it as the next write would, and leaves every
// byte where it was.
TEST(RecordKeepingCheck, LeavesTheRecordsThereAsTheyWere) {
    QTemporaryDir root;
    const std::string folder = (root.path() + "/ulvo").toStdString();
    const DownloadRecordLog log(folder);
    log.AppendLine("{\"port\":\"COM1\"}\n");
    ASSERT_FALSE(RecordKeepingCheck::Problem(log));
    QFile file(QString::fromStdString(log.Path()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\"port\":\"COM1\"}\n"));
}

} // namespace
