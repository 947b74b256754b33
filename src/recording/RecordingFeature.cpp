#include "recording/RecordingFeature.h"

#include "platform/NotificationCenter.h"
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
    commandsInstance() = RecordingCommands(environment);
}

void toggleRecordingFromShortcut(TerminalViewModel &tab)
{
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
    // The recorder's "recordingStopped": every other tab gets the saved
    // entry outside any run; the tab that stopped it has its own already.
    feature.installTab = [](TerminalViewModel &tab) {
        NotificationCenter::shared().observe(Notifications::recordingStopped, &tab, [&tab](const QVariantMap &info) {
            const QVariant path = info.value(u"path"_qs);
            if (path.typeId() != QMetaType::QString || path.toString().isEmpty())
                return;
            if (!sharedRecordingCommands().takeOwnSave(tab, path.toString()))
                sharedRecordingCommands().appendVideoSavedEntry(tab, CommandRun{}, path.toString());
        });
    };
    return feature;
}

} // namespace Pemrox
