#pragma once

#include "session/AIRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Pemrox {

// A table display call written with literal arrays, found in generated code.
struct InterceptedCall
{
    QStringList headers;
    QList<QStringList> rows;

    bool operator==(const InterceptedCall &) const = default;
};

// The code with every literal table call replaced by "// [UI: Table displayed]",
// and the recorded calls, last call first. Calls with empty headers or rows
// are replaced but not recorded; calls over variables or with a "]" inside a
// string stay in the code.
struct Interception
{
    QString code;
    QList<InterceptedCall> calls;
};
Interception interceptDisplayCalls(const QString &code);

// The rows of a rows array literal: the string contents of each inner list.
QList<QStringList> parseTableRows(const QString &rowsLiteral);

// Whether any line is left to run: not blank, not a comment, not an import.
bool hasExecutableCode(const QString &code);

// The table card of an intercepted call (new id, no title, sortable) and the
// summary line shown for it ("[Table: N rows]\n").
struct InterceptedTable
{
    AITableData table;
    QString summary;
};
InterceptedTable interceptedTable(const InterceptedCall &call);

} // namespace Pemrox
