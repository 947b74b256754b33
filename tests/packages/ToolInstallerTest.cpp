// The developer-tool set-up against fakes on a private search path: a
// logging pkexec, tools that are shell scripts, and the Homebrew install
// script served from a loopback server.
#include "packages/DependencyManager.h"
#include "platform/SystemInfo.h"
#include "platform/UserDefaults.h"
#include "shell/ShellEnvironmentCache.h"

#include "LoopbackServer.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

void writeScript(const QString &path, const QString &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString tool(const QString &log)
{
    return u"#!/bin/sh\necho \"$0 $*\" >> '"_qs + log + u"'\nexit 0\n"_qs;
}

// A machine of fakes: bin/ is the whole search path after the brew prefix,
// which does not exist until someone makes it.
class Machine
{
public:
    Machine()
    {
        QDir(root.path()).mkpath(u"bin"_qs);
        // Logs every argument on a line of its own, then "--". A file "refuse"
        // makes it answer as a dismissed dialog; "hold" makes it wait for
        // "release". It does the work itself: install runs, apt-get adds the tool.
        writeScript(bin(u"pkexec"_qs), uR"(#!/bin/sh
root='ROOT'
for a in "$@"; do printf '%s\n' "$a" >> "$root/pkexec.log"; done
echo -- >> "$root/pkexec.log"
echo "$PATH" >> "$root/pkexec-path.log"
[ -f "$root/refuse" ] && exit 126
while [ -f "$root/hold" ] && [ ! -f "$root/release" ]; do /bin/sleep 0.05; done
case "$1" in
install) /usr/bin/install "$@" ;;
apt-get)
  case "$4" in nodejs) name=node ;; *) name="$4" ;; esac
  printf '#!/bin/sh\nexit 0\n' > "$root/bin/$name"; /bin/chmod +x "$root/bin/$name" ;;
esac
echo done >> "$root/pkexec.log"
)"_qs.replace(u"ROOT"_qs, root.path()));
        executeScripts(true);
    }

    QString bin(const QString &name) const { return root.path() + u"/bin/"_qs + name; }
    QString prefix() const { return root.path() + u"/linuxbrew"_qs; }
    QString file(const QString &name) const { return root.path() + u'/' + name; }
    QStringList lines(const QString &name) const
    {
        QFile f(file(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    void touch(const QString &name) const
    {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    void executeScripts(bool on) { defaults.setValue(u"permission.executeScripts"_qs, on); }
    void addTool(const QString &name) const { writeScript(bin(name), tool(file(u"tools.log"_qs))); }
    // The brew a finished Homebrew install leaves: it logs its arguments and
    // installs bun.
    QString brewText() const
    {
        return u"#!/bin/sh\necho \"$*\" >> '"_qs + file(u"brew.log"_qs) + u"'\n[ \"$2\" = oven-sh/bun/bun ] && "_qs
            + u"printf '#!/bin/sh\\nexit 0\\n' > '"_qs + bin(u"bun"_qs) + u"' && /bin/chmod +x '"_qs + bin(u"bun"_qs)
            + u"'\nexit 0\n"_qs;
    }

    ToolSetUpOptions options(const QString &scriptURL = {}, const QByteArray &sha256 = {})
    {
        ToolSetUpOptions o;
        o.defaults = &defaults;
        o.environment = &environment;
        o.brewPrefix = prefix();
        o.searchPath = root.path() + u"/bin"_qs;
        o.scriptURL = scriptURL;
        o.scriptSha256 = sha256;
        o.allowLoopbackHttp = true;
        return o;
    }

    QTemporaryDir root;
    UserDefaults defaults{root.path() + u"/defaults.json"_qs};
    ShellEnvironmentCache environment{ShellEnvironmentCache::Start::Idle};
};

// The Homebrew install script of the loopback host: it records how it was
// run, makes the prefix's brew and ends with a status.
struct ScriptServer
{
    explicit ScriptServer(const Machine &machine, int status = 0, bool makesBrew = true)
    {
        script = (u"echo \"NONINTERACTIVE=$NONINTERACTIVE user=$(/usr/bin/id -un)\" >> '"_qs
                  + machine.file(u"script.log"_qs) + u"'\n"_qs)
                     .toUtf8();
        if (makesBrew) {
            script += (u"/bin/mkdir -p '"_qs + machine.prefix() + u"/bin'\n/bin/cat > '"_qs + machine.prefix()
                       + u"/bin/brew' <<'BREW'\n"_qs + machine.brewText() + u"BREW\n/bin/chmod +x '"_qs
                       + machine.prefix() + u"/bin/brew'\n"_qs)
                          .toUtf8();
        }
        script += "echo 'Installation step failed'\nexit " + QByteArray::number(status) + "\n";
        sha256 = QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex();
        server.server().Get("/install.sh", [this](const httplib::Request &, httplib::Response &response) {
            ++requests;
            response.set_content(script.toStdString(), "text/plain");
        });
        server.start();
    }
    QString url() const { return server.url(u"/install.sh"_qs); }

    QByteArray script;
    QByteArray sha256;
    std::atomic<int> requests = 0;
    LoopbackServer server;
};

// What a consent prompt was shown, and its answer.
struct Prompt
{
    QList<QStringList> shown;
    bool answer = true;

    DependencyManager::ConsentPrompt prompt()
    {
        return [this](const QList<DevTool> &missing, std::function<void(bool)> reply) {
            QStringList names;
            for (const DevTool &tool : missing)
                names << tool.name;
            shown << names;
            reply(answer);
        };
    }
};

// Every progress text the manager went through, each change once.
void recordProgress(DependencyManager &manager, QStringList &seen)
{
    QObject::connect(&manager, &DependencyManager::changed, &manager, [&manager, &seen] {
        if (seen.isEmpty() || seen.last() != manager.installationProgress())
            seen << manager.installationProgress();
    });
}

// The arguments of each pkexec call.
QList<QStringList> pkexecCalls(const Machine &machine)
{
    QList<QStringList> calls{{}};
    for (const QString &line : machine.lines(u"pkexec.log"_qs)) {
        if (line == u"--")
            calls.append(QStringList{});
        else if (line != u"done")
            calls.last().append(line);
    }
    calls.removeLast();
    return calls;
}

} // namespace

TEST(ToolInstaller, NothingStartsWithoutScriptExecutionOrWhenOnlyOptionalToolsLack)
{
    Machine machine;
    for (const QString &name : {u"brew"_qs, u"node"_qs, u"bun"_qs, u"python3"_qs, u"cwebp"_qs})
        machine.addTool(name);
    Prompt prompt;
    DependencyManager manager(machine.options());
    manager.setConsentPrompt(prompt.prompt());

    machine.executeScripts(false);
    manager.installMissingTools();
    EXPECT_FALSE(manager.isSettingUp());
    EXPECT_TRUE(manager.installationProgress().isEmpty());
    EXPECT_TRUE(manager.installedTools().isEmpty()); // not even checked

    // Brew on the search path counts as well as the prefix's; cwebp checks
    // with one dash; avifenc and magick are missing but only optional.
    machine.executeScripts(true);
    manager.installMissingTools();
    EXPECT_TRUE(manager.isSettingUp());
    ASSERT_TRUE(waitUntil([&] { return !manager.isSettingUp(); }));
    EXPECT_EQ(manager.installationProgress(), u"All tools already installed"_qs);
    EXPECT_EQ(manager.installedToolNames(),
              (QStringList{u"brew"_qs, u"bun"_qs, u"cwebp"_qs, u"node"_qs, u"python3"_qs}));
    EXPECT_TRUE(manager.missingEssentialTools().isEmpty());
    EXPECT_TRUE(prompt.shown.isEmpty());
    EXPECT_TRUE(machine.lines(u"tools.log"_qs).contains(machine.bin(u"cwebp"_qs) + u" -version"_qs));
    EXPECT_FALSE(manager.installationError());
}

TEST(ToolInstaller, InstallsEverythingMissingAsTheUserWithPkexecOnlyForThePrefixAndDebian)
{
    Machine machine;
    // The script ends non-zero, but brew is there afterwards: installed.
    ScriptServer script(machine, 3);
    Prompt prompt;
    DependencyManager manager(machine.options(script.url(), script.sha256));
    manager.setConsentPrompt(prompt.prompt());
    QStringList progress;
    recordProgress(manager, progress);

    manager.installMissingTools();
    ASSERT_TRUE(waitUntil([&] { return manager.isInstalling(); }));
    // A second start while one runs asks nothing and starts nothing.
    manager.installMissingTools();
    ASSERT_TRUE(waitUntil([&] { return !manager.isSettingUp(); }, 30000));

    EXPECT_EQ(prompt.shown, (QList<QStringList>{{u"brew"_qs, u"node"_qs, u"bun"_qs, u"python3"_qs}}));
    EXPECT_FALSE(manager.isInstalling());
    EXPECT_FALSE(manager.installationError()) << manager.installationError()->toStdString();
    EXPECT_EQ(manager.installationProgress(), u"Installed: brew, node, bun, python3"_qs);
    EXPECT_EQ(progress, (QStringList{u""_qs, u"Starting installation..."_qs, u"Installing Homebrew..."_qs,
                                     u"Homebrew installed ✓"_qs, u"Installing Node.js..."_qs,
                                     u"Node.js installed ✓"_qs, u"Installing Bun..."_qs, u"Bun installed ✓"_qs,
                                     u"Installing Python 3..."_qs, u"Python 3 installed ✓"_qs,
                                     u"Installed: brew, node, bun, python3"_qs}));

    // Root only for the empty prefix, then Debian's packages, each an
    // argument list.
    EXPECT_EQ(pkexecCalls(machine),
              (QList<QStringList>{{u"install"_qs, u"-d"_qs, u"-o"_qs, SystemInfo::userName(), u"-g"_qs,
                                   SystemInfo::groupName(), machine.prefix()},
                                  {u"apt-get"_qs, u"install"_qs, u"-y"_qs, u"nodejs"_qs},
                                  {u"apt-get"_qs, u"install"_qs, u"-y"_qs, u"python3"_qs}}));
    // What runs as root is looked up in the system's folders only.
    EXPECT_EQ(machine.lines(u"pkexec-path.log"_qs), QStringList(3, u"/usr/sbin:/usr/bin:/sbin:/bin"_qs));
    // The script ran once, as this user, without questions.
    EXPECT_EQ(script.requests.load(), 1);
    EXPECT_EQ(machine.lines(u"script.log"_qs),
              QStringList{u"NONINTERACTIVE=1 user="_qs + SystemInfo::userName()});
    // Bun through the new brew, then the final check.
    EXPECT_EQ(machine.lines(u"brew.log"_qs), (QStringList{u"install oven-sh/bun/bun"_qs, u"--version"_qs}));
}

TEST(ToolInstaller, HomebrewFailuresSayWhyAndTheRestGoesOn)
{
    struct Case
    {
        const char *name;
        bool pinned;
        bool rightHash;
        int status;
        QString why;
    };
    const Case cases[] = {
        {"no pin", false, false, 0, u"this build has no pinned install script"_qs},
        {"wrong hash", true, false, 0, u"the install script does not match its pinned SHA-256"_qs},
        {"script fails", true, true, 1, u"the install script exited with status 1: Installation step failed"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        ScriptServer script(machine, c.status, false);
        QByteArray pin = c.rightHash ? script.sha256 : QByteArray(64, 'a');
        DependencyManager manager(machine.options(c.pinned ? script.url() : QString(), c.pinned ? pin : QByteArray()));
        Prompt prompt;
        manager.setConsentPrompt(prompt.prompt());
        manager.installMissingTools();
        ASSERT_TRUE(waitUntil([&] { return !manager.isSettingUp(); }, 30000));

        EXPECT_EQ(manager.installationError(), u"Failed to install Homebrew: "_qs + c.why);
        // Only a script that matched its pin ever ran.
        EXPECT_EQ(QFile::exists(machine.file(u"script.log"_qs)), c.rightHash);
        EXPECT_EQ(script.requests.load(), c.pinned ? 1 : 0);
        // Node.js and Python 3 come anyway; Bun needs brew and fails silently.
        EXPECT_EQ(manager.installationProgress(), u"Installed: node, python3"_qs);
    }
}

TEST(ToolInstaller, ARefusalGivesTheAuthenticationErrorAndIsNotAskedAgain)
{
    {
        SCOPED_TRACE("consent declined");
        Machine machine;
        Prompt prompt;
        prompt.answer = false;
        machine.addTool(u"brew"_qs);
        DependencyManager manager(machine.options());
        manager.setConsentPrompt(prompt.prompt());
        manager.installMissingTools();
        ASSERT_TRUE(waitUntil([&] { return !manager.isSettingUp(); }));
        // The prompt lists only what is missing.
        EXPECT_EQ(prompt.shown, (QList<QStringList>{{u"node"_qs, u"bun"_qs, u"python3"_qs}}));
        EXPECT_EQ(manager.installationError(), DependencyManager::authenticationRequired);
        EXPECT_FALSE(manager.isInstalling());
        EXPECT_TRUE(manager.installationProgress().isEmpty());
        EXPECT_FALSE(QFile::exists(machine.file(u"pkexec.log"_qs)));
    }
    {
        SCOPED_TRACE("pkexec refused");
        Machine machine;
        machine.addTool(u"brew"_qs);
        machine.addTool(u"bun"_qs);
        machine.touch(u"refuse"_qs);
        Prompt prompt;
        DependencyManager manager(machine.options());
        manager.setConsentPrompt(prompt.prompt());
        manager.installMissingTools();
        ASSERT_TRUE(waitUntil([&] { return !manager.isSettingUp(); }));
        EXPECT_EQ(manager.installationError(), DependencyManager::authenticationRequired);
        EXPECT_EQ(pkexecCalls(machine), (QList<QStringList>{{u"apt-get"_qs, u"install"_qs, u"-y"_qs, u"nodejs"_qs}}));
        EXPECT_EQ(manager.installationProgress(), u"Installed: brew, bun"_qs);
    }
    {
        SCOPED_TRACE("no pkexec, no prompt");
        Machine machine;
        machine.addTool(u"brew"_qs);
        QFile::remove(machine.bin(u"pkexec"_qs));
        DependencyManager manager(machine.options());
        manager.installMissingTools(); // nobody to ask: refused
        ASSERT_TRUE(waitUntil([&] { return !manager.isSettingUp(); }));
        EXPECT_EQ(manager.installationError(), DependencyManager::authenticationRequired);
        Prompt prompt;
        manager.setConsentPrompt(prompt.prompt());
        manager.installMissingTools();
        ASSERT_TRUE(waitUntil([&] { return !manager.isSettingUp(); }));
        EXPECT_EQ(manager.installationError(), DependencyManager::authenticationRequired);
        EXPECT_EQ(manager.installationProgress(), u"Installed: brew"_qs);
    }
}

TEST(ToolInstaller, CancelStopsAfterTheRunningStep)
{
    Machine machine;
    DependencyManager manager(machine.options());
    // Nothing running: cancelled all the same.
    manager.cancelInstallation();
    EXPECT_EQ(manager.installationProgress(), u"Installation cancelled"_qs);
    EXPECT_FALSE(manager.isInstalling());

    machine.addTool(u"brew"_qs);
    machine.addTool(u"bun"_qs);
    machine.touch(u"hold"_qs);
    Prompt prompt;
    manager.setConsentPrompt(prompt.prompt());
    manager.installMissingTools();
    ASSERT_TRUE(waitUntil([&] { return machine.lines(u"pkexec.log"_qs).contains(u"nodejs"_qs); }));
    EXPECT_EQ(manager.installationProgress(), u"Installing Node.js..."_qs);
    manager.cancelInstallation();
    EXPECT_FALSE(manager.isInstalling());
    EXPECT_FALSE(manager.isSettingUp());
    EXPECT_EQ(manager.installationProgress(), u"Installation cancelled"_qs);

    // The running step ends on its own and counts; nothing follows it.
    machine.touch(u"release"_qs);
    ASSERT_TRUE(waitUntil([&] { return manager.installedTools().contains(u"node"_qs); }));
    EXPECT_EQ(manager.installationProgress(), u"Installation cancelled"_qs);
    EXPECT_FALSE(manager.installationError());
    EXPECT_EQ(pkexecCalls(machine).size(), 1);

    // A new start after the cancel runs again, for what is still missing.
    machine.executeScripts(true);
    manager.installMissingTools();
    ASSERT_TRUE(waitUntil([&] { return !manager.isSettingUp(); }));
    EXPECT_EQ(prompt.shown.last(), QStringList{u"python3"_qs});
    EXPECT_EQ(manager.installationProgress(), u"Installed: brew, node, bun, python3"_qs);
}

TEST(ToolInstaller, ABrewInItsPrefixIsNotInstalledAgainEvenWhenItsCheckFails)
{
    Machine machine;
    for (const QString &name : {u"node"_qs, u"bun"_qs, u"python3"_qs})
        machine.addTool(name);
    QDir().mkpath(machine.prefix() + u"/bin"_qs);
    writeScript(machine.prefix() + u"/bin/brew"_qs, u"#!/bin/sh\nexit 1\n"_qs);
    ScriptServer script(machine);
    DependencyManager manager(machine.options(script.url(), script.sha256));
    Prompt prompt;
    manager.setConsentPrompt(prompt.prompt());
    QStringList progress;
    recordProgress(manager, progress);
    manager.installMissingTools();
    ASSERT_TRUE(waitUntil([&] { return !manager.isSettingUp(); }));
    EXPECT_EQ(prompt.shown, QList<QStringList>{{u"brew"_qs}});
    EXPECT_TRUE(progress.contains(u"Homebrew already installed"_qs));
    EXPECT_EQ(script.requests.load(), 0);
    EXPECT_FALSE(QFile::exists(machine.file(u"pkexec.log"_qs)));
    // Its check still fails, so the final list leaves it out.
    EXPECT_EQ(manager.installationProgress(), u"Installed: node, bun, python3"_qs);
}
