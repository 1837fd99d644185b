#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <string>

// The figures of two yield reports (--json) side by side: each group's object and the total's,
// every figure of them, keyed by the group's name as one of the reports names it.
class ReportComparison {
public:
    using Rename = std::function<QString(const QString& group)>;

    // Each group's figures (the total as "(all)") as compact JSON without the group's name.
    static std::map<QString, QByteArray> Figures(const QJsonObject& report,
                                                 const Rename& rename = {});
    // Empty when both hold the same groups with the same figures; else the first difference.
    static std::string Difference(const std::map<QString, QByteArray>& a, const char* aName,
                                  const std::map<QString, QByteArray>& b, const char* bName);
};
