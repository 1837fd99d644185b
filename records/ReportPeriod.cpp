/*
 * Turns the two texts of a period into bounds in epoch milliseconds. Moment reads each one, giving
 * no bound for an empty text, and Bounds then rejects a pair that leaves nothing between them.
 */
#include "records/ReportPeriod.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <stdexcept>

namespace {

std::optional<std::int64_t> Moment(const char* option, const std::string& given, bool endOfDay) {
    if (given.empty()) {
        return std::nullopt;
    }
    QString text = QString::fromStdString(given).trimmed();
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid() && text.size() == 10) {
        // As --until, 2026-12-01 becomes 2 December 00:00 local; a calendar day is added, not 24
        // hours, so clock changes do not shift it.
        const QDate day = endOfDay ? date.addDays(1) : date;
        return QDateTime(day, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    }
    if (text.size() > 10 && text[10] == ' ') {
        text[10] = 'T';
    }
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    // 16 is the length of 2026-12-01T06:00, the shortest form accepted here.
    if (!moment.isValid() || text.size() < 16 || text[10] != 'T') {
        throw std::invalid_argument(std::string(option) + " takes a date (2026-12-01) or a " +
                                    "date and time (2026-12-01T06:00), not '" + given + "'.");
    }
    return moment.toMSecsSinceEpoch();
}

} // namespace

YieldTally::Period ReportPeriod::Bounds() const {
    YieldTally::Period period;
    period.since = Moment("--since", since, false);
    period.until = Moment("--until", until, true);
    if (period.since && period.until && *period.until <= *period.since) {
        throw std::invalid_argument("--until is not after --since: the period holds no time.");
    }
    return period;
}
