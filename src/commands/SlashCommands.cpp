/*
 * Implements the slash words: registerSlashCommands ties each word of the list to one shared
 * object, whose dispatch picks the branch for it. Handlers print into the tab and then either
 * complete the run or hand it on to an entry point, a tab job, the shell installer or an AI turn;
 * /exit instead leaves it open and schedules the end of the app. Services given at registration
 * win over the app-wide objects, and a tab with its own settings store gets its own theme objects.
 * The help text and the aspect and update box helpers work without a tab.
 */
#include "commands/SlashCommands.h"

#include "account/Config.h"
#include "account/SupabaseService.h"
#include "account/UpdateService.h"
#include "appearance/FontDownloader.h"
#include "appearance/KeyMapping.h"
#include "appearance/ThemeManager.h"
#include "appearance/ThemeTransitionManager.h"
#include "commands/CommandHistory.h"
#include "commands/HiddenList.h"
#include "commands/SlashJobs.h"
#include "commands/TabCompletion.h"
#include "platform/NotificationCenter.h"
#include "platform/UsageReporter.h"
#include "platform/UserDefaults.h"
#include "session/CryptoRecords.h"
#include "tab/BuiltinOutcome.h"
#include "tab/TabJob.h"
#include "terminal/SecretMask.h"
#include "terminal/TerminalViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <limits>

namespace Pemrox {

namespace {

// Characters between the left and right border of a help box. The title rows are typed out at this
// width, so changing it means retyping them.
constexpr int boxInner = 46;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Drops a single leading marker: "@a.txt" becomes "a.txt", while "@@a.txt" keeps one.
QString withoutAt(const QString &word)
{
    return word.startsWith(u'@') ? word.mid(1) : word;
}

QString frameLine(QChar left, QChar right)
{
    return QString(left) + QString(boxInner, u'─') + right + u'\n';
}

// The key is padded but not cut, so a key longer than keyWidth pushes the description to the
// right. The finished row is padded or cut to boxInner, which keeps the border in place: with a
// key width of 15 the description starts after 17 characters and has 29 left.
QString boxRow(const QString &key, const QString &description, int keyWidth)
{
    QString inner = u"  "_qs + key.leftJustified(keyWidth) + description;
    return u"│"_qs + inner.leftJustified(boxInner, u' ', true) + u"│\n"_qs;
}

// Holds plain UTF-16 literals, so that the tables can be constexpr; they become QStrings when a
// row is printed.
struct HelpRow
{
    const char16_t *key;
    const char16_t *description;
};

// Printed with a key column of 15. The longest keys, such as "/history clean", have 14 characters
// and so still leave one blank before the description.
constexpr HelpRow commandRows[] = {
    {u"/ai @", u"Browse files for AI"},        {u"/theme", u"Change color theme"},
    {u"/font", u"Change font family"},          {u"/shell", u"Install pemr CLI"},
    {u"/crypto", u"Encrypt/decrypt files"},     {u"/process", u"List active processes"},
    {u"/system", u"Display system info"},       {u"/shortcuts", u"Keyboard shortcuts"},
    {u"/clear", u"Clear terminal"},             {u"/history clean", u"Clear command history"},
    {u"/record", u"Start/stop recording"},      {u"/info", u"About Pemrox"},
    {u"/update", u"Check for updates"},         {u"/aspect", u"Resize window ratio"},
    {u"/git codesmell", u"Analyze code smells"}, {u"/git scm", u"Generate commit messages"},
    {u"/drift", u"Show dependency drift"},      {u"/workspace", u"Show workspace cards"},
    {u"/permission", u"Manage permissions"},    {u"/hidden", u"Hide/show files & folders"},
    {u"/help", u"Show this help"},              {u"/exit", u"Quit application"},
};

constexpr HelpRow gitRows[] = {
    {u"git push", u"Push with dashboard"}, {u"git rebase -i", u"Interactive rebase UI"},
    {u"gp", u"Alias for git push"},        {u"gl", u"Alias for git pull"},
    {u"ga", u"Alias for git add"},         {u"gc", u"Alias for git commit"},
    {u"gr", u"Alias for git rebase -i"},
};

struct KeyGroup
{
    const char16_t *heading;
    std::vector<HelpRow> rows;
};

// Built once, on the first call. The keys are kept in symbol form because the caller of helpText
// decides how they are spelled; a key must therefore go through keyText before it is measured or
// printed.
const std::vector<KeyGroup> &keyGroups()
{
    static const std::vector<KeyGroup> groups{
        {u"General", {{u"⌘ ,", u"Open Settings"}, {u"⌘ L", u"Command Palette"}, {u"⌘ K", u"Clear Terminal"}}},
        {u"Tabs", {{u"⌘ T", u"New Tab"}, {u"⌘ W", u"Close Tab"}, {u"⌘ 1-9", u"Switch to Tab"}}},
        {u"Terminal",
         {{u"⌃ C", u"Interrupt Command"},
          {u"⌃ S", u"Split Screen"},
          {u"⌃ R", u"Toggle Recording"},
          {u"⌥ ↓", u"Scroll to Bottom"},
          {u"↑ ↓", u"Command History"},
          {u"⌘ ⇧ S", u"Capture screenshot"}}},
    };
    return groups;
}

// The Linux keys of a shortcut written with the design's symbols ("⌘ ⇧ S").
QString linuxKeys(QStringView macKeys)
{
    // The blanks only serve the table. They are removed so that the lookup sees "⌘⇧S" for "⌘ ⇧ S".
    QString compact = macKeys.toString();
    compact.remove(u' ');
    // A range is no single key, so "⌘1" is translated and its last digit replaced by the range: if
    // that gives "Ctrl+1", the result is "Ctrl+1-9".
    if (compact == u"⌘1-9")
        return shortcutText(u"⌘1") .chopped(1) + u"1-9"_qs;
    const QString text = shortcutText(compact);
    // Text that comes back unchanged has no translation, so the spaced original is shown instead
    // of the compact form.
    return text == compact ? macKeys.toString() : text;
}

// Builds three boxes: commands, git shortcuts and keys. The first two have fixed key columns; the
// third is measured first, since the length of its keys depends on keyText.
QString helpText(const std::function<QString(QStringView)> &keyText)
{
    QString text = u"\n"_qs;
    text += frameLine(u'┌', u'┐');
    text += u"│             AVAILABLE COMMANDS               │\n"_qs;
    text += frameLine(u'├', u'┤');
    for (const HelpRow &row : commandRows)
        text += boxRow(QString::fromUtf16(row.key), QString::fromUtf16(row.description), 15);
    text += frameLine(u'└', u'┘');
    text += u'\n';
    text += frameLine(u'┌', u'┐');
    text += u"│            GIT SHORTCUTS & UI                │\n"_qs;
    text += frameLine(u'├', u'┤');
    for (const HelpRow &row : gitRows)
        text += boxRow(QString::fromUtf16(row.key), QString::fromUtf16(row.description), 16);
    text += frameLine(u'└', u'┘');
    text += u'\n';
    // The key column grows to the longest key, one blank after it.
    int keyWidth = 15;
    // Measures the translated keys, not the symbols, over all groups before any row is printed, so
    // that the groups share one column. A longest key of 18 characters gives a width of 19; short
    // keys leave it at 15.
    for (const KeyGroup &group : keyGroups())
        for (const HelpRow &row : group.rows)
            keyWidth = std::max<int>(keyWidth, int(keyText(row.key).size()) + 1);
    text += frameLine(u'┌', u'┐');
    text += u"│            KEYBOARD SHORTCUTS                │\n"_qs;
    for (const KeyGroup &group : keyGroups()) {
        text += frameLine(u'├', u'┤');
        // Two blanks and the heading padded to 44 characters fill the 46 of the box. The heading
        // is not cut, so it has to fit.
        text += u"│  "_qs + QString::fromUtf16(group.heading).leftJustified(boxInner - 2) + u"│\n"_qs;
        for (const HelpRow &row : group.rows)
            text += boxRow(keyText(row.key), QString::fromUtf16(row.description), keyWidth);
    }
    text += frameLine(u'└', u'┘');
    return text;
}

// Pads short text and cuts long text, so the result has exactly the given width and a box border
// after it stays in place.
QString padded(const QString &text, int width)
{
    return text.leftJustified(width, u' ', true);
}

// The theme and font objects of the tab's store: the shared ones for the
// app's own store, else (tabctl, tests) a pair of the tab's own.
class TabAppearance final : public QObject
{
public:
    // The key under which tabAppearance finds the object again among the children of the tab's
    // lifetime object.
    static inline const QString name = QStringLiteral("slashCommandAppearance");

    TabAppearance(UserDefaults &settings, QObject *parent)
        : QObject(parent)
        , themeManager(settings)
        , transitions(themeManager)
    {
        setObjectName(name);
    }
    // Must stay declared before transitions, which is constructed from it. Members are destroyed
    // in reverse order, so the transitions also go before the manager they were given.
    ThemeManager themeManager;
    ThemeTransitionManager transitions;
};

// One instance serves every word and every tab it is called for. It keeps only the entry points
// and services; the tab and the run come in with each call, so no state of a single command
// belongs in its members.
class SlashCommands final
{
public:
    // Null entry points become the defaults, so the branches in dispatch can call through
    // m_entryPoints without a check.
    SlashCommands(std::shared_ptr<SlashCommandEntryPoints> entryPoints, SlashCommandServices services)
        : m_entryPoints(entryPoints ? std::move(entryPoints) : std::make_shared<SlashCommandEntryPoints>())
        , m_services(std::move(services))
    {
    }

    void dispatch(const QString &word, TabContext &tab, const CommandRun &run, const SlashCommandLine &command);

private:
    void log(const QString &name, const QVariantMap &parameters = {}) { reporter().logEvent(name, parameters); }
    // Sends the word without its slash ("/clear" is reported as "clear") and nothing else of the
    // line, which keeps file names and the /crypto password out of the event.
    void logCommand(const QString &word) { log(u"slash_command"_qs, {{u"command"_qs, word.mid(1)}}); }
    UsageReporter &reporter() const
    {
        return m_services.reporter ? *m_services.reporter : UsageReporter::shared();
    }
    // Looked up at each use, so shared hooks that are filled in after the commands were registered
    // still take effect.
    SlashCommandAppHooks &hooks() const
    {
        return m_services.hooks ? *m_services.hooks : SlashCommandAppHooks::shared();
    }
    ThemeManager &themeManager(TabContext &tab) const;
    ThemeTransitionManager &themeTransitions(TabContext &tab) const;
    TabAppearance *tabAppearance(TabContext &tab) const;
    UpdateService &updates() const { return m_services.updates ? *m_services.updates : UpdateService::shared(); }
    bool isSignedIn() const;
    // An injected check replaces the real one completely; it is not asked in addition to it.
    bool isFontAvailable(FontConfiguration font) const
    {
        return m_services.isFontAvailable ? m_services.isFontAvailable(font) : isAvailable(font);
    }
    QString currentVersion() const;

    void selectTheme(TabContext &tab, const CommandRun &run, const QString &argument);
    void selectFont(TabContext &tab, const CommandRun &run, const QString &argument);
    void downloadFont(TabContext &tab, const CommandRun &run, FontConfiguration font);
    void ai(TabContext &tab, const CommandRun &run, const std::optional<QString> &argument);
    void crypto(TabContext &tab, const CommandRun &run, const QString &line);
    void hidden(TabContext &tab, const CommandRun &run, const QString &line);
    void aspect(TabContext &tab, const CommandRun &run, const QString &ratio);
    void permission(TabContext &tab, const CommandRun &run);
    void update(TabContext &tab, const CommandRun &run);
    void clear(TabContext &tab, const CommandRun &run);

    std::shared_ptr<SlashCommandEntryPoints> m_entryPoints;
    SlashCommandServices m_services;
};

// Null for a tab that is not a TerminalViewModel. Callers then skip what only exists on screen,
// such as panels and suggestions, and still complete the run.
TerminalViewModel *viewModel(TabContext &tab)
{
    return dynamic_cast<TerminalViewModel *>(&tab);
}

// Null when the tab has no view model, and also when the model has no completion object, so each
// caller checks the result.
TabCompletion *completion(TabContext &tab)
{
    auto *model = viewModel(tab);
    return model ? TabCompletion::of(*model) : nullptr;
}

// Returns null for a tab on the app's own settings store, which tells the callers to use the
// shared objects. For another store the pair is created on first use and then reused. The stores
// are compared by address.
TabAppearance *SlashCommands::tabAppearance(TabContext &tab) const
{
    if (&tab.settings() == &UserDefaults::standard())
        return nullptr;
    // Found by name: the class has no meta-object of its own to find it by.
    auto *own = tab.lifetime()->findChild<QObject *>(TabAppearance::name, Qt::FindDirectChildrenOnly);
    // The cast relies on no other direct child using this name. A new object is owned by the tab's
    // lifetime object and is destroyed with it.
    return own ? static_cast<TabAppearance *>(own) : new TabAppearance(tab.settings(), tab.lifetime());
}

// Looks for an injected manager first, then for the tab's own, then takes the shared one.
// themeTransitions goes through the same steps, so without injected services both come from the
// same pair.
ThemeManager &SlashCommands::themeManager(TabContext &tab) const
{
    if (m_services.themeManager)
        return *m_services.themeManager;
    auto *own = tabAppearance(tab);
    return own ? own->themeManager : ThemeManager::shared();
}

ThemeTransitionManager &SlashCommands::themeTransitions(TabContext &tab) const
{
    if (m_services.themeTransitions)
        return *m_services.themeTransitions;
    auto *own = tabAppearance(tab);
    return own ? own->transitions : ThemeTransitionManager::shared();
}

// An injected check decides alone. Otherwise a missing or blank client key answers false before
// the shared account service is touched.
bool SlashCommands::isSignedIn() const
{
    if (m_services.isSignedIn)
        return m_services.isSignedIn();
    // Without the account backend's client key nobody can be signed in.
    const auto key = Config::rawConfigValue(u"SUPABASE_ANON_KEY"_qs);
    if (!key || key->trimmed().isEmpty())
        return false;
    return SupabaseService::shared().isAuthenticated();
}

// Prefers the injected version, then the one set on the application. The fixed text at the end
// keeps the update messages from showing an empty version.
QString SlashCommands::currentVersion() const
{
    if (!m_services.currentVersion.isEmpty())
        return m_services.currentVersion;
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? u"1.0.0"_qs : version;
}

// Runs one slash word. The branch taken must see to it that the run is completed, either here or
// by whatever it hands the run to.
void SlashCommands::dispatch(const QString &word, TabContext &tab, const CommandRun &run,
                             const SlashCommandLine &command)
{
    const auto &argument = command.argument;
    // Done before any word is handled, so a file selection mode left from an earlier /ai does not
    // outlast the next command.
    if (auto *model = viewModel(tab)) {
        if (auto *tabCompletion = TabCompletion::of(*model))
            tabCompletion->setAICommandMode(AICommandMode::none);
    }

    // This word and the next three return before logCommand. A chosen theme or font and an
    // accepted AI request log events of their own; /aspect logs nothing.
    if (word == u"/theme") {
        if (!argument) {
            if (auto *c = completion(tab))
                c->showThemeSuggestions();
            tab.completeCommand(run, 0);
            return;
        }
        selectTheme(tab, run, *argument);
        return;
    }
    if (word == u"/font") {
        if (!argument) {
            if (auto *c = completion(tab))
                c->showFontSuggestions();
            tab.completeCommand(run, 0);
            return;
        }
        selectFont(tab, run, *argument);
        return;
    }
    if (word == u"/ai") {
        ai(tab, run, argument);
        return;
    }
    if (word == u"/aspect") {
        if (!argument) {
            if (auto *c = completion(tab))
                c->showAspectSuggestions();
            tab.completeCommand(run, 0);
            return;
        }
        // Lower-cased here, so an error message repeats the ratio in lower case.
        aspect(tab, run, argument->toLower());
        return;
    }

    // Every other word is logged first, before its arguments are looked at.
    logCommand(word);
    // There is no closing else: a new word needs its own branch here that completes or hands on
    // the run.
    if (word == u"/clear") {
        clear(tab, run);
    } else if (word == u"/process") {
        m_entryPoints->showNetworkConnections(tab, run);
    } else if (word == u"/system") {
        m_entryPoints->showSystemInfo(tab, run);
    } else if (word == u"/help") {
        tab.appendOutputEntry(slashHelpText());
        tab.completeCommand(run, 0);
    } else if (word == u"/shortcuts") {
        if (auto *model = viewModel(tab))
            model->setShowShortcuts(true);
        tab.completeCommand(run, 0);
    } else if (word == u"/crypto") {
        // Gets the whole line, since it needs several arguments and splits them itself.
        crypto(tab, run, command.line);
    } else if (word == u"/history") {
        // Only "clean", in any letter case, empties the stored history. Another argument, or none,
        // opens the suggestions, and both ways complete with 0.
        if (argument && argument->toLower() == u"clean")
            tab.appendOutputEntry(CommandHistory::clearStored(tab.settings()));
        else if (auto *c = completion(tab))
            c->showHistorySuggestions();
        tab.completeCommand(run, 0);
    } else if (word == u"/intro") {
        NotificationCenter::shared().post(u"showWelcomeAnimation"_qs);
        tab.completeCommand(run, 0);
    } else if (word == u"/exit") {
        tab.appendOutputEntry(u"👋 Goodbye!\n"_qs);
        // The goodbye stays up for 300 ms. The timer hangs on the application and not on the tab,
        // so closing the tab does not stop it. The quit hook is copied now; one set during the
        // delay is not used. The run is not completed, as the app is about to end.
        QTimer::singleShot(300, QCoreApplication::instance(), [quit = hooks().quit] {
            if (quit)
                quit();
            else
                QCoreApplication::quit();
        });
    } else if (word == u"/record") {
        m_entryPoints->toggleScreenRecording(tab, run);
    } else if (word == u"/info") {
        if (auto *model = viewModel(tab))
            model->setShowAppInfo(true);
        tab.completeCommand(run, 0);
    } else if (word == u"/update") {
        update(tab, run);
    } else if (word == u"/git") {
        m_entryPoints->handleGitAICommand(tab, run, command.line);
    } else if (word == u"/drift") {
        m_entryPoints->runDependencyDrift(tab, run);
    } else if (word == u"/workspace") {
        m_entryPoints->showWorkspaceContext(tab, run);
    } else if (word == u"/shell") {
        installShellCommand(tab, run, m_services.shellInstall);
    } else if (word == u"/permission") {
        permission(tab, run);
    } else if (word == u"/hidden") {
        hidden(tab, run, command.line);
    }
}

void SlashCommands::clear(TabContext &tab, const CommandRun &run)
{
    if (auto *model = viewModel(tab)) {
        model->clearHistory();
    } else {
        // Loops over a copy, because removeEntry changes the session's history while the loop
        // runs.
        const auto history = tab.session().history();
        for (const auto &entry : history)
            tab.removeEntry(entry.id);
    }
    tab.completeCommand(run, 0);
}

// Finds the theme by its override key or its display name, ignoring case. An unknown name leaves
// the theme as it is and completes with 1.
void SlashCommands::selectTheme(TabContext &tab, const CommandRun &run, const QString &argument)
{
    const QString lowered = argument.toLower();
    // Blanks, tabs and hyphens are dropped for the comparison: a theme shown as "Deep Blue" is
    // found by "deep blue", "Deep-Blue" and "deepblue". The untouched lowered text is kept for the
    // error message.
    QString wanted = lowered;
    wanted.remove(u' ');
    wanted.remove(u'\t');
    wanted.remove(u'-');
    for (TerminalTheme theme : allTerminalThemes) {
        QString name = displayName(theme).toLower();
        name.remove(u' ');
        if (wanted != overrideKey(theme) && wanted != name)
            continue;
        // Goes through the transition object instead of setting the theme on the manager directly.
        themeTransitions(tab).startTransition(theme);
        tab.appendOutputEntry(u"✓ Theme changed to "_qs + displayName(theme) + u'\n');
        log(u"theme_selected"_qs, {{u"theme_name"_qs, displayName(theme)}});
        tab.completeCommand(run, 0);
        return;
    }
    tab.appendOutputEntry(u"✗ Unknown theme: "_qs + lowered + u'\n');
    tab.completeCommand(run, 1);
}

// The argument is only lower-cased, while the display name also loses its blanks, so a font shown
// as "Some Mono" is chosen with "somemono".
void SlashCommands::selectFont(TabContext &tab, const CommandRun &run, const QString &argument)
{
    const QString lowered = argument.toLower();
    for (FontConfiguration font : allFontConfigurations) {
        QString name = displayName(font).toLower();
        name.remove(u' ');
        if (lowered != name)
            continue;
        // The font is not set yet: downloadFont takes over the run and applies the font when it
        // has arrived.
        if (!isFontAvailable(font)) {
            tab.appendOutputEntry(u"⬇ Downloading "_qs + displayName(font) + u"...\n"_qs);
            downloadFont(tab, run, font);
            return;
        }
        ThemeManager &manager = themeManager(tab);
        // Set before saving, so that saveFont finds the new font as the current one.
        manager.setCurrentFont(font);
        manager.saveFont();
        tab.appendOutputEntry(u"✓ Font changed to "_qs + displayName(font) + u'\n');
        log(u"font_selected"_qs, {{u"font_name"_qs, displayName(font)}});
        tab.completeCommand(run, 0);
        return;
    }
    tab.appendOutputEntry(u"✗ Unknown font: "_qs + lowered + u"\nUse /font to see available fonts.\n"_qs);
    tab.completeCommand(run, 1);
}

// Fetches a font in a job of the tab and makes it the current one on success. The callback prints
// and applies but does not complete the run itself.
void SlashCommands::downloadFont(TabContext &tab, const CommandRun &run, FontConfiguration font)
{
    auto *job = new FontDownloadJob(font, m_services.makeFontDownloader);
    // The download can outlast the manager, as a tab's own manager goes away with the tab. The
    // guarded pointer turns null then, and the callback skips it.
    QPointer<ThemeManager> manager(&themeManager(tab));
    // A plain pointer, so the reporter has to live at least as long as the job.
    UsageReporter *events = &reporter();
    runJobInTab(tab, run, job, [font, manager, events](TabContext &t, const JobResult &result) {
        // A cancelled download changes nothing and adds no message, unlike a failed one.
        if (result.error == JobError::cancelled)
            return;
        if (!result.ok()) {
            t.appendOutputEntry(u"✗ Failed to download font: "_qs + result.message + u'\n');
            return;
        }
        if (manager) {
            manager->setCurrentFont(font);
            manager->saveFont();
        }
        t.appendOutputEntry(u"✓ Font "_qs + displayName(font) + u" downloaded and applied!\n"_qs);
        events->logEvent(u"font_selected"_qs, {{u"font_name"_qs, displayName(font)}});
    });
}

// Without a message this prints the usage and completes with 0; without a login it completes with
// 1. Otherwise the run passes to the AI turn.
void SlashCommands::ai(TabContext &tab, const CommandRun &run, const std::optional<QString> &argument)
{
    if (!argument) {
        tab.appendOutputEntry(
            u"Usage: /ai <message> - Chat with AI\n       /ai @filename - Select a file for AI context\n"_qs);
        tab.completeCommand(run, 0);
        return;
    }
    // Checked before the event is logged, so requests turned away here are not counted.
    if (!isSignedIn()) {
        tab.appendOutputEntry(u"⚠️ You need to login to use this feature.\n"_qs);
        tab.appendOutputEntry(u"   Click the profile icon in the top right to login.\n"_qs);
        tab.completeCommand(run, 1);
        return;
    }
    log(u"ai_request"_qs);
    // Nothing completes the run after this call, since the turn takes it along.
    tab.startAITurn(run, *argument, std::nullopt, std::nullopt);
}

void SlashCommands::crypto(TabContext &tab, const CommandRun &run, const QString &line)
{
    // The word itself is the first part, so "/crypto @a.txt pw true" gives the four parts required
    // here. Further words are ignored.
    const QStringList parts = argumentWords(line);
    if (parts.size() < 4) {
        tab.appendOutputEntry(u"Usage: /crypto @FILE PASSWORD true/false\n       true = encrypt, false = decrypt\n"
                              u"       Example: /crypto @secret.txt tuvrek580 true\n"_qs);
        tab.completeCommand(run, 0);
        return;
    }
    // A recalled line shows the mask where its password was: never a password.
    if (parts.at(2) == secretMask) {
        tab.appendOutputEntry(u"❌ The password reads "_qs + secretMask
                              + u", the mask of a recalled line: type the password again\n"_qs);
        tab.completeCommand(run, 1);
        return;
    }
    // Encrypts only for "true" in any letter case; any other word, "yes" included, asks for
    // decryption.
    m_entryPoints->runCryptoCommand(tab, run, withoutAt(parts.at(1)), parts.at(2), parts.at(3).toLower() == u"true");
}

// Turns the path into one that does not depend on the tab's folder before setPathHidden sees it.
// The messages and the exit code both come from its result.
void SlashCommands::hidden(TabContext &tab, const CommandRun &run, const QString &line)
{
    const QStringList parts = argumentWords(line);
    if (parts.size() < 3) {
        tab.appendOutputEntry(u"Usage: /hidden @PATH true/false\n       true = hide, false = show\n"
                              u"       Example: /hidden @secret.txt true\n"_qs);
        tab.completeCommand(run, 0);
        return;
    }
    QString path = withoutAt(parts.at(1));
    // "~/a.txt" gets the home folder in place of its first character. A relative path is joined to
    // the tab's folder and cleaned: "../b.txt" in /home/u/docs becomes /home/u/b.txt. An absolute
    // path is passed on as typed.
    if (path.startsWith(u'~'))
        path = QDir::homePath() + path.mid(1);
    else if (!path.startsWith(u'/'))
        path = QDir::cleanPath(tab.currentPath() + u'/' + path);
    // Hides only for "true" in any letter case; another word shows the path again.
    const HiddenListResult result = setPathHidden(path, parts.at(2).toLower() == u"true");
    for (const QString &text : result.lines)
        tab.appendOutputEntry(text);
    tab.completeCommand(run, result.exitCode);
}

void SlashCommands::aspect(TabContext &tab, const CommandRun &run, const QString &ratio)
{
    // An unset hook counts as no window. The window is looked up before the ratio is parsed, so
    // with both missing the window is what gets reported.
    const auto window = hooks().activeWindow ? hooks().activeWindow() : std::nullopt;
    if (!window) {
        tab.appendOutputEntry(u"✗ Error: Could not find active window or screen\n"_qs);
        tab.completeCommand(run, 1);
        return;
    }
    const auto parsed = parseAspectRatio(ratio);
    if (!parsed) {
        tab.appendOutputEntry(u"✗ Invalid ratio format: "_qs + ratio + u". Use e.g., 16:9, 4:3, or 1:1\n"_qs);
        tab.completeCommand(run, 1);
        return;
    }
    const auto [w, h] = *parsed;
    const QRectF frame = aspectFrame(w, h, window->availableGeometry);
    // Whole pixels: the reported size, centred in the area.
    const QSize size(int(frame.width()), int(frame.height()));
    // Centres the whole-pixel size anew instead of rounding the frame's own origin. In an area
    // 1920 wide, a window of 1152 starts (1920 - 1152) / 2 = 384 pixels from the left edge of the
    // area.
    const QRect &area = window->availableGeometry;
    if (window->setFrame)
        window->setFrame(QRect(area.topLeft() + QPoint((area.width() - size.width()) / 2,
                                                       (area.height() - size.height()) / 2),
                               size));
    tab.appendOutputEntry(u"✓ Window resized to %1:%2 (%3x%4)\n"_qs.arg(qint64(w)).arg(qint64(h))
                              .arg(qint64(frame.width())).arg(qint64(frame.height())));
    tab.completeCommand(run, 0);
}

void SlashCommands::permission(TabContext &tab, const CommandRun &run)
{
    const PermissionStates states = m_entryPoints->permissionStates();
    // Must keep the order of PermissionStates, because the loop below pairs the two by index. It
    // also needs as many entries as there are states.
    constexpr PermissionRequestType types[] = {PermissionRequestType::screenRecording, PermissionRequestType::camera,
                                               PermissionRequestType::microphone, PermissionRequestType::accessibility};
    PermissionRequestData data;
    data.workspacePath = tab.currentPath();
    for (std::size_t i = 0; i < states.size(); ++i)
        data.permissions << PermissionStatusItem::standard(types[i], displayName(states[i]).toLower());
    // Added as a record with its data, not as text; the states in it are in lower case, such as
    // "not determined".
    tab.appendRecord(EntryType::permissionsUI, data);
    tab.completeCommand(run, 0);
}

// Checks for a newer version and installs it in one job. Progress reaches the tab through signals,
// and the final message depends on the stage the job ended in.
void SlashCommands::update(TabContext &tab, const CommandRun &run)
{
    UpdateService &service = updates();
    // Refuses while the service is busy with a download, extraction or installation, so a second
    // /update does not start a job on top of it.
    const auto kind = service.state().kind;
    if (kind == UpdateState::Kind::downloading || kind == UpdateState::Kind::extracting
        || kind == UpdateState::Kind::installing) {
        tab.appendOutputEntry(u"⚠️ An update is already in progress.\n"_qs);
        tab.completeCommand(run, 1);
        return;
    }
    // Read once and captured below, so the messages of this run all name the same version.
    const QString current = currentVersion();
    tab.appendOutputEntry(u"🔍 Checking for updates... (current: v"_qs + current + u")\n"_qs);
    auto *job = new UpdateCommandJob(service, run.entryId);
    // The tab's lifetime object is the context of both connections, so they end with it and the
    // captured tab pointer is not used afterwards. They are made before the job is handed over, so
    // early signals are not missed.
    QObject::connect(job, &UpdateCommandJob::newerVersionFound, tab.lifetime(),
                     [context = &tab, run, current](const VersionInfo &info) {
                         // The job can still report after its run has ended; such text is dropped.
                         if (context->isRunActive(run))
                             context->appendOutputEntry(updateAvailableBox(current, info.version, info.releaseNotes));
                     });
    QObject::connect(job, &UpdateCommandJob::downloadPercent, tab.lifetime(), [context = &tab, run](int percent) {
        if (context->isRunActive(run))
            context->appendOutputEntry(u"   📥 Download progress: %1%\n"_qs.arg(percent));
    });
    // Captures the outcome and not the job. Its stage tells a failed check from a failed
    // installation, and for that reason the JobResult is ignored.
    runJobInTab(tab, run, job, [current, outcome = job->outcome()](TabContext &t, const JobResult &) {
        switch (outcome->stage) {
        case UpdateCommandJob::Stage::upToDate:
            t.appendOutputEntry(u"✅ You're running the latest version (v"_qs + current + u")!\n"_qs);
            return;
        case UpdateCommandJob::Stage::installed:
            t.appendOutputEntry(
                u"\n┌─────────────────────────────────────────────────────────┐\n"
                u"│  ✅ Update installed successfully!                      │\n"
                u"├─────────────────────────────────────────────────────────┤\n"
                u"│  🔄 Restarting Pemrox...                                │\n"
                u"└─────────────────────────────────────────────────────────┘\n"_qs);
            return;
        case UpdateCommandJob::Stage::checkFailed:
            t.appendOutputEntry(u"❌ Failed to check for updates: "_qs + outcome->detail + u'\n');
            t.appendOutputEntry(u"ℹ️  Make sure you have an internet connection.\n"_qs);
            return;
        case UpdateCommandJob::Stage::installFailed:
            t.appendOutputEntry(u"❌ Update failed: "_qs + outcome->detail + u'\n');
            t.appendOutputEntry(u"ℹ️  Please try again or download manually from the website.\n"_qs);
            return;
        // Neither stage is a final result to report, so nothing is printed. Both are listed so
        // that the switch names them on purpose.
        case UpdateCommandJob::Stage::running:
        case UpdateCommandJob::Stage::cancelled:
            return;
        }
    });
}

} // namespace

// Created on first use and returned by reference, so the app can fill in its hooks on the same
// object the commands read.
SlashCommandAppHooks &SlashCommandAppHooks::shared()
{
    static SlashCommandAppHooks hooks;
    return hooks;
}

// Each word listed here is registered and needs a branch in dispatch. The help table is separate:
// /intro, for one, works without being listed there.
const QStringList &slashCommandWords()
{
    static const QStringList list{
        u"/theme"_qs,  u"/font"_qs,   u"/clear"_qs,  u"/process"_qs, u"/system"_qs,    u"/help"_qs,
        u"/shortcuts"_qs, u"/ai"_qs,  u"/crypto"_qs, u"/history"_qs, u"/intro"_qs,     u"/exit"_qs,
        u"/record"_qs, u"/info"_qs,   u"/update"_qs, u"/git"_qs,     u"/drift"_qs,     u"/workspace"_qs,
        u"/shell"_qs,  u"/permission"_qs, u"/aspect"_qs, u"/hidden"_qs,
    };
    return list;
}

QString slashHelpText()
{
    return helpText(linuxKeys);
}

// Takes the spelling of the keys from the caller; the key column is then measured with that same
// function.
QString slashHelpText(const std::function<QString(QStringView)> &keyText)
{
    return helpText(keyText);
}

// Needs exactly two numbers among the parts between colons. Empty parts and parts that are no
// number are skipped, so "16::9" gives 16 and 9, while "16" and "16:9:1" give nothing. The range
// is checked afterwards.
std::optional<std::pair<double, double>> parseAspectRatio(const QString &text)
{
    QList<double> numbers;
    for (const QString &piece : text.split(u':', Qt::SkipEmptyParts)) {
        qsizetype start = 0;
        qsizetype end = piece.size();
        while (start < end && isBlank(piece.at(start)))
            ++start;
        while (end > start && isBlank(piece.at(end - 1)))
            --end;
        bool ok = false;
        const double value = piece.mid(start, end - start).toDouble(&ok);
        if (ok)
            numbers << value;
    }
    if (numbers.size() != 2)
        return std::nullopt;
    // Past this a whole number cannot report it.
    constexpr double largest = double(std::numeric_limits<qint32>::max());
    for (double value : numbers) {
        if (!std::isfinite(value) || value <= 0 || value > largest)
            return std::nullopt;
    }
    return std::pair{numbers.at(0), numbers.at(1)};
}

// Fits the ratio into 80 percent of the area, trying the full width first. For 4:3 in 1920x1080
// the limits are 1536 and 864; the height would be 3 * 1536 / 4 = 1152, which is too tall, so the
// height becomes 864 and the width 4 * 864 / 3 = 1152. The origin then centres it at 384, 108.
// Width and height must be above zero.
QRectF aspectFrame(double width, double height, const QRect &area)
{
    const double maxW = 0.8 * area.width();
    const double maxH = 0.8 * area.height();
    const double h = height * maxW / width;
    const QSizeF size = h > maxH ? QSizeF(width * maxH / height, maxH) : QSizeF(maxW, h);
    const QPointF origin(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    return QRectF(origin, size);
}

QString updateAvailableBox(const QString &currentVersion, const QString &newVersion,
                           const std::optional<QString> &releaseNotes)
{
    // The standard text stands in only when there are no notes at all; notes that are present but
    // empty leave a blank row.
    const QString notes = releaseNotes ? *releaseNotes : u"Bug fixes and improvements"_qs;
    // Ends both version rows. It can be shared because padded brings each version to 10
    // characters, cutting a longer one.
    const QString versionTail = QString(36, u' ') + u"│\n"_qs;
    return u"\n┌─────────────────────────────────────────────────────────┐\n"
           u"│  🎉 Update Available!                                   │\n"
           u"├─────────────────────────────────────────────────────────┤\n"
           u"│  Current: v"_qs
           + padded(currentVersion, 10) + versionTail + u"│  Latest:  v"_qs + padded(newVersion, 10) + versionTail
           + u"├─────────────────────────────────────────────────────────┤\n"
             u"│  📝 Release Notes:                                      │\n"
             u"│  "_qs
           + padded(notes, 53)
           + u" │\n"
             u"├─────────────────────────────────────────────────────────┤\n"
             u"│  ⬇️  Downloading update...                              │\n"
             u"└─────────────────────────────────────────────────────────┘\n"_qs;
}

// Registers the words in list order and returns one registration for each of them, in that order.
std::vector<Registration> registerSlashCommands(SlashCommandTable &table,
                                                std::shared_ptr<SlashCommandEntryPoints> entryPoints,
                                                SlashCommandServices services)
{
    // Each handler holds a share of this object, so it lives as long as any of them does, whatever
    // becomes of the caller.
    auto commands = std::make_shared<SlashCommands>(std::move(entryPoints), std::move(services));
    std::vector<Registration> registrations;
    for (const QString &word : slashCommandWords()) {
        // The word is captured by copy, so each handler tells dispatch which command it stands
        // for.
        registrations.push_back(table.registerCommand(
            word, [commands, word](TabContext &tab, const CommandRun &run, const SlashCommandLine &command) {
                commands->dispatch(word, tab, run, command);
            }));
    }
    return registrations;
}

} // namespace Pemrox
