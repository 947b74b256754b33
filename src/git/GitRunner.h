#pragma once

#include "shell/ProcessRunner.h"
#include "tab/TabContext.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Pemrox {

class ShellEnvironmentCache;

// The one way the git layer runs git for a tab's command. The lines it
// composes itself run git with an argument list (no shell); a typed line runs
// through zsh as typed, so its quotes and globs are the user's. Both run in
// the tab's current folder on the login-shell environment plus LC_ALL=C and
// configuration that keeps git's output readable whatever the user's config
// says (no colour, names unquoted, a/ and b/ prefixes); the folder is the
// run's (TabContext::runFolder). Each run is a process
// group of its own, read to the end before done sees it.
//
// Ctrl+C sends SIGINT to the group (SIGKILL after a grace time); closing the
// tab kills it. done is called only while the run is still active. When git
// is not on the login-shell PATH, the run writes "git: command not found" and
// completes with 127 instead.
class GitRunner
{
public:
    using Done = std::function<void(const ProcessResult &result)>;
    using Chunk = std::function<void(const QString &chunk)>;

    // On the shared login-shell environment unless a cache is given.
    explicit GitRunner(ShellEnvironmentCache *cache = nullptr);

    void run(TabContext &tab, const CommandRun &run, const QStringList &arguments, Done done) const;
    void runLine(TabContext &tab, const CommandRun &run, const QString &line, Done done) const;
    // A transfer (clone, pull, push): the line as runLine runs it, every chunk
    // of both streams handed to onChunk as it arrives, with no controlling
    // terminal and GIT_TERMINAL_PROMPT=0, so a login nobody can answer fails
    // with git's message instead of waiting (credential helpers and an ssh
    // agent still answer).
    void runTransferLine(TabContext &tab, const CommandRun &run, const QString &line, Chunk onChunk, Done done) const;
    // A run that belongs to no command (what a card asks after its command
    // ended): git with the arguments in folder, composed as run() composes
    // it. done comes later, unless context is gone by then.
    void runDetached(QObject *context, const QString &folder, const QStringList &arguments, Done done) const;

    // The variables every git run gets over the base environment: LC_ALL and
    // the GIT_CONFIG_COUNT/_KEY_n/_VALUE_n entries, after any the base has.
    static QMap<QString, QString> gitEnvironment(const QMap<QString, QString> &base);
    // git on the environment's PATH, absolute; nothing when it is not there.
    static std::optional<QString> findGit(const QMap<QString, QString> &environment);

    static constexpr int interruptGraceMs = 2000;

private:
    ShellEnvironmentCache &cache() const;
    ProcessRequest lineRequest(const QString &line) const;
    void start(TabContext &tab, const CommandRun &run, ProcessRequest request, Done done, Chunk onChunk = {}) const;

    ShellEnvironmentCache *m_cache = nullptr;
};

} // namespace Pemrox
