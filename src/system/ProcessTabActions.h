#pragma once

#include "session/ProcessRecords.h"
#include "session/Suggestion.h"
#include "tab/TabContext.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Pemrox {

// The process feature's per-tab object: what choosing a process row, a
// process-action row or the "cancel" row of the popup does in one tab, and
// what a process list card asks for. The process feature owns its hooks;
// completion and the cards only call them. A child of the tab's lifetime
// object, so it goes with the tab.
class ProcessTabActions final : public QObject
{
    Q_OBJECT

public:
    // The tab's object, made on first use.
    static ProcessTabActions &of(TabContext &tab);
    // The tab's object, or null when nothing installed one.
    static ProcessTabActions *find(TabContext &tab);

    // Opens the action popup of a process-list row.
    std::function<void(TabContext &tab, const ProcessDisplayItem &item)> processActionSuggestions;
    std::function<void(TabContext &tab, const QString &processId)> suggestKillActions;
    std::function<void(TabContext &tab, const Suggestion &row)> runProcessAction;
    std::function<void(TabContext &tab)> clearSelectedProcess;

    // The row whose action popup is open.
    const std::optional<ProcessDisplayItem> &selectedProcessForKill() const { return m_selected; }
    void setSelectedProcessForKill(std::optional<ProcessDisplayItem> item);

Q_SIGNALS:
    void selectedProcessChanged();

private:
    using QObject::QObject;

    std::optional<ProcessDisplayItem> m_selected;
};

} // namespace Pemrox
