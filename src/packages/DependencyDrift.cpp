/*
 * Checks the npm packages of the tab's folder for newer versions and updates the packages of a
 * finished check. A check appends one record to the tab and rewrites it under the same id while it
 * detects, runs the outdated command and parses the report on a background thread. An update of
 * all items works on a copy of such a record, hands one command per item to DependencyManager and
 * writes the record again as the items start and settle. The callbacks may come after the object
 * is gone, so they reach it through a guarded pointer. The id and result of the latest check are
 * kept in the object, and updates refresh that result when they belong to the same record.
 */
#include "packages/DependencyDrift.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "tab/BuiltinOutcome.h"

#include "packages/DependencyManager.h"
#include "packages/PackageRun.h"
#include "platform/Uuid.h"
#include "shell/ShellEnvironmentCache.h"
#include "shell/ShellQuote.h"
#include "tab/BuiltinOutcome.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace Pemrox {

namespace {

using OutdatedMap = QMap<QString, NpmOutdatedEntry>;

QString nowText()
{
    return QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm"_qs);
}

DependencyDriftData stateRecord(const QString &folder, const QString &source, const QString &command,
                                double progress, const QString &status)
{
    DependencyDriftData record;
    record.source = source;
    record.projectPath = folder;
    record.command = command;
    record.generatedAt = nowText();
    record.progress = progress;
    record.status = status;
    record.packageManager = source;
    return record;
}

// The state a check was in when Ctrl+C stopped it, marked as stopped.
DependencyDriftData interruptedRecord(const QString &folder, const QString &source, const QString &command,
                                      double progress, const QString &status)
{
    DependencyDriftData record = stateRecord(folder, source, command, progress, status);
    record.error = command + u" was interrupted."_qs;
    return record;
}

// The report's versions for the updated items; one no longer listed is at its latest.
void applyReport(QList<DependencyDriftItem> &items, const OutdatedMap &report)
{
    for (DependencyDriftItem &item : items) {
        const auto it = report.constFind(item.name);
        // A package missing from the report has nothing newer to offer, so an item at 1.0.0 with
        // latest 2.0.0 becomes 2.0.0 in all three fields.
        if (it == report.cend()) {
            item.current = item.wanted = item.latest;
            continue;
        }
        item.current = it->current.value_or(u"-"_qs);
        item.wanted = it->wanted.value_or(u"-"_qs);
        // A report without a latest version leaves the known one in place, unlike the two fields
        // above, which become "-".
        if (it->latest)
            item.latest = *it->latest;
    }
}

} // namespace

// Cuts from the first opening bracket to the last closing one of the same kind, so text around a
// report is dropped: "note {"a":{}} done" gives {"a":{}}. Nesting is not followed and the cut may
// still not be JSON; the decoder decides that.
std::optional<QByteArray> extractJSONPayload(const QString &text)
{
    const qsizetype open = [&] {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == u'{' || text.at(i) == u'[')
                return i;
        }
        // The cast matches the type of the loop's index, because a lambda with a deduced return
        // type needs the same type from each return.
        return qsizetype(-1);
    }();
    if (open < 0)
        return std::nullopt;
    const QChar closer = text.at(open) == u'{' ? u'}' : u']';
    const qsizetype close = text.lastIndexOf(closer);
    // Also covers a closer that was not found, where close is -1.
    if (close <= open)
        return std::nullopt;
    return text.mid(open, close - open + 1).toUtf8();
}

std::optional<OutdatedMap> parseNpmOutdated(const QString &text)
{
    if (auto map = decodeRecord<OutdatedMap>(text))
        return map;
    // The whole text is tried first, and the cut serves output with other text around the report.
    // The view borrows the bytes of cut, which stays alive until the decoding returns.
    if (const auto cut = extractJSONPayload(text))
        return decodeRecord<OutdatedMap>(std::string_view(cut->constData(), size_t(cut->size())));
    return std::nullopt;
}

std::optional<std::pair<QString, QString>> detectPackageManager(const QString &folder)
{
    if (QFileInfo::exists(folder + u"/package.json"_qs))
        return std::pair{u"npm"_qs, u"npm outdated --json"_qs};
    return std::nullopt;
}

QString driftStatusText(qsizetype count)
{
    return count > 0 ? QString::number(count) + u" drift(s) detected"_qs : u"All dependencies are up-to-date"_qs;
}

// Blank output, "{}" and "[]" mean that nothing is outdated and are not decoded. Output that
// cannot be read also gives a record without items and with the up-to-date status, so a caller has
// to look at readable to tell the two apart.
DependencyDriftData buildDependencyDriftData(const QString &output, const QString &projectPath,
                                             const QString &command, const QString &packageManager, bool *readable)
{
    const QString trimmed = output.trimmed();
    DependencyDriftData record = stateRecord(projectPath, packageManager, command, 1.0, QString());
    bool ok = true;
    if (!trimmed.isEmpty() && trimmed != u"{}"_qs && trimmed != u"[]"_qs) {
        if (const auto map = parseNpmOutdated(trimmed)) {
            record.items = makeDependencyDriftItems(*map);
            // Ignores case, so that capitalised names are not grouped ahead of the lower-case
            // ones.
            std::sort(record.items.begin(), record.items.end(), [](const auto &a, const auto &b) {
                return a.name.toLower() < b.name.toLower();
            });
        } else {
            ok = false;
            const QString line = u"DependencyDrift: Failed to parse JSON for "_qs + packageManager
                + u". Output: "_qs + trimmed.left(100) + u"..."_qs;
            printDiagnostic(lcPackages, line);
        }
    }
    record.status = driftStatusText(record.items.size());
    if (readable)
        *readable = ok;
    return record;
}

bool isValidNpmPackageName(const QString &name)
{
    // The characters a name may hold are those that stay themselves in a URL
    // component; older packages may have capitals and !*'() too. A name never
    // starts with "." or "_" (npm) nor with "-" (it would read as an option).
    static const QRegularExpression grammar(
        u"^(?:@[A-Za-z0-9~!*'()][A-Za-z0-9\\-._~!*'()]*/)?[A-Za-z0-9~!*'()][A-Za-z0-9\\-._~!*'()]*$"_qs);
    // The two reserved names are refused in any case, and the length limit counts the scope as
    // well. "@types/node" passes; "-g", ".bin" and "a/b" do not, since a slash is accepted just
    // after an "@" scope.
    const QString lower = name.toLower();
    return !name.isEmpty() && name.size() <= 214 && lower != u"node_modules" && lower != u"favicon.ico"
        && grammar.match(name).hasMatch();
}

std::optional<QString> dependencyUpdateCommand(const QString &packageManager, const QString &package)
{
    const QString manager = packageManager.toLower();
    // Quoted once up front, so each command line below carries the name as a single shell word.
    const QString word = shellQuote(package);
    // No command is offered for these two; quickUpdateAll settles such items as "not supported".
    if (manager == u"swift" || manager == u"gradle")
        return std::nullopt;
    if (manager == u"bun")
        return u"bun update "_qs + word;
    if (manager == u"yarn")
        return u"yarn upgrade "_qs + word;
    if (manager == u"pnpm")
        return u"pnpm update "_qs + word;
    if (manager == u"uv")
        return u"uv lock --upgrade-package "_qs + word;
    if (manager == u"pip")
        return u"pip install --upgrade "_qs + word;
    if (manager == u"maven")
        return u"mvn versions:use-next-releases -Dincludes="_qs + word;
    // Any manager not named above is treated as npm. The isNpm test in quickUpdateAll repeats this
    // list of names, so a manager added here must be added there too.
    return u"npm update "_qs + word;
}

DependencyDrift::DependencyDrift(TabContext &tab, ShellEnvironmentCache &cache)
    : QObject(tab.lifetime())
    , m_tab(tab)
    , m_cache(cache)
{
    // of() finds the instance by this name, so both texts must stay the same.
    setObjectName(u"DependencyDrift"_qs);
}

// Gives one instance per tab, created on first use and owned by the tab's lifetime object, which
// deletes it. The cache argument counts in the call that creates the instance and is ignored
// afterwards.
DependencyDrift &DependencyDrift::of(TabContext &tab, ShellEnvironmentCache *cache)
{
    if (auto *existing = tab.lifetime()->findChild<DependencyDrift *>(u"DependencyDrift"_qs, Qt::FindDirectChildrenOnly))
        return *existing;
    return *new DependencyDrift(tab, cache ? *cache : ShellEnvironmentCache::shared());
}

void DependencyDrift::write(const QString &id, const DependencyDriftData &record)
{
    m_tab.updateRecord(id, record);
}

void DependencyDrift::run(const CommandRun &run)
{
    const QString folder = m_tab.currentPath();
    // Tested before a record is appended, so a folder without package.json gets a plain message
    // and no card.
    if (!QFileInfo::exists(folder + u"/package.json"_qs)) {
        m_tab.appendOutputEntry(noPackageJson);
        m_tab.completeCommand(run, 1);
        return;
    }
    const QString id = newUuidText();
    // Marks this as the latest check; quickUpdateAll compares against it before it touches m_last.
    m_entryId = id;
    m_tab.appendRecordWithId(EntryType::dependencyDriftUI,
                             stateRecord(folder, u"detecting"_qs, u"detecting..."_qs, 0.05,
                                         u"Detecting package manager…"_qs),
                             id);
    const auto manager = detectPackageManager(folder);
    // The file was there a moment ago, so this is reached if package.json vanished between the two
    // tests.
    if (!manager) {
        m_tab.appendOutputEntry(noManager);
        m_tab.completeCommand(run, 1);
        return;
    }
    // Plain copies: clang does not capture structured bindings.
    const QString name = manager->first;
    const QString command = manager->second;
    write(id, stateRecord(folder, name, command, 0.2, u"Using "_qs + name + u", running outdated…"_qs));

    PackageRun *packageRun = PackageRun::start(m_tab, run, &m_cache);
    QPointer<DependencyDrift> self(this);
    packageRun->runLine(
        command, {},
        [self, packageRun, id, folder, name, command](const ProcessResult &result) {
            // Three things end the check here: this object is gone, the run was interrupted, or
            // the run may no longer write. Each completes the command with the interrupted code,
            // but just an interruption with the object still alive leaves a stopped record.
            if (!self || packageRun->isInterrupted() || !packageRun->canWrite()) {
                if (self && packageRun->isInterrupted())
                    self->write(id, interruptedRecord(folder, name, command, 0.2, u"Using "_qs + name
                                                                                + u", running outdated…"_qs));
                packageRun->complete(PackageRun::interruptedExitCode);
                return;
            }
            self->write(id, stateRecord(folder, name, command, 0.6, u"Parsing results…"_qs));
            // A big report takes longer to read than a frame: it is read on the pool.
            struct Parsed
            {
                DependencyDriftData record;
                bool readable = true;
            };
            // The run can be destroyed while the pool is parsing, so the second callback needs a
            // guarded pointer to it.
            QPointer<PackageRun> run(packageRun);
            // The worker gets copies of the output and texts and does not touch the tab or this
            // object; the tab is written from the callback that follows.
            runInBackground<Parsed>(
                packageRun, [output = result.output, folder, command, name] {
                    Parsed parsed;
                    parsed.record = buildDependencyDriftData(output, folder, command, name, &parsed.readable);
                    return parsed;
                },
                [self, run, id, folder, name, command, exitCode = result.exitCode, error = result.error](Parsed parsed) {
                    if (!run)
                        return;
                    // The same test as before parsing, repeated because the user may have pressed
                    // Ctrl+C in the meantime.
                    if (!self || run->isInterrupted() || !run->canWrite()) {
                        if (self && run->isInterrupted())
                            self->write(id, interruptedRecord(folder, name, command, 0.6, u"Parsing results…"_qs));
                        run->complete(PackageRun::interruptedExitCode);
                        return;
                    }
                    // No report: npm is missing or failed before reporting.
                    if (exitCode == 127 || exitCode < 0 || !parsed.readable) {
                        // A plain exit code of 1 does not lead here by itself, because npm
                        // outdated returns 1 when it finds outdated packages. With a readable
                        // report that is an ordinary result.
                        QString why = exitCode == 127 || exitCode < 0 ? u"npm not found"_qs : error.trimmed();
                        if (why.isEmpty())
                            why = u"npm printed no report"_qs;
                        // Puts the error in the place of the progress card, under the same id.
                        self->m_tab.replaceEntry(id, EntryType::error, why + u'\n');
                        run->complete(1);
                        return;
                    }
                    self->m_last = parsed.record;
                    self->write(id, parsed.record);
                    // The command succeeds whether or not drifts were found.
                    run->complete(0);
                });
        });
}

void DependencyDrift::quickUpdateAll(const QString &entryId, const DependencyDriftData &card)
{
    if (card.items.isEmpty()) {
        m_tab.appendOutputEntry(nothingToUpdate);
        return;
    }
    // The working copy shared by the callbacks of all items. The shared pointer keeps it alive
    // until the last callback is released, even if this object goes first.
    struct State
    {
        DependencyDriftData record;
        qsizetype finished = 0;
    };
    auto state = std::make_shared<State>(State{card});
    // Starts a fresh update state, discarding one the card may have brought along. Its packages
    // are filled in item order, so index i means the same package in items and packages.
    DependencyUpdateProgress &progress = state->record.updateState.emplace();
    for (const DependencyDriftItem &item : card.items)
        progress.packages.push_back({item.name, DependencyUpdateStatus::pending});
    progress.total = card.items.size();
    progress.statusMessage = u"Preparing parallel updates…"_qs;
    write(entryId, state->record);

    QPointer<DependencyDrift> self(this);
    const auto store = [self, entryId, state] {
        if (!self)
            return;
        self->write(entryId, state->record);
        // Updating an older card rewrites that card but leaves the result of the latest check
        // alone.
        if (self->m_entryId == entryId)
            self->m_last = state->record;
    };
    // Must run once per item, for failures too, because the finished count decides when the update
    // is complete. With three items the first two calls show "Updated" or "Failed" with the name,
    // and the third shows the closing message instead.
    const auto settle = [state, store](qsizetype i, bool ok, const QString &why) {
        DependencyUpdateProgress &p = *state->record.updateState;
        p.packages[i].status = ok ? DependencyUpdateStatus::success : DependencyUpdateStatus::failed;
        p.completed = ++state->finished;
        const QString name = p.packages.at(i).name;
        p.statusMessage = (ok ? u"Updated "_qs : u"Failed "_qs) + name + (why.isEmpty() ? QString() : u": "_qs + why);
        if (state->finished == p.total)
            p.statusMessage = u"Parallel update complete"_qs;
        store();
    };

    const QString folder = card.projectPath;
    // True for unknown managers as well, in line with dependencyUpdateCommand. Swift and gradle
    // also pass, but their items are refused before the value is used.
    const bool isNpm = card.packageManager.toLower() != u"bun" && card.packageManager.toLower() != u"yarn"
        && card.packageManager.toLower() != u"pnpm" && card.packageManager.toLower() != u"uv"
        && card.packageManager.toLower() != u"pip" && card.packageManager.toLower() != u"maven";
    state->record.updateState->statusMessage = u"Updating packages in parallel..."_qs;
    write(entryId, state->record);
    // Items that get no command are collected here and settled after the loop, once the others
    // have been handed over.
    QList<std::pair<qsizetype, QString>> refused;
    for (qsizetype i = 0; i < card.items.size(); ++i) {
        const QString name = card.items.at(i).name;
        const auto line = dependencyUpdateCommand(card.packageManager, name);
        if (!line) {
            refused.push_back({i, u"not supported"_qs});
            continue;
        }
        // The check applies to npm's naming rules, so names for the other managers go on with
        // quoting alone.
        if (isNpm && !isValidNpmPackageName(name)) {
            refused.push_back({i, u"not a package name"_qs});
            continue;
        }
        // For npm a second command reads the report again after the update; the other managers
        // pass none, and their items keep the versions shown on the card.
        DependencyManager::shared().runDependencyUpdate(
            *line, folder, isNpm ? std::optional<QString>(u"npm outdated --json"_qs) : std::nullopt, this,
            [state, settle, i, isNpm](std::int32_t exitCode, const std::optional<QString> &reread) {
                if (exitCode == 0 && isNpm && reread) {
                    // A list of one lets applyReport work on this item alone. The report covers
                    // the whole project, but other items wait for their own callbacks.
                    QList<DependencyDriftItem> one{state->record.items.at(i)};
                    const QString trimmed = reread->trimmed();
                    // An empty report means nothing is outdated any more, so the item moves to its
                    // latest version. A report that cannot be read leaves the item as it was.
                    if (trimmed.isEmpty() || trimmed == u"{}")
                        applyReport(one, {});
                    else if (const auto report = parseNpmOutdated(trimmed))
                        applyReport(one, *report);
                    state->record.items[i] = one.first();
                }
                // Success depends on the exit code alone. The versions are stored before this
                // call, so the record it writes shows the new status and versions together.
                settle(i, exitCode == 0, QString());
            },
            &m_cache,
            [state, store, i] {
                state->record.updateState->packages[i].status = DependencyUpdateStatus::running;
                store();
            });
    }
    // When each item was refused, these calls alone bring the count to the total and finish the
    // update.
    for (const auto &[i, why] : refused)
        settle(i, false, why);
}

} // namespace Pemrox
