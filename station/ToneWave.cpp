/*
 * Builds a WAV file in memory: the notes are turned into 16-bit samples first, because the header
 * written in front of them has to state their size.
 */
#include "station/ToneWave.h"

#include <QtEndian>
#include <cmath>
#include <numbers>

namespace station {

namespace {

constexpr int BytesPerSample = 2;
// 40 percent of the largest 16-bit value, about 13107, so a rounded sample stays within the qint16
// range.
constexpr double Loudness = 0.4 * 32767;
// Each note fades in and out over this long, so it starts and ends without a click.
constexpr std::chrono::milliseconds Fade{5};

void Put16(QByteArray& out, quint16 v) {
    char bytes[2];
    qToLittleEndian(v, bytes);
    out.append(bytes, 2);
}

void Put32(QByteArray& out, quint32 v) {
    char bytes[4];
    qToLittleEndian(v, bytes);
    out.append(bytes, 4);
}

} // namespace

QByteArray ToneWave::Make(const std::vector<Note>& notes) {
    QByteArray samples;
    const int fade = static_cast<int>(SampleRate * Fade.count() / 1000);
    for (const Note& note : notes) {
        const int count = static_cast<int>(SampleRate * note.length.count() / 1000);
        for (int i = 0; i < count; ++i) {
            // At 22050 samples a second the fade is 110 samples: in a long note the factor is 0 at
            // sample 0, 0.5 at 55 and 1 from 110 until 110 before the end.
            const double envelope = std::min(
                {1.0, static_cast<double>(i) / fade, static_cast<double>(count - i) / fade});
            const double v = note.hertz <= 0
                                 ? 0.0
                                 : Loudness * envelope *
                                       std::sin(2 * std::numbers::pi * note.hertz * i / SampleRate);
            Put16(samples, static_cast<quint16>(static_cast<qint16>(std::lround(v))));
        }
    }
    QByteArray wav;
    wav.append("RIFF");
    // A RIFF size leaves out the first 8 bytes of the file: 4 for WAVE, 24 for the fmt chunk and 8
    // for the data header make 36.
    Put32(wav, static_cast<quint32>(36 + samples.size()));
    wav.append("WAVE");
    wav.append("fmt ");
    Put32(wav, 16);
    Put16(wav, 1); // PCM
    Put16(wav, 1); // mono
    Put32(wav, SampleRate);
    Put32(wav, SampleRate * BytesPerSample);
    Put16(wav, BytesPerSample);
    Put16(wav, 8 * BytesPerSample);
    wav.append("data");
    Put32(wav, static_cast<quint32>(samples.size()));
    wav.append(samples);
    return wav;
}

} // namespace station
