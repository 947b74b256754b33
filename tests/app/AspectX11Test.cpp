/*
 * Runs /aspect through the slash command table with a fake tab and checks its effect on a real
 * window. Valid ratios must resize and centre the window and report the new size; malformed ones
 * must report an error and leave the geometry alone.
 */
#include "FakeTabContext.h"
#include "TestSupport.h"

#include "app/SlashCommandWindow.h"
#include "commands/SlashCommands.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QWidget>

using namespace Pemrox;
using namespace Pemrox::Test;

// /aspect on a real window under Xvfb (1440x875) with openbox.
TEST(AspectX11, FramesFollowTheRatiosAndBadRatiosLeaveThem)
{
    QWidget window;
    // Without a title bar or borders, the geometry compared below is the whole window.
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(640, 480);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed(); }));
    installSlashCommandHooks(window, {});

    FakeTabContext tab;
    SlashCommandTable table;
    const auto words = registerSlashCommands(table, nullptr);
    const QRect area = window.screen()->availableGeometry();
    // The expected sizes hold for this area alone, so another screen ends the test here.
    ASSERT_EQ(area.size(), QSize(1440, 875)) << "the screen this test expects";

    struct Case
    {
        QString ratio;
        QString text;
        QSize size;
    };
    // The sizes are the largest that fit in 1152x700, which is 80% of the area. For 4:3, a width
    // of 1152 would need a height of 864, so the height stays 700 and the width becomes 933.
    const std::vector<Case> cases{
        {u"16:9"_qs, u"✓ Window resized to 16:9 (1152x648)\n"_qs, {1152, 648}},
        {u"4:3"_qs, u"✓ Window resized to 4:3 (933x700)\n"_qs, {933, 700}},
        {u"1:1"_qs, u"✓ Window resized to 1:1 (700x700)\n"_qs, {700, 700}},
    };
    const auto type = [&](const QString &ratio) {
        const CommandRun run = tab.beginCommand(u"/aspect "_qs + ratio);
        table.dispatch(tab, run, u"/aspect "_qs + ratio);
        return std::pair{tab.session().history().last().content, tab.exitCodeOf(run)};
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ratio.toStdString());
        const auto [text, code] = type(c.ratio);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(code, 0);
        // The window manager may apply the size and the move in separate steps.
        const auto centred = [&] {
            // Integer centres can differ by one: a 933 wide window cannot sit exactly in the
            // middle of 1440.
            return std::abs(window.geometry().center().x() - area.center().x()) <= 1
                && std::abs(window.geometry().center().y() - area.center().y()) <= 1;
        };
        EXPECT_TRUE(waitUntil([&] { return window.geometry().size() == c.size && centred(); }))
            << window.geometry().x() << "," << window.geometry().y() << " " << window.geometry().width() << "x"
            << window.geometry().height();
        // Repeated after the wait so that a failure names the axis and its distance.
        EXPECT_LE(std::abs(window.geometry().center().x() - area.center().x()), 1);
        EXPECT_LE(std::abs(window.geometry().center().y() - area.center().y()), 1);
    }
    const QRect before = window.geometry();
    for (const QString &bad : {u"16/9"_qs, u"0:1"_qs, u"inf:1"_qs}) {
        const auto [text, code] = type(bad);
        EXPECT_EQ(text, u"✗ Invalid ratio format: "_qs + bad + u". Use e.g., 16:9, 4:3, or 1:1\n"_qs);
        EXPECT_EQ(code, 1);
    }
    // Lets a resize that is still queued take effect before the comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.geometry(), before);
}
