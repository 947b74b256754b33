#pragma once

// The headless driver for the git tests: lines in, the tab's transcript
// out, grouped by command.

#include "session/PayloadRecords.h"

#include "DecodedRecord.h"
#include "Tabctl.h"

namespace Pemrox::Test {

using Entry = TabctlEntry;

// Runs tabctl in folder on the lines; the entries each line recorded, by line.
inline QList<QList<Entry>> tabctl(const QString &folder, const QStringList &lines, const QStringList &options = {})
{
    return byCommand(runTabctl(folder, lines, options).entries);
}

template<EntryType Type>
PayloadRecordOf<Type> decoded(const Entry &entry)
{
    EXPECT_EQ(entry.type, std::string(entryTypeName(Type)));
    return decodedRecord<PayloadRecordOf<Type>>(entry.content);
}

} // namespace Pemrox::Test
