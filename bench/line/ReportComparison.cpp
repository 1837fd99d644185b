/*
 * Reduces each report to a map from group name to compact JSON text, then compares two such maps
 * byte for byte. This works because QJsonObject keeps its keys sorted, so the order in which a
 * report printed them does not matter.
 */
#include "bench/line/ReportComparison.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The name is removed because the reports may name the same group differently; it would make equal
// figures differ. The copy leaves the caller's object whole.
QByteArray Compact(QJsonObject group) {
    group.remove("group");
    return QJsonDocument(group).toJson(QJsonDocument::Compact);
}

} // namespace

std::map<QString, QByteArray> ReportComparison::Figures(const QJsonObject& report,
                                                        const Rename& rename) {
    std::map<QString, QByteArray> figures;
    for (const QJsonValue value : report.value("groups").toArray()) {
        const QString name = value.toObject().value("group").toString();
        // If `rename` maps two groups to one name, the later replaces the earlier.
        figures[rename ? rename(name) : name] = Compact(value.toObject());
    }
    if (report.contains("total")) {
        figures["(all)"] = Compact(report.value("total").toObject());
    }
    return figures;
}

std::string ReportComparison::Difference(const std::map<QString, QByteArray>& a, const char* aName,
                                         const std::map<QString, QByteArray>& b,
                                         const char* bName) {
    // Without this check two reports that both failed to parse would compare as equal.
    if (a.empty() || b.empty()) {
        return std::string("no figures from ") + (a.empty() ? aName : bName);
    }
    for (const auto& [group, figures] : a) {
        const auto other = b.find(group);
        if (other == b.end() || other->second != figures) {
            return group.toStdString() + ": " + aName + " " + figures.toStdString() + "; " + bName +
                   " " + (other == b.end() ? std::string("(none)") : other->second.toStdString());
        }
    }
    // The first loop walks `a` alone, so groups found only in `b` show up here.
    for (const auto& [group, figures] : b) {
        if (a.find(group) == a.end()) {
            return group.toStdString() + ": only in " + bName;
        }
    }
    return {};
}
