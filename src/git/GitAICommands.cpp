/*
 * Answers the /git words by running git, building a prompt from its output and sending that to the
 * AI. handle picks the command; both commands check the sign-in, then run the staged and the
 * unstaged diff one after the other in nested callbacks. The prompt goes to ask, which reports
 * errors itself and passes a good reply to the command's own callback, where it is shown and the
 * run completed. The callbacks use this object, so it has to stay alive until the git steps have
 * answered.
 */
#include "git/GitAICommands.h"

#include "account/Config.h"
#include "account/SupabaseService.h"
#include "ai/AIService.h"
#include "platform/Uuid.h"
#include "session/Markdown.h"
#include "session/PayloadRecords.h"
#include "tab/BuiltinOutcome.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <sys/stat.h>

#include <cmath>
#include <memory>

namespace Pemrox {

namespace {

const QString agentName = u"GitAgent"_qs;

bool accountSignedIn()
{
    // Without the account backend's client key nobody can be signed in.
    const auto key = Config::rawConfigValue(u"SUPABASE_ANON_KEY"_qs);
    // A key made up of blanks counts as none, and the account service is then not consulted.
    if (!key || key->trimmed().isEmpty())
        return false;
    return SupabaseService::shared().isAuthenticated();
}

void signInRequired(TabContext &tab, const CommandRun &run)
{
    tab.appendOutputEntry(u"⚠️ You need to login to use this feature.\n"_qs);
    tab.appendOutputEntry(u"   Click the profile icon in the top right to login.\n"_qs);
    tab.completeCommand(run, 1);
}

// text, then content, then message, then the streamed chunks.
QString replyText(const AIResponse &response, const QString &chunks)
{
    // Presence decides, not content: a text that is there but empty is returned as it is, and the
    // later choices are not tried.
    if (response.text)
        return *response.text;
    if (response.content)
        return *response.content;
    if (response.message)
        return *response.message;
    return chunks;
}

// A regular file (no link, device or folder) read up to limit bytes, as
// UTF-8; nothing when it is not one or not text.
std::optional<QString> readSmallTextFile(const QString &path, qint64 limit)
{
    struct stat info;
    // lstat looks at the link itself, where stat would follow it and report on its target.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(limit);
    // A character cut at the limit is incomplete, not invalid.
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder keeps state: of "abcé" cut after 4 bytes it yields "abc" and holds back the
    // first half of the é without an error.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

GitAICommands::GitAICommands(GitAIServices services, GitRunner git)
    : m_services(std::move(services))
    , m_git(git)
{
}

bool GitAICommands::isSignedIn() const
{
    // A check given in the services replaces the account check altogether.
    return m_services.isSignedIn ? m_services.isSignedIn() : accountSignedIn();
}

QDateTime GitAICommands::now() const
{
    return m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
}

QString GitAICommands::helpText()
{
    // 49 is the number of characters between the side bars; a new row of text has to fill the same
    // width or the box breaks.
    const QString rule = QString(49, u'─');
    return u"\n┌"_qs + rule + u"┐\n"_qs + u"│              GIT AI COMMANDS                    │\n"_qs + u"├"_qs + rule
         + u"┤\n"_qs + u"│  /git codesmell   Analyze diffs for code smells │\n"_qs
         + u"│  /git scm         Generate commit messages      │\n"_qs + u"└"_qs + rule + u"┘\n"_qs;
}

QString GitAICommands::reviewPrompt()
{
    // Ends in an empty line because the diffs are appended to it directly.
    return u"Analyze the following git diffs for code smells, potential bugs, and improvements.\n"
           "Focus on:\n"
           "- Code quality issues\n"
           "- Potential bugs or logic errors\n"
           "- Security vulnerabilities\n"
           "- Performance concerns\n"
           "- Best practice violations\n"
           "\n"
           "Provide actionable suggestions for each issue found.\n"
           "\n"_qs;
}

QString GitAICommands::suggestionPrompt()
{
    // The JSON asked for here is what generateCommitMessages decodes as CommitMessageSuggestions.
    // A change to the keys has to be made in both, or replies stop decoding and are shown as plain
    // text.
    return u"Based on the following git diff, generate 3 commit message options.\n"
           "Each message should follow conventional commits format (type: description).\n"
           "\n"
           "Format your response as JSON with this structure:\n"
           "{\n"
           "    \"messages\": [\n"
           "        {\"type\": \"feat\", \"scope\": \"optional\", \"description\": \"description here\", \"full\": \"feat(scope): description here\"},\n"
           "        {\"type\": \"fix\", \"description\": \"description here\", \"full\": \"fix: description here\"},\n"
           "        {\"type\": \"refactor\", \"description\": \"description here\", \"full\": \"refactor: description here\"}\n"
           "    ]\n"
           "}\n"
           "\n"
           "Types can be: feat, fix, refactor, docs, style, test, chore, perf\n"
           "Keep descriptions concise but descriptive (max 72 chars).\n"
           "\n"_qs;
}

std::optional<QByteArray> GitAICommands::extractJSONData(const QString &text)
{
    // Spans from the first opening to the last closing brace, which strips prose or a code fence
    // around the object: from 'Sure: {"a":1} ok' it takes '{"a":1}'. Two objects in one reply come
    // out as one stretch with the text between them, so the result is not necessarily valid JSON
    // and the decoder has to judge it.
    const qsizetype open = text.indexOf(u'{');
    const qsizetype close = text.lastIndexOf(u'}');
    if (open < 0 || close < 0 || close < open)
        return std::nullopt;
    return text.mid(open, close - open + 1).toUtf8();
}

std::pair<QString, bool> GitAICommands::firstCharacters(const QString &text, int count)
{
    // Counts graphemes, not UTF-16 units, so the cut never splits a surrogate pair or parts a
    // letter from its combining accent.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() >= 0)
        ++seen;
    const qsizetype end = finder.position();
    // For "abc" a count of 2 stops at position 2 and gives "ab" and true. A count of 3 ends
    // exactly at the size, and a count of 4 runs out of boundaries; both give the whole text and
    // false.
    if (seen < count || end < 0 || end >= text.size())
        return {text, false};
    return {text.left(end), true};
}

QString GitAICommands::untrackedSection(const QString &folder, const QString &lsFilesOutput)
{
    // The names come from ls-files -z, which ends each with a NUL and does not quote it, so a name
    // with a space or line break stays whole.
    const QStringList names = lsFilesOutput.split(QChar(0), Qt::SkipEmptyParts);
    if (names.isEmpty())
        return {};
    QString section = u"=== UNTRACKED FILES ===\n"_qs;
    const QDir dir(folder);
    // The limit applies to the names, before any file is read: a file that is skipped below still
    // uses up a place, and names past the limit are left out without a notice.
    for (const QString &name : names.mid(0, maxUntrackedFiles)) {
        const auto text = readSmallTextFile(dir.filePath(name), maxUntrackedBytes);
        if (!text)
            continue;
        // Two limits work together: the read is capped in bytes, which bounds memory, and the text
        // in characters, which bounds the prompt. The truncation mark appears only when the second
        // one cuts.
        auto [shown, cut] = firstCharacters(*text, maxUntrackedCharacters);
        if (cut)
            shown += u"\n... [truncated]"_qs;
        section += u"+++ "_qs + name + u'\n' + shown + u"\n\n"_qs;
    }
    return section;
}

void GitAICommands::handle(TabContext &tab, const CommandRun &run, const QString &line)
{
    // Skipping empty parts lets "/git   scm" work like "/git scm". The first word is the slash
    // word itself, so the command is at index 1 and words after it are ignored.
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    // A bare /git is a request for help and succeeds with 0; an unknown command shows the same
    // help but ends with 1.
    if (words.size() < 2) {
        tab.appendOutputEntry(helpText());
        tab.completeCommand(run, 0);
        return;
    }
    const QString command = words.at(1).toLower();
    if (command == u"codesmell")
        return analyzeCodeSmells(tab, run);
    if (command == u"scm")
        return generateCommitMessages(tab, run);
    tab.appendOutputEntry(u"Unknown git command: "_qs + command + u'\n');
    tab.appendOutputEntry(helpText());
    tab.completeCommand(run, 1);
}

void GitAICommands::ask(TabContext &tab, const CommandRun &run, const QString &prompt,
                        std::function<void(const QString &reply)> answered)
{
    // Shared by the chunk callback and the finished handler, since both run after this method has
    // returned.
    auto chunks = std::make_shared<QString>();
    ChatMessage message;
    message.message = prompt;
    message.conversationId = newUuidText();
    message.currentDirectory = tab.currentPath();
    message.agent = agentName;
    message.onChunk = [chunks](const QString &chunk) { *chunks += chunk; };
    AIChatCall *call = m_services.send ? m_services.send(std::move(message), tab.lifetime())
                                       : sendThroughSharedClient(std::move(message), tab.lifetime());
    // Becomes null when the call is destroyed, so an interrupt that comes later does nothing.
    QPointer<AIChatCall> guard(call);
    tab.setInterruptHandler(run, [guard] {
        if (guard)
            guard->cancel();
    });
    // With tab.lifetime() as the context, Qt drops the connection once that object is destroyed,
    // and the handler with its reference to the tab is not run after that.
    QObject::connect(call, &Job::finished, tab.lifetime(),
                     [&tab, run, call, chunks, answered = std::move(answered)](const JobResult &result) {
                         // After Ctrl+C the tab completes the run; nothing more is written.
                         const bool cancelled = call->failure() && std::holds_alternative<AICancelled>(*call->failure());
                         if (!tab.isRunActive(run) || cancelled)
                             return;
                         // A job that ended well but brought no response is an error too. The
                         // call's own failure gives the text when there is one, otherwise the
                         // job's message does.
                         if (!result.ok() || !call->response()) {
                             const QString text = call->failure() ? description(*call->failure()) : result.message;
                             tab.appendOutputEntry(u"\n❌ Error: "_qs + text + u'\n');
                             tab.completeCommand(run, 1);
                             return;
                         }
                         answered(replyText(*call->response(), *chunks));
                     });
}

void GitAICommands::analyzeCodeSmells(TabContext &tab, const CommandRun &run)
{
    if (!isSignedIn())
        return signInRequired(tab, run);
    tab.appendOutputEntry(u"🔍 Analyzing code for smells...\n"_qs);
    // The callbacks capture this copy by value and use it to start the next git step.
    const GitRunner git = m_git;
    // The steps run one after another, each started by the callback of the one before. Every
    // result is captured by value on the way in, because a reference to it need not outlast its
    // callback.
    git.run(tab, run, {u"diff"_qs, u"--cached"_qs}, [this, git, &tab, run](const ProcessResult &staged) {
        git.run(tab, run, {u"diff"_qs}, [this, git, &tab, run, staged](const ProcessResult &unstaged) {
            const QStringList untracked{u"ls-files"_qs, u"-z"_qs, u"--others"_qs, u"--exclude-standard"_qs};
            git.run(tab, run, untracked, [this, &tab, run, staged, unstaged](const ProcessResult &others) {
                const QString folder = tab.currentPath();
                // When ls-files fails, its output must not be taken for file names, so the review
                // goes on without untracked files.
                const QString names = others.exitCode == 0 ? others.output : QString();
                // The untracked files are read off the main thread.
                runInBackground<QString>(
                    tab.lifetime(),
                    [staged, unstaged, folder, names] {
                        // Runs on the background thread: it works on the captured copies and must
                        // not touch the tab, which belongs to the main thread.
                        QString review;
                        if (!staged.combined.isEmpty())
                            review += u"=== STAGED CHANGES ===\n"_qs + staged.combined + u"\n\n"_qs;
                        if (!unstaged.combined.isEmpty())
                            review += u"=== UNSTAGED CHANGES ===\n"_qs + unstaged.combined + u"\n\n"_qs;
                        return review + untrackedSection(folder, names);
                    },
                    [this, &tab, run](const QString &review) {
                        // The run may have been interrupted while the files were read; it must not
                        // be written to or completed again.
                        if (!tab.isRunActive(run))
                            return;
                        if (review.isEmpty()) {
                            tab.appendOutputEntry(u"✅ No changes to analyze. Working tree is clean.\n"_qs);
                            tab.completeCommand(run, 0);
                            return;
                        }
                        // An empty reply adds no entry, but the run still has to be completed, or
                        // the tab would go on waiting for it.
                        ask(tab, run, reviewPrompt() + review, [&tab, run](const QString &reply) {
                            if (!reply.isEmpty())
                                tab.appendRecord(EntryType::aiMarkdownUI, AIMarkdownData::fromText(reply));
                            tab.completeCommand(run, 0);
                        });
                    });
            });
        });
    });
}

void GitAICommands::generateCommitMessages(TabContext &tab, const CommandRun &run)
{
    if (!isSignedIn())
        return signInRequired(tab, run);
    // No date is set before the first request, so that one is not held back. The check comes
    // before any git step, so a refused request runs nothing.
    if (m_lastCommitMessageRequestDate) {
        const double elapsed = double(m_lastCommitMessageRequestDate->msecsTo(now())) / 1000.0;
        if (elapsed < cooldownSeconds) {
            // Rounds down to whole seconds: with 7.9 left the message says 7.
            const auto wait = qint64(std::trunc(cooldownSeconds - elapsed));
            tab.appendOutputEntry(u"⏳ Rate limit: Please wait %1 seconds before requesting again.\n"_qs.arg(wait));
            tab.completeCommand(run, 1);
            return;
        }
    }
    tab.appendOutputEntry(u"✨ Generating commit message suggestions...\n"_qs);
    const GitRunner git = m_git;
    git.run(tab, run, {u"diff"_qs, u"--cached"_qs}, [this, git, &tab, run](const ProcessResult &staged) {
        git.run(tab, run, {u"diff"_qs}, [this, &tab, run, staged](const ProcessResult &unstaged) {
            QString diff;
            if (!staged.combined.isEmpty())
                diff += u"=== STAGED ===\n"_qs + staged.combined + u'\n';
            if (!unstaged.combined.isEmpty())
                diff += u"=== UNSTAGED ===\n"_qs + unstaged.combined + u'\n';
            // Returns before the date is set, so a call that finds no diff starts no cooldown.
            if (diff.isEmpty()) {
                tab.appendOutputEntry(u"✅ No changes to commit. Working tree is clean.\n"_qs);
                tab.completeCommand(run, 0);
                return;
            }
            // Set before sending, so a failed request still starts the cooldown.
            m_lastCommitMessageRequestDate = now();
            ask(tab, run, suggestionPrompt() + diff, [&tab, run](const QString &reply) {
                // Stays empty when the reply has no braces or does not decode; the reply is then
                // shown as it came, so the user still gets the answer.
                std::optional<CommitMessageSuggestions> suggestions;
                // json owns the bytes that the string view below points into, and it lives until
                // the end of this if statement.
                if (const auto json = extractJSONData(reply))
                    suggestions = decodeRecord<CommitMessageSuggestions>(
                        std::string_view(json->constData(), std::size_t(json->size())));
                if (suggestions)
                    tab.appendRecord(EntryType::gitCommitMessageUI,
                                     GitCommitMessageData{suggestions->messages, tab.currentPath()});
                else
                    tab.appendOutputEntry(u'\n' + reply + u'\n');
                tab.completeCommand(run, 0);
            });
        });
    });
}

} // namespace Pemrox
