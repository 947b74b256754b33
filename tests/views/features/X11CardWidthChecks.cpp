// Runs under Xvfb with openbox (tests/support/with-xvfb.sh): every card kind
// of the registry, from records with long texts, in the transcript of a real
// main window at three widths and in two themes. Each card takes its row's
// width less the row's margins (or the maximum it sets itself), its height
// follows that width, and no text inside it needs more room than it has.
// With PEMROX_CARD_SHOTS set, saves a picture of each card at each width.
#include "app/MainWindowView.h"
#include "app/TerminalContentView.h"
#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "platform/UserDefaults.h"
#include "terminal/TabManager.h"
#include "terminal/TerminalViewModel.h"
#include "views/ai/AIMarkdownView.h"
#include "views/ai/AITableView.h"
#include "views/ai/MarkdownBlockViews.h"
#include "views/features/FeatureCards.h"
#include "views/input/TabContent.h"
#include "views/kit/CardFrame.h"
#include "views/kit/CardStyle.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/LazyListView.h"
#include "views/transcript/CardRegistry.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"
#include "views/transcript/TranscriptView.h"

#include "TestSupport.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// One entry of the fixture file: the name labels failures and names the saved pictures, and the
// content is the text the entry is appended with.
struct FixtureCard
{
    QString name;
    EntryType type;
    QString content;
};

// Reads the fixture, a JSON array of objects with a name, a type and a record. A file that can't
// be read parses to an empty array, so the result is an empty list, which the test's lower bound
// on the card count then stops. The checks here are EXPECTs because gtest's ASSERT macros can only
// return from a void function.
std::vector<FixtureCard> fixtureCards()
{
    QFile file(QStringLiteral(CARD_FIXTURES));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << CARD_FIXTURES;
    std::vector<FixtureCard> cards;
    for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject object = value.toObject();
        const auto type = entryTypeFromName(object[u"type"].toString().toStdString());
        EXPECT_TRUE(type) << object[u"type"].toString().toStdString();
        // The failure is already recorded; going on would dereference an empty optional.
        if (!type)
            continue;
        // The record is written as plain JSON in the fixture and turned back into compact text
        // here, the form in which an entry carries it. A record that is neither object nor array
        // leaves the content empty.
        const QJsonValue record = object[u"record"];
        QString content;
        if (record.isObject())
            content = QString::fromUtf8(QJsonDocument(record.toObject()).toJson(QJsonDocument::Compact));
        else if (record.isArray())
            content = QString::fromUtf8(QJsonDocument(record.toArray()).toJson(QJsonDocument::Compact));
        cards.push_back({object[u"name"].toString(), *type, content});
    }
    return cards;
}

// The part of the card a widget must stay within: the card, or the viewport
// of a scrolling part it lies in; none when that part scrolls sideways
// (showing a window onto something wider is its job).
std::optional<QRect> boundsOf(const QWidget *widget, QWidget *card)
{
    // The nearest scrolling part decides, since the walk goes from the widget outwards and returns
    // at the first one it meets. Each rectangle returned is in the card's coordinates, so it can
    // be compared with a child mapped to the card.
    for (const QWidget *parent = widget->parentWidget(); parent && parent != card; parent = parent->parentWidget()) {
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(parent)) {
            const QWidget *viewport = area->viewport();
            if (widget != viewport && !viewport->isAncestorOf(widget)) // its scroll bars
                return QRect(area->mapTo(card, QPoint(0, 0)), area->size());
            if (area->horizontalScrollBar()->isVisible())
                return std::nullopt;
            return QRect(viewport->mapTo(card, QPoint(0, 0)), viewport->size());
        }
    }
    return card->rect();
}

// Names a widget in a failure by its class and the first 40 characters of its text, as in QLabel
// "Install"; a widget that is neither label nor button gets empty quotes.
QString describe(const QWidget *widget)
{
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text().left(40);
    else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text().left(40);
    return QString::fromLatin1(widget->metaObject()->className()) + u" \""_qs + text + u'"';
}

// The faults of a laid-out card: children that need more room than they got
// or that reach outside the card.
QStringList faultsOf(QWidget *card)
{
    QStringList faults;
    for (QWidget *child : card->findChildren<QWidget *>()) {
        // Visibility is asked relative to the card, so a child hidden on purpose is skipped
        // whether or not the card itself is on screen. Windows have a place of their own and don't
        // lie in the card.
        if (!child->isVisibleTo(card) || child->isWindow())
            continue;
        const std::optional<QRect> bounds = boundsOf(child, card);
        const QRect rect(child->mapTo(card, QPoint(0, 0)), child->size());
        // A child inside a sideways scrolling part skips the size checks below too, not just the
        // one for its edges.
        if (!bounds || rect.isEmpty())
            continue;
        const QString name = describe(child);
        // Only the sides are compared, so content scrolled out above or below is no fault. QRect's
        // right edge is left + width - 1, and one pixel is let pass: in a part of 0..299, a child
        // 290 wide may start at 11 (right edge 300), but at 12 it ends at 301 and is reported.
        if (rect.left() < bounds->left() - 1 || rect.right() > bounds->right() + 1)
            faults << name + u" reaches outside its part: "_qs + QString::number(rect.left()) + u".."_qs
                    + QString::number(rect.right()) + u" of "_qs + QString::number(bounds->left()) + u".."_qs
                    + QString::number(bounds->right());
        // Wrapped labels are covered here, as their height depends on the width they were really
        // given; the label check below takes those on a single line.
        if (child->hasHeightForWidth()) {
            const int needed = child->heightForWidth(child->width());
            if (needed > child->height() + 1)
                faults << name + u" needs "_qs + QString::number(needed) + u" high at "_qs
                        + QString::number(child->width()) + u", has "_qs + QString::number(child->height());
        }
        auto *label = qobject_cast<QLabel *>(child);
        if (label && !label->text().isEmpty() && !label->wordWrap()) {
            // A label that shortens its own text may be narrower than its full text, so only its
            // height is checked.
            const auto *cardLabel = dynamic_cast<CardLabel *>(label);
            const bool elides = dynamic_cast<ElidedLabel *>(label) != nullptr
                || (cardLabel && cardLabel->elideMode() != Qt::ElideNone);
            const QSize needed = label->sizeHint();
            if (!elides && needed.width() > label->width() + 1)
                faults << name + u" needs "_qs + QString::number(needed.width()) + u" wide, has "_qs
                        + QString::number(label->width());
            // Holds for shortened labels as well: with a line height of 17, a label 16 high passes
            // and one 15 high is reported.
            const int lineHeight = QFontMetrics(label->font()).height();
            if (lineHeight > label->height() + 1)
                faults << name + u" is lower than its line: "_qs + QString::number(label->height());
        }
        // A line edit scrolls its text sideways, so a long text is no fault and only the height
        // counts.
        if (auto *field = qobject_cast<QLineEdit *>(child)) {
            if (field->minimumSizeHint().height() > field->height() + 1)
                faults << name + u" is lower than its text: "_qs + QString::number(field->height());
        }
        // Buttons without text, such as those with just an icon, have no words to cut.
        if (auto *button = qobject_cast<QAbstractButton *>(child); button && !button->text().isEmpty()) {
            if (button->minimumSizeHint().width() > button->width() + 1)
                faults << name + u" needs "_qs + QString::number(button->minimumSizeHint().width())
                        + u" wide, has "_qs + QString::number(button->width());
        }
    }
    return faults;
}

void saveShot(QWidget *card, const QString &name)
{
    const QString folder = qEnvironmentVariable("PEMROX_CARD_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    card->grab().save(folder + u'/' + name + u".png"_qs);
}

// The main window with all it depends on. The order of the members matters: each is built from
// those above it, and destruction runs the other way, so the window goes first while the settings,
// theme, focus and registry it uses still exist, and the temporary folder goes last.
struct Window
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"settings.json"_qs)};
    ThemeManager theme{defaults};
    FocusManager focus;
    CardRegistry registry;
    CardRegistrations cards = registerFeatureCards(registry);
    MainWindowView window{defaults, theme, focus};
    TranscriptView *transcript = nullptr;

    // The factory has to be in place before the tab is opened, because the transcript looked up at
    // the end lives in the content it builds. The ASSERTs only leave this method, so the caller
    // wraps it in ASSERT_NO_FATAL_FAILURE.
    void open()
    {
        window.setTabContentFactory(
            [this](TerminalViewModel &tab, QWidget *parent) { return makeTabContent(tab, registry, parent); });
        window.tabManager().newTab();
        window.resize(1100, 860);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
        transcript = window.contentViewFor(window.tabManager().activeTab())->workingView()->findChild<TranscriptView *>();
        ASSERT_TRUE(transcript);
    }
    TerminalViewModel &tab() { return *window.tabManager().activeTab(); }

    // Under X11 a resize is a request the window manager may answer later or differently, so the
    // width is awaited before anything is measured against it.
    void setWidth(int width)
    {
        window.resize(width, window.height());
        ASSERT_TRUE(waitUntil([&] { return window.width() == width; })) << "the window manager gave " << window.width();
        QCoreApplication::processEvents();
    }

    // The row of an entry, on screen and laid out.
    HistoryEntryRow *showRow(int row)
    {
        HistoryEntryRow *widget = nullptr;
        // The result of the wait is not used: after a timeout the row may be null or still
        // pending, and the test asserts against both.
        waitUntil([&] {
            // The rows above are measured as they come on screen: scroll again.
            transcript->scrollToRow(row);
            transcript->layoutNow();
            widget = transcript->rowWidget(row);
            return widget && widget->shown() != HistoryEntryRow::Shown::pending;
        });
        // The card's own layout settles, then the row is measured again.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            transcript->layoutNow();
        }
        if (!transcript->rowWidget(row))
            qWarning() << "no row" << row << transcript->isVisible() << transcript->rowWidgetCount()
                       << transcript->model()->rowCount() << transcript->size() << transcript->contentHeight()
                       << window.isVisible();
        // Looked up again, as the layouts since the wait may have changed which widget shows the
        // row.
        return transcript->rowWidget(row);
    }
};

} // namespace

// Each entry is appended once and stays in the transcript, so later passes restyle and resize
// entries that were already laid out. Measurements are EXPECTs, so that one bad card doesn't hide
// the next; ASSERTs guard what later lines dereference.
TEST(X11CardWidths, EveryCardTakesItsRowsWidthAndCutsNoText)
{
    Window w;
    ASSERT_NO_FATAL_FAILURE(w.open());
    const std::vector<FixtureCard> cards = fixtureCards();
    // With an empty or short fixture the loops below would pass having checked little or nothing.
    ASSERT_GE(cards.size(), 50u);
    // Every card kind of the registry is in the fixture.
    for (int type = 0; type < HistoryEntry::entryTypeCount; ++type) {
        if (!isPlainTextEntry(EntryType(type)) && w.registry.isRegistered(EntryType(type))) {
            EXPECT_TRUE(std::any_of(cards.begin(), cards.end(), [&](const FixtureCard &card) {
                return card.type == EntryType(type);
            })) << entryTypeName(EntryType(type));
        }
    }
    // Holds the transcript row of each card at the same index as in the card list.
    std::vector<int> rows;
    for (const FixtureCard &card : cards)
        rows.push_back(int(w.tab().appendTypedEntry(card.type, card.content)));

    const std::pair<TerminalTheme, QString> themes[] = {{TerminalTheme::berlin, u"berlin"_qs},
                                                        {TerminalTheme::nord, u"nord"_qs}};
    for (const auto &[theme, themeName] : themes) {
        w.theme.setCurrentTheme(theme);
        for (const int width : {800, 1100, 1600}) {
            ASSERT_NO_FATAL_FAILURE(w.setWidth(width));
            for (std::size_t i = 0; i < cards.size(); ++i) {
                const FixtureCard &fixture = cards[i];
                SCOPED_TRACE((fixture.name + u" at "_qs + QString::number(width) + u" in "_qs + themeName).toStdString());
                HistoryEntryRow *row = w.showRow(rows[i]);
                ASSERT_TRUE(row);
                // Also catches a row still pending after the wait in showRow ran out.
                ASSERT_EQ(row->shown(), HistoryEntryRow::Shown::card);
                CardView *card = row->card();
                const QMargins margins = HistoryEntryRow::padding(fixture.type);
                // With a row of 780 and side margins of 16 each, the room is 748: a card with a
                // maximum of 600 must be 600 wide, and one with no maximum takes all 748, as Qt's
                // default maximum is far larger.
                const int room = row->width() - margins.left() - margins.right();
                EXPECT_EQ(row->width(), w.transcript->viewport()->width());
                EXPECT_EQ(card->width(), std::min(room, card->maximumWidth()));
                EXPECT_EQ(card->x(), margins.left()) << "left-aligned";
                // A card may be higher than it needs, but never lower.
                if (card->hasHeightForWidth())
                    EXPECT_GE(card->height(), card->heightForWidth(card->width()));
                else
                    EXPECT_GE(card->height(), card->minimumSizeHint().height());
                for (const QString &fault : faultsOf(card))
                    ADD_FAILURE() << fault.toStdString();

                if (auto *markdown = dynamic_cast<AIMarkdownView *>(card)) {
                    MarkdownBlocksArea *blocks = markdown->blocks();
                    ASSERT_GT(blocks->count(), 0);
                    // Blocks are measured over several turns of the event loop. The bound keeps a
                    // reply that never finishes from hanging the test; the layout after it lets
                    // the row take up the final height.
                    for (int turn = 0; turn < 10'000 && !blocks->isMeasured(); ++turn)
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                    w.transcript->layoutNow();
                    const QRect last = blocks->blockRect(blocks->count() - 1);
                    const QRect lastRect(blocks->mapTo(card, last.topLeft()), last.size());
                    EXPECT_TRUE(card->rect().contains(lastRect)) << "the reply's last block is on the card";
                }
                // The last column of a table is the one most easily squeezed, so its cell must
                // have room for the marker text. The view must also be high enough for all rows at
                // once: 4 rows of 30 need 120.
                if (auto *table = dynamic_cast<AITableView *>(card)) {
                    LazyListView *list = table->rowsView();
                    const int column = int(table->data().headers.size()) - 1;
                    const QRect rowRect(0, 0, list->viewport()->width(), list->rowHeight());
                    const QRect cell = list->columnRect(column, rowRect);
                    EXPECT_GE(cell.width(), QFontMetrics(monoCardFont(12)).horizontalAdvance(u"CELL-MARKER"_qs))
                        << "the marker cell shows its text whole";
                    EXPECT_GE(list->viewport()->height(), list->rowHeight() * int(table->data().rows.size()));
                }
                // Four pictures per card: the first theme at all three widths, and the second only
                // at 1100 with its name appended.
                if (themeName == u"berlin")
                    saveShot(card, fixture.name + u'-' + QString::number(width));
                else if (width == 1100)
                    saveShot(card, fixture.name + u'-' + QString::number(width) + u'-' + themeName);
            }
        }
    }
    // Asked once at the end, when every card has been shown in both themes and at all widths.
    EXPECT_EQ(IconMap::unknownSymbolsDrawn(), QStringList()) << "every symbol a card names has its icon";
}
