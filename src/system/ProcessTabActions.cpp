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

} // namespace Pemrox
