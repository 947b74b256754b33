#include "FakeTabContext.h"
#include "TestSupport.h"

#include "appearance/ThemeManager.h"
#include "appearance/ThemeTransitionManager.h"
#include "commands/HiddenList.h"
#include "commands/SlashCommands.h"
#include "terminal/SecretMask.h"
#include "platform/UsageReporter.h"
#include "session/CryptoRecords.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The defaulted comparison lets a test compare a whole list of events, names, parameters and order
// included, in one EXPECT_EQ.
struct Event
{
    QString name;
    QVariantMap parameters;
    bool operator==(const Event &) const = default;
};

class RecordingReporter final : public UsageReporter
{
public:
    void configure() override {}
    void setUserId(const std::optional<QString> &) override {}
    void logEvent(const QString &name, const QVariantMap &parameters) override { events.push_back({name, parameters}); }
    std::vector<Event> events;
};

// Records what the later features were handed.
class RecordingEntryPoints final : public ForwardingSlashCommandEntryPoints
{
public:
    RecordingEntryPoints()
        : ForwardingSlashCommandEntryPoints(nullptr)
    {
    }
    void runCryptoCommand(TabContext &tab, const CommandRun &run, const QString &path, const QString &password,
                          bool encrypt) override
    {
        // Joins path, password and direction with "|" so that a test can compare one string or cut
        // a field out with section().
        crypto << (path + u'|' + password + u'|' + (encrypt ? u"encrypt"_qs : u"decrypt"_qs));
        // The run stays active until someone completes it; without this line type() would wait out
        // its full five seconds.
        tab.completeCommand(run, 0);
    }
    QStringList crypto;
};

// The order of the members matters: the tab is built on the folder's path, the themes on the tab's
// settings and the transitions on the themes.
class SlashCommandsTest : public ::testing::Test
{
protected:
    SlashCommandsTest()
        : tab(folder.path())
        , themes(tab.settings())
        , transitions(themes)
    {
        SlashCommandServices services;
        services.reporter = &reporter;
        // Reads the flag on each call, so a test can sign in after the commands have been
        // registered.
        services.isSignedIn = [this] { return signedIn; };
        services.themeManager = &themes;
        services.themeTransitions = &transitions;
        // Treats the fonts with enum values 0 to 2 as installed and the rest as absent, unless
        // fontAvailable is set.
        services.isFontAvailable = [this](FontConfiguration font) { return fontAvailable || int(font) < 3; };
        // Passed as a pointer, so a hook that a test fills in later still reaches the commands
        // registered here.
        services.hooks = &hooks;
        registrations = registerSlashCommands(table, entryPoints, services);
    }

    struct Outcome
    {
        QString output;
        std::optional<std::int32_t> exitCode;
    };

    // Runs one line to its end and joins the text of its output entries. Entries of other types
    // are left out, so a command that only adds a card gives an empty string.
    Outcome type(const QString &line)
    {
        const qsizetype before = tab.session().history().size();
        const CommandRun run = tab.beginCommand(line);
        table.dispatch(tab, run, line);
        waitUntil([&] { return !tab.isRunActive(run); }, 5000);
        Outcome outcome;
        const auto &history = tab.session().history();
        // Starts after the command's own entry. The min() keeps the start in range when a command
        // has shortened the history, as a clear does.
        for (qsizetype i = std::min(before + 1, history.size()); i < history.size(); ++i) {
            if (history.at(i).type == EntryType::output)
                outcome.output += history.at(i).content.toString();
        }
        outcome.exitCode = tab.exitCodeOf(run);
        return outcome;
    }

    QTemporaryDir folder;
    FakeTabContext tab;
    ThemeManager themes;
    ThemeTransitionManager transitions;
    RecordingReporter reporter;
    std::shared_ptr<RecordingEntryPoints> entryPoints = std::make_shared<RecordingEntryPoints>();
    SlashCommandAppHooks hooks;
    SlashCommandTable table;
    std::vector<Registration> registrations;
    bool signedIn = false;
    bool fontAvailable = false;
};

// The word is repeated as typed, slash and capitals included.
QString unknown(const QString &word)
{
    return u"Unknown command: "_qs + word + u"\nType /help for available commands.\n"_qs;
}

QString notAvailable(const QString &feature)
{
    return u"⚠️ "_qs + feature + u" is not available in this build yet.\n"_qs;
}

QVariantMap command(const QString &word)
{
    return {{u"command"_qs, word}};
}

} // namespace

TEST_F(SlashCommandsTest, WordsTextsExitCodesAndEvents)
{
    const QString cryptoUsage = u"Usage: /crypto @FILE PASSWORD true/false\n       true = encrypt, false = decrypt\n"
                                u"       Example: /crypto @secret.txt tuvrek580 true\n"_qs;
    const QString hiddenUsage = u"Usage: /hidden @PATH true/false\n       true = hide, false = show\n"
                                u"       Example: /hidden @secret.txt true\n"_qs;
    struct Case
    {
        QString line;
        QString output;
        int exitCode;
        std::vector<Event> events;
    };
    // Command words are matched by case, so "/THEME" is unknown, while theme names may be typed in
    // any case. Usage texts end with 0, but refusals end with 1. Several words log their event
    // even when the feature then reports itself unavailable, whereas a rejected theme or font logs
    // nothing. In "/font  menlo" only the first blank separates, so the second one shows up in the
    // message.
    const std::vector<Case> cases{
        {u"/"_qs, unknown(u"/"_qs), 1, {}},
        {u"/THEME nord"_qs, unknown(u"/THEME"_qs), 1, {}},
        {u"/Help"_qs, unknown(u"/Help"_qs), 1, {}},
        {u"/theme Tokyo-Night"_qs, u"✓ Theme changed to Tokyo Night\n"_qs, 0,
         {{u"theme_selected"_qs, {{u"theme_name"_qs, u"Tokyo Night"_qs}}}}},
        {u"/theme solarized"_qs, u"✗ Unknown theme: solarized\n"_qs, 1, {}},
        {u"/theme Sol-Arized X"_qs, u"✗ Unknown theme: sol-arized x\n"_qs, 1, {}},
        {u"/font sfmono"_qs, u"✓ Font changed to SF Mono\n"_qs, 0,
         {{u"font_selected"_qs, {{u"font_name"_qs, u"SF Mono"_qs}}}}},
        {u"/font  menlo"_qs, u"✗ Unknown font:  menlo\nUse /font to see available fonts.\n"_qs, 1, {}},
        {u"/font SF Mono"_qs, u"✗ Unknown font: sf mono\nUse /font to see available fonts.\n"_qs, 1, {}},
        {u"/ai"_qs, u"Usage: /ai <message> - Chat with AI\n       /ai @filename - Select a file for AI context\n"_qs, 0, {}},
        {u"/ai hello there"_qs,
         u"⚠️ You need to login to use this feature.\n   Click the profile icon in the top right to login.\n"_qs, 1, {}},
        {u"/crypto @secret.txt pw"_qs, cryptoUsage, 0, {{u"slash_command"_qs, command(u"crypto"_qs)}}},
        {u"/hidden @secret.txt"_qs, hiddenUsage, 0, {{u"slash_command"_qs, command(u"hidden"_qs)}}},
        {u"/help extra"_qs, slashHelpText(), 0, {{u"slash_command"_qs, command(u"help"_qs)}}},
        {u"/history cleanup"_qs, QString(), 0, {{u"slash_command"_qs, command(u"history"_qs)}}},
        {u"/shortcuts"_qs, QString(), 0, {{u"slash_command"_qs, command(u"shortcuts"_qs)}}},
        {u"/info"_qs, QString(), 0, {{u"slash_command"_qs, command(u"info"_qs)}}},
        {u"/intro"_qs, QString(), 0, {{u"slash_command"_qs, command(u"intro"_qs)}}},
        {u"/aspect 16:9"_qs, u"✗ Error: Could not find active window or screen\n"_qs, 1, {}},
        {u"/process"_qs, notAvailable(u"The process list"_qs), 1, {{u"slash_command"_qs, command(u"process"_qs)}}},
        {u"/system"_qs, notAvailable(u"System information"_qs), 1, {{u"slash_command"_qs, command(u"system"_qs)}}},
        {u"/record"_qs, notAvailable(u"Screen recording"_qs), 1, {{u"slash_command"_qs, command(u"record"_qs)}}},
        {u"/git scm"_qs, notAvailable(u"Git AI"_qs), 1, {{u"slash_command"_qs, command(u"git"_qs)}}},
        {u"/drift"_qs, notAvailable(u"Dependency drift"_qs), 1, {{u"slash_command"_qs, command(u"drift"_qs)}}},
        {u"/workspace"_qs, notAvailable(u"Workspace context"_qs), 1,
         {{u"slash_command"_qs, command(u"workspace"_qs)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Events pile up in the shared reporter, so they are dropped before each line to compare
        // only what that line logged.
        reporter.events.clear();
        const Outcome outcome = type(c.line);
        EXPECT_EQ(outcome.output, c.output);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(reporter.events, c.events);
    }
    EXPECT_TRUE(tab.aiPrompts.isEmpty());
    // The rejected fonts and themes came after the accepted ones in the table, so these checks
    // also show that a refusal leaves the earlier choice in place.
    EXPECT_EQ(themes.currentFont(), FontConfiguration::sfMono);
    EXPECT_EQ(tab.settings().value(ThemeManager::fontKey).toString(), u"SF Mono"_qs);
    EXPECT_EQ(transitions.targetTheme(), TerminalTheme::tokyoNight);
}

TEST_F(SlashCommandsTest, ThemeArgumentLosesBlanksAndHyphens)
{
    // "tokyo night" and "TOKYONIGHT" both have to resolve, because blanks and case are dropped
    // before the lookup; the doubled blank before "nord" goes the same way.
    for (const QString &line : {u"/theme  nord"_qs, u"/theme tokyo night"_qs, u"/theme TOKYONIGHT"_qs, u"/theme VSCode"_qs}) {
        // Ends the transition that the previous line began, so each theme change starts from the
        // same state.
        transitions.setTransitioning(false);
        EXPECT_EQ(type(line).exitCode, 0) << line.toStdString();
    }
    EXPECT_EQ(transitions.targetTheme(), TerminalTheme::vscode);
}

// Dispatches directly and checks at once, without waiting for the run to end: the turn must have
// been started by the time dispatch returns. The first blank separates the command, so the second
// one stays at the front of the prompt. The event carries no parameters, so the prompt does not
// reach the usage log.
TEST_F(SlashCommandsTest, SignedInAIStartsTheTurnWithItsRun)
{
    signedIn = true;
    const CommandRun run = tab.beginCommand(u"/ai  what is this?"_qs);
    table.dispatch(tab, run, u"/ai  what is this?"_qs);
    EXPECT_EQ(tab.aiPrompts, QStringList{u" what is this?|-"_qs});
    EXPECT_EQ(reporter.events, (std::vector<Event>{{u"ai_request"_qs, {}}}));
}

// Runs of blanks and tabs separate the words, the leading "@" of the file is dropped, and an "@"
// inside the password stays. Only "true", in any case, encrypts: "TRUE" does, "yes" decrypts.
// Words after the third argument are ignored.
TEST_F(SlashCommandsTest, CryptoWordsAndThePasswordGoOnlyToTheEntryPoint)
{
    EXPECT_EQ(type(u"/crypto  @secret.txt   tuvrek580  TRUE extra"_qs).exitCode, 0);
    EXPECT_EQ(type(u"/crypto\t@notes.md\tp@ss\tyes"_qs).exitCode, 0);
    EXPECT_EQ(entryPoints->crypto,
              (QStringList{u"secret.txt|tuvrek580|encrypt"_qs, u"notes.md|p@ss|decrypt"_qs}));
    // Searches the values of the logged events for the password, since usage events must not carry
    // it.
    for (const Event &event : reporter.events) {
        for (const QVariant &value : event.parameters)
            EXPECT_FALSE(value.toString().contains(u"tuvrek580"_qs));
    }
}

TEST_F(SlashCommandsTest, TheMaskHidesExactlyThePasswordTheCommandReads)
{
    // One word splitter for both: names with a no-break or ideographic space
    // stay one word, and the word the command takes as the password is the
    // one the transcript and the history mask.
    const QString lines[] = {
        u"/crypto @my file.txt s3cret true"_qs,
        u"/crypto @　odd　name s3cret false"_qs,
        u"/crypto	@a b	pa ss true"_qs,
        u"/crypto  @plain.txt   s3cret  TRUE"_qs,
    };
    for (const QString &line : lines) {
        // Cleared for each line so that first() below is this line's call and not an earlier one.
        entryPoints->crypto.clear();
        EXPECT_EQ(type(line).exitCode, 0) << qPrintable(line);
        ASSERT_EQ(entryPoints->crypto.size(), 1) << qPrintable(line);
        // Cuts out the middle field of path|password|direction, which is the password the command
        // really used.
        const QString password = entryPoints->crypto.first().section(u'|', 1, 1);
        const QString masked = maskSecrets(line);
        EXPECT_FALSE(masked.contains(password)) << qPrintable(line);
        // Putting the password back where the mask stands must restore the typed line exactly.
        // This catches a mask that swallows part of the file name or a neighbouring blank.
        QString unmasked = masked;
        unmasked.replace(secretMask, password);
        EXPECT_EQ(unmasked, line) << "only the password is masked: " << qPrintable(masked);
        // Counted from zero with the command as word 0 and the file as word 1, the password is
        // word 2.
        EXPECT_EQ(argumentWords(line).value(2), password);
    }
}

// History keeps the mask in place of the password, so running a recalled line unchanged would use
// the bullets themselves as the password. The command has to stop with 1 before it reaches the
// entry point.
TEST_F(SlashCommandsTest, ARecalledMaskIsNeverAPassword)
{
    const auto typed = type(u"/crypto @secret.txt "_qs + secretMask + u" true"_qs);
    EXPECT_EQ(typed.exitCode, 1);
    EXPECT_EQ(typed.output, u"❌ The password reads ••••••, the mask of a recalled line: type the password again\n"_qs);
    EXPECT_TRUE(entryPoints->crypto.isEmpty());
}

// A missing key, a filled list and a stored empty list are three different cases: the first
// reports an already empty history, the others a count, with "command" in the singular for one.
// After cleaning, the key itself is removed and not merely emptied.
TEST_F(SlashCommandsTest, HistoryCleanInItsThreeStoreStates)
{
    EXPECT_EQ(type(u"/history clean"_qs).output, u"🗑 Command history is already empty.\n"_qs);
    tab.settings().setValue(u"commandHistory"_qs, QStringList{u"ls"_qs});
    EXPECT_EQ(type(u"/history CLEAN"_qs).output, u"🗑 Cleared 1 command from history.\n"_qs);
    EXPECT_FALSE(tab.settings().contains(u"commandHistory"_qs));
    tab.settings().setValue(u"commandHistory"_qs, QStringList{});
    EXPECT_EQ(type(u"/history clean"_qs).output, u"🗑 Cleared 0 commands from history.\n"_qs);
    EXPECT_FALSE(tab.settings().contains(u"commandHistory"_qs));
    tab.settings().setValue(u"commandHistory"_qs, QStringList{u"a"_qs, u"b"_qs});
    EXPECT_EQ(type(u"/history clean "_qs).output, QString()); // the trailing blank makes it another word
    EXPECT_TRUE(tab.settings().contains(u"commandHistory"_qs));
}

// Goes round type() because the command's own entry disappears with the rest of the transcript.
// The exit code must still be found by the run, and the extra "x" is ignored.
TEST_F(SlashCommandsTest, ClearEmptiesTheTranscriptAndCompletes)
{
    tab.appendOutputEntry(u"old\n"_qs);
    const CommandRun run = tab.beginCommand(u"/clear x"_qs);
    table.dispatch(tab, run, u"/clear x"_qs);
    EXPECT_TRUE(tab.session().history().isEmpty());
    EXPECT_EQ(tab.exitCodeOf(run), 0);
}

TEST_F(SlashCommandsTest, PermissionCardHoldsTheFourStatesInOrder)
{
    EXPECT_EQ(type(u"/permission"_qs).exitCode, 0);
    // The card is the last entry and holds its data as an encoded record, so the test decodes it
    // instead of matching text.
    const auto &entry = tab.session().history().last();
    ASSERT_EQ(entry.type, EntryType::permissionsUI);
    const auto data = decodeRecord<PermissionRequestData>(entry.content);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->workspacePath, folder.path());
    ASSERT_EQ(data->permissions.size(), 4);
    // The card shows the permissions in the order of the list, so the order is compared as well as
    // the content.
    const PermissionRequestType order[] = {PermissionRequestType::screenRecording, PermissionRequestType::camera,
                                           PermissionRequestType::microphone, PermissionRequestType::accessibility};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(data->permissions.at(i).type, order[i]);
        EXPECT_EQ(data->permissions.at(i).status, u"unknown"_qs);
    }
    EXPECT_EQ(data->permissions.at(0).description, u"Required to record the terminal window."_qs);
}

TEST(SlashHelp, BoxesKeepTheirWidthAndSize)
{
    // With the design's own keys the text is the documented 4119 bytes.
    const QString design = slashHelpText([](QStringView keys) { return keys.toString(); });
    EXPECT_EQ(design.toUtf8().size(), 4119);
    EXPECT_TRUE(design.contains(u"│  /ai @          Browse files for AI          │\n"_qs));
    const QString linux = slashHelpText();
    EXPECT_TRUE(linux.startsWith(u"\n┌"_qs));
    EXPECT_TRUE(linux.endsWith(u"┘\n"_qs));
    // Each line must be 48 UTF-16 units long after the shortcuts have been replaced:
    // "Ctrl+Shift+T" is longer than the symbols it stands for, so the padding has to shrink with
    // it.
    for (const QString &line : linux.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_EQ(line.size(), 48) << line.toStdString();
    EXPECT_TRUE(linux.contains(u"Ctrl+Shift+T"_qs));
    EXPECT_FALSE(linux.contains(u"⌘"_qs));
}

TEST(SlashAspect, RatiosAndFrames)
{
    struct Case
    {
        QString text;
        std::optional<std::pair<double, double>> ratio;
    };
    // Blanks around the numbers are allowed and a third part is ignored, so "16:9:x" reads as 16
    // to 9. Zero, negative, infinite, not-a-number and huge values must all be refused here,
    // before a window size is worked out from them.
    const std::vector<Case> cases{
        {u"16:9"_qs, std::pair{16.0, 9.0}},  {u"16 : 9"_qs, std::pair{16.0, 9.0}},
        {u"16:9:x"_qs, std::pair{16.0, 9.0}}, {u"2.35:1"_qs, std::pair{2.35, 1.0}},
        {u"16/9"_qs, std::nullopt},          {u"0:1"_qs, std::nullopt},
        {u"inf:1"_qs, std::nullopt},         {u"nan:1"_qs, std::nullopt},
        {u"1e300:1"_qs, std::nullopt},       {u"-4:3"_qs, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseAspectRatio(c.text), c.ratio) << c.text.toStdString();

    // The frame fits into 80 % of the area, here 1152 by 700, and is centred. 16:9 at full width
    // needs 648 in height, which fits, leaving 144 at the sides and 113.5 above and below. 4:3
    // would need 864, so the height is held at 700 and the width becomes 933.3.
    const QRect area(0, 25, 1440, 875);
    EXPECT_EQ(aspectFrame(16, 9, area), QRectF(144, 25 + 113.5, 1152, 648));
    const QRectF fourThree = aspectFrame(4, 3, area);
    EXPECT_EQ(int(fourThree.width()), 933);
    EXPECT_EQ(fourThree.height(), 700);
    EXPECT_EQ(aspectFrame(1, 1, area).size(), QSizeF(700, 700));
}

TEST_F(SlashCommandsTest, AspectResizesThroughTheWindowHook)
{
    QRect frame;
    // Set after registration, which works because the commands hold a pointer to the hooks. The
    // second part stores the frame it receives instead of moving a real window.
    hooks.activeWindow = [&] {
        return std::optional<SlashCommandWindow>({QRect(0, 0, 1440, 875), [&](const QRect &f) { frame = f; }});
    };
    // The ratio is printed in whole numbers, so 2.35 appears as 2. The comparison stops after the
    // first digit of the width and leaves the rest of the size open.
    EXPECT_EQ(type(u"/aspect 2.35:1"_qs).output.left(26), u"✓ Window resized to 2:1 (1"_qs);
    EXPECT_EQ(type(u"/aspect 16:9"_qs).output, u"✓ Window resized to 16:9 (1152x648)\n"_qs);
    EXPECT_EQ(frame.size(), QSize(1152, 648));
    const auto refused = type(u"/aspect inf:1"_qs);
    EXPECT_EQ(refused.output, u"✗ Invalid ratio format: inf:1. Use e.g., 16:9, 4:3, or 1:1\n"_qs);
    EXPECT_EQ(refused.exitCode, 1);
    // The frame still has the size from the command before, so the refused ratio did not reach the
    // window.
    EXPECT_EQ(frame.size(), QSize(1152, 648));
    EXPECT_TRUE(reporter.events.empty());
}

TEST_F(SlashCommandsTest, HiddenKeepsTheFolderList)
{
    const QString root = folder.path();
    QDir(root).mkdir(u"photos"_qs);
    QFile(root + u"/a.txt"_qs).open(QIODevice::WriteOnly);
    // Starts with an entry for a file that does not exist in the folder; later changes must leave
    // it in place.
    QFile list(root + u"/.hidden"_qs);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("kept\n");
    // Closed before the command runs, so the text is on disk when the command reads the list.
    list.close();
    const auto read = [&] {
        QFile file(root + u"/.hidden"_qs);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    };

    // The "@" before the path is optional, as the next call without it shows, and new names are
    // added at the end in the order they were hidden.
    const auto hide = type(u"/hidden @photos TRUE"_qs);
    EXPECT_EQ(hide.exitCode, 0);
    EXPECT_TRUE(hide.output.startsWith(u"✓ photos is now hidden\nℹ️  "_qs));
    EXPECT_EQ(type(u"/hidden a.txt true"_qs).exitCode, 0);
    EXPECT_EQ(read(), u"kept\nphotos\na.txt\n"_qs);
    // A word other than "true" shows the entry again; only its own line is removed and the rest
    // keep their order.
    EXPECT_TRUE(type(u"/hidden photos no"_qs).output.startsWith(u"✓ photos is now visible\n"_qs));
    EXPECT_EQ(read(), u"kept\na.txt\n"_qs);

    const auto missing = type(u"/hidden @gone.txt true"_qs);
    EXPECT_EQ(missing.output, u"✗ File not found: "_qs + root + u"/gone.txt\n"_qs);
    EXPECT_EQ(missing.exitCode, 1);

    // "~" is the home folder.
    QFile(testHome() + u"/notes"_qs).open(QIODevice::WriteOnly);
    EXPECT_EQ(type(u"/hidden ~/notes true"_qs).exitCode, 0);
    // The list is written to the folder that holds the hidden item, here the home folder and not
    // the tab's own.
    EXPECT_TRUE(QFile::exists(testHome() + u"/.hidden"_qs));
}

// The list holds one name per line, so this name would be stored as two entries, "two" and
// "lines", and hide the wrong files. It is refused before a list is created.
TEST(HiddenList, NameWithALineBreakIsRefused)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"two\nlines"_qs);
    QFile(path).open(QIODevice::WriteOnly);
    const HiddenListResult result = setPathHidden(path, true);
    EXPECT_EQ(result.exitCode, 1);
    ASSERT_EQ(result.lines.size(), 1);
    EXPECT_TRUE(result.lines.first().startsWith(u"✗ Failed to change visibility: "_qs));
    EXPECT_FALSE(QFile::exists(folder.filePath(u".hidden"_qs)));
}
