#pragma once

// The one builder of the git tests' repositories: real repositories made by
// git itself in the test's private temporary folder, with fixed author and
// committer dates, on a private HOME whose config names the user and makes
// "main" the first branch.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace Pemrox::Test {

// What a git run of the builder printed.
struct GitOutput
{
    QString output;
    QString error;
    int exitCode = 0;
};

class GitRepo
{
public:
    // An empty repository (git init) in a new folder.
    GitRepo();

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const;

    // Runs git in the repository; every commit gets the next fixed date.
    GitOutput git(const QStringList &arguments) const;
    // git that must succeed; its standard output.
    QString run(const QStringList &arguments) const;

    void write(const QString &relative, const QByteArray &content) const;
    // Writes the files, stages everything and commits.
    void commit(const QString &message, const QList<std::pair<QString, QByteArray>> &files = {}) const;
    // count commits, one file line each, with subjects "Commit 1", "Commit 2", ...
    void commitSeries(int count, const QString &file = u"series.txt"_qs) const;

    // A repository with one of everything git status reports: a staged change,
    // an unstaged one, a staged rename, untracked names with blanks, quotes,
    // non-ASCII letters and a leading "-", a binary file, and a real merge
    // conflict from a topic branch.
    static void buildMixedStatus(const GitRepo &repo);
    // A second repository as the remote "upstream", fetched, beside "origin"'s absence.
    void addUpstream(const GitRepo &remote) const;

private:
    QTemporaryDir m_dir;
    mutable int m_commits = 0;
};

// Writes the private HOME's git config once per process.
void configureGitHome();

// Whether a live process works in that folder (its /proc cwd).
bool processWorksIn(const QString &folder);

} // namespace Pemrox::Test
