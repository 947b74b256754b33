#pragma once

// The headless driver for the git tests: lines in, the tab's transcript
// out, grouped by command.

#include "session/PayloadRecords.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace Pemrox::Test {

struct Entry
{
    std::string type;
    QString content;
    std::optional<int> exitCode;
};

// Runs tabctl in folder on the lines; the entries each line recorded, by line.
inline QList<QList<Entry>> tabctl(const QString &folder, const QStringList &lines, const QStringList &options = {})
{
    QProcess process;
    process.start(QStringLiteral(TABCTL_PATH), QStringList{u"--cwd"_qs, folder} + options);
    EXPECT_TRUE(process.waitForStarted());
    process.write(lines.join(u'\n').toUtf8() + "\n");
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const auto json = nlohmann::json::parse(process.readAllStandardOutput().toStdString(), nullptr, false);
    QList<QList<Entry>> groups;
    if (!json.is_array()) {
        ADD_FAILURE() << "no JSON array";
        return groups;
    }
    for (const auto &e : json) {
        Entry entry{e["type"].get<std::string>(), QString::fromStdString(e["content"].get<std::string>()), {}};
        if (e.contains("exitCode"))
            entry.exitCode = e["exitCode"].get<int>();
        if (entry.type == "command")
            groups.push_back({});
        if (!groups.isEmpty())
            groups.back().push_back(entry);
    }
    return groups;
}

template<EntryType Type>
PayloadRecordOf<Type> decoded(const Entry &entry)
{
    EXPECT_EQ(entry.type, std::string(entryTypeName(Type)));
    std::string error;
    const auto record = decodeRecord<PayloadRecordOf<Type>>(entry.content, &error);
    EXPECT_TRUE(record) << error;
    return record.value_or(PayloadRecordOf<Type>{});
}

} // namespace Pemrox::Test
