/*
 * Checks the argument list that sandboxArguments builds from a SandboxLayout; no sandbox is
 * started. Home makes a temporary home on disk and turns a tab's folder into a layout, and at and
 * bindAt look up where an option stands in the list. Positions matter as much as presence, because
 * bubblewrap applies its mounts in the order given and a later one covers an earlier one.
 */
#include "ai/ScriptExecutorSandbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// A home with the folders the sandbox treats apart, and a project in it.
struct Home
{
    // mkpath also makes the parents, so .config and .local/share exist as folders of their own.
    // Opening .zshrc for writing creates it empty.
    Home()
    {
        for (const char *folder : {"work", ".ssh", ".config/pemrox", ".config/autostart", ".local/share/keyrings"})
            QDir(dir.path()).mkpath(QString::fromLatin1(folder));
        QFile rc(path(u".zshrc"_qs));
        rc.open(QIODevice::WriteOnly);
    }
    QString path(const QString &name) const { return dir.path() + u'/' + name; }
    // Fields not set here keep their defaults; a test that needs the network, a script or a filter
    // sets them on the returned copy.
    SandboxLayout layout(const QString &tab, bool writable = true) const
    {
        SandboxLayout layout;
        layout.workingDirectory = tab;
        layout.writableFolder = writable;
        layout.home = dir.path();
        return layout;
    }
    // Removes the folder on destruction, so a Home must outlive the use of its paths.
    QTemporaryDir dir;
};

// Where an option with its path stands in the list; -1 when absent.
qsizetype at(const QStringList &arguments, const QString &option, const QString &path)
{
    // Stopping one short of the end keeps i + 1 in range; an empty list gives -1.
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == option && arguments[i + 1] == path)
            return i;
    }
    return -1;
}

// Finds a bind whose source and target are the same path: "--bind /a /a" matches /a, "--bind /a
// /b" does not.
qsizetype bindAt(const QStringList &arguments, const QString &option, const QString &path)
{
    for (qsizetype i = 0; i + 2 < arguments.size(); ++i) {
        if (arguments[i] == option && arguments[i + 1] == path && arguments[i + 2] == path)
            return i;
    }
    return -1;
}

} // namespace

TEST(ScriptExecutorSandboxTest, NamespacesAndNetwork)
{
    Home home;
    SandboxLayout layout = home.layout(home.path(u"work"_qs));
    QStringList arguments = sandboxArguments(layout);
    for (const char *option : {"--die-with-parent", "--new-session", "--unshare-all", "--disable-userns", "--clearenv"})
        EXPECT_TRUE(arguments.contains(QString::fromLatin1(option))) << option;
    EXPECT_GE(at(arguments, u"--cap-drop"_qs, u"ALL"_qs), 0);
    EXPECT_FALSE(arguments.contains(u"--share-net"_qs));
    // The closing "--" ends the sandbox's own options, so the command put after it is not read as
    // one of them.
    EXPECT_EQ(arguments.last(), u"--"_qs);
    EXPECT_GE(at(arguments, u"--chdir"_qs, home.path(u"work"_qs)), 0);
    layout.allowNetwork = true;
    EXPECT_TRUE(sandboxArguments(layout).contains(u"--share-net"_qs));
    layout.allowUserNamespaces = true;
    arguments = sandboxArguments(layout);
    EXPECT_FALSE(arguments.contains(u"--disable-userns"_qs));
    EXPECT_TRUE(arguments.contains(u"--unshare-user"_qs));
}

TEST(ScriptExecutorSandboxTest, WhatIsWritableAndWhatStaysHidden)
{
    Home home;
    const QString ssh = home.path(u".ssh"_qs);
    const QString keyrings = home.path(u".local/share/keyrings"_qs);
    const QString settings = home.path(u".config/pemrox"_qs);
    struct Case
    {
        const char *name;
        QString tab;
        bool writable;
        QString writableBind; // bound writable, or empty
        QString readOnlyBind; // bound read-only after it, or empty
        QString chdir;
    } cases[] = {
        {"a project folder", home.path(u"work"_qs), true, home.path(u"work"_qs), {}, home.path(u"work"_qs)},
        {"no file permission", home.path(u"work"_qs), false, {}, home.path(u"work"_qs), home.path(u"work"_qs)},
        // The home's own level stays read-only, its folders are the tab's.
        {"the home folder", home.dir.path(), true, home.path(u"work"_qs), home.dir.path(), home.dir.path()},
        {"inside .config", home.path(u".config/autostart"_qs), true, {}, home.path(u".config/autostart"_qs),
         home.path(u".config/autostart"_qs)},
        {"inside a hidden folder", ssh, true, {}, {}, u"/"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList arguments = sandboxArguments(home.layout(c.tab, c.writable));
        for (const QString &hidden : {ssh, keyrings, settings})
            EXPECT_GE(at(arguments, u"--tmpfs"_qs, hidden), 0) << hidden.toStdString();
        if (!c.writableBind.isEmpty())
            EXPECT_GE(bindAt(arguments, u"--bind"_qs, c.writableBind), 0);
        // A tab that is not its own writable bind must not be bound writable at all, except the
        // home: that one is bound writable first and then covered read-only.
        if (c.writableBind != c.tab)
            EXPECT_EQ(bindAt(arguments, u"--bind"_qs, c.tab) >= 0, c.tab == home.dir.path());
        // A missing option counts as -1, so this also fails when the read-only bind is absent, and
        // holds when the tab has no writable bind.
        if (!c.readOnlyBind.isEmpty())
            EXPECT_GT(bindAt(arguments, u"--ro-bind"_qs, c.readOnlyBind), bindAt(arguments, u"--bind"_qs, c.tab));
        EXPECT_GE(at(arguments, u"--chdir"_qs, c.chdir), 0);
        // Nothing binds the start-up files, .config or a hidden folder writable.
        for (const QString &kept : {home.path(u".zshrc"_qs), home.path(u".config"_qs), ssh})
            EXPECT_EQ(bindAt(arguments, u"--bind"_qs, kept), -1) << kept.toStdString();
        // A hidden folder is covered after every bind above it.
        EXPECT_GT(at(arguments, u"--tmpfs"_qs, ssh), bindAt(arguments, u"--bind"_qs, c.tab));
    }
}

TEST(ScriptExecutorSandboxTest, ATabAtTheRootKeepsTheSystemReadOnlyAndTmpPrivate)
{
    Home home;
    const QStringList arguments = sandboxArguments(home.layout(u"/"_qs));
    const qsizetype root = bindAt(arguments, u"--bind"_qs, u"/"_qs);
    // Must stop here when absent: with root at -1 the order checks below would pass without any
    // root bind.
    ASSERT_GE(root, 0);
    EXPECT_GT(bindAt(arguments, u"--ro-bind"_qs, u"/etc"_qs), root);
    EXPECT_GT(bindAt(arguments, u"--ro-bind"_qs, u"/usr"_qs), root);
    EXPECT_GT(at(arguments, u"--tmpfs"_qs, u"/tmp"_qs), root);
    EXPECT_GT(at(arguments, u"--proc"_qs, u"/proc"_qs), root);
}

TEST(ScriptExecutorSandboxTest, TheScriptFileAndTheFilterComeByDescriptor)
{
    Home home;
    SandboxLayout layout = home.layout(home.path(u"work"_qs));
    layout.scriptDescriptor = memoryFileWith("test-script", "print(1)\n");
    layout.scriptPath = u"/tmp/pemrox_ai_X.swift"_qs;
    // Only the number's text in the list is compared, so no open descriptor is needed.
    layout.filterDescriptor = 7;
    ASSERT_GE(layout.scriptDescriptor, 0);
    const QStringList arguments = sandboxArguments(layout);
    const qsizetype file = at(arguments, u"--file"_qs, QString::number(layout.scriptDescriptor));
    ASSERT_GE(file, 0);
    // --file takes the descriptor and then the target path, hence two places on.
    EXPECT_EQ(arguments[file + 2], layout.scriptPath);
    // Were the tmpfs mounted after the file, it would cover the script.
    EXPECT_GT(file, at(arguments, u"--tmpfs"_qs, u"/tmp"_qs));
    EXPECT_GE(at(arguments, u"--seccomp"_qs, u"7"_qs), 0);
    QFile copy;
    // The copy takes over the descriptor and closes it. Reading begins at the descriptor's current
    // offset, so the full text also shows that it was left at the start.
    ASSERT_TRUE(copy.open(layout.scriptDescriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    EXPECT_EQ(copy.readAll(), "print(1)\n");
    EXPECT_FALSE(unixSocketFilter().isEmpty());
}
