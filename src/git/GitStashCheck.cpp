/*
 * Guards actions on a stash picked from a list, whose index may have come to mean another stash
 * since. Both inputs are checked for form first, then git resolves the reference and the action
 * proceeds only on the same commit.
 */
#include "git/GitStashCheck.h"

#include <QRegularExpression>

namespace Pemrox {

const QString stashListChangedText =
    u"The stash list has changed since it was shown, so nothing was run. Run git stash list to see it again.\n"_qs;

bool isStashReference(QStringView reference)
{
    static const QRegularExpression pattern(u"^stash@\\{[0-9]{1,9}\\}$"_qs);
    return pattern.match(reference).hasMatch();
}

void runIfStashUnchanged(TabContext &tab, const CommandRun &run, const QString &reference, const QString &hash,
                         std::function<void()> proceed, const GitRunner &git)
{
    const auto refuse = [&tab, run] {
        tab.appendOutputEntry(stashListChangedText);
        tab.completeCommand(run, 1);
    };
    // A full object name: 40 hex digits for SHA-1 or 64 for SHA-256. An abbreviated hash is
    // refused, since rev-parse prints the full one.
    static const QRegularExpression objectName(u"^[0-9a-f]{40}([0-9a-f]{24})?$"_qs);
    const QString expected = hash.trimmed().toLower();
    if (!isStashReference(reference) || !objectName.match(expected).hasMatch())
        return refuse();
    git.run(tab, run, {u"rev-parse"_qs, u"--verify"_qs, u"--quiet"_qs, u"--end-of-options"_qs, reference},
            [refuse, expected, proceed = std::move(proceed)](const ProcessResult &result) {
                // With --quiet a missing stash gives no text, only a failing exit code, and it
                // ends in the same refusal.
                if (result.exitCode != 0 || result.output.trimmed().toLower() != expected)
                    return refuse();
                proceed();
            });
}

} // namespace Pemrox
