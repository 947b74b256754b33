/*
 * Builds the feature that connects a tab's AI hooks to the tab's AITurn.
 */
#include "ai/feature/AIFeature.h"

#include "ai/AITurn.h"
#include "terminal/TerminalViewModel.h"

#include <QPointer>

namespace Pemrox {

Feature aiFeature()
{
    Feature feature;
    feature.name = u"ai"_qs;
    feature.installTab = [](TerminalViewModel &tab) {
        // The hooks hold a guarded pointer, so a call after the turn is destroyed does nothing
        // instead of using a dangling object.
        QPointer<AITurn> turn(&AITurn::of(tab));
        tab.aiTurnStarter = [turn](TabContext &, const CommandRun &run, const QString &prompt,
                                   const std::optional<QList<FileAttachment>> &attachments,
                                   const std::optional<QString> &agent) {
            if (turn)
                turn->start(run, prompt, attachments, agent);
        };
        tab.cancelAITurn = [turn] {
            if (turn)
                turn->cancel();
        };
    };
    return feature;
}

} // namespace Pemrox
