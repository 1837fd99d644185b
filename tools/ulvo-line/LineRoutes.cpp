/*
 * Maps a GET request to a built-in page file, a unit's history or the yield report. Answer splits
 * the target into path and query and picks the handler; anything outside the two API paths is
 * looked up as a page file. Each API call that reaches the store does so with the stored
 * connection string and bounds, and nothing is kept between requests. Store errors and bad periods
 * are caught here and become JSON problem answers.
 */
#include "tools/ulvo-line/LineRoutes.h"

#include "records/ReportPeriod.h"
#include "store/StoreAddressShown.h"
#include "store/StoreConnection.h"
#include "store/StoreError.h"
#include "store/StoreYield.h"
#include "tools/ulvo-line/LineYieldJson.h"
#include "tools/ulvo-line/UnitHistory.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>
#include <map>
#include <stdexcept>

namespace {

using http::HttpResponse;

const QByteArray JsonType = "application/json";
const QByteArray UnitPrefix = "/api/units/";

// The value must be an array or an object: toObject() gives an empty object for any other kind, so
// a bare string would be sent as {}.
HttpResponse Json(int status, const QJsonValue& value) {
    const QByteArray body = value.isArray()
                                ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return {status, JsonType, body + '\n'};
}

HttpResponse Problem(int status, const std::string& text) {
    return Json(status, QJsonObject{{"error", QString::fromStdString(text)}});
}

// The page's files, built into the program.
HttpResponse Page(const QByteArray& path) {
    // The request's path is only a key into this table and never becomes part of a file name, so a
    // path not listed gets 404. A new page file needs an entry here as well as in the resources.
    static const std::map<QByteArray, std::pair<QString, QByteArray>> files = {
        {"/", {":/line-page/index.html", "text/html; charset=utf-8"}},
        {"/line.css", {":/line-page/line.css", "text/css; charset=utf-8"}},
        {"/line.js", {":/line-page/line.js", "text/javascript; charset=utf-8"}},
    };
    const auto found = files.find(path);
    if (found == files.end()) {
        return HttpResponse::Error(404);
    }
    QFile file(found->second.first);
    if (!file.open(QIODevice::ReadOnly)) {
        return HttpResponse::Error(404);
    }
    return {200, found->second.second, file.readAll()};
}

// The store's failure for a client: why, and that it may pass, but nothing of the connection.
HttpResponse StoreProblem(const store::StoreError& error) {
    // 503 tells the client that trying again may help, 500 that it will not until something is
    // changed.
    return Problem(error.Transient() ? 503 : 500, std::string("the line store: ") + error.what());
}

} // namespace

LineRoutes::LineRoutes(std::string conninfo, store::StoreBounds bounds)
    : conninfo_(std::move(conninfo)), bounds_(bounds) {}

HttpResponse LineRoutes::Answer(const http::HttpRequestHead& head) const {
    if (head.method() != "GET") {
        return HttpResponse::Error(405);
    }
    const QByteArray& target = head.target();
    // "/api/yield?by=port" gives the path "/api/yield" and the query "by=port"; without a mark the
    // query is empty.
    const qsizetype mark = target.indexOf('?');
    const QByteArray path = mark < 0 ? target : target.left(mark);
    const QByteArray query = mark < 0 ? QByteArray() : target.mid(mark + 1);
    if (path.startsWith(UnitPrefix)) {
        // Decoded only after the split, so an escaped mark or slash stays part of the serial:
        // "A%2F7" becomes "A/7" and "A%3F7" becomes "A?7".
        const QByteArray serial = QByteArray::fromPercentEncoding(path.mid(UnitPrefix.size()));
        if (serial.isEmpty()) {
            return Problem(400, "give a unit's serial number: /api/units/SERIAL");
        }
        return Unit(serial.toStdString());
    }
    if (path == "/api/yield") {
        return Yield(query);
    }
    return Page(path);
}

HttpResponse LineRoutes::Unit(const std::string& serial) const {
    try {
        store::StoreConnection connection(conninfo_, bounds_);
        return Json(200, UnitHistory::Read(connection, serial));
    } catch (const store::StoreError& error) {
        return StoreProblem(error);
    }
}

HttpResponse LineRoutes::Yield(const QByteArray& query) const {
    const QUrlQuery fields(QString::fromUtf8(query));
    // A field missing from the query reads as an empty string. Escapes are decoded in full:
    // "06%3A00" becomes "06:00".
    const auto field = [&fields](const char* name) {
        return fields.queryItemValue(name, QUrl::FullyDecoded).toStdString();
    };
    store::StoreYield::Request request;
    try {
        request.period = ReportPeriod{field("since"), field("until")}.Bounds();
    } catch (const std::invalid_argument& error) {
        // The client's mistake is answered with 400 here, since Answer has no handler for this
        // exception.
        return Problem(400, error.what());
    }
    // A form may send "by=" with nothing chosen; that counts as not given and keeps the default
    // grouping.
    if (fields.hasQueryItem("by") && !field("by").empty()) {
        request.by = field("by");
        if (request.by == "all" || !store::StoreYield::Knows(request.by)) {
            return Problem(400, std::string("by takes ") + store::StoreYield::Names() + ", not '" +
                                    request.by + "'");
        }
    }
    // Empty means the whole line here, whereas the report command refuses an empty --station.
    if (!field("station").empty()) {
        request.station = field("station");
    }
    try {
        const store::StoreYield::Answer answer =
            store::StoreYield::Count(conninfo_, bounds_, request);
        return Json(200, LineYieldJson(store::StoreAddressShown(conninfo_), request, answer));
    } catch (const store::StoreError& error) {
        return StoreProblem(error);
    }
}
