/*
 * Reads the record files of one folder, feeds each record to a tally and each problem to standard
 * error, then prints the tally's groups and total as a table or as JSON. The constructor settles
 * folder, grouping and period, and Run does the work. The reader's counts are final only after
 * Read has returned, so the closing messages, the output and the exit status all come after it.
 */
#include "tools/ulvo-flash/YieldReport.h"

#include "platform/folders/XdgFolders.h"
#include "tools/ulvo-flash/FlashOptions.h"
#include "worker/ExitStatus.h"

#include <QJsonObject>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

// Members are initialised in the order the class declares them: reader_ needs folder_, and
// printer_ needs by_ and period_, so those must stay declared first.
YieldReport::YieldReport(const FlashOptions& options)
    : folder_(options.recordsFolder.empty() ? platform::UlvoStateFolder() : options.recordsFolder),
      named_(!options.recordsFolder.empty()), by_(options.by), period_(options.period.Bounds()),
      json_(options.json), reader_(folder_), printer_(YieldTally::NameOf(by_), period_) {}

void YieldReport::Problem(const RecordFolderReader::Problem& problem) {
    // The count is compared before it is raised, so problems 1 to 20 are told and the 21st is the
    // first to be held back.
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
            // When stat failed, errno still holds its reason; when it succeeded, the path exists
            // but is something else, and errno would say nothing useful.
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
    // Finding no files is not an error: the empty report is still printed and the status stays 0.
    // Unreadable files rule this message out, because then there were files.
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
    // Skipped lines leave the status at 0; only a file that could not be read makes it 1, and the
    // report has been printed by then.
    return reader_.UnreadableFiles() > 0 ? 1 : 0;
}

void YieldReport::PrintTable(const std::vector<YieldFigures>& groups,
                             const YieldFigures& total) const {
    const std::string source = std::to_string(reader_.Records()) + " record(s) in " +
                               std::to_string(reader_.FilesRead()) + " file(s) in " + folder_;
    printer_.PrintTable(source, groups, total);
}

void YieldReport::PrintJson(const std::vector<YieldFigures>& groups,
                            const YieldFigures& total) const {
    // QJsonValue takes no unsigned 64-bit integer, hence the casts.
    printer_.PrintJson(
        QJsonObject{
            {"records_folder", QString::fromStdString(folder_)},
            {"files", static_cast<qint64>(reader_.FilesRead())},
            {"records", static_cast<qint64>(reader_.Records())},
            {"bad_lines", static_cast<qint64>(reader_.BadLines())},
            {"unreadable_files", static_cast<qint64>(reader_.UnreadableFiles())},
        },
        groups, total);
}
