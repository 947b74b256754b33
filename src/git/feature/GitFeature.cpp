/*
 * Describes git as a feature through two factories, one for command lines and one for slash
 * commands. Each factory takes the entry points below it and returns a new layer over them; the
 * slash layer overrides one handler and inherits the rest from its forwarding base.
 */
#include "git/feature/GitFeature.h"

#include "commands/SlashCommandEntryPoints.h"
#include "git/GitAICommands.h"
#include "git/GitEntryPoints.h"

namespace Pemrox {

namespace {

// "/git" reaches the git AI commands.
class GitSlashEntryPoints final : public ForwardingSlashCommandEntryPoints
{
public:
    using ForwardingSlashCommandEntryPoints::ForwardingSlashCommandEntryPoints;
    // Handled here, without calling the entry points below.
    void handleGitAICommand(TabContext &tab, const CommandRun &run, const QString &line) override
    {
        m_commands.handle(tab, run, line);
    }

private:
    GitAICommands m_commands;
};

} // namespace

Feature gitFeature()
{
    Feature feature;
    feature.name = u"git"_qs;
    feature.entryPoints = [](std::shared_ptr<CommandEntryPoints> below) {
        return std::make_shared<GitEntryPoints>(std::move(below));
    };
    feature.slashEntryPoints = [](std::shared_ptr<SlashCommandEntryPoints> below) {
        return std::make_shared<GitSlashEntryPoints>(std::move(below));
    };
    return feature;
}

} // namespace Pemrox
