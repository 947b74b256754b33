/*
 * Puts off recording until its module is opened. The slash word and the shortcut both ask
 * recordingModule for it and write the error to the tab when there is none. Tabs set up before
 * that wait in a list of guarded pointers, which installWaitingTabs works through when it is
 * called with the module.
 */
#include "features/RecordingModule.h"

#include "terminal/TerminalViewModel.h"

#include <QPointer>

#include <vector>

namespace Pemrox {

namespace {

// The tabs made before the module opened: it sets them up when it does.
std::vector<QPointer<TerminalViewModel>> &waitingTabs()
{
    static std::vector<QPointer<TerminalViewModel>> tabs;
    return tabs;
}

void installWaitingTabs(const RecordingModule *module)
{
    // Moved out first: the shared list is then empty even on the early return, and a tab added
    // during the set-up cannot disturb the loop.
    std::vector<QPointer<TerminalViewModel>> tabs = std::move(waitingTabs());
    if (!module || !module->installTab)
        return;
    for (const QPointer<TerminalViewModel> &tab : tabs) {
        if (tab)
            module->installTab(*tab);
    }
}

class RecordingSlashEntryPoints final : public ForwardingSlashCommandEntryPoints
{
public:
    using ForwardingSlashCommandEntryPoints::ForwardingSlashCommandEntryPoints;
    void toggleScreenRecording(TabContext &tab, const CommandRun &run) override
    {
        QString error;
        // Only the failure path completes the run here; otherwise that is left to the module.
        if (const RecordingModule *module = recordingModule(&error)) {
            module->toggle(tab, run);
            return;
        }
        tab.appendOutputEntry(u"❌ Recording is not available: "_qs + error);
        tab.completeCommand(run, 1);
    }
};

} // namespace

Feature recordingFeatureOnFirstUse()
{
    Feature feature;
    feature.name = u"recording"_qs;
    feature.slashEntryPoints = [](std::shared_ptr<SlashCommandEntryPoints> below) {
        return std::make_shared<RecordingSlashEntryPoints>(std::move(below));
    };
    feature.installTab = [](TerminalViewModel &tab) {
        // An open module sets the tab up at once, an untried one makes it wait, and one that was
        // tried without success leaves it alone.
        if (const RecordingModule *module = openedRecordingModule())
            module->installTab(tab);
        else if (!recordingModuleTried()) {
            std::vector<QPointer<TerminalViewModel>> &tabs = waitingTabs();
            std::erase_if(tabs, [](const QPointer<TerminalViewModel> &waiting) { return !waiting; });
            // An empty list means that no living tab is waiting, so the callback is set; further
            // tabs share that one call.
            if (tabs.empty())
                setRecordingModuleOpened(installWaitingTabs);
            tabs.emplace_back(&tab);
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
