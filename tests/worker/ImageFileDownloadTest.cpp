// A whole download of an image file with gaps, as a service depot runs it: srec_cat turns the
// pieces into Intel HEX, and that into S-records (which then end with their record count and no
// end record), and ulvo-flash sends the file to ulvo-sim. The controller's flash must then be
// the loader's image, byte for byte.
#include "image/ImageLoader.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/DownloadCheck.h"
#include "tests/support/KnownImage.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDataHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace flash_test;

struct FileCase {
    const char* name;
    // The file the download sends, and how its last record starts (the form it is about).
    const char* file;
    const char* lastRecord;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageFileDownload : public ::testing::TestWithParam<FileCase> {
protected:
    TempDataHome data_;
    TempStateHome state_;
    QTemporaryDir folder_;
};

TEST_P(ImageFileDownload, LeavesTheLoadersImageInTheControllersFlash) {
    const FileCase& c = GetParam();
    const QString folder = folder_.path();
    ASSERT_TRUE(KnownImage::WritePieces(folder));
    ASSERT_NO_FATAL_FAILURE(RunTool(folder, "srec_cat",
                                    KnownImage::SrecCatInputs() << "-o"
                                                                << "image.hex"
                                                                << "-intel"));
    ASSERT_NO_FATAL_FAILURE(
        RunTool(folder, "srec_cat", {"image.hex", "-intel", "-o", "image.srec"}));
    const QString path = folder + "/" + c.file;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.readAll().trimmed().split('\n').last().startsWith(c.lastRecord));

    const FirmwareImage image = ImageLoader::FromFile(path.toStdString());
    ASSERT_EQ(image.bytes, KnownImage::Bytes()) << "the loader reads the file as written";

    auto sim = std::make_unique<Sim>(1, folder);
    const RunResult run = RunFlash({"--json", "--image", path, "COM1"});
    // Given its ports by name, ulvo-flash numbers no device of the machine's own.
    EXPECT_EQ(QDir(QString::fromStdString(data_.PortsDir()))
                  .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"COM1"});
    const QString summary = sim->Stop();

    ASSERT_EQ(run.exit, 0) << run.err.toStdString() << run.out.toStdString();
    ASSERT_FALSE(run.events.empty());
    const QJsonObject& start = run.events.front();
    EXPECT_EQ(start.value("event").toString(), "start");
    EXPECT_EQ(start.value("image_sha256").toString().toStdString(), image.sha256);
    const QByteArray flash = sim->Flash();
    ASSERT_EQ(flash.size(), static_cast<qsizetype>(image.bytes.size())) << summary.toStdString();
    const std::vector<std::uint8_t> written(flash.begin(), flash.end());
    EXPECT_TRUE(written == FlashAfterDownload(image.bytes, image.bytes.size()))
        << "the flash is not what the download writes; " << summary.toStdString();
    // Nothing of the image lies where a download never writes, so that is the whole image.
    EXPECT_TRUE(written == image.bytes) << summary.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, ImageFileDownload,
                         ::testing::Values(FileCase{"intel_hex", "image.hex", ":00000001FF"},
                                           FileCase{"s_records", "image.srec", "S5"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
