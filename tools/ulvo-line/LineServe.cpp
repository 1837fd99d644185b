/*
 * Serves the routes of LineRoutes over HTTP until the event loop ends. Run reads the listen
 * address and the head timeout first, so a usage error is thrown before any port is opened. It
 * then listens, announces the address really bound and enters the Qt event loop. The routes object
 * is shared by all requests through a reference and must outlive the server.
 */
#include "tools/ulvo-line/LineServe.h"

#include "store/StoreAddressShown.h"
#include "tools/ulvo-line/LineExit.h"
#include "tools/ulvo-line/LineRoutes.h"
#include "tools/ulvo-line/http/HttpServer.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace {

const QCommandLineOption ListenOption(
    "listen",
    "serve: the address and port to serve on (default: 127.0.0.1:8080, this PC alone; "
    "0.0.0.0:8080 for every network, better behind the line's reverse proxy; port 0 takes a "
    "free one).",
    "ADDRESS:PORT");
const QCommandLineOption HeadTimeoutOption(
    "head-timeout",
    "serve: a client's whole request head must arrive within SECONDS (default: 10), or it gets "
    "408 and is closed.",
    "SECONDS");

constexpr double MaxHeadSeconds = 3600.0;

void AddOptions(QCommandLineParser& parser) {
    parser.addOptions({ListenOption, HeadTimeoutOption});
}

// "ADDRESS:PORT", "[v6]:PORT" or ":PORT" (loopback); throws std::invalid_argument.
std::pair<QHostAddress, quint16> ListenAddress(const QString& text) {
    // The last colon separates the port, so the colons inside an IPv6 address stay with the host:
    // "[::1]:8080" gives "[::1]" and 8080. Without a colon number stays false and the text is
    // refused.
    const qsizetype colon = text.lastIndexOf(':');
    bool number = false;
    const uint port = colon < 0 ? 0 : text.mid(colon + 1).toUInt(&number);
    QString host = colon < 0 ? QString() : text.left(colon);
    if (host.startsWith('[') && host.endsWith(']')) {
        // QHostAddress parses an IPv6 address without brackets, so they are taken off first.
        host = host.mid(1, host.size() - 2);
    }
    QHostAddress address = host.isEmpty() ? QHostAddress(QHostAddress::LocalHost) : QHostAddress();
    if (!host.isEmpty() && !address.setAddress(host)) {
        // A bad host reuses the flag of a bad port, so both end in the one error below.
        number = false;
    }
    // The range is checked before the cast to 16 bits, which would turn 70000 into 4464 without a
    // word.
    if (!number || port > 65535) {
        throw std::invalid_argument("--listen takes ADDRESS:PORT, such as 127.0.0.1:8080, not \"" +
                                    text.toStdString() + "\"");
    }
    return {address, static_cast<quint16>(port)};
}

std::chrono::milliseconds HeadTimeout(const QCommandLineParser& parser) {
    if (!parser.isSet(HeadTimeoutOption)) {
        return std::chrono::seconds(10);
    }
    bool number = false;
    const double seconds = parser.value(HeadTimeoutOption).toDouble(&number);
    // "nan" parses as a number and is neither below nor above a limit, so only isfinite refuses
    // it.
    if (!number || !std::isfinite(seconds) || seconds <= 0 || seconds > MaxHeadSeconds) {
        throw std::invalid_argument("--head-timeout takes a number of seconds above 0, not \"" +
                                    parser.value(HeadTimeoutOption).toStdString() + "\"");
    }
    // A value that rounds to 0 is raised to 1 ms: 0.0002 s becomes 1 ms.
    return std::max(std::chrono::milliseconds(std::llround(seconds * 1000.0)),
                    std::chrono::milliseconds(1));
}

int Run(const LineOptions& options, const QCommandLineParser& parser) {
    const auto [address, port] = ListenAddress(
        parser.isSet(ListenOption) ? parser.value(ListenOption) : QString("127.0.0.1:8080"));
    // Declared before the server, and so destroyed after it, because the server's handler holds a
    // reference to it.
    const LineRoutes routes(options.database, options.bounds);
    http::HttpServer server(
        [&routes](const http::HttpRequestHead& head) { return routes.Answer(head); },
        HeadTimeout(parser));
    try {
        server.Listen(address, port);
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "ulvo-line: %s\n", error.what());
        return line_exit::SetUpError;
    }
    // A client that goes away while its answer is written is no reason to end.
    std::signal(SIGPIPE, SIG_IGN);
    const QString host = server.Address().protocol() == QAbstractSocket::IPv6Protocol
                             ? "[" + server.Address().toString() + "]"
                             : server.Address().toString();
    // The port is asked of the server, not taken from the option: with port 0 the number is known
    // only after Listen.
    std::printf("ulvo-line: serving the line store at %s on http://%s:%u/\n",
                store::StoreAddressShown(options.database).c_str(), host.toUtf8().constData(),
                static_cast<unsigned>(server.Port()));
    // Output to a pipe or file is buffered, and exec() does not return while serving, so without
    // the flush the address could stay unseen.
    std::fflush(stdout);
    // It only reads: a signal (SIGTERM, Ctrl-C) ends it where it stands, as it ends forward.
    return QCoreApplication::exec() == 0 ? line_exit::Done : line_exit::SetUpError;
}

} // namespace

LineSubcommand LineServeCommand() {
    return {"serve", "the line's page and its JSON over HTTP, only reading the store", AddOptions,
            Run};
}
