#pragma once

// Clone, pull and push: the reading of git's progress lines, the parsers of
// their outcome and the runs that show them in a tab. A transfer shows one
// progress entry that is rewritten in place for every line that changes it
// while git runs; a pull or push entry then turns into its result card, a
// clone entry keeps its type and ends completed or failed.

#include "git/GitRunner.h"
#include "session/GitRecords.h"
#include "session/GitTransferRecords.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace Pemrox {

// Reads the phase and percentage out of git's progress output, chunk by
// chunk. git rewrites its progress line with carriage returns; the text after
// the last line break of a chunk is kept and read with the next one.
class GitProgressReader
{
public:
    // clone: a phase only from a progress line, "Cloning into" as its own
    // phase, remote lines keep the phase. transfer: a phase from any line with
    // a colon, the "remote:" prefix dropped.
    enum class Style { clone, transfer };

    // Called once for each line that asks for the entry to be rewritten,
    // with the reader holding that line's phase and progress.
    using OnUpdate = std::function<void()>;

    GitProgressReader(Style style, QString phase);

    // The number of rewrites the chunk asks for.
    int feed(QStringView chunk, const OnUpdate &onUpdate = {});
    // Reads what is left after the last chunk.
    int finish(const OnUpdate &onUpdate = {});

    QString phase() const { return m_phase; }
    qint64 progress() const { return m_progress; } // 0...100
    // The lines that were not progress lines (git's messages), in order.
    const QStringList &messageLines() const { return m_messages; }

private:
    bool readLine(QStringView line);
    bool readCloneLine(QStringView line);
    bool readTransferLine(QStringView line);

    Style m_style;
    QString m_phase;
    qint64 m_progress = 0;
    QString m_pending;
    QStringList m_messages;
};

// The first percentage of a line ("45%"), clamped to 0...100; nothing when
// there is none or it does not fit an integer.
std::optional<qint64> gitProgressPercentage(QStringView line);

// The typed line, with " --progress" appended unless it holds "--progress".
QString withProgressOption(const QString &line);

// The words of a command line, with its quotes and backslashes read as a shell would.
QStringList commandLineWords(const QString &line);

// Repository and folder of a clone line (values of options are not positional).
struct GitCloneTarget
{
    QString url;
    QString destination;
    bool operator==(const GitCloneTarget &) const = default;
};
GitCloneTarget gitCloneTarget(const QString &line);

// The remote and the refspec a pull or push line names, if any.
struct GitTransferTarget
{
    std::optional<QString> remote;
    std::optional<QString> refspec;
    // A push's branch on the remote ("a:b" -> "b", "+a" -> "a").
    std::optional<QString> pushBranch() const;
    // A push's local side ("a:b" -> "a"); nothing for a deletion (":b").
    std::optional<QString> pushSource() const;
    // A pull's branch of the remote ("a:b" -> "a").
    std::optional<QString> pullBranch() const;
    bool operator==(const GitTransferTarget &) const = default;
};
GitTransferTarget gitTransferTarget(const QString &line);

// The outcome of a pull: failure when git exited non-zero or wrote "fatal:"
// or "error:" (git's whole output as the message), up to date, or the updated
// files and git's summary line.
GitPullData parseGitPullOutput(const QString &output, const QString &remote, const QString &branch, int exitCode);

// "2\t1" of rev-list --left-right --count: ahead 2, behind 1; anything else
// (a sign, a third word, more than 18 digits) is 0 and 0.
std::pair<qint64, qint64> parseAheadBehind(const QString &text);
// "abc1234 Subject" lines of log --oneline.
QList<GitPushCommit> parsePushLog(const QString &text);

struct GitPushFacts
{
    QString remote;
    QString branch;
    qint64 ahead = 0;
    qint64 behind = 0;
    QString logText;
    QString executedCommand;
};
GitPushData classifyGitPush(const QString &output, int exitCode, const GitPushFacts &facts);

// The three transfer lines of a tab; each completes its run once.
void runGitPullInTab(const GitRunner &git, TabContext &tab, const CommandRun &run, const QString &line);
void runGitPushInTab(const GitRunner &git, TabContext &tab, const CommandRun &run, const QString &line);
void runGitCloneInTab(const GitRunner &git, TabContext &tab, const CommandRun &run, const QString &line);

} // namespace Pemrox
