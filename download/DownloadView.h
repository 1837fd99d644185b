#pragma once

#include "download/DownloadPhase.h"

#include <string>

// What the download sequence needs of the window: lines in the message list, the progress bar,
// the cancel button and the modal message box. The window implements it; the headless worker
// and tests do too.
class DownloadView {
public:
    virtual ~DownloadView() = default;
    // Called as each step begins; the window shows no phase, so it need not implement this.
    virtual void SetPhase(DownloadPhase) {}
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void SetProgressMax(int maximum) = 0;
    virtual void SetProgressValue(float value) = 0;
    virtual void SetCancelVisible(bool visible) = 0;
    virtual void ShowMessageBox(const std::string& text, const std::string& title) = 0;
};
