// Runs under Xvfb with openbox (tests/support/with-xvfb.sh): a transcript of
// output, a git status card of thousands of files and a branch card in a real
// main window, scrolled by real wheel events at 800, 1100 and 1600 px, after
// narrowing and widening the window, with the pointer hovering rows and after
// a selection drag. After every scroll the window's pixels, as the X server
// holds them, equal a fresh paint of the whole window: nothing is left stale;
// the view's own background is the window's.
// A wheel step repaints only the strip it scrolls in, unless the window paints
// a gradient under the transcript. A line typed right after scrolling runs
// letter for letter.
#include "app/MainWindowView.h"
#include "app/TerminalContentView.h"
#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "platform/UserDefaults.h"
#include "session/PayloadRecords.h"
#include "terminal/TabManager.h"
#include "terminal/TerminalViewModel.h"
#include "views/features/FeatureCards.h"
#include "views/input/BottomInputView.h"
#include "views/input/TabContent.h"
#include "views/transcript/CardRegistry.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptView.h"

#include "TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPaintEvent>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(u"xdotool"_qs, arguments) == 0;
}

bool moveTo(QWidget *widget, QPoint at)
{
    const QPoint global = widget->mapToGlobal(at);
    return xdotool({u"mousemove"_qs, u"--sync"_qs, QString::number(global.x()), QString::number(global.y())});
}

GitStatusData status(int files)
{
    GitStatusData data;
    data.branch = u"main"_qs;
    for (int i = 0; i < files; ++i) {
        const GitFileChange change{u"file-%1"_qs.arg(i), u"src/module_%1/file_%2.cpp"_qs.arg(i % 31).arg(i),
                                   i % 3 ? GitFileStatus::modified : GitFileStatus::added, std::nullopt};
        (i % 2 ? data.staged : data.unstaged) << change;
    }
    for (int i = 0; i < files / 4; ++i)
        data.untracked << u"notes/draft_%1.txt"_qs.arg(i);
    return data;
}

GitBranchData branches(int count)
{
    GitBranchData data{{}, u"main"_qs};
    for (int i = 0; i < count; ++i)
        data.branches << GitBranchInfo{i == 0 ? u"main"_qs : u"topic-%1"_qs.arg(i), i == 0, i % 2 == 1,
                                       u"abc1234"_qs, u"%1 days ago"_qs.arg(i)};
    return data;
}

QString lines(int count, const QString &word)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += u"%1 line %2: some output text of a command\n"_qs.arg(word).arg(i);
    return text;
}

// The union of what widgets inside a view painted, in the view's coordinates.
class PaintedRegion final : public QObject
{
public:
    explicit PaintedRegion(QWidget *view)
        : m_view(view)
    {
        qApp->installEventFilter(this);
    }
    ~PaintedRegion() override { qApp->removeEventFilter(this); }
    QRegion take() { return std::exchange(m_region, {}); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (widget == m_view || m_view->isAncestorOf(widget))
            m_region += static_cast<QPaintEvent *>(event)->region().translated(widget->mapTo(m_view, QPoint()))
                        & m_view->rect();
        return false;
    }

private:
    QWidget *m_view;
    QRegion m_region;
};

qint64 areaOf(const QRegion &region)
{
    qint64 area = 0;
    for (const QRect &rect : region)
        area += qint64(rect.width()) * rect.height();
    return area;
}

struct TranscriptScrollWindow : ::testing::TestWithParam<bool>
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"settings.json"_qs)};
    ThemeManager theme{defaults};
    FocusManager &focus = FocusManager::shared();
    CardRegistry registry;
    CardRegistrations cards = registerFeatureCards(registry);
    std::unique_ptr<MainWindowView> window;
    TerminalViewModel *tab = nullptr;
    TabContentView *content = nullptr;
    TranscriptView *transcript = nullptr;
    bool gradient = GetParam();

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), u"xcb"_qs);
        window = std::make_unique<MainWindowView>(defaults, theme, focus);
        // With a compositor the window paints a gradient under its content.
        window->setCompositorCheck([this] { return gradient; });
        window->setTabContentFactory(
            [this](TerminalViewModel &t, QWidget *parent) { return makeTabContent(t, registry, parent); });
        window->tabManager().newTab();
        tab = window->tabManager().activeTab();
        window->resize(1100, 860);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        tab->setCurrentPath(dir.path());
        content = qobject_cast<TabContentView *>(window->contentViewFor(tab)->workingView());
        ASSERT_TRUE(content);
        transcript = content->findChild<TranscriptView *>();
        ASSERT_TRUE(transcript);
        ASSERT_TRUE(waitUntil([&] { return field()->hasFocus(); }));
    }
    void TearDown() override { window.reset(); }

    QLineEdit *field() const { return content->inputBar()->field(); }

    void setWidth(int width)
    {
        window->resize(width, window->height());
        ASSERT_TRUE(waitUntil([&] { return window->width() == width; })) << "the window manager gave " << window->width();
        settle();
    }

    // Until the layouts and paints asked for are done.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QTest::qWait(40);
    }

    QImage grabTranscript() const
    {
        QWidget *view = transcript->viewport();
        const QPoint at = view->mapTo(window.get(), QPoint());
        return window->screen()
            ->grabWindow(window->winId(), at.x(), at.y(), view->width(), view->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // What the X server shows of the transcript equals a paint of the whole window.
    void expectFreshPaint(const std::string &when)
    {
        settle();
        const QImage shown = grabTranscript();
        // A repaint of the window leaves an opaque child it takes for clean as it is.
        transcript->viewport()->repaint();
        const QImage fresh = grabTranscript();
        ASSERT_EQ(shown.size(), fresh.size()) << when;
        int differing = 0;
        int firstRow = -1;
        for (int y = 0; y < shown.height(); ++y) {
            if (std::memcmp(shown.constScanLine(y), fresh.constScanLine(y), size_t(shown.bytesPerLine())) != 0) {
                ++differing;
                if (firstRow < 0)
                    firstRow = y;
            }
        }
        EXPECT_EQ(differing, 0) << when << ": " << differing << " rows differ, the first at y " << firstRow;
    }

    // The view's own background, which lets it scroll by moving pixels, is
    // what the window paints under it.
    void expectOwnBackgroundIsTheWindows()
    {
        ASSERT_TRUE(transcript->viewport()->autoFillBackground());
        transcript->viewport()->repaint();
        const QImage own = grabTranscript();
        window->setProperty(TranscriptView::windowBackdropProperty, true);
        ASSERT_FALSE(transcript->viewport()->autoFillBackground());
        window->repaint();
        const QImage windows = grabTranscript();
        window->setProperty(TranscriptView::windowBackdropProperty, false);
        EXPECT_TRUE(own == windows) << "the view's background differs from the window's";
    }

    // Wheel notches over the transcript (positive: down), each waited for.
    void wheel(int notches)
    {
        QScrollBar *bar = transcript->verticalScrollBar();
        for (int i = 0; i < std::abs(notches); ++i) {
            const int before = bar->value();
            ASSERT_TRUE(xdotool({u"click"_qs, notches > 0 ? u"5"_qs : u"4"_qs}));
            ASSERT_TRUE(waitUntil([&] { return bar->value() != before; })) << "the wheel moved nothing";
            QCoreApplication::processEvents();
        }
    }

    void scrollToMiddleOf(int row)
    {
        transcript->scrollToRow(row);
        transcript->layoutNow();
        QScrollBar *bar = transcript->verticalScrollBar();
        bar->setValue(bar->value() + 2000);
        settle();
    }
};

} // namespace

TEST_P(TranscriptScrollWindow, ScrolledPixelsEqualAFreshPaint)
{
    tab->appendOutputEntry(lines(80, u"before"_qs));
    const int statusRow = int(tab->appendRecord(EntryType::gitStatusUI, status(3'000)));
    tab->appendOutputEntry(lines(60, u"between"_qs));
    const int branchRow = int(tab->appendRecord(EntryType::gitBranchUI, branches(2'000)));
    tab->appendOutputEntry(lines(200, u"after"_qs));
    ASSERT_TRUE(waitUntil([&] { return transcript->model()->pendingDecodeCount() == 0; }));
    PaintedRegion painted(transcript->viewport());

    for (const int width : {800, 1100, 1600}) {
        SCOPED_TRACE(width);
        ASSERT_NO_FATAL_FAILURE(setWidth(width));
        const std::string at = std::to_string(width) + " px";
        scrollToMiddleOf(statusRow);
        ASSERT_TRUE(moveTo(transcript->viewport(), transcript->viewport()->rect().center()));
        settle();
        painted.take();

        // One notch repaints a strip, not the view (unless a gradient lies under it).
        wheel(1);
        settle();
        const qint64 share = 100 * areaOf(painted.take()) / (qint64(transcript->viewport()->width())
                                                             * transcript->viewport()->height());
        if (gradient)
            EXPECT_GT(share, 90) << "a gradient under the view is painted again whole";
        else
            EXPECT_LT(share, 30) << "a wheel step repainted " << share << "% of the view";
        ASSERT_NO_FATAL_FAILURE(wheel(5));
        ASSERT_NO_FATAL_FAILURE(expectFreshPaint(at + ", wheel down through the status card"));
        if (!gradient) {
            ASSERT_NO_FATAL_FAILURE(expectOwnBackgroundIsTheWindows());
        }
        ASSERT_NO_FATAL_FAILURE(wheel(-3));
        ASSERT_NO_FATAL_FAILURE(expectFreshPaint(at + ", wheel up"));

        // Over the branch card, the pointer hovering its rows as they pass.
        scrollToMiddleOf(branchRow);
        for (int i = 0; i < 4; ++i) {
            const QPoint over(transcript->viewport()->width() / 2, 120 + 90 * i);
            ASSERT_TRUE(moveTo(transcript->viewport(), over));
            ASSERT_NO_FATAL_FAILURE(wheel(i % 2 ? -2 : 3));
        }
        ASSERT_NO_FATAL_FAILURE(expectFreshPaint(at + ", hovering the branch card"));
    }

    // Narrower, then wider again, then scrolled.
    ASSERT_NO_FATAL_FAILURE(setWidth(800));
    ASSERT_NO_FATAL_FAILURE(setWidth(1400));
    scrollToMiddleOf(statusRow);
    ASSERT_TRUE(moveTo(transcript->viewport(), transcript->viewport()->rect().center()));
    ASSERT_NO_FATAL_FAILURE(wheel(4));
    ASSERT_NO_FATAL_FAILURE(wheel(-7));
    ASSERT_NO_FATAL_FAILURE(expectFreshPaint("after narrowing and widening"));

    // A selection dragged over output rows, then scrolled over.
    transcript->scrollToRow(statusRow + 1);
    transcript->layoutNow();
    settle();
    QWidget *view = transcript->viewport();
    ASSERT_TRUE(moveTo(view, QPoint(60, 40)));
    ASSERT_TRUE(xdotool({u"mousedown"_qs, u"1"_qs}));
    ASSERT_TRUE(moveTo(view, QPoint(200, 160)));
    ASSERT_TRUE(moveTo(view, QPoint(300, 260)));
    ASSERT_TRUE(xdotool({u"mouseup"_qs, u"1"_qs}));
    ASSERT_TRUE(waitUntil([&] { return transcript->model()->selection().hasSelection(); }));
    ASSERT_NO_FATAL_FAILURE(wheel(3));
    ASSERT_NO_FATAL_FAILURE(wheel(-5));
    ASSERT_NO_FATAL_FAILURE(expectFreshPaint("over a selection"));

    // A line typed right after scrolling runs as typed.
    ASSERT_TRUE(xdotool({u"key"_qs, u"Escape"_qs}));
    ASSERT_NO_FATAL_FAILURE(wheel(2));
    const QString line = u"echo scrolled-$((6*7))"_qs;
    ASSERT_TRUE(xdotool({u"type"_qs, u"--delay"_qs, u"25"_qs, line}));
    ASSERT_TRUE(waitUntil([&] { return field()->text() == line; })) << field()->text().toStdString();
    ASSERT_TRUE(xdotool({u"key"_qs, u"Return"_qs}));
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const HistoryEntry &entry : tab->session().history())
                if (entry.type == EntryType::output && entry.content.toString().contains(u"scrolled-42"_qs))
                    return true;
            return false;
        },
        30000));
}

INSTANTIATE_TEST_SUITE_P(Backdrops, TranscriptScrollWindow, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "gradient" : "plain"; });
