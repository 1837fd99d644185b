// The shift's picture as it draws the figures it is given, and the two tunes of the result
// sounds.
#include "station/ShiftPicture.h"
#include "station/ToneSound.h"
#include "station/ToneWave.h"

#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using line::ShiftFigures;

// The picture draws its bars in proportion: the longer count, the longer bar.
TEST(ShiftPicture, BarsGrowWithTheirCounts) {
    station::ShiftPicture picture;
    ShiftFigures figures;
    figures.passed = 4;
    figures.failed = 1;
    figures.downloads = 6;
    figures.failures = {{"timeout", 2}};
    picture.Show(figures);
    picture.resize(picture.sizeHint());
    const QImage image = picture.grab().toImage();
    // Bars by their colour: how many pixels of each.
    const auto pixels = [&image](QRgb colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // pixel() returns alpha in the top byte: an opaque 0xff1e7b34 equals 0x1e7b34 only
                // after the mask. Only exact colours count, so blended edge pixels drop out.
                n += (image.pixel(x, y) & 0xffffff) == colour ? 1 : 0;
            }
        }
        return n;
    };
    const int passed = pixels(0x1e7b34);
    const int failed = pixels(0xb3261e);
    const int causes = pixels(0x8a5a00);
    ASSERT_GT(failed, 0);
    // Pixel counts are areas, so they stand for lengths only while the bars are equally thick. 4
    // passed to 1 failed gives 4.0, and 2 timeouts to 1 failed gives 2.0, with some room for
    // rounding.
    EXPECT_NEAR(static_cast<double>(passed) / failed, 4.0, 0.3);
    EXPECT_NEAR(static_cast<double>(causes) / failed, 2.0, 0.2);
    EXPECT_EQ(picture.Figures().failures, figures.failures);
}

struct WaveHeader {
    QByteArray riff;
    quint32 riffSize;
    quint16 format;
    quint16 channels;
    quint32 rate;
    quint16 bits;
    quint32 dataSize;
};

// Reads the fields at their fixed places in a plain 44-byte header, little-endian whatever the
// machine. The array must hold at least 44 bytes, as the last read covers bytes 40 to 43.
WaveHeader Header(const QByteArray& wav) {
    const auto u32 = [&wav](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    const auto u16 = [&wav](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    return {wav.left(4), u32(4), u16(20), u16(22), u32(24), u16(34), u32(40)};
}

TEST(ToneWave, IsAWaveFileOfTheNotesLength) {
    const QByteArray wav = station::ToneWave::Make({{440, 100ms}, {0, 50ms}});
    ASSERT_GE(wav.size(), 44);
    const WaveHeader h = Header(wav);
    EXPECT_EQ(h.riff, "RIFF");
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    // RIFF counts its size from after the first 8 bytes, the tag and the size field itself.
    EXPECT_EQ(h.riffSize, static_cast<quint32>(wav.size() - 8));
    EXPECT_EQ(h.format, 1);
    EXPECT_EQ(h.channels, 1);
    EXPECT_EQ(h.rate, static_cast<quint32>(station::ToneWave::SampleRate));
    EXPECT_EQ(h.bits, 16);
    EXPECT_EQ(h.dataSize, static_cast<quint32>(wav.size() - 44));
    // 100 ms and 50 ms make 150 ms of 2-byte samples: a rate of 8000, say, would give 1200 samples
    // and 2400 bytes.
    EXPECT_EQ(h.dataSize, 2u * (station::ToneWave::SampleRate * 150 / 1000));
    // The rest is silent; the note is not.
    const int noteBytes = 2 * station::ToneWave::SampleRate * 100 / 1000;
    EXPECT_EQ(wav.mid(44 + noteBytes), QByteArray(wav.size() - 44 - noteBytes, '\0'));
    EXPECT_NE(wav.mid(44, noteBytes), QByteArray(noteBytes, '\0'));
}

TEST(ToneSound, APassAndAFailureSoundDifferent) {
    using Sound = station::ResultSound::Sound;
    EXPECT_NE(station::ToneSound::Tune(Sound::Pass), station::ToneSound::Tune(Sound::Fail));
    // Each is heard whole and ends soon: under a second.
    for (const Sound s : {Sound::Pass, Sound::Fail}) {
        const WaveHeader h = Header(station::ToneSound::Tune(s));
        // One second of mono 16-bit sound is 2 * SampleRate bytes, so the length must lie between
        // a tenth of a second and a second.
        EXPECT_GT(h.dataSize, 2u * station::ToneWave::SampleRate / 10);
        EXPECT_LT(h.dataSize, 2u * station::ToneWave::SampleRate);
    }
}

} // namespace
