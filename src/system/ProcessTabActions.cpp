/*
 * Finds or creates a tab's holder of the process selected for a kill, looked up among the direct
 * children of the tab's lifetime object.
 */
#include "system/ProcessTabActions.h"

namespace Pemrox {

ProcessTabActions &ProcessTabActions::of(TabContext &tab)
{
    if (auto *existing = find(tab))
        return *existing;
    return *new ProcessTabActions(tab.lifetime());
}

ProcessTabActions *ProcessTabActions::find(TabContext &tab)
{
    return tab.lifetime()->findChild<ProcessTabActions *>(QString(), Qt::FindDirectChildrenOnly);
}

void ProcessTabActions::setSelectedProcessForKill(std::optional<ProcessDisplayItem> item)
{
    // Setting an equal item emits no signal.
    if (m_selected == item)
        return;
    m_selected = std::move(item);
    Q_EMIT selectedProcessChanged();
}

} // namespace Pemrox
