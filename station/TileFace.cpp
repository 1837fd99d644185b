#include "station/TileFace.h"

#include "download/ShortCause.h"

namespace station {

TileFace TileFace::For(PortTile::State state, bool present,
                       const std::optional<WorkerResult>& result,
                       std::optional<DownloadPhase> endedIn) {
    TileFace face;
    if (state == PortTile::State::Passed) {
        if (present) {
            face.word = Pass;
        } else {
            face.word = Gone;
            face.cause = QString("Unplugged after ") + Pass;
            face.gone = true;
        }
    } else if (state == PortTile::State::Failed) {
        // A failed board stays in view with its cause, plugged in or not: it is the one to
        // take aside.
        face.word = Fail;
        // A worker from before outcome tokens names no kind: the reason on hover says it all.
        if (result && result->outcome) {
            face.cause = QString::fromStdString(ShortCause(
                *result->outcome, endedIn.value_or(DownloadPhase::Preparing), result->status));
        }
    }
    return face;
}

} // namespace station
