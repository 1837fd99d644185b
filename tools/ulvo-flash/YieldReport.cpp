#include "tools/ulvo-flash/YieldReport.h"

#include "platform/folders/XdgFolders.h"
#include "tools/ulvo-flash/FlashOptions.h"
#include "worker/ExitStatus.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

std::string Local(std::int64_t milliseconds) {
    return QDateTime::fromMSecsSinceEpoch(milliseconds)
        .toString("yyyy-MM-dd HH:mm")
        .toStdString();
}

std::string Duration(std::int64_t milliseconds) {
    const std::int64_t seconds = milliseconds / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", seconds / 3600,
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

std::string Failures(const YieldFigures& figures) {
    std::string text;
    for (const auto& [token, count] : figures.failures) {
        text += (text.empty() ? "" : ", ") + token + " " + std::to_string(count);
    }
    return text.empty() ? "-" : text;
}

QJsonObject FiguresObject(const YieldFigures& f) {
    QJsonArray failures;
    for (const auto& [token, count] : f.failures) {
        failures.append(QJsonObject{{"outcome", QString::fromStdString(token)},
                                    {"count", static_cast<qint64>(count)}});
    }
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

YieldReport::YieldReport(const FlashOptions& options)
    : folder_(options.recordsFolder.empty() ? platform::UlvoStateFolder() : options.recordsFolder),
      sinceText_(options.period.since), untilText_(options.period.until), by_(options.by),
      named_(!options.recordsFolder.empty()), period_(options.period.Bounds()), json_(options.json),
      reader_(folder_) {}

void YieldReport::Problem(const RecordFolderReader::Problem& problem) {
    if (problemsShown_++ >= ProblemsShown) {
        return;
    }
    if (problem.line == 0) {
        std::fprintf(stderr, "ulvo-flash: %s: %s\n", problem.file.c_str(), problem.why.c_str());
    } else {
        std::fprintf(stderr, "ulvo-flash: %s:%" PRIu64 ": not a download record: %s\n",
                     problem.file.c_str(), problem.line, problem.why.c_str());
    }
}

int YieldReport::Run() {
    // A folder named on the command line that is not there is a mistyped path, not a station
    // without downloads: an empty report would pass for a real one.
    if (named_) {
        struct stat folder {};
        const bool there = ::stat(folder_.c_str(), &folder) == 0;
        if (!there || !S_ISDIR(folder.st_mode)) {
            const std::string why = there ? "not a folder" : std::strerror(errno);
            std::fprintf(stderr,
                         "ulvo-flash: --records %s: %s: give the folder that holds the download "
                         "records (downloads.jsonl).\n",
                         folder_.c_str(), why.c_str());
            return exit_status::SetUpError;
        }
    }
    YieldTally tally(by_, period_);
    reader_.Read([&tally](const ScannedRecord& record) { tally.Add(record); },
                 [this](const RecordFolderReader::Problem& problem) { Problem(problem); });
    if (reader_.BadLines() > 0) {
        std::fprintf(stderr, "ulvo-flash: %" PRIu64 " line(s) skipped: not download records.\n",
                     reader_.BadLines());
    }
    if (reader_.FilesRead() == 0 && reader_.UnreadableFiles() == 0) {
        std::fprintf(stderr, "ulvo-flash: no record files in %s.\n", folder_.c_str());
    }
    const std::vector<YieldFigures> groups = tally.Groups();
    const YieldFigures total = tally.Total();
    if (json_) {
        PrintJson(groups, total);
    } else {
        PrintTable(groups, total);
    }
    return reader_.UnreadableFiles() > 0 ? 1 : 0;
}

std::string YieldReport::PeriodText() const {
    if (!period_.since && !period_.until) {
        return "every download";
    }
    if (!period_.until) {
        return "downloads since " + Local(*period_.since);
    }
    if (!period_.since) {
        return "downloads before " + Local(*period_.until);
    }
    return "downloads from " + Local(*period_.since) + " to " + Local(*period_.until);
}

void YieldReport::PrintTable(const std::vector<YieldFigures>& groups,
                             const YieldFigures& total) const {
    std::printf("Yield report: %s (local time), by %s; %" PRIu64 " record(s) in %" PRIu64
                " file(s) in %s\n\n",
                PeriodText().c_str(), YieldTally::NameOf(by_), reader_.Records(),
                reader_.FilesRead(), folder_.c_str());
    std::vector<const YieldFigures*> rows;
    for (const YieldFigures& group : groups) {
        rows.push_back(&group);
    }
    if (by_ != YieldTally::Grouping::All) {
        rows.push_back(&total);
    }
    int width = static_cast<int>(std::string_view(YieldTally::NameOf(by_)).size());
    for (const YieldFigures* row : rows) {
        width = std::max(width, static_cast<int>(row->group.empty() ? 6 : row->group.size()));
    }
    width = std::max(width, 5); // "(all)"
    std::printf("%-*s  %9s  %7s  %7s  %7s  %11s  %10s  %10s  %7s  %s\n", width,
                YieldTally::NameOf(by_), "downloads", "units", "passed", "failed", "not started",
                "first pass", "busy", "units/h", "failures by outcome");
    for (const YieldFigures* row : rows) {
        const std::string name = row == &total && by_ != YieldTally::Grouping::All
                                     ? "(all)"
                                     : (row->group.empty() ? "(none)" : row->group);
        std::printf("%-*s  %9" PRIu64 "  %7" PRIu64 "  %7" PRIu64 "  %7" PRIu64 "  %11" PRIu64
                    "  %8.1f %%  %10s  %7.1f  %s\n",
                    width, name.c_str(), row->downloads, row->Units(), row->units_passed,
                    row->units_failed, row->set_up, row->FirstPassYieldPercent(),
                    Duration(row->busy_milliseconds).c_str(), row->UnitsPerHour(),
                    Failures(*row).c_str());
    }
}

void YieldReport::PrintJson(const std::vector<YieldFigures>& groups,
                            const YieldFigures& total) const {
    QJsonArray groupArray;
    for (const YieldFigures& group : groups) {
        groupArray.append(FiguresObject(group));
    }
    const auto bound = [](const std::optional<std::int64_t>& moment) {
        return moment ? QJsonValue(QDateTime::fromMSecsSinceEpoch(*moment).toString(Qt::ISODate))
                      : QJsonValue(QJsonValue::Null);
    };
    const QJsonObject report{
        {"report", "yield"},
        {"records_folder", QString::fromStdString(folder_)},
        {"files", static_cast<qint64>(reader_.FilesRead())},
        {"records", static_cast<qint64>(reader_.Records())},
        {"bad_lines", static_cast<qint64>(reader_.BadLines())},
        {"unreadable_files", static_cast<qint64>(reader_.UnreadableFiles())},
        {"since", bound(period_.since)},
        {"until", bound(period_.until)},
        {"by", YieldTally::NameOf(by_)},
        {"groups", groupArray},
        {"total", FiguresObject(total)},
    };
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
}
