// A store's address in a line never carries its password, whichever way the connection string
// gave it, and a password is found in each of those ways.
#include "store/StoreAddressShown.h"
#include "store/StoreConnection.h"
#include "store/StoreError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

struct Case {
    const char* name;
    std::string conninfo;
    bool password;
    std::string shown;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

class StoreAddressShownTest : public ::testing::TestWithParam<Case> {};

TEST_P(StoreAddressShownTest, ShowsTheAddressWithoutThePassword) {
    const Case& c = GetParam();
    const std::string shown = store::StoreAddressShown(c.conninfo);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(shown.find("s3cr3t"), std::string::npos) << shown;
    EXPECT_EQ(store::ConninfoHasPassword(c.conninfo), c.password);
}

// A connect that fails says where it tried, never with the password.
TEST_P(StoreAddressShownTest, AFailedConnectNeverShowsThePassword) {
    std::string conninfo = GetParam().conninfo;
    try {
        store::StoreConnection connection(
            conninfo + (conninfo.find("://") != std::string::npos ? "" : " connect_timeout=1"),
            store::StoreBounds{500ms, 500ms});
    } catch (const store::StoreError& error) {
        EXPECT_EQ(std::string(error.what()).find("s3cr3t"), std::string::npos) << error.what();
        return;
    }
    // Port 1 of loopback serves nothing; a connect that passed found a store there.
    GTEST_SKIP() << "a store answered at " << conninfo;
}

INSTANTIATE_TEST_SUITE_P(
    Conninfo, StoreAddressShownTest,
    ::testing::Values(
        Case{"Keywords", "host=127.0.0.1 port=1 dbname=line user=st01", false,
             "host=127.0.0.1 port=1 dbname=line user=st01"},
        Case{"KeywordPassword", "host=127.0.0.1 port=1 dbname=line user=st01 password=s3cr3t", true,
             "host=127.0.0.1 port=1 dbname=line user=st01"},
        Case{"QuotedPassword", "host=127.0.0.1 port=1 password='s3cr3t and more' dbname=line", true,
             "host=127.0.0.1 port=1 dbname=line"},
        Case{"UriUserAndPassword", "postgresql://st01:s3cr3t@127.0.0.1:1/line", true,
             "host=127.0.0.1 port=1 dbname=line user=st01"},
        Case{"UriPasswordParameter", "postgresql://127.0.0.1:1/line?password=s3cr3t&user=st01",
             true, "host=127.0.0.1 port=1 dbname=line user=st01"},
        Case{"Service", "service=line", false, "service=line"},
        Case{"UnreadableWithPassword", "host=127.0.0.1 password=s3cr3t junk", true,
             "an unreadable connection string"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
