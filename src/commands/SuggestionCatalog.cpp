/*
 * Builds the rows that the suggestion popup shows for commands, themes, fonts, window ratios,
 * hidden files and history. The fixed lists are constant tables that commandRows turns into
 * Suggestion objects on each call, while theme, font and history rows are computed from the
 * choices or the stored lines. Each row carries a label to read and a separate value, the text
 * that goes into the input line when the row is chosen. The table of offered commands is kept
 * apart from the catalog: the first decides what a typed prefix completes to, the second what is
 * listed when the prefix is ambiguous, so a command belongs in both.
 */
#include "commands/SuggestionCatalog.h"

#include "platform/Uuid.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace Pemrox {

namespace {

// Plain pointers to UTF-16 literals let the tables be constexpr; QString objects are made only
// when commandRows copies the rows out.
struct Row
{
    const char16_t *label;
    const char16_t *description;
    const char16_t *value;
    const char16_t *icon;
};

Suggestion commandRow(const QString &label, const QString &description, const QString &value, const QString &icon)
{
    // A new id for each row means that two calls for the same list never share ids, so rows cannot
    // be matched by id across calls.
    return Suggestion{newUuidText(), Suggestion::Type::command, label, description, value, icon};
}

// The array length is deduced from the table, so a row added to a table needs no count changed
// here.
template<std::size_t N>
QList<Suggestion> commandRows(const Row (&rows)[N])
{
    QList<Suggestion> result;
    result.reserve(qsizetype(N));
    for (const Row &row : rows) {
        result << commandRow(QString::fromUtf16(row.label), QString::fromUtf16(row.description),
                             QString::fromUtf16(row.value), QString::fromUtf16(row.icon));
    }
    return result;
}

// A value that ends in a blank, such as "git push ", leaves the line ready for arguments. Label
// and value may differ: "/hidden" puts "/hidden @" into the line, so that a path can follow at
// once.
constexpr Row paletteRows[] = {
    {u"/ai @", u"Browse files for AI context", u"/ai @", u"sparkles"},
    {u"/theme", u"Change color theme", u"/theme", u"paintpalette"},
    {u"/font", u"Change font family", u"/font", u"textformat"},
    {u"/crypto", u"Encrypt/decrypt files", u"/crypto", u"lock.shield"},
    {u"/process", u"List active processes", u"/process", u"bolt.horizontal.circle"},
    {u"/system", u"System information", u"/system", u"cpu"},
    {u"/shortcuts", u"Keyboard shortcuts", u"/shortcuts", u"keyboard"},
    {u"/intro", u"Show welcome animation", u"/intro", u"sparkle"},
    {u"/clear", u"Clear terminal", u"/clear", u"trash"},
    {u"/history clean", u"Clear command history", u"/history clean", u"clock.arrow.circlepath"},
    {u"/record", u"Start/stop screen recording", u"/record", u"record.circle"},
    {u"/info", u"About Pemrox", u"/info", u"info.circle"},
    {u"/update", u"Check for updates", u"/update", u"arrow.down.circle"},
    {u"/git codesmell", u"Analyze code for smells", u"/git codesmell", u"ant"},
    {u"/git scm", u"Generate commit messages", u"/git scm", u"text.badge.checkmark"},
    {u"/drift", u"Show dependency drift report", u"/drift", u"chart.line.uptrend.xyaxis"},
    {u"/workspace", u"Surface workspace context cards", u"/workspace", u"rectangle.grid.2x2"},
    {u"/aspect", u"Resize window ratio (1:1, 4:3, 16:9)", u"/aspect", u"aspectratio"},
    {u"/hidden", u"Hide/show files & folders", u"/hidden @", u"eye.slash"},
    {u"/help", u"Show help in terminal", u"/help", u"questionmark.circle"},
    {u"/exit", u"Quit application", u"/exit", u"power"},
    {u"git push", u"Push with the divergence dashboard", u"git push ", u"arrow.up.circle"},
    {u"git rebase -i", u"Interactive rebase editor (prompt first)", u"git rebase -i HEAD~3", u"list.bullet.indent"},
    {u"gp", u"Alias for git push", u"gp ", u"arrow.up.right.circle"},
    {u"gl", u"Alias for git pull", u"gl ", u"arrow.down.right.circle"},
    {u"ga", u"Alias for git add", u"ga ", u"square.and.arrow.down"},
    {u"gc", u"Alias for git commit", u"gc ", u"text.badge.plus"},
    {u"gr", u"Alias for git rebase -i UI", u"gr ", u"arrow.branch"},
};

// Unlike the palette, the values of "/theme", "/font" and "/aspect" end in a blank here, as their
// completions in offeredSlashCommands do. The values also take part in the search of
// matchingCatalogRows, so changing one changes what a typed text finds.
constexpr Row catalogRows[] = {
    {u"/ai", u"Chat with AI", u"/ai ", u"sparkles"},
    {u"/ai @", u"Browse files for AI context", u"/ai @", u"sparkles"},
    {u"/theme", u"Change color theme", u"/theme ", u"paintpalette"},
    {u"/font", u"Change font family", u"/font ", u"textformat"},
    {u"/crypto", u"Encrypt/decrypt files", u"/crypto @", u"lock.shield"},
    {u"/process", u"List active processes", u"/process", u"bolt.horizontal.circle"},
    {u"/system", u"System information", u"/system", u"cpu"},
    {u"/shortcuts", u"Keyboard shortcuts", u"/shortcuts", u"keyboard"},
    {u"/intro", u"Show welcome animation", u"/intro", u"sparkle"},
    {u"/clear", u"Clear terminal", u"/clear", u"trash"},
    {u"/history clean", u"Clear command history", u"/history clean", u"clock.arrow.circlepath"},
    {u"/record", u"Start/stop screen recording", u"/record", u"record.circle"},
    {u"/info", u"About Pemrox", u"/info", u"info.circle"},
    {u"/update", u"Check for updates", u"/update", u"arrow.down.circle"},
    {u"/git codesmell", u"Analyze code for smells", u"/git codesmell", u"ant"},
    {u"/git scm", u"Generate commit messages", u"/git scm", u"text.badge.checkmark"},
    {u"/drift", u"Show dependency drift report", u"/drift", u"chart.line.uptrend.xyaxis"},
    {u"/workspace", u"Show workspace context cards", u"/workspace", u"rectangle.grid.2x2"},
    {u"/aspect", u"Resize window ratio", u"/aspect ", u"aspectratio"},
    {u"/hidden", u"Hide/show files & folders", u"/hidden @", u"eye.slash"},
    {u"/help", u"Show help", u"/help", u"questionmark.circle"},
    {u"/exit", u"Quit application", u"/exit", u"power"},
};

// The label is the bare ratio while the value is the whole command, because choosing a row
// replaces the input line instead of adding to it.
constexpr Row aspectRows[] = {
    {u"1:1", u"Square ratio", u"/aspect 1:1", u"square"},
    {u"4:3", u"Standard ratio", u"/aspect 4:3", u"rectangle"},
    {u"16:9", u"Widescreen ratio", u"/aspect 16:9", u"rectangle.inset.filled"},
};

// Both rows put the same text into the line. The labels only show the form of the command; the
// path and the closing true or false are still to be typed.
constexpr Row hiddenRows[] = {
    {u"/hidden @path true", u"Hide file or folder", u"/hidden @", u"eye.slash"},
    {u"/hidden @path false", u"Show file or folder", u"/hidden @", u"eye"},
};

constexpr qsizetype historyRowLimit = 20;

} // namespace

const QList<OfferedSlashCommand> &offeredSlashCommands()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. "/history" is the one label whose completion adds a further word, "/history
    // clean".
    static const QList<OfferedSlashCommand> table{
        {u"/ai"_qs, u"/ai "_qs},
        {u"/ai @"_qs, u"/ai @"_qs},
        {u"/theme"_qs, u"/theme "_qs},
        {u"/font"_qs, u"/font "_qs},
        {u"/crypto"_qs, u"/crypto @"_qs},
        {u"/process"_qs, u"/process"_qs},
        {u"/system"_qs, u"/system"_qs},
        {u"/shortcuts"_qs, u"/shortcuts"_qs},
        {u"/intro"_qs, u"/intro"_qs},
        {u"/clear"_qs, u"/clear"_qs},
        {u"/history"_qs, u"/history clean"_qs},
        {u"/record"_qs, u"/record"_qs},
        {u"/info"_qs, u"/info"_qs},
        {u"/update"_qs, u"/update"_qs},
        {u"/git codesmell"_qs, u"/git codesmell"_qs},
        {u"/git scm"_qs, u"/git scm"_qs},
        {u"/drift"_qs, u"/drift"_qs},
        {u"/workspace"_qs, u"/workspace"_qs},
        {u"/aspect"_qs, u"/aspect "_qs},
        {u"/hidden"_qs, u"/hidden @"_qs},
        {u"/help"_qs, u"/help"_qs},
        {u"/exit"_qs, u"/exit"_qs},
    };
    return table;
}

QList<Suggestion> commandPaletteRows()
{
    return commandRows(paletteRows);
}

QList<Suggestion> slashCommandCatalogRows()
{
    return commandRows(catalogRows);
}

QList<Suggestion> matchingCatalogRows(const QString &text)
{
    const QString lower = text.toLower();
    QList<Suggestion> result;
    // The rows are a fresh temporary list that lives until the loop ends, so they can be moved out
    // of it without harm to a later call.
    for (Suggestion &row : slashCommandCatalogRows()) {
        // "/a" finds "/ai", "/ai @" and "/aspect". "/ai " with its blank misses the label "/ai"
        // but still finds that row through its value. An empty text matches every row.
        if (row.label.toLower().startsWith(lower) || row.value.toLower().startsWith(lower))
            result << std::move(row);
    }
    return result;
}

Suggestion themeSuggestionItem(TerminalTheme theme)
{
    const QString name = displayName(theme);
    // The value keeps the blanks inside a theme name and only lowers its case, while the font rows
    // below take the blanks out.
    return commandRow(name, u"Switch to "_qs + name + u" theme"_qs, u"/theme "_qs + name.toLower(), u"paintpalette"_qs);
}

QList<Suggestion> themeSuggestionRows()
{
    QList<Suggestion> rows;
    for (TerminalTheme theme : allTerminalThemes)
        rows << themeSuggestionItem(theme);
    return rows;
}

Suggestion fontSuggestionItem(FontConfiguration font)
{
    const QString name = displayName(font);
    QString mark;
    QString icon;
    // The three system fonts are marked without asking whether they are available; the other fonts
    // are checked on each call, so their mark can change after a download.
    switch (font) {
    case FontConfiguration::menlo:
    case FontConfiguration::monaco:
    case FontConfiguration::sfMono:
        mark = u"(system)"_qs;
        icon = u"textformat.size"_qs;
        break;
    // Without a GUI application the first test fails and isAvailable is not called, so the row
    // then reads as a font still to be downloaded.
    default:
        // The font database needs a GUI application; headless drivers have none.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && isAvailable(font)) {
            mark = u"(installed)"_qs;
            icon = u"checkmark.circle"_qs;
        } else {
            mark = u"(download required)"_qs;
            icon = u"arrow.down.circle"_qs;
        }
        break;
    }
    // The argument is one word in lower case: a name such as "Fira Code" would give "/font
    // firacode".
    return commandRow(name, name + u' ' + mark, u"/font "_qs + name.toLower().remove(u' '), icon);
}

QList<Suggestion> fontSuggestionRows()
{
    QList<Suggestion> rows;
    for (FontConfiguration font : allFontConfigurations)
        rows << fontSuggestionItem(font);
    return rows;
}

QList<Suggestion> aspectSuggestionRows()
{
    return commandRows(aspectRows);
}

QList<Suggestion> hiddenSuggestionRows()
{
    return commandRows(hiddenRows);
}

QList<Suggestion> historySuggestionRows(const std::optional<QStringList> &history)
{
    // Nothing stored gives this single row, without the one that cleans the history. Its value is
    // empty, so choosing it puts no command into the line.
    if (!history)
        return {commandRow(u"No history"_qs, u"No shell commands in history yet"_qs, QString(), u"clock"_qs)};
    QStringList shell;
    for (const QString &line : *history) {
        if (!line.startsWith(u'/'))
            shell << line;
    }
    QList<Suggestion> rows;
    // A stored history that is empty or holds only slash commands comes here. It still gets the
    // cleaning row below, since there may be slash commands to clear.
    if (shell.isEmpty()) {
        rows << commandRow(u"No shell history"_qs, u"Only slash commands in history"_qs, QString(), u"clock"_qs);
    } else {
        // With 25 shell lines the loop starts at 5 and shows the last 20 in stored order; with 7
        // the difference is -13 and the maximum makes it start at 0.
        for (qsizetype i = std::max<qsizetype>(0, shell.size() - historyRowLimit); i < shell.size(); ++i)
            rows << commandRow(shell.at(i), u"Run command"_qs, shell.at(i), u"terminal"_qs);
    }
    rows << commandRow(u"/history clean"_qs, u"Clear all command history"_qs, u"/history clean"_qs, u"trash"_qs);
    return rows;
}

} // namespace Pemrox
