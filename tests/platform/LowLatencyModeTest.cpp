// Low-latency mode through its seam: what the serial control asks of the device when the port
// opens and closes, and that a pseudo-terminal, which has no such mode, is left as it is.
#include "platform/serial/LowLatencyMode.h"
#include "platform/serial/ComPortMap.h"
#include "platform/serial/CommControl.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDataHome.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <memory>
#include <sys/ioctl.h>
#include <vector>

using platform::CommControl;
using platform::LowLatencyMode;

namespace {

// One request as the device saw it. The defaulted equality lets a test compare a whole recorded
// sequence, order and length included, with a literal list.
struct Request {
    unsigned long request;
    int flags;
    bool operator==(const Request&) const = default;
};

// Used by the test framework to print a mismatch; any request other than TIOCGSERIAL shows as
// "set".
std::ostream& operator<<(std::ostream& os, const Request& r) {
    return os << (r.request == TIOCGSERIAL ? "get" : "set") << " flags=" << std::hex << r.flags;
}

const unsigned long Get = TIOCGSERIAL;
const unsigned long Set = TIOCSSERIAL;
// Some flag of the adapter's own, which must survive the round trip.
const int OtherFlag = ASYNC_SKIP_TEST;

// A USB serial adapter as the kernel shows it: serial information with flags, set by request.
class AdapterFake {
public:
    explicit AdapterFake(int flags) : flags_(flags) {}
    LowLatencyMode::SerialIoctl Ioctl() {
        // The function holds a pointer to this fake, so the fake must outlive every call. The
        // tests declare the adapter before the control, which is therefore destroyed first.
        return [this](int, unsigned long request, serial_struct& info) {
            if (request == Get) {
                // Filled in before the request is recorded, so a recorded get carries the flags
                // the device reported, while a recorded set carries the flags asked for.
                info.flags = flags_;
            } else if (refuseSet_) {
                // A refused set is still recorded, but flags_ keeps its old value, so a later get
                // would not show the mode.
                errno = EPERM;
                requests.push_back({request, info.flags});
                return -1;
            } else {
                flags_ = info.flags;
            }
            requests.push_back({request, info.flags});
            return 0;
        };
    }
    void RefuseSet() { refuseSet_ = true; }
    std::vector<Request> requests;

private:
    int flags_;
    bool refuseSet_ = false;
};

class LowLatencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ComPortMap::setAutoNumbering(false);
        pty.MapAs(4);
    }
    // The installed function refers to locals of the test body, which are gone by now, so it must
    // not stay in place for the next test.
    void TearDown() override { LowLatencyMode::setSerialIoctl(nullptr); }
    std::unique_ptr<CommControl> OpenPort() {
        auto c = std::make_unique<CommControl>();
        c->setSettings("19200,N,8,1");
        c->setCommPort(4);
        c->setPortOpen(true);
        return c;
    }

    TempDataHome home;
    PtyPair pty;
};

} // namespace

TEST_F(LowLatencyTest, IsSetOnOpenAndClearedOnClose) {
    AdapterFake adapter(OtherFlag);
    LowLatencyMode::setSerialIoctl(adapter.Ioctl());
    auto c = OpenPort();
    EXPECT_TRUE(c->LowLatency());
    EXPECT_EQ(adapter.requests,
              (std::vector<Request>{{Get, OtherFlag}, {Set, OtherFlag | ASYNC_LOW_LATENCY}}));
    // Leaves only the requests of the close to compare. Its get reports both flags because the
    // fake stored the earlier set.
    adapter.requests.clear();
    c->setPortOpen(false);
    EXPECT_FALSE(c->LowLatency());
    EXPECT_EQ(adapter.requests,
              (std::vector<Request>{{Get, OtherFlag | ASYNC_LOW_LATENCY}, {Set, OtherFlag}}));
}

TEST_F(LowLatencyTest, IsClearedWhenTheControlGoesWithThePortOpen) {
    AdapterFake adapter(0);
    LowLatencyMode::setSerialIoctl(adapter.Ioctl());
    auto c = OpenPort();
    adapter.requests.clear();
    // Destroys the control without closing the port first; the destructor has to send the same get
    // and set as a close.
    c.reset();
    EXPECT_EQ(adapter.requests, (std::vector<Request>{{Get, ASYNC_LOW_LATENCY}, {Set, 0}}));
}

TEST_F(LowLatencyTest, AnAdapterAlreadyInTheModeIsLeftAsItIs) {
    AdapterFake adapter(ASYNC_LOW_LATENCY);
    LowLatencyMode::setSerialIoctl(adapter.Ioctl());
    auto c = OpenPort();
    c->setPortOpen(false);
    // One get covers both open and close: the flag was already there, so nothing is set, and the
    // close does not clear a mode the control did not turn on.
    EXPECT_EQ(adapter.requests, (std::vector<Request>{{Get, ASYNC_LOW_LATENCY}}));
}

TEST_F(LowLatencyTest, ARefusedRequestStillOpensThePortAndIsNotUndone) {
    AdapterFake adapter(0);
    adapter.RefuseSet();
    LowLatencyMode::setSerialIoctl(adapter.Ioctl());
    auto c = OpenPort();
    EXPECT_TRUE(c->PortOpen());
    EXPECT_FALSE(c->LowLatency());
    c->setPortOpen(false);
    // The list ends with the refused set: since the mode never took effect, closing sends neither
    // a get nor a set.
    EXPECT_EQ(adapter.requests, (std::vector<Request>{{Get, 0}, {Set, ASYNC_LOW_LATENCY}}));
}

TEST_F(LowLatencyTest, APseudoTerminalIsUnaffected) {
    // The real requests, watched on their way: a pseudo-terminal has no serial information.
    std::vector<Request> requests;
    std::vector<int> results;
    LowLatencyMode::setSerialIoctl([&](int fd, unsigned long request, serial_struct& info) {
        const int rc = ::ioctl(fd, request, &info);
        requests.push_back({request, info.flags});
        results.push_back(rc);
        return rc;
    });
    auto c = OpenPort();
    EXPECT_TRUE(c->PortOpen());
    EXPECT_FALSE(c->LowLatency());
    c->setPortOpen(false);
    // The failed get is the only request: no set follows it, and closing adds none. The size is
    // asserted because the next line indexes the first element.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request, Get);
    EXPECT_EQ(results, std::vector<int>{-1});
}
