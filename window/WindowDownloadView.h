#pragma once

#include "download/DownloadView.h"

#include <cstdint>
#include <string>

// Turns a download's events into what the window shows: lines in the message list, the
// progress bar, the "Cancel Send" button and the modal message boxes, each in the order the
// window has always shown them for every way a download ends.
class WindowDownloadView : public DownloadView {
public:
    // The window's controls as a download uses them; the window implements them, and tests
    // that write down what a person would see.
    class Widgets {
    public:
        virtual ~Widgets() = default;
        virtual void ShowMessage(const std::string& text) = 0;
        virtual void SetProgressMax(int maximum) = 0;
        virtual void SetProgressValue(float value) = 0;
        virtual void SetCancelVisible(bool visible) = 0;
        // An empty title gives the box the program's name.
        virtual void ShowMessageBox(const std::string& text, const std::string& title) = 0;
        // The image starts going out; then each block; then the download is over.
        virtual void TransferBegan() {}
        virtual void TransferMoved(std::int32_t /*bytesSent*/, int /*percent*/) {}
        virtual void TransferEnded() {}
    };

    explicit WindowDownloadView(Widgets& widgets) : widgets_(widgets) {}

    void PhaseBegan(DownloadPhase phase) override;
    void BlockSent(std::int32_t bytesSent, std::int32_t bytesTotal, float percent) override;
    void Line(const std::string& text) override;
    void Finished(const DownloadOutcome& outcome) override;

private:
    void ShowEnd(const DownloadOutcome& outcome);

    Widgets& widgets_;
};
