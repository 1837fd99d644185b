#include "window/WindowDownloadView.h"

void WindowDownloadView::PhaseBegan(DownloadPhase phase) {
    switch (phase) {
    case DownloadPhase::Erasing:
        // The controller is prepared: from here on a cancel means something.
        widgets_.SetCancelVisible(true);
        break;
    case DownloadPhase::Writing:
        widgets_.SetProgressMax(100);
        widgets_.TransferBegan();
        break;
    case DownloadPhase::Preparing:
    case DownloadPhase::Completing:
        break;
    }
}

void WindowDownloadView::BlockSent(std::int32_t bytesSent, std::int32_t /*bytesTotal*/,
                                   float percent) {
    widgets_.SetProgressValue(percent);
    widgets_.TransferMoved(bytesSent, static_cast<int>(percent));
}

void WindowDownloadView::Line(const std::string& text) {
    widgets_.ShowMessage(text);
}

void WindowDownloadView::Finished(const DownloadOutcome& outcome) {
    ShowEnd(outcome);
    // After the box a failed write shows: the time left stays in view while it is read.
    widgets_.TransferEnded();
}

void WindowDownloadView::ShowEnd(const DownloadOutcome& outcome) {
    if (outcome.raised || outcome.kind == OutcomeKind::Completed) {
        // A raised error is shown by the window's handler, in its own box, after this.
        widgets_.SetProgressValue(0);
        widgets_.SetCancelVisible(false);
        return;
    }
    if (outcome.kind == OutcomeKind::Cancelled || outcome.phase == DownloadPhase::Erasing) {
        // A cancel and a failed erase end alike: their line, then the controls as at rest.
        widgets_.ShowMessage(outcome.line);
        widgets_.SetCancelVisible(false);
        widgets_.SetProgressValue(0);
        return;
    }
    switch (outcome.phase) {
    case DownloadPhase::Preparing:
        // The bar never moved and the cancel button never showed.
        widgets_.ShowMessage(outcome.line);
        break;
    case DownloadPhase::Erasing:
        // Ended above.
        break;
    case DownloadPhase::Writing:
        // The cancel button stays as it was: a click on it now stops nothing.
        widgets_.ShowMessageBox(outcome.line, "Flash Error");
        widgets_.ShowMessage(outcome.line);
        widgets_.SetProgressValue(0);
        break;
    case DownloadPhase::Completing:
        // Told in the box alone, which carries the program's name.
        widgets_.ShowMessageBox(outcome.line, std::string());
        widgets_.SetProgressValue(0);
        widgets_.SetCancelVisible(false);
        break;
    }
}
