/*
 * Builds real repositories in a temporary folder by running git as a child process, and can put a
 * scripted git beside them. The helpers rest on one another: clone and commit go through run,
 * which expects success, and run goes through git, which also hands back failures. These calls
 * find git on the test process's own PATH, so a script from fakeGit does not affect them.
 */
#include "GitTransferFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace Pemrox::Test {

TransferRepos::TransferRepos()
    : m_root(QDir::tempPath() + u"/transfer-XXXXXX"_qs)
{
    // Comes before the first git command, so that all of them run with the prepared home.
    configureGitHome();
    run(root(), {u"init"_qs, u"-q"_qs, u"--bare"_qs, origin()});
    run(root(), {u"clone"_qs, u"-q"_qs, url(), work()});
    commit(work(), u"Base"_qs, {{u"a.txt"_qs, "one\ntwo\nthree\n"}, {u"b.txt"_qs, "b\n"}});
    // -u makes origin/main the upstream, so a bare "git push" or "git pull" in work has a target.
    run(work(), {u"push"_qs, u"-q"_qs, u"-u"_qs, u"origin"_qs, u"main"_qs});
}

GitOutput TransferRepos::git(const QString &folder, const QStringList &arguments) const
{
    // Copied anew on each call, so variables set earlier in the test process reach git.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps git's messages untranslated, whatever the machine's language.
    environment.insert(u"LC_ALL"_qs, u"C"_qs);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    // A question from git meets the end of input at once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(u"git"_qs, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << arguments.join(u' ').toStdString();
    return {QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()),
            process.exitCode()};
}

QString TransferRepos::run(const QString &folder, const QStringList &arguments) const
{
    const auto result = git(folder, arguments);
    EXPECT_EQ(result.exitCode, 0) << arguments.join(u' ').toStdString() << ": " << result.error.toStdString();
    return result.output;
}

QString TransferRepos::clone(const QString &name) const
{
    const QString folder = root() + u'/' + name;
    run(root(), {u"clone"_qs, u"-q"_qs, url(), folder});
    return folder;
}

void TransferRepos::write(const QString &folder, const QString &file, const QByteArray &content) const
{
    const QString path = QDir(folder).filePath(file);
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    out.write(content);
}

void TransferRepos::commit(const QString &folder, const QString &message,
                           const QList<std::pair<QString, QByteArray>> &files) const
{
    for (const auto &[name, content] : files)
        write(folder, name, content);
    run(folder, {u"add"_qs, u"-A"_qs});
    // --allow-empty lets a commit without any changed file succeed.
    run(folder, {u"commit"_qs, u"-q"_qs, u"--allow-empty"_qs, u"-m"_qs, message});
}

QString TransferRepos::fakeGit(const QByteArray &script) const
{
    const QString folder = root() + u"/fake-bin"_qs;
    QDir().mkpath(folder);
    // A second call overwrites the script in the same folder.
    write(folder, u"git"_qs, "#!/bin/sh\n" + script);
    QFile::setPermissions(folder + u"/git"_qs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

} // namespace Pemrox::Test
