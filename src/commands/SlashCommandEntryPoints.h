#pragma once

#include "tab/TabContext.h"

#include <QString>

#include <array>
#include <memory>

namespace Pemrox {

// The state of one capture permission as the recording features know it.
enum class PermissionState { unknown, notDetermined, restricted, denied, authorized };

// "Not Determined"
QString displayName(PermissionState state);

// Screen recording, camera, microphone, accessibility, in that order.
using PermissionStates = std::array<PermissionState, 4>;

// What the slash words hand to the features built later (processes, system
// information, encryption, recording, git AI, drift, workspace). Each entry
// point takes over the run and completes it. The defaults say that the
// feature is not there yet and complete with 1; a feature derives from
// ForwardingSlashCommandEntryPoints and overrides its own entry points.
class SlashCommandEntryPoints
{
public:
    virtual ~SlashCommandEntryPoints() = default;

    virtual void showNetworkConnections(TabContext &tab, const CommandRun &run);
    virtual void showSystemInfo(TabContext &tab, const CommandRun &run);
    // path without its "@"; the password only ever goes here.
    virtual void runCryptoCommand(TabContext &tab, const CommandRun &run, const QString &path,
                                  const QString &password, bool encrypt);
    virtual void toggleScreenRecording(TabContext &tab, const CommandRun &run);
    // The whole line as typed ("/git codesmell").
    virtual void handleGitAICommand(TabContext &tab, const CommandRun &run, const QString &line);
    virtual void runDependencyDrift(TabContext &tab, const CommandRun &run);
    virtual void showWorkspaceContext(TabContext &tab, const CommandRun &run);
    // The four states as they are now (no new check); all unknown by default.
    virtual PermissionStates permissionStates();
};

// Hands every entry point to another set.
class ForwardingSlashCommandEntryPoints : public SlashCommandEntryPoints
{
public:
    explicit ForwardingSlashCommandEntryPoints(std::shared_ptr<SlashCommandEntryPoints> next);

    void showNetworkConnections(TabContext &tab, const CommandRun &run) override;
    void showSystemInfo(TabContext &tab, const CommandRun &run) override;
    void runCryptoCommand(TabContext &tab, const CommandRun &run, const QString &path, const QString &password,
                          bool encrypt) override;
    void toggleScreenRecording(TabContext &tab, const CommandRun &run) override;
    void handleGitAICommand(TabContext &tab, const CommandRun &run, const QString &line) override;
    void runDependencyDrift(TabContext &tab, const CommandRun &run) override;
    void showWorkspaceContext(TabContext &tab, const CommandRun &run) override;
    PermissionStates permissionStates() override;

protected:
    SlashCommandEntryPoints &next() const { return *m_next; }

private:
    std::shared_ptr<SlashCommandEntryPoints> m_next;
};

} // namespace Pemrox
