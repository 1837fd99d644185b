#pragma once

#include "records/YieldFigures.h"
#include "records/YieldTally.h"

#include <QJsonObject>
#include <string>
#include <string_view>
#include <vector>

// The yield report as people and scripts read it, the same whichever program counted it
// (ulvo-flash over a records folder, ulvo-line over the line's store): a table with a row for
// each group and "(all)" below them, or one JSON object. Only where the records came from
// differs, and the caller says that.
class YieldReportPrinter {
public:
    // `by`: the grouping's name ("all" for none, then no "(all)" row is printed).
    YieldReportPrinter(std::string by, YieldTally::Period period);

    // The table on standard output, under a heading that ends with `source` ("12 record(s) in
    // 3 file(s) in /var/lib/ulvo").
    void PrintTable(std::string_view source, const std::vector<YieldFigures>& groups,
                    const YieldFigures& total) const;
    // One line of JSON on standard output: the fields of `source` with the report's own.
    void PrintJson(QJsonObject source, const std::vector<YieldFigures>& groups,
                   const YieldFigures& total) const;
    // That JSON object itself, for a program that serves it.
    QJsonObject Json(QJsonObject source, const std::vector<YieldFigures>& groups,
                     const YieldFigures& total) const;

    // "every download", "downloads since 2026-12-01 06:00", ... in local time.
    std::string PeriodText() const;

private:
    std::string by_;
    YieldTally::Period period_;
};
