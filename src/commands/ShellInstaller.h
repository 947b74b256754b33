#pragma once

#include "tab/TabContext.h"

#include <QString>

#include <functional>

namespace Pemrox {

// Where /shell puts the pemr launcher and how it gets there. Empty members
// take the defaults: the launcher built into the app, pkexec from the login
// shell's PATH, /usr/local/bin/pemr, ~/.local/bin, and the login shell's PATH
// (ShellEnvironmentCache) to tell whether ~/.local/bin is on it.
struct ShellInstallOptions
{
    std::optional<QString> script;
    QString pkexec;
    QString systemTarget;
    QString userFolder;
    std::function<QString()> loginPath;
};

// The launcher script built into the app.
QString pemrScript();

// /shell: stages the launcher in a private folder (removed in every outcome),
// then installs it into ~/.local/bin when that is on the login shell's PATH,
// else through pkexec into /usr/local/bin (126: cancelled; 127 or no pkexec:
// ~/.local/bin after all). Completes the run: 0 installed, 1 otherwise.
void installShellCommand(TabContext &tab, const CommandRun &run, const ShellInstallOptions &options = {});

} // namespace Pemrox
