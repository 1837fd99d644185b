/*
 * Tries the open that an append needs and turns a failure into text; the two line builders wrap
 * that text, one for a caller that stops and one for a caller that goes on.
 */
#include "records/RecordKeepingCheck.h"

#include "platform/error/RunTimeError.h"
#include "records/RecordFileError.h"

std::optional<std::string> RecordKeepingCheck::Problem(const DownloadRecordLog& log) {
    // RecordFileError derives from RunTimeError, so its handler must stay first, or the
    // description with its lost-record wording would be returned.
    try {
        log.OpenForAppend();
    } catch (const RecordFileError& error) {
        // Nothing is lost yet, so the cause alone, without what a failed write means.
        return error.Cause();
    } catch (const platform::RunTimeError& error) {
        return error.Description();
    }
    return std::nullopt;
}

std::string RecordKeepingCheck::RefusalLine(const std::string& problem) {
    return "The download records cannot be kept, so nothing was sent: " + problem +
           ". Make the records folder writable for this user, or set XDG_STATE_HOME to a folder "
           "that is, and start again.";
}

std::string RecordKeepingCheck::WarningLine(const std::string& problem) {
    return "The download records cannot be kept: " + problem +
           ". Downloads from this window go on without their records.";
}
