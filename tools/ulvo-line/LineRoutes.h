#pragma once

#include "store/StoreBounds.h"
#include "tools/ulvo-line/http/HttpRequestHead.h"
#include "tools/ulvo-line/http/HttpResponse.h"

#include <string>

// What ulvo-line serve answers, only ever reading the store: the line's page and its script and
// style, GET /api/units/SERIAL (the unit's downloads, UnitHistory) and GET /api/yield (the
// report's JSON object, LineYieldJson, from the query's since, until, by and station as
// ulvo-line report takes them).
class LineRoutes {
public:
    LineRoutes(std::string conninfo, store::StoreBounds bounds);

    http::HttpResponse Answer(const http::HttpRequestHead& head) const;

private:
    http::HttpResponse Unit(const std::string& serial) const;
    http::HttpResponse Yield(const QByteArray& query) const;

    std::string conninfo_;
    store::StoreBounds bounds_;
};
