#include "records/UnitSerial.h"

#include <QChar>
#include <QList>
#include <QString>

std::optional<std::string> UnitSerial::Problem(const std::string& port, const std::string& unit) {
    const QString text = QString::fromStdString(unit);
    const QList<uint> characters = text.toUcs4();
    const std::string rule =
        "a unit is printable text of at most " + std::to_string(MaxCharacters) + " characters.";
    // Bytes that are no UTF-8 come back changed from the round trip.
    if (text.toStdString() != unit) {
        return "the unit for " + port + " is not UTF-8 text: " + rule;
    }
    if (static_cast<std::size_t>(characters.size()) > MaxCharacters) {
        return "the unit for " + port + " has " + std::to_string(characters.size()) +
               " characters: " + rule;
    }
    for (const uint c : characters) {
        // C0, DEL and C1 controls; line and paragraph separators would break a line as well.
        if (QChar::category(c) == QChar::Other_Control || c == 0x2028 || c == 0x2029) {
            return "the unit for " + port + " holds a control character: " + rule;
        }
    }
    return std::nullopt;
}
