/*
 * Lays out finished yield figures as an aligned table or as one JSON object. The caller hands in
 * the groups and the total already counted; the only state kept here is the grouping's name and
 * the period, which head both outputs. The table builds its cells with the local helpers, while
 * the printed JSON is just the served object serialised, so both carry the same fields. Nothing is
 * stored between calls, so the outputs can be asked for in any order.
 */
#include "records/YieldReportPrinter.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

namespace {

std::string Local(std::int64_t milliseconds) {
    // Cut to the minute: a bound at 06:00:59 reads 06:00.
    return QDateTime::fromMSecsSinceEpoch(milliseconds).toString("yyyy-MM-dd HH:mm").toStdString();
}

std::string Duration(std::int64_t milliseconds) {
    // Part seconds are dropped and hours run on past a day: 90,061,500 ms is 90,061 s, shown as
    // 25:01:01.
    const std::int64_t seconds = milliseconds / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", seconds / 3600,
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

std::string Failures(const YieldFigures& figures) {
    std::string text;
    for (const auto& [token, count] : figures.failures) {
        // The separator goes in only once something is there, giving "verify 3, timeout 1" in the
        // order the figures hold.
        text += (text.empty() ? "" : ", ") + token + " " + std::to_string(count);
    }
    return text.empty() ? "-" : text;
}

QJsonObject FiguresObject(const YieldFigures& f) {
    QJsonArray failures;
    for (const auto& [token, count] : f.failures) {
        // QJsonValue has no constructor for an unsigned 64-bit number, so an uncast count would be
        // ambiguous.
        failures.append(QJsonObject{{"outcome", QString::fromStdString(token)},
                                    {"count", static_cast<qint64>(count)}});
    }
    // The ratios are worked out here from the counts, and "failures" is present even when empty.
    // Busy time keeps its fraction: 1500 ms gives 1.5.
    return QJsonObject{
        {"group", QString::fromStdString(f.group)},
        {"downloads", static_cast<qint64>(f.downloads)},
        {"units", static_cast<qint64>(f.Units())},
        {"units_passed", static_cast<qint64>(f.units_passed)},
        {"units_failed", static_cast<qint64>(f.units_failed)},
        {"first_pass_units", static_cast<qint64>(f.first_pass_units)},
        {"set_up", static_cast<qint64>(f.set_up)},
        {"first_pass_yield", f.FirstPassYieldPercent()},
        {"busy_seconds", static_cast<double>(f.busy_milliseconds) / 1000.0},
        {"units_per_hour", f.UnitsPerHour()},
        {"failures", failures},
    };
}

} // namespace

YieldReportPrinter::YieldReportPrinter(std::string by, YieldTally::Period period)
    : by_(std::move(by)), period_(period) {}

std::string YieldReportPrinter::PeriodText() const {
    // This test comes first so that each later one can rely on the other bound being set before it
    // is dereferenced.
    if (!period_.since && !period_.until) {
        return "every download";
    }
    if (!period_.until) {
        return "downloads since " + Local(*period_.since);
    }
    if (!period_.since) {
        // "before", because the period leaves out its upper bound.
        return "downloads before " + Local(*period_.until);
    }
    return "downloads from " + Local(*period_.since) + " to " + Local(*period_.until);
}

void YieldReportPrinter::PrintTable(std::string_view source,
                                    const std::vector<YieldFigures>& groups,
                                    const YieldFigures& total) const {
    // Without a grouping the tally's one group already is the total, so a second row would repeat
    // it.
    const bool grouped = by_ != "all";
    // The source is a view that need not end in a zero byte, so its length is passed along.
    std::printf("Yield report: %s (local time), by %s; %.*s\n\n", PeriodText().c_str(), by_.c_str(),
                static_cast<int>(source.size()), source.data());
    // Pointers avoid copying the figures and let the total be told apart by its address below.
    std::vector<const YieldFigures*> rows;
    for (const YieldFigures& group : groups) {
        rows.push_back(&group);
    }
    if (grouped) {
        rows.push_back(&total);
    }
    int width = static_cast<int>(by_.size());
    for (const YieldFigures* row : rows) {
        // 6 is the length of "(none)", printed for an empty name.
        width = std::max(width, static_cast<int>(row->group.empty() ? 6 : row->group.size()));
    }
    width = std::max(width, 5); // "(all)"
    std::printf("%-*s  %9s  %7s  %7s  %7s  %11s  %10s  %10s  %7s  %s\n", width, by_.c_str(),
                "downloads", "units", "passed", "failed", "not started", "first pass", "busy",
                "units/h", "failures by outcome");
    for (const YieldFigures* row : rows) {
        // Compared by address, not by name, so a real group called "all" keeps its own name.
        const std::string name =
            row == &total && grouped ? "(all)" : (row->group.empty() ? "(none)" : row->group);
        std::printf("%-*s  %9" PRIu64 "  %7" PRIu64 "  %7" PRIu64 "  %7" PRIu64 "  %11" PRIu64
                    "  %8.1f %%  %10s  %7.1f  %s\n",
                    width, name.c_str(), row->downloads, row->Units(), row->units_passed,
                    row->units_failed, row->set_up, row->FirstPassYieldPercent(),
                    Duration(row->busy_milliseconds).c_str(), row->UnitsPerHour(),
                    Failures(*row).c_str());
    }
}

void YieldReportPrinter::PrintJson(QJsonObject source, const std::vector<YieldFigures>& groups,
                                   const YieldFigures& total) const {
    // Compact form puts no line breaks in the object, so one report stays one line.
    std::fputs(QJsonDocument(Json(std::move(source), groups, total))
                   .toJson(QJsonDocument::Compact)
                   .constData(),
               stdout);
    std::fputc('\n', stdout);
}

QJsonObject YieldReportPrinter::Json(QJsonObject source, const std::vector<YieldFigures>& groups,
                                     const YieldFigures& total) const {
    QJsonArray groupArray;
    for (const YieldFigures& group : groups) {
        groupArray.append(FiguresObject(group));
    }
    // An open bound becomes null rather than a missing key. A set one is local time in ISO form,
    // without an offset.
    const auto bound = [](const std::optional<std::int64_t>& moment) {
        return moment ? QJsonValue(QDateTime::fromMSecsSinceEpoch(*moment).toString(Qt::ISODate))
                      : QJsonValue(QJsonValue::Null);
    };
    // Inserted after the caller's fields, so on an equal key the report's value replaces the
    // caller's.
    source.insert("report", "yield");
    source.insert("since", bound(period_.since));
    source.insert("until", bound(period_.until));
    source.insert("by", QString::fromStdString(by_));
    source.insert("groups", groupArray);
    source.insert("total", FiguresObject(total));
    return source;
}
