#pragma once

#include <QByteArray>
#include <chrono>
#include <vector>

namespace station {

// A short tune as a WAV file's bytes (16-bit mono PCM), for players that take a file.
class ToneWave {
public:
    static constexpr int SampleRate = 22050;

    struct Note {
        double hertz; // 0 for a rest
        std::chrono::milliseconds length;
    };

    static QByteArray Make(const std::vector<Note>& notes);
};

} // namespace station
