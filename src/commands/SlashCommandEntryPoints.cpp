/*
 * Supplies both ends of the entry point chain: defaults that print a notice and complete the run
 * with 1, and a forwarding set that passes each call unchanged to the set it wraps. A subclass of
 * the forwarder overrides the calls of its own feature, and the others travel on until an override
 * or the defaults answer. Whichever set answers has the run to complete, so a forwarder must not
 * complete it as well.
 */
#include "commands/SlashCommandEntryPoints.h"

#include "tab/BuiltinOutcome.h"

namespace Pemrox {

namespace {

// Shared body of the default commands. It prints the notice first and then gives the run to
// completeSoon with exit code 1, so a caller must not complete the run again.
void notAvailable(TabContext &tab, const CommandRun &run, const QString &feature)
{
    tab.appendOutputEntry(u"⚠️ "_qs + feature + u" is not available in this build yet.\n"_qs);
    completeSoon(tab, run, 1);
}

} // namespace

QString displayName(PermissionState state)
{
    // Without a default label, a compiler that checks enum switches can report a state added
    // later; a value outside the enum falls through to the empty string.
    switch (state) {
    case PermissionState::unknown:
        return u"Unknown"_qs;
    case PermissionState::notDetermined:
        return u"Not Determined"_qs;
    case PermissionState::restricted:
        return u"Restricted"_qs;
    case PermissionState::denied:
        return u"Denied"_qs;
    case PermissionState::authorized:
        return u"Authorized"_qs;
    }
    return {};
}

void SlashCommandEntryPoints::showNetworkConnections(TabContext &tab, const CommandRun &run)
{
    notAvailable(tab, run, u"The process list"_qs);
}

void SlashCommandEntryPoints::showSystemInfo(TabContext &tab, const CommandRun &run)
{
    notAvailable(tab, run, u"System information"_qs);
}

// The path, password and direction stay unnamed because this default ignores them; the notice
// carries none of them.
void SlashCommandEntryPoints::runCryptoCommand(TabContext &tab, const CommandRun &run, const QString &, const QString &,
                                               bool)
{
    notAvailable(tab, run, u"Encryption"_qs);
}

void SlashCommandEntryPoints::toggleScreenRecording(TabContext &tab, const CommandRun &run)
{
    notAvailable(tab, run, u"Screen recording"_qs);
}

void SlashCommandEntryPoints::handleGitAICommand(TabContext &tab, const CommandRun &run, const QString &)
{
    notAvailable(tab, run, u"Git AI"_qs);
}

void SlashCommandEntryPoints::runDependencyDrift(TabContext &tab, const CommandRun &run)
{
    notAvailable(tab, run, u"Dependency drift"_qs);
}

void SlashCommandEntryPoints::showWorkspaceContext(TabContext &tab, const CommandRun &run)
{
    notAvailable(tab, run, u"Workspace context"_qs);
}

PermissionStates SlashCommandEntryPoints::permissionStates()
{
    // One value for each slot of the array, in the order screen recording, camera, microphone,
    // accessibility.
    return {PermissionState::unknown, PermissionState::unknown, PermissionState::unknown, PermissionState::unknown};
}

// A null set is replaced by the defaults, so m_next always points to an object when the
// constructor is done and next() can dereference it without a check.
ForwardingSlashCommandEntryPoints::ForwardingSlashCommandEntryPoints(std::shared_ptr<SlashCommandEntryPoints> next)
    : m_next(next ? std::move(next) : std::make_shared<SlashCommandEntryPoints>())
{
}

void ForwardingSlashCommandEntryPoints::showNetworkConnections(TabContext &tab, const CommandRun &run)
{
    next().showNetworkConnections(tab, run);
}

void ForwardingSlashCommandEntryPoints::showSystemInfo(TabContext &tab, const CommandRun &run)
{
    next().showSystemInfo(tab, run);
}

void ForwardingSlashCommandEntryPoints::runCryptoCommand(TabContext &tab, const CommandRun &run, const QString &path,
                                                         const QString &password, bool encrypt)
{
    next().runCryptoCommand(tab, run, path, password, encrypt);
}

void ForwardingSlashCommandEntryPoints::toggleScreenRecording(TabContext &tab, const CommandRun &run)
{
    next().toggleScreenRecording(tab, run);
}

void ForwardingSlashCommandEntryPoints::handleGitAICommand(TabContext &tab, const CommandRun &run, const QString &line)
{
    next().handleGitAICommand(tab, run, line);
}

void ForwardingSlashCommandEntryPoints::runDependencyDrift(TabContext &tab, const CommandRun &run)
{
    next().runDependencyDrift(tab, run);
}

void ForwardingSlashCommandEntryPoints::showWorkspaceContext(TabContext &tab, const CommandRun &run)
{
    next().showWorkspaceContext(tab, run);
}

PermissionStates ForwardingSlashCommandEntryPoints::permissionStates()
{
    return next().permissionStates();
}

} // namespace Pemrox
