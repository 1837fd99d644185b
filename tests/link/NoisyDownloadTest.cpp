// A download through the real link against a controller on a noisy line: however its replies
// are spoiled, the download ends with the controller holding exactly the image, or fails
// saying so, and never reports a completed download otherwise.
#include "download/DownloadSequence.h"
#include "download/DownloadView.h"
#include "link/TComm.h"
#include "platform/registry/RegistryService.h"
#include "platform/serial/ComPortMap.h"
#include "sim/VirtualController.h"
#include "tests/link/LinkFixture.h"
#include "tests/support/DownloadCheck.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Long enough that a busy machine answers a clean reply in time; a spoiled reply costs up to
// one period.
constexpr auto ResponsePeriod = 1000ms;
// Crosses the gap the download leaves out (0xC000 to 0xFFFF): about 270 blocks.
constexpr std::size_t ImageSize = 0x14000;

TEST(NoisyLine, ADownloadThroughSpoiledRepliesEndsWithTheExactImage) {
    platform::reg::CloseStore();
    platform::ComPortMap::setAutoNumbering(false);
    sim::ControllerOptions options;
    options.baud = 0;
    options.eraseTime = 0ms;
    options.comName = "COM3";
    options.recordTraffic = false;
    options.noise = 0.02;
    options.noiseSeed = 2;
    sim::VirtualController controller(options);

    Bytes image(ImageSize);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    }
    LineView view;
    {
        TComm link(ResponsePeriod);
        LineRecorder recorder(link);
        link.setBaudRate(19200);
        link.setPort(3);
        DownloadSequence sequence(view, image);
        sequence.Run(link);
        ASSERT_TRUE(view.outcome.has_value());
        EXPECT_TRUE(view.outcome->Ok()) << view.outcome->reason;
        EXPECT_TRUE(recorder.lines.contains("Firmware Download Complete"))
            << recorder.lines.join("\n").toStdString();
    }
    const sim::SimCounters counters = controller.Counters();
    // The seed is chosen so that a handful of replies are spoiled.
    EXPECT_GE(counters.SpoiledReplies(), 3u) << counters.Summary();
    EXPECT_TRUE(counters.lastCompleteOk) << counters.Summary();
    const Bytes flash = controller.Flash();
    EXPECT_TRUE(flash == FlashAfterDownload(image, flash.size())) << counters.Summary();
    platform::reg::CloseStore();
}

} // namespace
