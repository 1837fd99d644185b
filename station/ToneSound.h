#pragma once

#include "station/ResultSound.h"

#include <QString>
#include <QTemporaryDir>

namespace station {

// Two short tunes, a rising one for a pass and a low, broken one for a failure, played by the
// desktop's command-line sound player (paplay, pw-play or aplay, the first found). The tunes are
// written once as WAV files in a folder of their own. Without a player it rings the system bell,
// which cannot tell a pass from a failure.
class ToneSound : public ResultSound {
public:
    // `player` is the program to run with a WAV file's path; empty finds one (FindPlayer).
    explicit ToneSound(QString player = FindPlayer());

    void Play(Sound sound) override;

    const QString& Player() const { return player_; }
    // The WAV file for each sound; empty without a player.
    QString FileFor(Sound sound) const;

    // The first of paplay, pw-play and aplay on the PATH; empty when there is none.
    static QString FindPlayer();
    static QByteArray Tune(Sound sound);

private:
    QString player_;
    QTemporaryDir folder_;
};

} // namespace station
