#pragma once

#include "tab/Registration.h"
#include "tab/TabContext.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace Pemrox {

// A slash line split as the dispatcher reads it: at U+0020 only, into the
// first word (slash included, "/theme") and the rest after the single blank
// that ends it, unchanged. No argument when nothing follows that blank.
struct SlashCommandLine
{
    QString line; // as typed
    QString word;
    std::optional<QString> argument;

    static SlashCommandLine parse(const QString &line);
};

// The slash words of the app: word -> handler. Features register their own
// words and keep the Registration; the newest registration of a word wins and
// the one before it answers again when it goes. Words compare exactly
// ("/Help" is not "/help"). Main thread only; one table serves every tab.
class SlashCommandTable final
{
public:
    // Takes the run over and completes it, at once or later.
    using Handler = std::function<void(TabContext &tab, const CommandRun &run, const SlashCommandLine &command)>;

    SlashCommandTable();
    ~SlashCommandTable();
    SlashCommandTable(const SlashCommandTable &) = delete;
    SlashCommandTable &operator=(const SlashCommandTable &) = delete;

    [[nodiscard]] Registration registerCommand(const QString &word, Handler handler);
    bool contains(const QString &word) const;
    // The registered words, sorted.
    QStringList words() const;

    // Runs the handler of the line's word. An unknown word writes "Unknown
    // command: <word>" with the /help hint and completes with 1; a line with
    // no word completes with 0 and writes nothing.
    void dispatch(TabContext &tab, const CommandRun &run, const QString &line) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace Pemrox
