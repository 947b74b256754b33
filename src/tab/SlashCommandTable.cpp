/*
 * Maps slash words to handlers and sends a typed line to the newest handler of its word. Each word
 * has a stack of registrations, and the Registration returned for one takes out exactly that one,
 * whatever its place in the stack. The dispatcher answers empty and unknown words itself;
 * otherwise completing the run is left to the handler.
 */
#include "tab/SlashCommandTable.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace Pemrox {

SlashCommandLine SlashCommandLine::parse(const QString &line)
{
    SlashCommandLine result;
    result.line = line;
    // Words end at a blank or a tab, as every command reads them.
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype start = 0;
    while (start < line.size() && isBlank(line.at(start)))
        ++start;
    qsizetype end = start;
    while (end < line.size() && !isBlank(line.at(end)))
        ++end;
    if (end == line.size())
        end = -1;
    result.word = line.mid(start, end < 0 ? -1 : end - start);
    // Only the one blank after the word is dropped: "/theme  dark" with two blanks gives the
    // argument " dark", and "/theme " gives none.
    if (end >= 0 && end + 1 < line.size())
        result.argument = line.mid(end + 1);
    return result;
}

struct SlashCommandTable::State
{
    quint64 nextSerial = 1;
    // Per word, the registrations oldest first; the last one answers.
    QHash<QString, std::vector<std::pair<quint64, std::shared_ptr<const Handler>>>> words;
};

SlashCommandTable::SlashCommandTable()
    : m_state(std::make_shared<State>())
{
}

SlashCommandTable::~SlashCommandTable() = default;

Registration SlashCommandTable::registerCommand(const QString &word, Handler handler)
{
    if (word.isEmpty() || !handler)
        return {};
    const quint64 serial = m_state->nextSerial++;
    m_state->words[word].emplace_back(serial, std::make_shared<const Handler>(std::move(handler)));
    // Weak, so a Registration that outlives the table finds no state and returns instead of
    // touching freed memory.
    std::weak_ptr<State> weak = m_state;
    return Registration([weak, word, serial] {
        const auto state = weak.lock();
        if (!state)
            return;
        auto found = state->words.find(word);
        if (found == state->words.end())
            return;
        auto &stack = found.value();
        stack.erase(std::remove_if(stack.begin(), stack.end(), [serial](const auto &e) { return e.first == serial; }),
                    stack.end());
        // An emptied word must go too: contains() and words() look at the keys alone, and
        // dispatch() takes back() of the stack it finds, which needs at least one element.
        if (stack.empty())
            state->words.erase(found);
    });
}

bool SlashCommandTable::contains(const QString &word) const
{
    return m_state->words.contains(word);
}

QStringList SlashCommandTable::words() const
{
    QStringList result = m_state->words.keys();
    result.sort();
    return result;
}

void SlashCommandTable::dispatch(TabContext &tab, const CommandRun &run, const QString &line) const
{
    const SlashCommandLine command = SlashCommandLine::parse(line);
    if (command.word.isEmpty()) {
        tab.completeCommand(run, 0);
        return;
    }
    const auto found = m_state->words.constFind(command.word);
    if (found == m_state->words.constEnd()) {
        tab.appendOutputEntry(u"Unknown command: "_qs + command.word + u"\nType /help for available commands.\n"_qs);
        tab.completeCommand(run, 1);
        return;
    }
    // Held while it runs: a handler may unregister its own word.
    const std::shared_ptr<const Handler> handler = found.value().back().second;
    (*handler)(tab, run, command);
}

} // namespace Pemrox
