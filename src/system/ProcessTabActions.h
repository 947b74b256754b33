#pragma once

#include "session/Suggestion.h"
#include "tab/TabContext.h"

#include <QObject>
#include <QString>

#include <functional>

namespace Pemrox {

// The process feature's per-tab object: what choosing a process row, a
// process-action row or the "cancel" row of the popup does in one tab. The
// process commands own its hooks; completion only calls them. A child of the
// tab's lifetime object, so it goes with the tab.
class ProcessTabActions final : public QObject
{
    Q_OBJECT

public:
    // The tab's object, made on first use.
    static ProcessTabActions &of(TabContext &tab);
    // The tab's object, or null when nothing installed one.
    static ProcessTabActions *find(TabContext &tab);

    std::function<void(TabContext &tab, const QString &processId)> suggestKillActions;
    std::function<void(TabContext &tab, const Suggestion &row)> runProcessAction;
    std::function<void(TabContext &tab)> clearSelectedProcess;

private:
    using QObject::QObject;
};

} // namespace Pemrox
