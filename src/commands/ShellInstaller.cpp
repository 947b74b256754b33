/*
 * Installs the pemr launcher, first writing it to a temporary folder and then copying it to its
 * place. If the user's folder is on the PATH, the copy is made there at once. Otherwise pkexec
 * runs install for the system target, and the outcome arrives later through the job's finished
 * signal. Without pkexec, or when its exit code is 127 or -1, the user's folder serves after all,
 * with a hint about the PATH. The command run is completed once on whichever way is taken, unless
 * it is no longer active when the job ends.
 */
#include "commands/ShellInstaller.h"

#include "commands/PemrScript.h"
#include "shell/ProcessRunner.h"
#include "shell/ShellEnvironmentCache.h"
#include "tab/BuiltinOutcome.h"
#include "tab/TabJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <QPointer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace Pemrox {

namespace {

constexpr auto successBox =
    u"\n┌─────────────────────────────────────────────────────────┐\n"
    u"│  ✅ Shell command installed successfully!               │\n"
    u"├─────────────────────────────────────────────────────────┤\n"
    u"│                                                         │\n"
    u"│  Usage:                                                 │\n"
    u"│    pemr              Open Pemrox in current directory   │\n"
    u"│    pemr .            Open Pemrox in current directory   │\n"
    u"│    pemr ~/code       Open Pemrox in specified path      │\n"
    u"│    pemr ai <prompt>  Send AI prompt to Pemrox           │\n"
    u"│                                                         │\n"
    u"│  Now you can use 'pemr' from any terminal!              │\n"
    u"│                                                         │\n"
    u"└─────────────────────────────────────────────────────────┘\n";

struct Install
{
    QString systemTarget;
    QString userFolder;
    QString pkexec;
    QTemporaryDir staging;
    QString staged;
};

// Copies the staged launcher into the folder under a temporary name, then
// renames it over pemr; the error text, or nothing.
std::optional<QString> installInto(const QString &staged, const QString &folder)
{
    if (!QDir().mkpath(folder))
        return u"cannot create "_qs + folder;
    QFile source(staged);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    // The temporary file lies in the target folder because rename() cannot cross file systems.
    // Until the rename succeeds, leaving this function removes it.
    QTemporaryFile target(folder + u"/.pemr-XXXXXX"_qs);
    if (!target.open())
        return target.errorString();
    const QByteArray body = source.readAll();
    // The flush brings out write errors while the old pemr is still in place.
    if (target.write(body) != body.size() || !target.flush())
        return target.errorString();
    // Temporary files are created for their owner alone; the mode is widened before the rename so
    // that pemr appears already executable.
    target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                          | QFileDevice::ExeOther);
    const QString final = folder + u"/pemr"_qs;
    // rename() replaces an existing pemr in one step, so a terminal starting it finds the old or
    // the new launcher, never half of one.
    if (::rename(QFile::encodeName(target.fileName()).constData(), QFile::encodeName(final).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // The temporary name is gone now and no longer this object's to delete.
    target.setAutoRemove(false);
    return std::nullopt;
}

// Copies without extra rights and completes the run itself, so callers must not complete it again.
// onPath only chooses the message.
void installForUser(TabContext &tab, const CommandRun &run, const Install &install, bool onPath)
{
    if (const auto error = installInto(install.staged, install.userFolder)) {
        tab.appendOutputEntry(u"❌ Installation failed: "_qs + *error + u'\n');
        tab.completeCommand(run, 1);
        return;
    }
    const QString target = install.userFolder + u"/pemr"_qs;
    tab.appendOutputEntry(onPath ? u"📍 Installed pemr to "_qs + target + u"\n"_qs
                                 : u"📍 Installed pemr to "_qs + target + u" (add "_qs + install.userFolder
                                       + u" to your PATH to use it)\n"_qs);
    tab.appendOutputEntry(QString::fromUtf16(successBox));
    tab.completeCommand(run, 0);
}

bool folderOnPath(const QString &folder, const QString &path)
{
    // Cleaning both sides makes "/home/u/.local/bin/" equal to "/home/u/.local/bin". Only text is
    // compared: links are not resolved.
    const QString wanted = QDir::cleanPath(folder);
    for (const QString &entry : path.split(u':', Qt::SkipEmptyParts)) {
        if (QDir::cleanPath(entry) == wanted)
            return true;
    }
    return false;
}

} // namespace

QString pemrScript()
{
    return QString::fromUtf8(pemrScriptText);
}

void installShellCommand(TabContext &tab, const CommandRun &run, const ShellInstallOptions &options)
{
    tab.appendOutputEntry(u"🔧 Installing pemr shell command...\n"_qs);
    // An empty script given in the options is not replaced by the built-in one; it takes the
    // failure path below.
    const QString script = options.script.value_or(pemrScript());
    if (script.isEmpty()) {
        tab.appendOutputEntry(u"❌ Failed to read pemr script from bundle\n"_qs);
        tab.completeCommand(run, 1);
        return;
    }
    auto install = std::make_shared<Install>();
    install->systemTarget = options.systemTarget.isEmpty() ? u"/usr/local/bin/pemr"_qs : options.systemTarget;
    install->userFolder = options.userFolder.isEmpty() ? QDir::homePath() + u"/.local/bin"_qs : options.userFolder;
    // A private folder (0700) of its own, removed with the install in every outcome.
    install->staged = install->staging.filePath(u"pemr"_qs);
    QFile staged(install->staged);
    const QByteArray body = script.toUtf8();
    // The tests run in order, so nothing is written when the folder could not be made, and the
    // reason is then taken from the folder instead of the file.
    if (!install->staging.isValid() || !staged.open(QIODevice::WriteOnly) || staged.write(body) != body.size()
        || !staged.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                  | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                  | QFileDevice::ExeOther)) {
        const QString reason = install->staging.isValid() ? staged.errorString() : install->staging.errorString();
        tab.appendOutputEntry(u"❌ Failed to create script: "_qs + reason + u'\n');
        tab.completeCommand(run, 1);
        return;
    }
    // Closing writes out buffered bytes; the copy steps open the file by name and could otherwise
    // read it incomplete.
    staged.close();

    const QString loginPath = options.loginPath ? options.loginPath()
                                                : ShellEnvironmentCache::shared().environment().value(u"PATH"_qs);
    // No password prompt is needed when the user's own folder already works from a terminal.
    if (folderOnPath(install->userFolder, loginPath)) {
        installForUser(tab, run, *install, true);
        return;
    }

    QString pkexec = options.pkexec;
    // With an empty PATH text the list is empty, and Qt then searches the PATH of this process.
    if (pkexec.isEmpty())
        pkexec = QStandardPaths::findExecutable(u"pkexec"_qs, loginPath.split(u':', Qt::SkipEmptyParts));
    if (pkexec.isEmpty()) {
        installForUser(tab, run, *install, false);
        return;
    }
    const QString systemFolder = QFileInfo(install->systemTarget).absolutePath();
    // This only tells the user; the -D option of install creates the folder.
    if (!QFileInfo::exists(systemFolder))
        tab.appendOutputEntry(u"📁 Creating "_qs + systemFolder + u" directory...\n"_qs);

    auto *job = new ProcessJob(ProcessRequest{
        pkexec, {u"/usr/bin/install"_qs, u"-D"_qs, u"-m"_qs, u"0755"_qs, install->staged, install->systemTarget}});
    // The captured install keeps the staging folder alive while the process reads from it. Binding
    // to tab.lifetime() drops the connection when that object is destroyed, so the tab pointer is
    // not used after that.
    QObject::connect(job, &Job::finished, tab.lifetime(), [context = &tab, run, install, job](const JobResult &) {
        // A run that is no longer active gets neither output nor a second completion.
        if (!context->isRunActive(run))
            return;
        const auto result = job->processResult().value_or(ProcessResult{});
        if (result.exitCode == 0) {
            context->appendOutputEntry(u"📍 Installed pemr to "_qs + install->systemTarget + u'\n');
            context->appendOutputEntry(QString::fromUtf16(successBox));
            context->completeCommand(run, 0);
        } else if (result.exitCode == 126) {
            // pkexec exits with 126 when its password dialog is dismissed. The user said no, so
            // the user's folder is not tried instead.
            context->appendOutputEntry(u"⚠️ Installation cancelled by user.\n"_qs);
            context->completeCommand(run, 1);
        } else if (result.exitCode == 127 || result.exitCode == -1) {
            // No system copy was made, for example because authorization failed. The folder was
            // found to be off the PATH earlier, hence false.
            installForUser(*context, run, *install, false);
        } else {
            context->appendOutputEntry(u"❌ Installation failed: "_qs + result.combined.trimmed() + u'\n');
            context->completeCommand(run, 1);
        }
    });
    // The handler can outlive the job, so it holds a guarded pointer that turns null with it. Both
    // it and the signal are set up before start(), so that neither an early end nor an early
    // interrupt is missed.
    tab.setInterruptHandler(run, [guarded = QPointer<Job>(job)] {
        if (guarded)
            guarded->cancel();
    });
    job->start();
}

} // namespace Pemrox
