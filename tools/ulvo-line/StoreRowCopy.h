#pragma once

#include "tools/ulvo-line/StoreRow.h"

#include <QByteArray>
#include <string>

// A row in the text form of PostgreSQL's COPY: the columns in Columns' order, tab between them,
// \N for none, backslash, tab, line feed and carriage return escaped, so no text of a record
// can end a column or a row.
class StoreRowCopy {
public:
    // The columns of ulvo.records each line fills, in order, as SQL names.
    static const char* const Columns;

    // Appends `row`, sent from `host`, as one line.
    static void Append(QByteArray& out, const StoreRow& row, const std::string& host);
};
