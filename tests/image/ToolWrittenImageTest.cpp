// The image loader on files written by the tools people convert firmware with: srec_cat (Debian
// srecord) and objcopy (binutils), in their default forms and with their common options. Each
// file is written here, from one known image with gaps, by the tool itself.
#include "image/FirmwareImage.h"
#include "image/ImageLoader.h"
#include "platform/error/RunTimeError.h"
#include "tests/support/KnownImage.h"
#include "tests/support/RunTool.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

// srec_cat's arguments that read the pieces.
const QStringList SrecCatPieces = KnownImage::SrecCatInputs();

// objcopy's arguments that make image.elf, an ELF file holding the pieces as loadable sections
// at their addresses, as a linker leaves a firmware.
QStringList ElfFromPieces() {
    const std::vector<KnownImage::Piece>& pieces = KnownImage::Pieces();
    const auto address = [](const KnownImage::Piece& piece) {
        return "0x" + QString::number(piece.address, 16);
    };
    // The first piece is objcopy's input, its one section renamed; the others are added.
    QStringList arguments = {"-I",
                             "binary",
                             "-O",
                             "elf32-little",
                             "--rename-section",
                             ".data=.text,alloc,load,contents",
                             "--change-section-address",
                             ".data=" + address(pieces[0])};
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const QString section = QString(".piece%1").arg(i);
        arguments << "--add-section" << section + "=" + pieces[i].file << "--set-section-flags"
                  << section + "=alloc,load,contents"
                  << "--change-section-address" << section + "=" + address(pieces[i]);
    }
    return arguments << pieces[0].file << "image.elf";
}

struct Step {
    QString program;
    QStringList arguments;
};

struct ToolCase {
    const char* name;
    std::vector<Step> steps;
    // The file the last step writes.
    QString file;
    // How the written file's last record starts: proof that the row has the form it is about.
    QByteArray lastRecord;
    // Lines taken off the file's end after it was written, as a transfer cut short would.
    int cutLines = 0;
    // Part of the refusal; empty: the file loads as the known image.
    std::string refusal = {};
};

void PrintTo(const ToolCase& c, std::ostream* os) {
    *os << c.name;
}

QByteArray LastRecord(const QByteArray& text) {
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return lines.last().trimmed();
}

QByteArray WithoutLastLines(const QByteArray& text, int count) {
    QList<QByteArray> lines = text.trimmed().split('\n');
    lines.resize(lines.size() - count);
    return lines.join('\n') + '\n';
}

class ToolWrittenImage : public ::testing::TestWithParam<ToolCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(KnownImage::WritePieces(dir_.path()));
    }

    QTemporaryDir dir_;
};

TEST_P(ToolWrittenImage, LoadsAsTheImageItWasWrittenFromOrIsRefused) {
    const ToolCase& c = GetParam();
    for (const Step& step : c.steps) {
        ASSERT_NO_FATAL_FAILURE(RunTool(dir_.path(), step.program, step.arguments));
    }
    const QString path = dir_.filePath(c.file);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QByteArray text = file.readAll();
    file.close();
    ASSERT_TRUE(LastRecord(text).startsWith(c.lastRecord))
        << "the tool wrote a different form; last record: " << LastRecord(text).toStdString();
    if (c.cutLines > 0) {
        text = WithoutLastLines(text, c.cutLines);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
    }

    if (!c.refusal.empty()) {
        try {
            ImageLoader::FromFile(path.toStdString());
            FAIL() << "loaded, but should refuse with: " << c.refusal;
        } catch (const platform::RunTimeError& error) {
            EXPECT_NE(error.Description().find(c.refusal), std::string::npos)
                << error.Description();
        }
        return;
    }
    const FirmwareImage image = ImageLoader::FromFile(path.toStdString());
    EXPECT_TRUE(image.warnings.empty()) << ::testing::PrintToString(image.warnings);
    const std::vector<std::uint8_t>& known = KnownImage::Bytes();
    ASSERT_EQ(image.bytes.size(), known.size());
    std::size_t wrong = 0;
    std::size_t first = 0;
    for (std::size_t a = 0; a < known.size(); ++a) {
        if (image.bytes[a] != known[a] && wrong++ == 0) {
            first = a;
        }
    }
    EXPECT_EQ(wrong, 0u) << "bytes differ from the known image, the first at " << first;
}

const QString SrecCat = "srec_cat";
const QString Objcopy = "objcopy";

QStringList Plus(QStringList first, const QStringList& more) {
    first += more;
    return first;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ToolWrittenImage,
    ::testing::Values(
        // The most common conversion: a HEX file that names no start address becomes
        // S-records that end with their S5 count and no end record.
        ToolCase{"srec_cat_hex_to_srec",
                 {{SrecCat, Plus(SrecCatPieces, {"-o", "image.hex", "-intel"})},
                  {SrecCat, {"image.hex", "-intel", "-o", "image.srec"}}},
                 "image.srec",
                 "S5"},
        ToolCase{"srec_cat_srec",
                 {{SrecCat, Plus(SrecCatPieces, {"-o", "image.srec"})}},
                 "image.srec",
                 "S5"},
        ToolCase{"srec_cat_srec_s6_count",
                 {{SrecCat, Plus(SrecCatPieces, {"-o", "image.srec", "-obs=4"})}},
                 "image.srec",
                 "S6"},
        ToolCase{"srec_cat_srec_crlf_short_lines",
                 {{SrecCat, Plus(SrecCatPieces, {"-o", "image.srec", "-crlf", "-line-length=40"})}},
                 "image.srec",
                 "S5"},
        ToolCase{
            "srec_cat_srec_start_address",
            {{SrecCat, Plus(SrecCatPieces, {"-o", "image.srec", "-execution-start-address=0x8"})}},
            "image.srec",
            "S9"},
        ToolCase{"srec_cat_srec_s3_s7",
                 {{SrecCat, Plus(SrecCatPieces, {"-o", "image.srec", "-address-length=4",
                                                 "-execution-start-address=0x8"})}},
                 "image.srec",
                 "S7"},
        // Neither count nor end record: nothing tells this file from one that lost its end.
        ToolCase{"srec_cat_srec_without_count_refused",
                 {{SrecCat, Plus(SrecCatPieces, {"-o", "image.srec", "-disable=data-count"})}},
                 "image.srec",
                 "S2",
                 0,
                 "no end record (S7, S8 or S9) and no record count (S5 or S6) after its last "
                 "data record: it may be cut short"},
        ToolCase{"srec_cat_srec_cut_before_its_count_refused",
                 {{SrecCat, Plus(SrecCatPieces, {"-o", "image.srec"})}},
                 "image.srec",
                 "S5",
                 1,
                 "it may be cut short"},
        ToolCase{"srec_cat_srec_cut_before_its_s6_count_refused",
                 {{SrecCat, Plus(SrecCatPieces, {"-o", "image.srec", "-obs=4"})}},
                 "image.srec",
                 "S6",
                 1,
                 "it may be cut short"},
        // Only the start address went: every data record is there and counted.
        ToolCase{
            "srec_cat_srec_cut_after_its_count",
            {{SrecCat, Plus(SrecCatPieces, {"-o", "image.srec", "-execution-start-address=0x8"})}},
            "image.srec",
            "S9",
            1},
        ToolCase{
            "srec_cat_srec_cut_before_its_count_and_end_refused",
            {{SrecCat, Plus(SrecCatPieces, {"-o", "image.srec", "-execution-start-address=0x8"})}},
            "image.srec",
            "S9",
            2,
            "it may be cut short"},
        ToolCase{"srec_cat_intel",
                 {{SrecCat, Plus(SrecCatPieces, {"-o", "image.hex", "-intel"})}},
                 "image.hex",
                 ":00000001FF"},
        ToolCase{"srec_cat_intel_start_address_crlf",
                 {{SrecCat, Plus(SrecCatPieces, {"-o", "image.hex", "-intel", "-crlf",
                                                 "-execution-start-address=0x8"})}},
                 "image.hex",
                 ":00000001FF"},
        ToolCase{"srec_cat_intel_segment_addresses_short_lines",
                 {{SrecCat, Plus(SrecCatPieces,
                                 {"-o", "image.hex", "-intel", "-address-length=3", "-obs=16"})}},
                 "image.hex",
                 ":00000001FF"},
        ToolCase{"srec_cat_intel_cut_before_its_end_refused",
                 {{SrecCat, Plus(SrecCatPieces, {"-o", "image.hex", "-intel"})}},
                 "image.hex",
                 ":00000001FF",
                 1,
                 "no end record (:00000001FF)"},
        ToolCase{"objcopy_elf_to_srec",
                 {{Objcopy, ElfFromPieces()}, {Objcopy, {"-O", "srec", "image.elf", "image.srec"}}},
                 "image.srec",
                 "S8"},
        ToolCase{"objcopy_elf_to_srec_s3_short_lines",
                 {{Objcopy, ElfFromPieces()},
                  {Objcopy,
                   {"-O", "srec", "--srec-forceS3", "--srec-len=8", "image.elf", "image.srec"}}},
                 "image.srec",
                 "S7"},
        ToolCase{"objcopy_elf_to_ihex",
                 {{Objcopy, ElfFromPieces()}, {Objcopy, {"-O", "ihex", "image.elf", "image.hex"}}},
                 "image.hex",
                 ":00000001FF"},
        ToolCase{"objcopy_ihex_to_srec",
                 {{SrecCat, Plus(SrecCatPieces, {"-o", "image.hex", "-intel"})},
                  {Objcopy, {"-I", "ihex", "-O", "srec", "image.hex", "image.srec"}}},
                 "image.srec",
                 "S8"},
        ToolCase{"objcopy_srec_without_end_to_ihex",
                 {{SrecCat, Plus(SrecCatPieces, {"-o", "image.srec"})},
                  {Objcopy, {"-I", "srec", "-O", "ihex", "image.srec", "image.hex"}}},
                 "image.hex",
                 ":00000001FF"}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

} // namespace
