/*
 * Builds throwaway repositories by running the real git program and finds processes still working
 * in a folder. Construction writes the user config and runs git init. After that commit() writes
 * files, stages them and commits through run(), which reports a failed command and itself goes
 * through git(). git() sets the environment and keeps the commit counter that serves as the clock,
 * so dates depend on the order of calls. The process check reads /proc and thus needs Linux.
 */
#include "GitFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace Pemrox::Test {

void configureGitHome()
{
    static const bool done = [] {
        // Truncates the file, so HOME must already point to the tests' private folder when the
        // first repository is built.
        QFile config(QDir::home().filePath(u".gitconfig"_qs));
        EXPECT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write("[user]\n\tname = Ada Lovelace\n\temail = ada@example.com\n"
                     "[init]\n\tdefaultBranch = main\n"
                     "[commit]\n\tgpgsign = false\n");
        return true;
    }();
    (void)done;
}

bool processWorksIn(const QString &folder)
{
    // The folder must exist: a missing path resolves to an empty string, and so does a cwd link
    // that cannot be read, so the two would match.
    const QString wanted = QFileInfo(folder).canonicalFilePath();
    for (const auto &name : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
        if (QFileInfo(u"/proc/"_qs + name + u"/cwd"_qs).canonicalFilePath() != wanted)
            continue;
        QFile stat(u"/proc/"_qs + name + u"/stat"_qs);
        // In stat the state follows the command name in parentheses. Z is a zombie: already ended,
        // just not yet reaped.
        if (stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z "))
            return true;
    }
    return false;
}

GitRepo::GitRepo()
    : m_dir(QDir::tempPath() + u"/repo-XXXXXX"_qs)
{
    // Must come before init, which reads the first branch's name from this config.
    configureGitHome();
    run({u"init"_qs, u"-q"_qs});
}

QString GitRepo::filePath(const QString &relative) const
{
    return QDir(path()).filePath(relative);
}

GitOutput GitRepo::git(const QStringList &arguments) const
{
    // A fixed clock: each commit one minute after the one before.
    const QString date = u"2025-03-01T12:%1:00+0000"_qs.arg(m_commits % 60, 2, 10, QLatin1Char('0'));
    if (arguments.value(0) == u"commit" || arguments.value(0) == u"merge")
        ++m_commits;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"GIT_AUTHOR_DATE"_qs, date);
    environment.insert(u"GIT_COMMITTER_DATE"_qs, date);
    environment.insert(u"LC_ALL"_qs, u"C"_qs);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(path());
    // With no input to read, git cannot hang waiting for an answer.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(u"git"_qs, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << arguments.join(u' ').toStdString();
    return {QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()),
            process.exitCode()};
}

QString GitRepo::run(const QStringList &arguments) const
{
    const auto result = git(arguments);
    EXPECT_EQ(result.exitCode, 0) << arguments.join(u' ').toStdString() << ": " << result.error.toStdString();
    return result.output;
}

void GitRepo::write(const QString &relative, const QByteArray &content) const
{
    const QString file = filePath(relative);
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
    out.write(content);
}

void GitRepo::commit(const QString &message, const QList<std::pair<QString, QByteArray>> &files) const
{
    for (const auto &[name, content] : files)
        write(name, content);
    // Stages the whole working tree, including changes left from earlier, not just the files
    // given.
    run({u"add"_qs, u"-A"_qs});
    run({u"commit"_qs, u"-q"_qs, u"--allow-empty"_qs, u"-m"_qs, message});
}

void GitRepo::commitSeries(int count, const QString &file) const
{
    QByteArray content;
    for (int i = 1; i <= count; ++i) {
        // The content keeps growing, so commit i adds exactly one line to a file of i lines.
        content += "line " + QByteArray::number(i) + '\n';
        commit(u"Commit %1"_qs.arg(i), {{file, content}});
    }
}

void GitRepo::buildMixedStatus(const GitRepo &repo)
{
    repo.commit(u"Base"_qs, {{u"staged.txt"_qs, "one\n"},
                            {u"unstaged.txt"_qs, "one\n"},
                            {u"old name.txt"_qs, "moved\n"},
                            {u"conflict.txt"_qs, "base\n"}});
    repo.run({u"checkout"_qs, u"-q"_qs, u"-b"_qs, u"topic"_qs});
    repo.commit(u"Topic"_qs, {{u"conflict.txt"_qs, "topic\n"}});
    repo.run({u"checkout"_qs, u"-q"_qs, u"main"_qs});
    repo.commit(u"Main"_qs, {{u"conflict.txt"_qs, "main\n"}});
    // Called through git() because run() would report the expected failure. The changes below come
    // after the merge, since git refuses to merge over staged changes.
    EXPECT_NE(repo.git({u"merge"_qs, u"topic"_qs}).exitCode, 0); // stops with the conflict
    repo.write(u"staged.txt"_qs, "two\n");
    repo.run({u"add"_qs, u"staged.txt"_qs});
    repo.write(u"unstaged.txt"_qs, "two\n");
    repo.run({u"mv"_qs, u"old name.txt"_qs, u"new name.txt"_qs});
    repo.write(u"with blank.txt"_qs, "x\n");
    repo.write(u"say \"hi\".txt"_qs, "x\n");
    repo.write(u"ünïcödé.txt"_qs, "x\n");
    repo.write(u"-leading.txt"_qs, "x\n");
    repo.write(u"image.bin"_qs, QByteArray("\x00\x01\x02\xff", 4));
}

void GitRepo::addUpstream(const GitRepo &remote) const
{
    run({u"remote"_qs, u"add"_qs, u"upstream"_qs, remote.path()});
    // Fetching creates upstream/main and leaves the local branches alone.
    run({u"fetch"_qs, u"-q"_qs, u"upstream"_qs});
}

} // namespace Pemrox::Test
