#include "features/RecordingModule.h"

#include "platform/Modules.h"
#include "terminal/TerminalViewModel.h"

#include <QPointer>

#include <vector>

namespace Pemrox {

namespace {

struct Opened
{
    bool tried = false;
    QString error;
    RecordingModule module;
    // The tabs made before the module opened: it sets them up when it does.
    std::vector<QPointer<TerminalViewModel>> waitingTabs;
};

Opened &opened()
{
    static Opened state;
    return state;
}

class RecordingSlashEntryPoints final : public ForwardingSlashCommandEntryPoints
{
public:
    using ForwardingSlashCommandEntryPoints::ForwardingSlashCommandEntryPoints;
    void toggleScreenRecording(TabContext &tab, const CommandRun &run) override
    {
        QString error;
        if (const RecordingModule *module = recordingModule(&error)) {
            module->toggle(tab, run);
            return;
        }
        tab.appendOutputEntry(u"❌ Recording is not available: "_qs + error);
        tab.completeCommand(run, 1);
    }
};

} // namespace

RecordingHost &recordingHost()
{
    static RecordingHost host;
    return host;
}

const RecordingModule *recordingModule(QString *error)
{
    Opened &state = opened();
    if (!state.tried) {
        state.tried = true;
        const QString name = u"recording"_qs;
        auto entry = reinterpret_cast<RecordingModuleEntry>(moduleSymbol(name, "pemrox_recording_module", &state.error));
        if (entry)
            entry(state.module, recordingHost());
        std::vector<QPointer<TerminalViewModel>> tabs = std::move(state.waitingTabs);
        if (state.module.installTab) {
            for (const QPointer<TerminalViewModel> &tab : tabs) {
                if (tab)
                    state.module.installTab(*tab);
            }
        }
    }
    if (!state.module.toggle) {
        if (error)
            *error = state.error;
        return nullptr;
    }
    return &state.module;
}

const RecordingModule *openedRecordingModule()
{
    const Opened &state = opened();
    return state.module.toggle ? &state.module : nullptr;
}

Feature recordingFeatureOnFirstUse()
{
    Feature feature;
    feature.name = u"recording"_qs;
    feature.slashEntryPoints = [](std::shared_ptr<SlashCommandEntryPoints> below) {
        return std::make_shared<RecordingSlashEntryPoints>(std::move(below));
    };
    feature.installTab = [](TerminalViewModel &tab) {
        Opened &state = opened();
        if (state.module.installTab)
            state.module.installTab(tab);
        else if (!state.tried) {
            std::erase_if(state.waitingTabs, [](const QPointer<TerminalViewModel> &waiting) { return !waiting; });
            state.waitingTabs.emplace_back(&tab);
        }
    };
    return feature;
}

void toggleRecordingOnFirstUse(TerminalViewModel &tab)
{
    QString error;
    if (const RecordingModule *module = recordingModule(&error))
        module->toggleFromShortcut(tab);
    else
        tab.appendOutputEntry(u"❌ Recording is not available: "_qs + error);
}

} // namespace Pemrox
