#pragma once

#include "store/StoreYield.h"

#include <QJsonObject>
#include <string>

// The line's yield report as one JSON object, for ulvo-line report --json and the line's page
// alike, so the two cannot differ: where it was counted (the store's address as shown, without
// a password), the station asked for, the store's records and the report's own fields
// (YieldReportPrinter).
QJsonObject LineYieldJson(const std::string& shownStore, const store::StoreYield::Request& request,
                          const store::StoreYield::Answer& answer);
