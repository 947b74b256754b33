#pragma once

// The headless driver from the tests: tabctl run on lines, with its own
// arguments, environment and a timeout; its exit code, both outputs and the
// transcript entries it printed.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Pemrox::Test {

struct TabctlEntry
{
    struct Version
    {
        std::string type;
        QString content;
    };

    std::string type;
    QString content;
    std::optional<int> exitCode;
    QString workingPath;
    QList<Version> versions; // with --versions
};

struct TabctlRun
{
#ifdef TABCTL_PATH
    QString program = QStringLiteral(TABCTL_PATH);
#else
    QString program;
#endif
    QStringList arguments;
    QByteArray input;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Runs tabctl through these (a program and its arguments), e.g. setpriv.
    QStringList prefix;
    int timeoutMs = 120000;
    // Runs the event loop while it waits, so a server of the test process keeps answering.
    bool serveEvents = false;
    // Adds a failure unless tabctl exits with 0.
    bool expectSuccess = true;
    // Standard output is the entry array (not so with --complete).
    bool printsEntries = true;
};

struct TabctlResult
{
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    nlohmann::json json; // the entry array (discarded when standard output is not one)
    QList<TabctlEntry> entries;
};

// The lines as tabctl reads them: one a line, the last one ended too.
inline QByteArray tabctlInput(const QStringList &lines)
{
    return lines.join(u'\n').toUtf8() + "\n";
}

inline TabctlResult runTabctl(const TabctlRun &run)
{
    QProcess process;
    process.setProcessEnvironment(run.environment);
    const QStringList command = run.prefix + QStringList{run.program} + run.arguments;
    process.start(command.first(), command.mid(1));
    EXPECT_TRUE(process.waitForStarted());
    process.write(run.input);
    process.closeWriteChannel();
    TabctlResult result;
    if (run.serveEvents) {
        const QDeadlineTimer deadline(run.timeoutMs);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            process.waitForFinished(20);
            result.standardOutput += process.readAllStandardOutput();
        }
        EXPECT_EQ(process.state(), QProcess::NotRunning) << "tabctl did not finish in time";
    } else {
        EXPECT_TRUE(process.waitForFinished(run.timeoutMs));
    }
    result.standardOutput += process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    result.exitCode = process.exitCode();
    if (run.expectSuccess) {
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    }
    if (!run.printsEntries)
        return result;
    result.json = nlohmann::json::parse(result.standardOutput.toStdString(), nullptr, false);
    if (!result.json.is_array()) {
        ADD_FAILURE() << "standard output is not only the JSON array: " << result.standardOutput.left(2000).toStdString();
        return result;
    }
    const auto text = [](const nlohmann::json &object, const char *key) {
        return QString::fromStdString(object[key].get<std::string>());
    };
    for (const auto &e : result.json) {
        TabctlEntry entry{e["type"].get<std::string>(), text(e, "content"), {}, {}, {}};
        if (e.contains("exitCode"))
            entry.exitCode = e["exitCode"].get<int>();
        if (e.contains("workingPath"))
            entry.workingPath = text(e, "workingPath");
        if (e.contains("versions")) {
            for (const auto &v : e["versions"])
                entry.versions.push_back({v["type"].get<std::string>(), text(v, "content")});
        }
        result.entries << entry;
    }
    return result;
}

// A run of tabctl in folder on the lines, with more options.
inline TabctlRun tabctlIn(const QString &folder, const QStringList &lines, const QStringList &options = {})
{
    TabctlRun run;
    run.arguments = QStringList{u"--cwd"_qs, folder} + options;
    run.input = tabctlInput(lines);
    return run;
}

inline TabctlResult runTabctl(const QString &folder, const QStringList &lines, const QStringList &options = {})
{
    return runTabctl(tabctlIn(folder, lines, options));
}

// The entries each command line recorded, by line (from its command entry on).
inline QList<QList<TabctlEntry>> byCommand(const QList<TabctlEntry> &entries)
{
    QList<QList<TabctlEntry>> groups;
    for (const auto &entry : entries) {
        if (entry.type == "command")
            groups.push_back({});
        if (!groups.isEmpty())
            groups.back().push_back(entry);
    }
    return groups;
}

// Each command line with what followed it: its exit code (-1 when it has
// none), the text of its output entries and the types of its entries.
struct TabctlStep
{
    QString line;
    int exitCode = -1;
    QString output;
    QStringList types;
};

inline std::vector<TabctlStep> stepsOf(const QList<TabctlEntry> &entries)
{
    std::vector<TabctlStep> steps;
    for (const auto &group : byCommand(entries)) {
        TabctlStep step{group.front().content, group.front().exitCode.value_or(-1), {}, {}};
        for (const auto &entry : group.mid(1)) {
            step.types << QString::fromStdString(entry.type);
            if (entry.type == "output")
                step.output += entry.content;
        }
        steps.push_back(step);
    }
    return steps;
}

} // namespace Pemrox::Test
