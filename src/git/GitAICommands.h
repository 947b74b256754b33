#pragma once

#include "git/GitRunner.h"
#include "session/GitInteractiveRecords.h"
#include "tab/TabContext.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace Pemrox {

class AIChatCall;
struct ChatMessage;

// What the git AI commands need from outside: the account's signed-in flag,
// the AI chat request and a clock. Empty members take the app's own: the
// shared account session and the app's one AI chat client.
struct GitAIServices
{
    std::function<bool()> isSignedIn;
    std::function<AIChatCall *(ChatMessage message, QObject *parent)> send;
    std::function<QDateTime()> now;
};

// "/git codesmell" (a review of the working tree's changes, shown as
// markdown) and "/git scm" (three conventional-commit messages on a
// gitCommitMessageUI card), both through the AI service with the agent
// "GitAgent". One object serves every tab; it keeps the one cooldown of
// "/git scm". Each path completes its run once; Ctrl+C cancels the request
// and nothing is written after it.
class GitAICommands final
{
public:
    explicit GitAICommands(GitAIServices services = {}, GitRunner git = GitRunner());

    void handle(TabContext &tab, const CommandRun &run, const QString &line);

    static constexpr int cooldownSeconds = 60;
    static constexpr int maxUntrackedFiles = 10;
    static constexpr qint64 maxUntrackedBytes = 64 * 1024;
    static constexpr int maxUntrackedCharacters = 5000;

    static QString helpText();
    static QString reviewPrompt();
    static QString suggestionPrompt();
    // The text from the first "{" through the last "}", when they are in that order.
    static std::optional<QByteArray> extractJSONData(const QString &text);
    // The first count user-perceived characters of text, and whether it was longer.
    static std::pair<QString, bool> firstCharacters(const QString &text, int count);
    // The untracked files' section ("" when none), read in folder from
    // git ls-files -z output: regular files only, at most ten names.
    static QString untrackedSection(const QString &folder, const QString &lsFilesOutput);

private:
    void analyzeCodeSmells(TabContext &tab, const CommandRun &run);
    void generateCommitMessages(TabContext &tab, const CommandRun &run);
    void ask(TabContext &tab, const CommandRun &run, const QString &prompt,
             std::function<void(const QString &reply)> answered);
    bool isSignedIn() const;
    QDateTime now() const;

    GitAIServices m_services;
    GitRunner m_git;
    std::optional<QDateTime> m_lastCommitMessageRequestDate;
};

} // namespace Pemrox
