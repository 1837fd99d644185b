#include "station/TileFace.h"

#include "download/ShortCause.h"

namespace station {

TileFace TileFace::Of(const line::PortSlot& slot) {
    TileFace face;
    if (slot.CurrentState() == line::PortSlot::State::Passed) {
        if (slot.Present()) {
            face.word = Pass;
        } else {
            face.word = Gone;
            face.cause = QString("Unplugged after ") + Pass;
            face.gone = true;
        }
    } else if (slot.CurrentState() == line::PortSlot::State::Failed) {
        // A failed board stays in view with its cause, plugged in or not: it is the one to
        // take aside.
        face.word = Fail;
        const std::optional<WorkerResult>& result = slot.LastResult();
        // A worker from before outcome tokens names no kind: the reason on hover says it all.
        if (result && result->outcome) {
            face.cause = QString::fromStdString(
                ShortCause(*result->outcome, slot.EndedIn().value_or(DownloadPhase::Preparing),
                           result->status));
        }
    }
    return face;
}

} // namespace station
