// ulvo-line serve as a process, as a line runs it, over a real store of the test's own: a
// unit's downloads on two stations newest first, the yield the same object as ulvo-line report
// --json, a unit or station text that is markup coming back as text and a page that shows it
// as text, no password served, and clients that send nonsense, too much or too slowly answered
// or dropped while another viewer is answered all the same.
#include "store/StoreConnection.h"
#include "tests/support/LineProgram.h"
#include "tests/support/LineStore.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempConfigHome.h"
#include "tests/support/TempDataHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Passed to the server and to the report program inside the conninfo that Database() builds, so
// both processes really hold it. The text is distinctive enough that finding it in a reply can
// only mean the conninfo leaked.
const std::string Password = "not-ever-served-7Qx";
// A unit name that would run as a script if it were put into a page as markup. It is stored on
// both stations, so the unit listing has to return it unchanged from two rows, and its slash and
// angle brackets also exercise the percent-encoding of the path.
const std::string ScriptUnit = "<script>alert(1)</script>";

// One HTTP reply, cut at the blank line. A status of 0 means that no complete head arrived, which
// matches none of the codes the tests expect.
struct Reply {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// Everything the server sent until it closed the connection.
Reply ReadReply(QTcpSocket& socket) {
    // Reading happens inside the condition, so bytes are gathered while the event loop runs and
    // the close is noticed in the same pass. The end of the reply is the disconnect, not a
    // Content-Length, so a connection that the server kept open would not count as finished.
    QByteArray all;
    PumpUntil([&] {
        all += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    all += socket.readAll();
    Reply reply;
    // Without a blank line the index is -1: left(-1) gives an empty head, the body is set empty
    // and the status stays 0. Otherwise the body starts 4 bytes on, past the two line ends.
    const qsizetype end = all.indexOf("\r\n\r\n");
    reply.head = all.left(end);
    reply.body = end < 0 ? QByteArray() : all.mid(end + 4);
    // For "HTTP/1.1 404 Not Found" the split at spaces gives "404" as the second piece. The size
    // check covers an empty head, which splits into a single piece.
    const QList<QByteArray> first = reply.head.left(reply.head.indexOf("\r\n")).split(' ');
    reply.status = first.size() > 1 ? first[1].toInt() : 0;
    return reply;
}

// Connecting is asynchronous, so the event loop is run until the socket reports itself connected.
// The caller owns the socket and may keep it open across other requests, as the bad client test
// does.
std::unique_ptr<QTcpSocket> Open(quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost("127.0.0.1", port);
    PumpUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; });
    return socket;
}

// A whole request on a connection of its own. "Connection: close" matters because ReadReply takes
// the server's close as the end of the reply. The target goes in as it is, so callers must
// percent-encode it first.
Reply Get(quint16 port, const QByteArray& target) {
    const auto socket = Open(port);
    socket->write("GET " + target + " HTTP/1.1\r\nHost: line\r\nConnection: close\r\n\r\n");
    return ReadReply(*socket);
}

// One store and one server are shared by all the tests of a suite, which only read from them. The
// parameterised fixtures below inherit the set-up and tear-down, so googletest runs both again for
// each of those suites and every suite starts with fresh rows and a fresh server.
class UlvoLineServeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data_ = new TempDataHome;
        config_ = new TempConfigHome;
        store_ = new LineStore(PostgresCluster::Options{.tcp = true});
        // Five rows: three of st01 and two of the station whose name is markup, three of them
        // started on 2026-12-01 and two on the day after, three good and two failed. The tests
        // count on these figures; A-1, for one, must stay a single row. A row added here can
        // change what they expect.
        Insert("st01", 1, "A-1", "1", "COM1", "2026-12-01 06:00:00", true, "completed", "");
        Insert("st01", 2, ScriptUnit, "2", "COM2", "2026-12-01 06:01:00", false, "timed-out",
               "no answer to write block 3");
        Insert("<b>st02</b>", 1, ScriptUnit, "1", "COM1", "2026-12-01 07:00:00", true, "completed",
               "");
        Insert("<b>st02</b>", 2, "A-2", "1", "COM1", "2026-12-02 08:00:00", true, "completed", "");
        Insert("st01", 3, "A-3", "3", "COM3", "2026-12-02 09:00:00", false, "erase-failed",
               "the controller said 5");
        // Port 0 lets the system pick a free port, so test runs side by side do not collide. The
        // half-second head timeout keeps the client that never ends its head from holding up the
        // suite.
        server_ = new LineProgram({"serve", "--database", Database(), "--listen", "127.0.0.1:0",
                                   "--head-timeout", "0.5"});
        // The slash and line end close the printed address, so waiting for them makes sure the
        // port has been printed in full before it is read.
        ASSERT_TRUE(server_->WaitForOutput("/\n")) << server_->Output().constData();
        const QByteArray said = server_->Output();
        const qsizetype at = said.lastIndexOf(':');
        port_ = static_cast<quint16>(said.mid(at + 1, said.indexOf('/', at) - at - 1).toUInt());
    }

    // The server goes first, while the store it reads from is still up. The pointers are not
    // reset, as the next suite's set-up assigns all of them before use.
    static void TearDownTestSuite() {
        delete server_;
        delete store_;
        delete config_;
        delete data_;
    }

    static QString Database() {
        return QString::fromStdString(store_->TcpConninfo() + " password=" + Password);
    }

    // The values are bound as parameters, so the markup texts need no quoting. `started` is given
    // without a zone and gets "+00", which makes it UTC whatever the session's zone is:
    // "2026-12-01 07:00:00" is later expected back as "2026-12-01T07:00:00.000Z". The same
    // parameter plus 40 seconds becomes `ended`.
    static void Insert(const std::string& station, int seq, const std::string& unit,
                       const std::string& slot, const std::string& port, const std::string& started,
                       bool ok, const std::string& outcome, const std::string& reason) {
        store::StoreConnection connection(store_->Conninfo(), store::StoreBounds{});
        connection.Execute(
            "INSERT INTO ulvo.records (record_id, station, seq, host, program, port, slot, unit, "
            "image_label, started, ended, ok, outcome, reason) VALUES ($1, $2, $3, 'pc', "
            "'ulvo-flash', $4, $5, $6, 'Ulvo 5.01.002', $7::timestamptz, $7::timestamptz + "
            "interval '40 seconds', $8, $9, $10)",
            {FreshRecordId(), station, std::to_string(seq), port, slot, unit, started + "+00",
             ok ? "true" : "false", outcome, reason});
    }

    // Each reply leaves the password out.
    static Reply Served(const QByteArray& target) {
        // Going through here rather than through Get puts the password check on every reply a test
        // asks for, refusals included.
        Reply reply = Get(port_, target);
        EXPECT_FALSE(reply.body.contains(QByteArray::fromStdString(Password))) << target.data();
        return reply;
    }

    // Pointers rather than objects, so that nothing is started before SetUpTestSuite runs and the
    // order of tear-down is chosen by hand.
    static TempDataHome* data_;
    static TempConfigHome* config_;
    static LineStore* store_;
    static LineProgram* server_;
    static quint16 port_;
};

TempDataHome* UlvoLineServeTest::data_ = nullptr;
TempConfigHome* UlvoLineServeTest::config_ = nullptr;
LineStore* UlvoLineServeTest::store_ = nullptr;
LineProgram* UlvoLineServeTest::server_ = nullptr;
quint16 UlvoLineServeTest::port_ = 0;

TEST_F(UlvoLineServeTest, ListsAUnitsDownloadsOnEveryStationNewestFirstAsText) {
    // Percent-encoding also turns the slash of "</script>" into %2F, which keeps the unit a single
    // path segment.
    const Reply reply =
        Served("/api/units/" + QUrl::toPercentEncoding(QString::fromStdString(ScriptUnit)));
    ASSERT_EQ(reply.status, 200) << reply.head.constData() << reply.body.constData();
    EXPECT_TRUE(reply.head.contains("Content-Type: application/json"));
    EXPECT_TRUE(reply.head.contains("X-Content-Type-Options: nosniff"));
    const QJsonArray downloads = QJsonDocument::fromJson(reply.body).array();
    ASSERT_EQ(downloads.size(), 2) << reply.body.constData();
    // The st02 download started at 07:00 and the st01 one at 06:01, so st02 comes first although
    // its row has the lower seq.
    const QJsonObject newest = downloads[0].toObject();
    EXPECT_EQ(newest["station"].toString(), "<b>st02</b>");
    EXPECT_EQ(newest["unit"].toString().toStdString(), ScriptUnit);
    EXPECT_EQ(newest["started"].toString(), "2026-12-01T07:00:00.000Z");
    EXPECT_EQ(newest["ok"].toBool(), true);
    const QJsonObject older = downloads[1].toObject();
    EXPECT_EQ(older["station"].toString(), "st01");
    EXPECT_EQ(older["slot"].toString(), "2");
    EXPECT_EQ(older["port"].toString(), "COM2");
    EXPECT_EQ(older["image"].toString(), "Ulvo 5.01.002");
    EXPECT_EQ(older["ok"].toBool(), false);
    EXPECT_EQ(older["outcome"].toString(), "timed-out");
    EXPECT_EQ(older["reason"].toString(), "no answer to write block 3");
    // A unit without downloads gives an empty array, not an error text.
    EXPECT_EQ(Served("/api/units/nobody").body, "[]\n");
}

// The same question asked in two ways: as options of the report program and as a query string.
// `name` becomes part of the test's name, so it may hold only letters, digits and underscores.
struct YieldQuery {
    const char* name;
    QStringList reportOptions;
    QByteArray query;
};

class UlvoLineServeYieldTest : public UlvoLineServeTest,
                               public ::testing::WithParamInterface<YieldQuery> {};

TEST_P(UlvoLineServeYieldTest, GivesTheFiguresOfTheReport) {
    const LineProgram::Result report = LineProgram::Run(
        QStringList{"report", "--json", "--database", Database()} + GetParam().reportOptions);
    ASSERT_EQ(report.exit, 0) << report.err.constData();
    const Reply reply = Served("/api/yield" + GetParam().query);
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    // Parsed objects are compared, so key order and white space may differ between the two
    // programs while every key and value must agree.
    EXPECT_EQ(QJsonDocument::fromJson(reply.body).object(),
              QJsonDocument::fromJson(report.out).object())
        << reply.body.constData() << "\n"
        << report.out.constData();
}

// The station is given raw on the command line but percent-encoded in the query, so that case also
// shows that the server decodes it before filtering.
INSTANTIATE_TEST_SUITE_P(
    Queries, UlvoLineServeYieldTest,
    ::testing::Values(YieldQuery{"Whole", {}, ""},
                      YieldQuery{"ByStation", {"--by", "station"}, "?by=station"},
                      YieldQuery{"BySlotOfOneStation",
                                 {"--by", "slot", "--station", "<b>st02</b>"},
                                 "?by=slot&station=%3Cb%3Est02%3C%2Fb%3E"},
                      YieldQuery{
                          "ByImageInADay",
                          {"--by", "image", "--since", "2026-12-01", "--until", "2026-12-01"},
                          "?by=image&since=2026-12-01&until=2026-12-01"},
                      YieldQuery{"ByPortSinceAMoment",
                                 {"--by", "port", "--since", "2026-12-01T06:30"},
                                 "?by=port&since=2026-12-01T06%3A30"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UlvoLineServeTest, RefusesABadYieldQuery) {
    EXPECT_EQ(Served("/api/yield?by=colour").status, 400);
    EXPECT_EQ(Served("/api/yield?since=yesterday").status, 400);
}

TEST_F(UlvoLineServeTest, ServesAPageThatShowsStoreTextAsTextAndLoadsNothingFromOutside) {
    const Reply page = Served("/");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.head.contains("Content-Type: text/html"));
    EXPECT_TRUE(page.head.contains("Content-Security-Policy: default-src 'self'"));
    EXPECT_TRUE(page.head.contains("X-Content-Type-Options: nosniff"));
    EXPECT_TRUE(page.body.contains("src=\"/line.js\""));
    const Reply script = Served("/line.js");
    ASSERT_EQ(script.status, 200);
    EXPECT_TRUE(script.head.contains("Content-Type: text/javascript"));
    // Text assigned through textContent is never parsed as markup. The loop below completes the
    // check by ruling out the calls that would parse it, along with absolute addresses and the
    // inline styles that the page's own policy would refuse.
    EXPECT_TRUE(script.body.contains("textContent"));
    const Reply style = Served("/line.css");
    ASSERT_EQ(style.status, 200);
    EXPECT_TRUE(style.body.contains("prefers-color-scheme: dark"));
    for (const Reply* served : {&page, &script, &style}) {
        for (const char* markup : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write",
                                   "http:", "https:", "<style", "style="}) {
            EXPECT_FALSE(served->body.contains(markup)) << markup;
        }
    }
    // Only the page's script itself, never one written inline where CSP would refuse it.
    EXPECT_EQ(page.body.count("<script"), 1);
    EXPECT_EQ(Served("/nothing-here").status, 404);
}

// Unlike Get, this request does not ask for the connection to be closed, so the refusal is read to
// its end by the server closing it unasked.
TEST_F(UlvoLineServeTest, AnswersOnlyGet) {
    const auto socket = Open(port_);
    socket->write("POST /api/yield HTTP/1.1\r\nHost: line\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(ReadReply(*socket).status, 405);
}

// What a client sends and the status that must answer it. With `drips` set, `sent` is only the
// start of a head that is never finished.
struct BadClient {
    const char* name;
    QByteArray sent;
    int status;
    // Sends one byte more every so often, never ending the head.
    bool drips = false;
};

class UlvoLineServeBadClientTest : public UlvoLineServeTest,
                                   public ::testing::WithParamInterface<BadClient> {};

TEST_P(UlvoLineServeBadClientTest, IsRefusedWhileAnotherViewerIsAnswered) {
    // The bad client connects and sends first and stays open while the other is served, so a
    // server that handled one connection to its end before the next would hold up the good
    // request.
    const auto bad = Open(port_);
    bad->write(GetParam().sent);
    QTimer drip;
    if (GetParam().drips) {
        // The timer fires only while the event loop runs, which is during the waits in Get and
        // ReadReply. A byte every 100 ms is well inside the 0.5 s head timeout, so the 408 comes
        // only if the limit covers the whole head and is not restarted by each byte.
        QObject::connect(&drip, &QTimer::timeout, [&] { bad->write("x"); });
        drip.start(100);
    }
    const Reply other = Get(port_, "/api/units/A-1");
    EXPECT_EQ(other.status, 200);
    // A-1 was inserted once, so a full and correct answer holds exactly one download.
    EXPECT_EQ(QJsonDocument::fromJson(other.body).array().size(), 1);
    const Reply refused = ReadReply(*bad);
    drip.stop();
    EXPECT_EQ(refused.status, GetParam().status) << refused.head.constData();
    // And the server is still there for the next one.
    EXPECT_EQ(Get(port_, "/").status, 200);
}

// "Nonsense" passes its length, 18, because a plain C string would end at the NUL inside it. The
// 400 cases are malformed or of another HTTP version, the 413 cases are too large in the request
// line or in the fields, and the last is merely too slow.
INSTANTIATE_TEST_SUITE_P(
    Clients, UlvoLineServeBadClientTest,
    ::testing::Values(
        BadClient{"Nonsense", QByteArray("BL\0AH nonsense\r\n\r\n", 18), 400},
        BadClient{"SpaceBeforeColon", "GET / HTTP/1.1\r\nHost : line\r\n\r\n", 400},
        BadClient{"BareLineFeedInAField", "GET / HTTP/1.1\r\nHost: li\nne\r\n\r\n", 400},
        BadClient{"NotHttp1", "GET / HTTP/2.0\r\n\r\n", 400},
        BadClient{"LongRequestLine", "GET /" + QByteArray(9000, 'a') + " HTTP/1.1\r\n\r\n", 413},
        BadClient{"MegabyteOfHeaders",
                  "GET / HTTP/1.1\r\nX-Big: " + QByteArray(1 << 20, 'a') + "\r\n\r\n", 413},
        BadClient{"ByteByByte", "GET / HTTP/1.1\r\nX-Slow: ", 408, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
