// The forwarder's state file: written whole or not at all, the user's alone, never through a
// link, and read back only when it is the forwarder's object.
#include "records/LineForwardState.h"
#include "platform/error/RunTimeError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Folder(const QTemporaryDir& dir) {
    return dir.path().toStdString();
}

// The bytes go in as given, replacing what the file held. A failed ASSERT here returns from this
// helper only: the failure is recorded, but the calling test goes on.
void Put(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The two states differ in their seq, 41 and then 1234, so reading 1234 back shows that the second
// write took the first one's place.
TEST(LineForwardState, WrittenStateReadsBackAndReplacesTheLast) {
    const QTemporaryDir dir;
    const LineForwardState first = LineForwardState::Now("ST-01", 41);
    first.Write(Folder(dir));
    const LineForwardState second = LineForwardState::Now("ST-01", 1234);
    second.Write(Folder(dir));

    std::string why;
    const auto read = LineForwardState::Read(Folder(dir), &why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(read->station, "ST-01");
    EXPECT_EQ(read->stored_seq, 1234);
    EXPECT_EQ(read->at, second.at);
    EXPECT_FALSE(read->at.empty());
    // Nothing of the writes is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{LineForwardState::FileName});
    // The mask drops the file type bits and leaves the permissions: 0600 is read and write for the
    // owner and nothing for group or others.
    struct stat st {};
    ASSERT_EQ(::stat(LineForwardState::PathIn(Folder(dir)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A link planted in the file's place is replaced, its target left as it was, and never read.
TEST(LineForwardState, ALinkInItsPlaceIsNeitherReadNorWrittenThrough) {
    const QTemporaryDir dir;
    // The target is well-formed JSON with a text station and a whole seq, so a refused Read points
    // to the link and not to the content. Its seq 9 also differs from the 5 written later, which
    // tells the two files apart.
    const std::string target = Folder(dir) + "/elsewhere";
    Put(target, R"({"station":"ST-09","stored_seq":9,"at":""})");
    ASSERT_EQ(::symlink(target.c_str(), LineForwardState::PathIn(Folder(dir)).c_str()), 0);

    EXPECT_FALSE(LineForwardState::Read(Folder(dir)));
    LineForwardState::Now("ST-01", 5).Write(Folder(dir));

    QFile kept(QString::fromStdString(target));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), R"({"station":"ST-09","stored_seq":9,"at":""})");
    struct stat st {};
    // lstat looks at the name itself. stat would follow a link left in place and report its
    // target, a regular file too, so the check would pass wrongly.
    ASSERT_EQ(::lstat(LineForwardState::PathIn(Folder(dir)).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(LineForwardState::Read(Folder(dir))->stored_seq, 5);
}

// The folder behind the link exists and can be written, which leaves the link as the reason for
// the throw. If Write returns normally, FAIL records that and leaves the test at once.
TEST(LineForwardState, AFolderThatIsALinkIsRefused) {
    const QTemporaryDir dir;
    const std::string real = Folder(dir) + "/real";
    const std::string link = Folder(dir) + "/records";
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(real)));
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    try {
        LineForwardState::Now("ST-01", 5).Write(link);
        FAIL() << "written into a linked folder";
    } catch (const platform::RunTimeError& error) {
        EXPECT_NE(std::string(error.what()).find(LineForwardState::FileName), std::string::npos)
            << error.what();
    }
    // Looked for by the real path, so a file that went through the link before the throw would be
    // found.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(real + "/" + LineForwardState::FileName)));
}

struct UnreadRow {
    const char* name;
    const char* text;
};

void PrintTo(const UnreadRow& row, std::ostream* out) {
    *out << row.name;
}

class Unread : public testing::TestWithParam<UnreadRow> {};

// Every refusal must also give a reason; its wording is left open here.
TEST_P(Unread, IsNoState) {
    const QTemporaryDir dir;
    Put(LineForwardState::PathIn(Folder(dir)), GetParam().text);
    std::string why;
    EXPECT_FALSE(LineForwardState::Read(Folder(dir), &why));
    EXPECT_FALSE(why.empty());
}

// An array is valid JSON but no object. The last three rows hold valid JSON numbers, so the value
// itself must be checked: -1 is whole but negative, 2.5 is not whole, and 1e300 lies far past
// 2^53, up to which a double holds every whole number exactly.
INSTANTIATE_TEST_SUITE_P(
    Rows, Unread,
    testing::Values(UnreadRow{"Empty", ""}, UnreadRow{"CutShort", R"({"station":"ST-01","stor)"},
                    UnreadRow{"AnArray", R"([1,2])"},
                    UnreadRow{"NoStation", R"({"stored_seq":3,"at":""})"},
                    UnreadRow{"StationNotText", R"({"station":7,"stored_seq":3})"},
                    UnreadRow{"SeqAsText", R"({"station":"ST-01","stored_seq":"3"})"},
                    UnreadRow{"NegativeSeq", R"({"station":"ST-01","stored_seq":-1})"},
                    UnreadRow{"FractionalSeq", R"({"station":"ST-01","stored_seq":2.5})"},
                    UnreadRow{"SeqPastExact", R"({"station":"ST-01","stored_seq":1e300})"}),
    [](const testing::TestParamInfo<UnreadRow>& info) { return info.param.name; });

TEST(LineForwardState, AFileTooLongIsNoState) {
    const QTemporaryDir dir;
    // The JSON is well formed, so only its length is wrong: 40 bytes before the padding and 2
    // after it make MaxFileBytes + 42.
    Put(LineForwardState::PathIn(Folder(dir)), R"({"station":"ST-01","stored_seq":3,"at":")" +
                                                   QByteArray(LineForwardState::MaxFileBytes, 'x') +
                                                   "\"}");
    EXPECT_FALSE(LineForwardState::Read(Folder(dir)));
}

TEST(LineForwardState, NoFileIsNoState) {
    const QTemporaryDir dir;
    std::string why;
    EXPECT_FALSE(LineForwardState::Read(Folder(dir), &why));
    // The exact text matters here: it tells a file that does not exist from one that was refused.
    EXPECT_EQ(why, "not there");
}

} // namespace
