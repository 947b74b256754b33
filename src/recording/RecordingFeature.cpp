/*
 * Connects the slash command and the keyboard shortcut to one RecordingCommands object, so a
 * recording started through either can be stopped through the other. The slash command arrives
 * through a layer that wraps the entry points below it and overrides only the recording toggle.
 */
#include "recording/RecordingFeature.h"

#include "commands/SlashCommandEntryPoints.h"
#include "terminal/TerminalViewModel.h"

#include <ranges>

namespace Pemrox {

namespace {

RecordingCommands &commandsInstance()
{
    static RecordingCommands commands;
    return commands;
}

class RecordingSlashEntryPoints final : public ForwardingSlashCommandEntryPoints
{
public:
    using ForwardingSlashCommandEntryPoints::ForwardingSlashCommandEntryPoints;
    void toggleScreenRecording(TabContext &tab, const CommandRun &run) override
    {
        sharedRecordingCommands().toggle(tab, run);
    }
};

} // namespace

RecordingCommands &sharedRecordingCommands()
{
    return commandsInstance();
}

void setRecordingCommandsEnvironment(RecordingCommands::Environment environment)
{
    // Assigned in place, so references already handed out stay valid, but the note of which tab
    // started a recording is lost.
    commandsInstance() = RecordingCommands(environment);
}

void toggleRecordingFromShortcut(TerminalViewModel &tab)
{
    // Stays empty when the history holds no command; the run is then begun with an empty id.
    QString lastCommand;
    const auto &history = tab.session().history();
    for (const HistoryEntry &entry : std::views::reverse(history)) {
        if (entry.type == EntryType::command) {
            lastCommand = entry.id;
            break;
        }
    }
    sharedRecordingCommands().toggle(tab, tab.beginRun(lastCommand, u"/record"_qs));
}

Feature recordingFeature()
{
    Feature feature;
    feature.name = u"recording"_qs;
    feature.slashEntryPoints = [](std::shared_ptr<SlashCommandEntryPoints> below) {
        return std::make_shared<RecordingSlashEntryPoints>(std::move(below));
    };
    return feature;
}

} // namespace Pemrox
