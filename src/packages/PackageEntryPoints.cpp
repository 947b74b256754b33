/*
 * Shows brew operations, the brew list and package installs as cards in a tab, and hands the Node
 * version list on. A card gets its own id, and progress, failure and result are all written to
 * that id, so one entry changes in place. Shell lines run through a PackageRun, whose callbacks
 * share state through shared pointers because the entry point may have returned by then.
 * complete() comes last, after the final card is written.
 */
#include "packages/PackageEntryPoints.h"

#include "packages/BrewNames.h"
#include "packages/BrewParsers.h"
#include "packages/BrewService.h"
#include "packages/InstallProgress.h"
#include "packages/NodeVersions.h"
#include "packages/PackageRun.h"
#include "platform/Blanks.h"
#include "platform/Diagnostics.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "tab/BuiltinOutcome.h"

#include <QHash>
#include <QTimer>

#include <memory>

namespace Pemrox {

namespace {

// Rewrites a progress entry at once, then at most once per interval, the
// latest state always written in the end.
class EntryThrottle final : public QObject
{
public:
    // write takes no arguments and must read the latest state itself, since one call can stand for
    // many touches. The parent owns the throttle, so pending writes end with it.
    EntryThrottle(QObject *parent, std::function<void()> write)
        : QObject(parent)
        , m_write(std::move(write))
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(PackageEntryPoints::progressIntervalMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Restarting after a write keeps the spacing under steady output. When nothing was
            // touched during the interval the timer stays off, and the next touch writes at once.
            if (std::exchange(m_dirty, false)) {
                m_write();
                m_timer.start();
            }
        });
    }
    void touch()
    {
        // Inside the interval a touch is only noted: five touches there lead to one write when the
        // timer fires.
        if (m_timer.isActive()) {
            m_dirty = true;
            return;
        }
        m_write();
        m_timer.start();
    }
    // The final record replaces the entry: nothing pending is written after it.
    void stop()
    {
        m_timer.stop();
        m_dirty = false;
    }

private:
    std::function<void()> m_write;
    QTimer m_timer;
    bool m_dirty = false;
};

BrewProgressData brewProgress(const QString &command, const QString &status, double progress)
{
    return BrewProgressData{command, status, progress, false, std::nullopt};
}

// Standard error as one output entry after the card, when it says anything.
void appendErrorText(TabContext &tab, const QString &error)
{
    if (!error.trimmed().isEmpty())
        tab.appendOutputEntry(error.endsWith(u'\n') ? error : error + u'\n');
}

// What the steps of one "brew list" pass along. The callbacks hold it by shared pointer, so it
// lives until the last of them is gone; run is only borrowed. The two hashes are keyed by package
// name, so batches can be filed in pieces and looked up later.
struct BrewListState
{
    PackageRun *run = nullptr;
    QString id;
    std::int32_t exitCode = 0;
    QStringList formulae;
    QStringList casks;
    QHash<QString, BrewInstalledPackage> describedFormulae;
    QHash<QString, BrewInstalledCask> describedCasks;
};

using BatchDone = std::function<void()>;

// Runs "brew info --json=v2 [--cask]" over names in batches, one after
// another, and files each batch's rows by name.
void describeBatches(const std::shared_ptr<BrewListState> &state, const QStringList &names, bool casks,
                     qsizetype from, BatchDone done)
{
    // Ends the chain, and also covers an empty list, for which no brew command is run.
    if (from >= names.size()) {
        done();
        return;
    }
    const QStringList batch = names.mid(from, PackageEntryPoints::infoBatchSize);
    const QString line = u"brew info --json=v2 "_qs + (casks ? u"--cask "_qs : QString()) + quotedBrewNames(batch);
    state->run->runLine(line, {}, [state, names, casks, from, done = std::move(done)](const ProcessResult &result) {
        // An interrupted run skips the remaining batches but still calls done, because done leads
        // to finishBrewList, which closes the card.
        if (state->run->isInterrupted()) {
            done();
            return;
        }
        struct Rows
        {
            QList<BrewInstalledPackage> packages;
            QList<BrewInstalledCask> casks;
            QString error;
        };
        // result is only a reference passed to this callback, so the pool gets its own copy of the
        // text.
        const QString text = result.output;
        runInBackground<Rows>(
            state->run,
            [text] {
                Rows rows;
                std::tie(rows.packages, rows.casks) = parseBrewInfoJSON(text, &rows.error);
                return rows;
            },
            [state, names, casks, from, done](Rows rows) {
                // A parse error is only logged. The names of that batch keep plain rows without
                // details, and the next batch still runs.
                if (!rows.error.isEmpty())
                    printDiagnostic(lcPackages, u"Failed to parse brew info JSON: "_qs + rows.error);
                if (casks) {
                    for (const auto &row : rows.casks)
                        state->describedCasks.insert(row.name, row);
                } else {
                    for (const auto &row : rows.packages)
                        state->describedFormulae.insert(row.name, row);
                }
                // The next batch starts only after this one is filed, so the hashes are filled by
                // one batch at a time.
                describeBatches(state, names, casks, from + PackageEntryPoints::infoBatchSize, done);
            });
    });
}

// These names become part of a shell line, so only valid ones are passed on. A name dropped here
// still gets its row in finishBrewList, just without details.
QStringList checkedNames(const QStringList &names)
{
    QStringList valid;
    for (const QString &name : names) {
        if (isValidBrewName(name))
            valid << name;
    }
    return valid;
}

void finishBrewList(const std::shared_ptr<BrewListState> &state)
{
    TabContext &tab = state->run->tab();
    // Reached after the last batch and also when an earlier step was interrupted, so the two cases
    // are separated here.
    if (state->run->isInterrupted()) {
        BrewProgressData failed = brewProgress(u"list"_qs, u"Fetching package details..."_qs, 0.6);
        failed.isComplete = true;
        failed.error = u"brew list was interrupted."_qs;
        tab.updateRecord(state->id, failed);
        state->run->complete(PackageRun::interruptedExitCode);
        return;
    }
    // Every listed name has a row: its details when a batch gave them. A
    // long list is a few megabytes of JSON: built and encoded off the main thread.
    using Encoded = std::optional<QString>;
    runInBackground<Encoded>(
        state->run,
        [formulae = state->formulae, casks = state->casks, described = state->describedFormulae,
         describedCasks = state->describedCasks] {
            BrewListData data;
            // The listing decides which rows exist and in what order; the details only fill them.
            // Three listed formulae with two described still give three rows.
            for (const QString &name : formulae)
                data.packages << described.value(name, BrewInstalledPackage{name, {}, {}, {}, false});
            for (const QString &name : casks)
                data.casks << describedCasks.value(name, BrewInstalledCask{name, {}, {}, {}});
            data.totalCount = data.packages.size() + data.casks.size();
            return encodeRecord(data);
        },
        [state](Encoded json) {
            if (json)
                state->run->tab().replaceEntry(state->id, EntryType::brewListUI, *json);
            // A failed formula listing has already completed the run in showBrewList, so the code
            // here is 0. It is passed on even when encoding gave nothing, so that the run still
            // ends.
            state->run->complete(state->exitCode);
        });
}

} // namespace

PackageEntryPoints::PackageEntryPoints(std::shared_ptr<CommandEntryPoints> next, BrewService *brew,
                                       ShellEnvironmentCache *cache)
    : ForwardingEntryPoints(std::move(next))
    , m_brew(brew)
    , m_cache(cache)
{
}

BrewService &PackageEntryPoints::brew() const
{
    // Without an injected service the shared one is used.
    return m_brew ? *m_brew : BrewService::shared();
}

void PackageEntryPoints::runBrewOperation(TabContext &tab, const CommandRun &run, const QString &operation,
                                          const QString &line)
{
    const QString id = newUuidText();
    tab.appendRecordWithId(EntryType::brewProgressUI, brewProgress(operation, u"Starting..."_qs, 0.1), id);

    PackageRun *packageRun = PackageRun::start(tab, run, m_cache);
    // Shared by the output callback, which changes it, and the throttle's writer, which reads it
    // at the time of writing.
    auto status = std::make_shared<QString>(u"Running..."_qs);
    auto *throttle = new EntryThrottle(packageRun, [&tab, id, operation, status] {
        if (const auto json = encodeRecord(brewProgress(operation, *status, 0.5)))
            tab.replaceEntry(id, EntryType::brewProgressUI, *json);
    });
    BrewService *service = &brew();
    // Trimmed, so that the executor's Homebrew exports go in front of it.
    packageRun->runLine(
        trimBlanks(line),
        [status, throttle](ProcessStream, const QString &chunk) {
            // A chunk without a known phase keeps the previous status.
            if (auto phase = brewPhaseStatus(chunk))
                *status = std::move(*phase);
            throttle->touch();
        },
        [packageRun, &tab, id, operation, throttle, service](const ProcessResult &result) {
            // Must come first: a pending write would put the progress card back over the result.
            throttle->stop();
            BrewResultData data = parseBrewOperationOutput(operation, result.output);
            // The exit code decides success, whatever the parser read from the output, and on
            // failure its message replaces the parsed one.
            data.success = result.exitCode == 0;
            if (!data.success)
                data.message = u"brew %1 failed with exit code %2."_qs.arg(operation).arg(result.exitCode);
            // If the result can't be encoded, the raw output is appended so that the user still
            // sees it.
            if (const auto json = encodeRecord(data))
                tab.replaceEntry(id, EntryType::brewResultUI, *json);
            else
                tab.appendOutputEntry(result.combined);
            appendErrorText(tab, result.error);
            if (operation == u"install" || operation == u"uninstall") {
                // These two operations change what is installed. The caches are reset before the
                // notification so that a listener that asks again doesn't get the old list.
                service->resetCaches();
                NotificationCenter::shared().post(Notifications::brewPackagesChanged);
            }
            packageRun->complete(result.exitCode);
        });
}

// Runs one after another: formulae, casks, formula details, cask details, then the final list. The
// card moves through 0.2, 0.4 and 0.6 and is then replaced by the list under the same id.
void PackageEntryPoints::showBrewList(TabContext &tab, const CommandRun &run, const QString &)
{
    auto state = std::make_shared<BrewListState>();
    state->id = newUuidText();
    state->run = PackageRun::start(tab, run, m_cache);
    const QString list = u"list"_qs;
    tab.appendRecordWithId(EntryType::brewProgressUI, brewProgress(list, u"Loading installed packages..."_qs, 0.2),
                           state->id);

    state->run->runLine(u"brew list --formula"_qs, {}, [state, list](const ProcessResult &formulae) {
        TabContext &tab = state->run->tab();
        state->exitCode = formulae.exitCode;
        // Without the formula listing there is nothing to show, so the card is closed with brew's
        // own error text, or with the exit code when that text is blank.
        if (formulae.exitCode != 0) {
            BrewProgressData failed = brewProgress(list, u"Loading installed packages..."_qs, 0.2);
            failed.isComplete = true;
            failed.error = formulae.error.trimmed().isEmpty()
                ? u"brew list --formula failed with exit code %1."_qs.arg(formulae.exitCode)
                : formulae.error.trimmed();
            tab.updateRecord(state->id, failed);
            state->run->complete(formulae.exitCode);
            return;
        }
        state->formulae = splitOutputLines(formulae.output);
        tab.updateRecord(state->id, brewProgress(list, u"Loading casks..."_qs, 0.4));
        state->run->runLine(u"brew list --cask"_qs, {}, [state, list](const ProcessResult &casks) {
            if (state->run->isInterrupted()) {
                finishBrewList(state);
                return;
            }
            // Linux brew has no casks; its refusal is not a listing.
            if (casks.exitCode == 0)
                state->casks = splitOutputLines(casks.output);
            state->run->tab().updateRecord(state->id, brewProgress(list, u"Fetching package details..."_qs, 0.6));
            // The cask batches start from the done callback of the formula batches. After a
            // refused cask listing state->casks is empty, so the second call goes straight to
            // finishBrewList.
            describeBatches(state, checkedNames(state->formulae), false, 0, [state] {
                describeBatches(state, checkedNames(state->casks), true, 0, [state] { finishBrewList(state); });
            });
        });
    });
}

void PackageEntryPoints::launchPackageInstall(TabContext &tab, const CommandRun &run, const QString &line)
{
    const QString id = newUuidText();
    // Shared by the output callback, the throttle's writer and the final step, so each sees the
    // latest changes.
    auto record = std::make_shared<InstallProgressData>(firstInstallProgress(line).second);
    tab.appendRecordWithId(EntryType::installProgressUI, *record, id);

    PackageRun *packageRun = PackageRun::start(tab, run, m_cache);
    auto *throttle = new EntryThrottle(packageRun, [&tab, id, record] { tab.updateRecord(id, *record); });
    packageRun->runLine(
        line,
        [record, throttle](ProcessStream, const QString &chunk) {
            // Only a chunk that matches a phase asks for a rewrite; other output leaves the card
            // alone.
            if (applyInstallChunk(*record, chunk))
                throttle->touch();
        },
        [packageRun, &tab, id, record, throttle](const ProcessResult &result) {
            // Stopped before the final record is written, so that the card gets no further
            // throttled write.
            throttle->stop();
            // The summary is searched in the combined output, so it doesn't matter which stream
            // the manager printed it to.
            finishInstallProgress(*record, result.exitCode, result.combined);
            tab.updateRecord(id, *record);
            // On success the error stream is not shown; on failure its last 20 lines follow the
            // card.
            if (result.exitCode != 0)
                appendErrorText(tab, lastLines(result.error, 20));
            packageRun->complete(result.exitCode);
        });
}

void PackageEntryPoints::showNodeVersions(TabContext &tab, const CommandRun &run, const QString &)
{
    // The qualifier is needed: inside the class the plain name finds this method, not the free
    // function.
    Pemrox::showNodeVersions(tab, run, m_cache);
}

} // namespace Pemrox
