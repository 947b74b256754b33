// The process list, system information and permissions cards, built by the
// transcript row from their entries, in a tab with every feature installed.
#include "CardFixture.h"
#include "CardShots.h"
#include "TestSupport.h"

#include "commands/FocusManager.h"
#include "commands/TabCompletion.h"
#include "features/Features.h"
#include "session/PayloadRecords.h"
#include "recording/PermissionManager.h"
#include "system/ProcessTabActions.h"
#include "terminal/TerminalViewModel.h"
#include "views/kit/LazyListView.h"
#include "views/system/PermissionsView.h"
#include "views/system/ProcessListView.h"
#include "views/system/SystemCards.h"
#include "views/system/SystemInfoView.h"
#include "views/transcript/CardActions.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"

#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Leaving out the ports gives the process an empty list, which the card shows as an empty cell.
ProcessDisplayItem processItem(const QString &pid, const QString &name, double cpu, qint64 memory,
                               std::optional<QStringList> ports = std::nullopt)
{
    ProcessInformation process;
    process.pid = pid;
    process.name = name;
    process.cpuUsage = cpu;
    process.memoryMB = memory;
    process.ports = ports.value_or(QStringList());
    return ProcessDisplayItem::fromProcess(process);
}

// Fills the fields that a network listing shows; CPU and memory keep their defaults. A list of
// only such items opens in network mode, while one mixed with plain processes opens as a process
// list.
ProcessDisplayItem connectionItem(const QString &pid, const QString &name, const QString &type, const QString &node,
                                  const QString &address)
{
    ProcessInformation process;
    process.pid = pid;
    process.name = name;
    process.user = u"dev"_qs;
    process.fd = u"23u"_qs;
    process.type = type;
    process.node = node;
    process.connectionInfo = address;
    return ProcessDisplayItem::fromProcess(process);
}

// A tab without its window, for building cards the way the transcript does. A record is encoded to
// text, appended to the view model as an entry, and decoded again by a HistoryEntryRow, which
// makes the card through the registry. Member order counts: the registry comes before the cards
// registered in it, and the view model before the transcript model that refers to it.
struct SystemTab : CardFixture
{
    QTemporaryDir folder;
    FocusManager &focus = FocusManager::shared(); // the one completion installs with
    // The callbacks give fixed answers, so results don't depend on the session, devices or
    // programs of the machine. The last pair offers no program to start, and the settings check in
    // the PermissionsCard test builds on that.
    PermissionManager permissions{
        {[] { return DisplaySession::x11; }, [] { return QList<std::pair<QString, bool>>{{u"/dev/video0"_qs, false}}; },
         [] { return true; }, [] { return false; }},
        {[](const QString &) { return QString(); }, [](const QString &, const QStringList &) { return false; }}};
    CardRegistry registry;
    CardRegistrations cards = registerSystemCards(registry, focus, permissions);
    std::unique_ptr<FeatureInstall> install = installFeatures();
    std::unique_ptr<TerminalViewModel> vm;
    std::unique_ptr<TranscriptModel> model;
    std::vector<std::unique_ptr<HistoryEntryRow>> rows;
    std::vector<std::unique_ptr<QWidget>> shown;

    SystemTab()
    {
        permissions.refreshPermissions();
        vm = std::make_unique<TerminalViewModel>(ShellSession(folder.path()), &store);
        // The features go into the tab before a test can type, so a command such as /permission is
        // known when it is run.
        install->installTab(*vm);
        model = std::make_unique<TranscriptModel>(*vm, theme, registry);
    }
    // The cards go first, then the rows, while the model, view model and registry they were built
    // from still exist.
    ~SystemTab()
    {
        shown.clear();
        rows.clear();
    }

    // Appends an entry, builds its transcript row and returns the row's card. The result is null
    // when the row has no card of the wanted type, for example because the content doesn't decode.
    // The pointer stays valid until the tab is destroyed. Each call adds an entry to the history,
    // which matters to tests that count entries.
    template<class Card>
    Card *card(EntryType type, const QString &content, int width = 760)
    {
        vm->appendTypedEntry(type, content);
        auto row = std::make_unique<HistoryEntryRow>(vm->session().history().last(), *model);
        // A large record is decoded off the main thread first; a small one at once.
        if (content.size() >= 256 * 1024)
            waitUntil([&] { return row->card() != nullptr; });
        // Gives null both for a row without a card and for a card of another type. The row is kept
        // in either case.
        Card *card = dynamic_cast<Card *>(row->card());
        rows.push_back(std::move(row));
        if (card) {
            // Without a parent the card is a top-level widget that can be shown apart from its
            // row, and the unique_ptr in shown becomes its sole owner.
            card->setParent(nullptr);
            shown.emplace_back(card);
            // The width is applied first because the height hint may depend on it; the 10 is
            // replaced on the next line.
            card->resize(width, 10);
            card->resize(width, card->sizeHint().height());
            card->show();
            // Runs the pending show, layout and paint events, so the caller finds a settled card.
            QCoreApplication::processEvents();
        }
        return card;
    }
    // Takes the detour through text, so the card sees the same form as a stored entry. The record
    // must be one that encodes, since the result is dereferenced.
    template<class Card, class Record>
    Card *cardOf(EntryType type, const Record &record, int width = 760)
    {
        return card<Card>(type, *encodeRecord(record), width);
    }
};

// Calls the card's key handler directly, because its result is what the tests need: true when the
// card used the key, false when the key is left for others.
bool press(ProcessListView &card, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    return card.handleProcessListKey(event);
}

} // namespace

TEST(ProcessListCard, ModesCellsAndColours)
{
    SystemTab tab;
    const QList<ProcessDisplayItem> connections{
        connectionItem(u"4242"_qs, u"node"_qs, u"IPv4"_qs, u"TCP"_qs, u"*:3000 (LISTEN)"_qs),
        connectionItem(u"77"_qs, u"mdns"_qs, u"IPv6"_qs, u"UDP"_qs, u"[::]:5353"_qs),
        [] {
            // reset() makes the three fields absent, which the card shows as dashes. The empty
            // strings passed to connectionItem() would still count as values.
            ProcessDisplayItem bare = connectionItem(u"9"_qs, u"/usr/sbin/sshd"_qs, QString(), QString(), u"x"_qs);
            bare.user.reset();
            bare.type.reset();
            bare.node.reset();
            return bare;
        }()};
    auto *network = tab.cardOf<ProcessListView>(EntryType::processListUI, connections);
    ASSERT_TRUE(network);
    EXPECT_TRUE(network->isNetworkMode());
    EXPECT_EQ(network->titleText(), u"Network Connections"_qs);
    EXPECT_EQ(network->countText(), u"3 connections"_qs);
    EXPECT_EQ(network->columnTitles(),
              (QStringList{u"COMMAND"_qs, u"PID"_qs, u"USER"_qs, u"TYPE"_qs, u"NODE"_qs, u"NAME"_qs}));
    // Row 0 is selected at the start, so it carries the hint as an extra last cell. Row 2 is not
    // selected and has just the six columns.
    EXPECT_EQ(network->cellTexts(0).last(), u"Enter to kill"_qs);
    // Network mode keeps the command's full path; the process list further down shortens the same
    // path to sshd.
    EXPECT_EQ(network->cellTexts(2), (QStringList{u"/usr/sbin/sshd"_qs, u"9"_qs, u"-"_qs, u"-"_qs, u"-"_qs, u"x"_qs}));

    // Two plain processes and one connection: the mixture is enough to leave network mode, and the
    // count then speaks of processes.
    const QList<ProcessDisplayItem> processes{
        processItem(u"1"_qs, u"/usr/sbin/sshd"_qs, 12.34, 512, QStringList{u"3000"_qs, u"8080"_qs}),
        processItem(u"2"_qs, u"zsh"_qs, 0, 3), connections.front()};
    auto *list = tab.cardOf<ProcessListView>(EntryType::processListUI, processes);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->titleText(), u"Active Processes"_qs);
    EXPECT_EQ(list->countText(), u"3 processes"_qs);
    EXPECT_EQ(list->columnTitles(), (QStringList{u"PID"_qs, u"NAME"_qs, u"CPU"_qs, u"MEM"_qs, u"PORTS"_qs}));
    // 12.34 is shown with one decimal as 12.3%, the path loses its folders and the ports are
    // joined by a comma. The sixth cell is the hint of the selected row.
    EXPECT_EQ(list->cellTexts(0),
              (QStringList{u"1"_qs, u"sshd"_qs, u"12.3%"_qs, u"512MB"_qs, u"3000, 8080"_qs, u"⏎ kill"_qs}));
    EXPECT_EQ(list->cellTexts(1), (QStringList{u"2"_qs, u"zsh"_qs, u"0.0%"_qs, u"3MB"_qs, QString()}));
    EXPECT_EQ(list->cellTexts(2).first(), u"node"_qs); // a connection row in a process list

    // The cases sit on the limits, and a value on a limit belongs to the lower band: 80.1 is an
    // error but 80.0 only a warning, 40.0 is orange and 10.0 is a success.
    const struct
    {
        double cpu;
        ThemeColorRole role;
    } cpus[] = {{80.1, ThemeColorRole::error}, {80.0, ThemeColorRole::warning}, {40.0, ThemeColorRole::orange},
                {10.0, ThemeColorRole::success}, {0, ThemeColorRole::success}};
    for (const auto &c : cpus)
        EXPECT_EQ(processCpuColor(c.cpu), c.role) << c.cpu;
    EXPECT_EQ(connectionTypeColor(u"IPv6"_qs), ThemeColorRole::purple);
    // An absent type still gets a colour, so a row with dashes can be painted.
    EXPECT_EQ(connectionTypeColor(std::nullopt), ThemeColorRole::muted);
    EXPECT_EQ(connectionNodeColor(u"UDP"_qs), ThemeColorRole::warning);
    EXPECT_EQ(connectionNodeColor(u"tcp"_qs), ThemeColorRole::muted);

    // an empty list, or one that does not decode, is the row's own line
    EXPECT_EQ(tab.card<ProcessListView>(EntryType::processListUI, u"[]"_qs), nullptr);
    EXPECT_EQ(tab.card<ProcessListView>(EntryType::processListUI, u"[{\"id\":\"1\"}]"_qs), nullptr);
    // Read from the registry, as there is no card that could be asked.
    EXPECT_EQ(tab.registry.card(EntryType::processListUI)->presentation.decodeFailureText,
              u"Failed to load process list"_qs);
}

TEST(ProcessListCard, KeysMoveActAndGiveTheKeyboardBack)
{
    SystemTab tab;
    QList<ProcessDisplayItem> processes;
    // Rows 0 to 2 get the pids 1001 to 1003, so a kill value names the row it came from.
    for (int i = 1; i <= 3; ++i)
        processes << processItem(QString::number(1000 + i), u"/bin/app"_qs + QString::number(i), 1, 1);
    auto *card = tab.cardOf<ProcessListView>(EntryType::processListUI, processes);
    ASSERT_TRUE(card);
    // it claims the keyboard once it is on screen
    ASSERT_TRUE(waitUntil([&] { return tab.focus.currentFocus() == FocusableComponent::processList(); }));
    EXPECT_TRUE(card->footerTexts().contains(u"Focused"_qs));

    EXPECT_TRUE(press(*card, Qt::Key_Up)); // at the first row: handled, nothing moves
    EXPECT_EQ(card->selectedIndex(), 0);
    // Shift makes no difference to the arrow. Three presses go from 0 to 1, to 2 and stay at 2,
    // since the selection stops at the last row instead of wrapping round.
    EXPECT_TRUE(press(*card, Qt::Key_Down, Qt::ShiftModifier));
    EXPECT_TRUE(press(*card, Qt::Key_Down));
    EXPECT_TRUE(press(*card, Qt::Key_Down));
    EXPECT_EQ(card->selectedIndex(), 2);
    // The list widget keeps its own current row, which has to follow the card's selection.
    EXPECT_EQ(card->list()->currentRow(), 2);

    EXPECT_TRUE(press(*card, Qt::Key_Return));
    EXPECT_TRUE(tab.vm->showSuggestions());
    // Row 2 was selected, so the first action is for pid 1003. Return also stores that process in
    // the tab's actions and moves the focus to the input, where the popup takes its keys.
    EXPECT_EQ(tab.vm->suggestions().front().value, u"kill:1003"_qs);
    EXPECT_EQ(tab.vm->selectedSuggestionIndex(), 0);
    EXPECT_EQ(tab.focus.currentFocus(), FocusableComponent::input());
    EXPECT_EQ(ProcessTabActions::find(*tab.vm)->selectedProcessForKill()->pid, u"1003"_qs);
    EXPECT_FALSE(press(*card, Qt::Key_Escape)); // the popup has the keys now

    // Cancel closes the popup and forgets the row
    TabCompletion::of(*tab.vm)->applySuggestion(tab.vm->suggestions().last());
    EXPECT_FALSE(tab.vm->showSuggestions());
    // The stored process must go with the popup, or a later action could still refer to pid 1003.
    EXPECT_FALSE(ProcessTabActions::find(*tab.vm)->selectedProcessForKill());

    // a click takes the keyboard again; Escape and unused keys give it back
    QTest::mouseClick(card->list()->viewport(), Qt::LeftButton, {},
                      QPoint(20, card->list()->headerHeight() + ProcessListView::rowHeight / 2));
    // The click was half a row below the header, in the middle of row 0, so the selection moves
    // there from row 2.
    EXPECT_EQ(card->selectedIndex(), 0);
    EXPECT_EQ(tab.focus.currentFocus(), FocusableComponent::processList());
    EXPECT_TRUE(press(*card, Qt::Key_Escape));
    EXPECT_EQ(tab.focus.currentFocus(), FocusableComponent::input());
    // A key the card has no use for must do two things: return false, so that it is left for
    // others, and hand the focus to the input. The focus is set back in each round because the key
    // before gave it away.
    for (const int key : {int(Qt::Key_Tab), int(Qt::Key_Left), int(Qt::Key_Right), int(Qt::Key_A)}) {
        tab.focus.setFocus(FocusableComponent::processList());
        EXPECT_FALSE(press(*card, key)) << key;
        EXPECT_EQ(tab.focus.currentFocus(), FocusableComponent::input()) << key;
    }

    // a double click asks for the actions of that row
    QTest::mouseDClick(card->list()->viewport(), Qt::LeftButton, {},
                       QPoint(20, card->list()->headerHeight() + ProcessListView::rowHeight * 3 / 2));
    // One and a half row heights below the header is the middle of row 1, which holds pid 1002.
    EXPECT_TRUE(tab.vm->showSuggestions());
    EXPECT_EQ(tab.vm->suggestions().front().value, u"kill:1002"_qs);
}

TEST(ProcessListCard, LongListingPaintsOnlyVisibleRows)
{
    SystemTab tab;
    QList<ProcessDisplayItem> rows;
    // Makes pids 1 to 5000 on ports 1024 to 6023. At more than 52 characters a row the record
    // passes the limit of 256 * 1024 in card(), so the decoding off the main thread is covered as
    // well.
    for (int i = 0; i < 5000; ++i)
        rows << connectionItem(QString::number(i + 1), u"srv"_qs, u"IPv4"_qs, u"TCP"_qs,
                               u"127.0.0.1:%1 (LISTEN)"_qs.arg(1024 + i));
    auto *card = tab.cardOf<ProcessListView>(EntryType::processListUI, rows);
    ASSERT_TRUE(card);
    // The height is capped however many rows there are; the others are reached by scrolling.
    EXPECT_LE(card->list()->height(), ProcessListView::maximumListHeight + card->list()->headerHeight());
    // repaint() paints before it returns, so lastPaintedRows() describes this very paint. An
    // update() would only queue one.
    card->list()->viewport()->repaint();
    const auto [first, last] = card->list()->lastPaintedRows();
    EXPECT_EQ(first, 0);
    // 20 is a loose upper limit: it need not match the rows that fit, only show that the other
    // thousands were skipped.
    EXPECT_LT(last, 20);
    card->setSelectedIndex(4000);
    QTest::qWait(250); // the centring animation
    card->list()->viewport()->repaint();
    const auto [top, bottom] = card->list()->lastPaintedRows();
    // Row 4000 has to be within the painted range, but its exact position is not fixed.
    EXPECT_LE(top, 4000);
    EXPECT_GE(bottom, 4000);
}

TEST(SystemInfoCard, BytesBarsAndBlocks)
{
    // A GB is 1024 * 1024 * 1024 = 1073741824 bytes, so 17179869184 gives 16.0. The switch of unit
    // goes by the exact byte count: one byte less than a GB is still written in MB and rounds to
    // 1024 MB.
    const struct
    {
        quint64 bytes;
        const char *text;
    } sizes[] = {{17179869184ull, "16.0 GB"}, {536870912, "512 MB"}, {0, "0 MB"}, {1073741823, "1024 MB"},
                 {1073741824, "1.0 GB"}};
    for (const auto &s : sizes)
        EXPECT_EQ(SystemInfoView::formatBytes(s.bytes), QString::fromLatin1(s.text)) << s.bytes;
    EXPECT_EQ(SystemInfoView::barColor(0.9, ThemeColorRole::purple), ThemeColorRole::warning);
    // nextafter() gives the smallest double above 0.9, so the error colour starts just past 0.9
    // and 0.9 itself is still a warning.
    EXPECT_EQ(SystemInfoView::barColor(std::nextafter(0.9, 1.0), ThemeColorRole::purple), ThemeColorRole::error);
    // Up to and including 0.7 the bar keeps the colour passed in, whichever it is; the next check
    // does the same with another colour.
    EXPECT_EQ(SystemInfoView::barColor(0.7, ThemeColorRole::purple), ThemeColorRole::purple);
    EXPECT_EQ(SystemInfoView::barColor(0.5, ThemeColorRole::warning), ThemeColorRole::warning);

    // Used memory of 20 GB against a total of 16 GB gives 20 / 16 = 1.25, and the last three sizes
    // are zero, so both odd ends of the progress value are covered.
    SystemDisplayInfo info{u"host"_qs, u"Debian GNU/Linux 12 (bookworm)"_qs, u"Intel Xeon"_qs, 8, 15.37,
                           16ull << 30, 20ull << 30, 1ull << 30, 0, 0, 0};
    const auto blocks = SystemInfoView::blocksOf(info);
    ASSERT_EQ(blocks.size(), 3);
    // 15.37 is rounded to one decimal, not cut off, which would give 15.3%.
    EXPECT_EQ(blocks[0].items.at(2).second, u"15.4%"_qs);
    EXPECT_FALSE(blocks[0].progress); // the CPU block has no bar
    EXPECT_GT(*blocks[1].progress, 1.0); // used above total: a full bar in the error colour
    // With a total of zero the progress must be 0.0. The plain quotient 0 / 0 would be NaN, which
    // equals nothing and would fail here.
    EXPECT_EQ(blocks[2].progress, 0.0);
    EXPECT_EQ(blocks[2].items.at(0).second, u"0 MB"_qs);

    SystemTab tab;
    auto *card = tab.cardOf<SystemInfoView>(EntryType::systemInfoUI, info);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->hostnameText(), u"host"_qs);
}

TEST(PermissionsCard, BadgesRowsRefreshAndSettings)
{
    // The status is matched exactly, so Authorized with a capital letter is not authorized. It
    // ends up as pending, like restricted, and is not taken for a grant or a refusal.
    const struct
    {
        const char *status;
        const char *text;
        const char *symbol;
        ThemeColorRole role;
    } badges[] = {{"authorized", "GRANTED", "checkmark", ThemeColorRole::success},
                  {"denied", "DENIED", "xmark", ThemeColorRole::error},
                  {"Authorized", "PENDING", "exclamationmark", ThemeColorRole::warning},
                  {"restricted", "PENDING", "exclamationmark", ThemeColorRole::warning}};
    for (const auto &b : badges) {
        const PermissionBadge badge = permissionBadge(QString::fromLatin1(b.status));
        EXPECT_EQ(badge.text, QString::fromLatin1(b.text)) << b.status;
        EXPECT_EQ(badge.symbol, QString::fromLatin1(b.symbol)) << b.status;
        EXPECT_EQ(badge.color, b.role) << b.status;
    }

    SystemTab tab;
    // An empty list of permissions still gives a card, unlike an empty process list.
    auto *empty = tab.cardOf<PermissionsView>(EntryType::permissionsUI, PermissionRequestData{u"/w"_qs, {}});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->rows().isEmpty());

    // /permission from the installed features, then refreshed twice from its card
    tab.vm->updateInput(u"/permission"_qs);
    tab.vm->executeCurrentInput();
    // The command may finish later; only when the tab is no longer busy is the last entry sure to
    // be its result.
    ASSERT_TRUE(waitUntil([&] { return !tab.vm->isBusy(); }));
    // A copy, because card() and the refreshes append to the history while first.content is still
    // needed.
    const HistoryEntry first = tab.vm->session().history().last();
    ASSERT_EQ(first.type, EntryType::permissionsUI);
    auto *card = tab.card<PermissionsView>(EntryType::permissionsUI, first.content);
    ASSERT_TRUE(card);
    ASSERT_EQ(card->rows().size(), 4);
    EXPECT_EQ(card->rows().at(1)->text(), u"Camera Access"_qs);
    // Counted after card() has appended its own entry, so the difference comes from the refreshes
    // alone.
    const qsizetype before = tab.vm->session().history().size();
    card->refreshButton()->click();
    // Clicked again without waiting for the first refresh; both clicks must add an entry, neither
    // may be swallowed.
    card->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return tab.vm->session().history().size() == before + 2; }));
    const auto &history = tab.vm->session().history();
    EXPECT_EQ(history.at(before).type, EntryType::permissionsUI);
    EXPECT_EQ(history.at(before + 1).type, EntryType::permissionsUI);
    // A refresh appends new cards and leaves the data of the one it was started from unchanged.
    EXPECT_EQ(card->data(), *decodeRecord<PermissionRequestData>(first.content)); // the first card stays

    // no settings program here: the row shows the one line of what to do
    EXPECT_FALSE(card->showsInstruction());
    // Row 3 is accessibility, and the instruction shown has to be the one for that pane.
    card->rows().at(3)->click();
    EXPECT_TRUE(card->showsInstruction());
    EXPECT_EQ(card->instructionText(), settingsInstructions(PermissionPane::accessibility));
}

TEST(SystemCardShots, EveryCardInTwoThemes)
{
    for (const TerminalTheme theme : {TerminalTheme::tokyoNight, TerminalTheme::vscode}) {
        const QString suffix = theme == TerminalTheme::tokyoNight ? u"-dark"_qs : u"-light"_qs;
        // A new tab for each theme, switched before the first card is built, so nothing drawn in
        // the other theme is carried over.
        SystemTab tab;
        tab.switchTheme(theme);
        // The same process listens on IPv4 and IPv6, so one picture holds two rows with equal
        // pids, both address types, and TCP beside UDP.
        const QList<ProcessDisplayItem> connections{
            connectionItem(u"4242"_qs, u"node"_qs, u"IPv4"_qs, u"TCP"_qs, u"*:3000 (LISTEN)"_qs),
            connectionItem(u"4242"_qs, u"node"_qs, u"IPv6"_qs, u"TCP"_qs, u"[::1]:3000 (LISTEN)"_qs),
            connectionItem(u"911"_qs, u"firefox"_qs, u"IPv4"_qs, u"TCP"_qs,
                           u"192.168.1.20:51234->151.101.1.69:443 (ESTABLISHED)"_qs),
            connectionItem(u"77"_qs, u"avahi-dae"_qs, u"IPv4"_qs, u"UDP"_qs, u"*:5353"_qs)};
        auto *network = tab.cardOf<ProcessListView>(EntryType::processListUI, connections);
        ASSERT_TRUE(network);
        EXPECT_FALSE(saveCardShot(*network, u"process-list-network"_qs + suffix).isNull());
        // CPU use runs from 92.5 down to 0.1, so the picture shows cells from the error colour
        // down to the success colour, with and without ports.
        const QList<ProcessDisplayItem> processes{
            processItem(u"3120"_qs, u"/usr/lib/firefox/firefox"_qs, 92.5, 1840),
            processItem(u"812"_qs, u"/usr/bin/node"_qs, 45.1, 512, QStringList{u"3000"_qs, u"8080"_qs}),
            processItem(u"77"_qs, u"Xorg"_qs, 12.0, 96), processItem(u"1"_qs, u"/sbin/init"_qs, 0.1, 12)};
        auto *list = tab.cardOf<ProcessListView>(EntryType::processListUI, processes);
        ASSERT_TRUE(list);
        EXPECT_FALSE(saveCardShot(*list, u"process-list-processes"_qs + suffix).isNull());
        // Memory in use is 16 * 3 / 4 = 12 GB, a progress of 0.75, between the limits 0.7 and 0.9
        // checked in the SystemInfoCard test. The disk, at 490 of 512 GB, is at about 0.96 and so
        // in the error colour.
        SystemDisplayInfo info{u"pemrox-dev"_qs, u"Debian GNU/Linux 12 (bookworm)"_qs,
                               u"Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz"_qs, 8, 15.37, 16ull << 30,
                               (16ull << 30) * 3 / 4, (16ull << 30) / 4, 512ull << 30, 490ull << 30, 22ull << 30};
        auto *system = tab.cardOf<SystemInfoView>(EntryType::systemInfoUI, info);
        ASSERT_TRUE(system);
        EXPECT_FALSE(saveCardShot(*system, u"system-info"_qs + suffix).isNull());
        PermissionRequestData data{u"/home/dev/project"_qs, {}};
        // Paired with types by index, so both arrays need four entries. The last status is neither
        // authorized nor denied, which adds a pending badge to the picture.
        const QString statuses[] = {u"authorized"_qs, u"denied"_qs, u"authorized"_qs, u"not determined"_qs};
        const PermissionRequestType types[] = {PermissionRequestType::screenRecording, PermissionRequestType::camera,
                                               PermissionRequestType::microphone, PermissionRequestType::accessibility};
        for (int i = 0; i < 4; ++i)
            data.permissions << PermissionStatusItem::standard(types[i], statuses[i]);
        auto *permissions = tab.cardOf<PermissionsView>(EntryType::permissionsUI, data);
        ASSERT_TRUE(permissions);
        EXPECT_FALSE(saveCardShot(*permissions, u"permissions"_qs + suffix).isNull());
    }
}
