/*
 * Plays a pass or fail tune through an outside player program, or rings the bell when there is
 * none. The constructor writes both tunes to files once, and an empty player_ is the sign, read by
 * FileFor and Play, that no tune can be played.
 */
#include "station/ToneSound.h"

#include "station/ToneWave.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace station {

using namespace std::chrono_literals;

ToneSound::ToneSound(QString player) : player_(std::move(player)) {
    if (player_.isEmpty()) {
        return;
    }
    for (const Sound sound : {Sound::Pass, Sound::Fail}) {
        QFile file(FileFor(sound));
        // One failed file clears the player for both sounds.
        if (!folder_.isValid() || !file.open(QIODevice::WriteOnly) || file.write(Tune(sound)) < 0) {
            // No tune to hand to the player: the bell it is.
            player_.clear();
            return;
        }
    }
}

QString ToneSound::FindPlayer() {
    for (const char* name : {"paplay", "pw-play", "aplay"}) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty()) {
            return path;
        }
    }
    return {};
}

QByteArray ToneSound::Tune(Sound sound) {
    if (sound == Sound::Pass) {
        return ToneWave::Make({{880, 120ms}, {1320, 200ms}});
    }
    // Three 180 ms notes with two 70 ms rests last 680 ms, against 320 ms for the pass tune.
    return ToneWave::Make({{220, 180ms}, {0, 70ms}, {220, 180ms}, {0, 70ms}, {220, 180ms}});
}

QString ToneSound::FileFor(Sound sound) const {
    if (player_.isEmpty()) {
        return {};
    }
    return folder_.filePath(sound == Sound::Pass ? "pass.wav" : "fail.wav");
}

void ToneSound::Play(Sound sound) {
    if (player_.isEmpty()) {
        QApplication::beep();
        return;
    }
    // Detached: the station never waits on a sound, and a player that hangs holds nothing.
    QProcess::startDetached(player_, {FileFor(sound)});
}

} // namespace station
