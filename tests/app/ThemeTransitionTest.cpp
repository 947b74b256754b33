/*
 * Follows a theme change from the request, through the animated overlay, to the stored setting,
 * and checks the animation's maths on its own. ThemeTransitionManager raises a flag, applies the
 * theme part-way through, and drops further requests until the flag falls. With an overlay
 * installed the end of the animation clears the flag; without one a delay does. The last two tests
 * call static functions of ThemeTransitionView, so they need neither a window nor a clock.
 */
#include "appearance/ThemeTransitionManager.h"
#include "app/ThemeTransitionView.h"

#include "appearance/ThemeManager.h"
#include "platform/UserDefaults.h"

#include "TestSupport.h"

#include <QPainterPath>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace Pemrox::Test {
namespace {

class ThemeTransitionTest : public ::testing::Test
{
protected:
    // The order of these members matters: each object is built from the one above it and destroyed
    // before it. Moving the manager above the theme, for instance, would hand it an object not yet
    // constructed.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"settings.json"_s)};
    ThemeManager theme{defaults};
    ThemeTransitionManager manager{theme};
    QStringList events; // in order of arrival

    void SetUp() override
    {
        // Both signals write into one list, so a test can check their order relative to each other
        // and not merely that each arrived.
        QObject::connect(&manager, &ThemeTransitionManager::themeApplied, &manager,
                         [this](TerminalTheme t) { events.append(u"applied:"_s + displayName(t)); });
        QObject::connect(&manager, &ThemeTransitionManager::isTransitioningChanged, &manager,
                         [this](bool on) { events.append(on ? u"up"_s : u"down"_s); });
    }

    // A shown window with the overlay installed, the way the main window has it.
    std::unique_ptr<QWidget> shownHost()
    {
        // The caller owns the host, so it goes at the end of the test body, before the manager and
        // theme that the overlay was given.
        auto host = std::make_unique<QWidget>();
        host->resize(400, 300);
        new ThemeTransitionOverlay(host.get(), manager, theme);
        host->show();
        return host;
    }
};

TEST_F(ThemeTransitionTest, ThemeIsAppliedUnderTheOverlayAndTheOverlayEndsIt)
{
    auto host = shownHost();
    manager.startTransition(TerminalTheme::dracula);
    EXPECT_TRUE(manager.isTransitioning());
    EXPECT_EQ(manager.targetTheme(), TerminalTheme::dracula);
    // The theme is not switched inside startTransition. It changes later, while the overlay is up,
    // which the order of the recorded events confirms.
    EXPECT_NE(theme.currentTheme(), TerminalTheme::dracula);
    ASSERT_NE(host->findChild<ThemeTransitionView *>(), nullptr);

    // A second request while the first plays is dropped.
    QTest::qWait(100);
    manager.startTransition(TerminalTheme::nord);

    ASSERT_TRUE(waitUntil([&] { return !manager.isTransitioning(); }, 5000));
    // Comparing the whole list proves that the request for nord was dropped and not queued: it
    // would have added events of its own.
    EXPECT_EQ(events, (QStringList{u"up"_s, u"applied:Dracula"_s, u"down"_s}));
    EXPECT_EQ(theme.currentTheme(), TerminalTheme::dracula);
    EXPECT_EQ(defaults.stringValue(ThemeManager::themeKey), displayName(TerminalTheme::dracula));
    EXPECT_EQ(host->findChild<ThemeTransitionView *>(), nullptr);

    // After the overlay has ended a new request is taken.
    manager.startTransition(TerminalTheme::nord);
    ASSERT_TRUE(waitUntil([&] { return theme.currentTheme() == TerminalTheme::nord; }, 5000));
}

TEST_F(ThemeTransitionTest, CurrentThemeStillPlaysAndIsWrittenAgain)
{
    auto host = shownHost();
    theme.setCurrentTheme(TerminalTheme::monokai);
    // Setting the theme directly does not store it. The key found in the settings at the end
    // therefore comes from the transition, even though the theme itself did not change.
    ASSERT_FALSE(defaults.contains(ThemeManager::themeKey));
    manager.startTransition(TerminalTheme::monokai);
    EXPECT_TRUE(manager.isTransitioning());
    ASSERT_TRUE(waitUntil([&] { return !manager.isTransitioning(); }, 5000));
    EXPECT_TRUE(events.contains(u"applied:Monokai"_s));
    EXPECT_EQ(defaults.stringValue(ThemeManager::themeKey), displayName(TerminalTheme::monokai));
}

TEST_F(ThemeTransitionTest, WithoutAnOverlayTheFlagIsClearedAfterAGracePeriod)
{
    manager.startTransition(TerminalTheme::tokyoNight);
    ASSERT_TRUE(waitUntil([&] { return theme.currentTheme() == TerminalTheme::tokyoNight; }, 5000));
    // Applying the theme does not lower the flag. With no overlay to report its end, the flag has
    // to fall by itself, or each later request would be dropped as arriving during a transition.
    EXPECT_TRUE(manager.isTransitioning());
    ASSERT_TRUE(waitUntil([&] { return !manager.isTransitioning(); }, 10000));
    manager.startTransition(TerminalTheme::vscode);
    ASSERT_TRUE(waitUntil([&] { return theme.currentTheme() == TerminalTheme::vscode; }, 5000));
}

TEST_F(ThemeTransitionTest, ClicksPassThroughTheOverlay)
{
    auto host = shownHost();
    auto *button = new QPushButton(u"Beneath"_s, host.get());
    button->setGeometry(10, 10, 100, 30);
    // The host is already visible, so a child added now stays hidden until shown, and childAt
    // skips hidden children.
    button->show();
    manager.startTransition(TerminalTheme::nord);
    auto *view = host->findChild<ThemeTransitionView *>();
    ASSERT_NE(view, nullptr);
    // Puts the overlay above the button on purpose. The point (20, 20) lies under both, so finding
    // the button shows that the overlay is passed over for mouse input.
    view->raise();
    EXPECT_EQ(host->childAt(20, 20), button);
}

// Samples the state at chosen moments. The wave offset runs from 1 down to 0, the sparkles are
// gone before the fade is over, and by 0.9 the view is fully transparent, so removing it then
// causes no visible jump.
TEST(ThemeTransitionTimeline, StepsHappenInTheirOrder)
{
    const auto start = ThemeTransitionView::stateAt(0);
    EXPECT_DOUBLE_EQ(start.waveOffset, 1.0);
    EXPECT_DOUBLE_EQ(start.fadeOutOpacity, 1.0);
    const auto covering = ThemeTransitionView::stateAt(0.35);
    EXPECT_LT(covering.waveOffset, 0.5);
    EXPECT_TRUE(covering.showSparkles);
    EXPECT_GT(covering.particleOpacity, 0.5);
    const auto fading = ThemeTransitionView::stateAt(0.7);
    EXPECT_FALSE(fading.showSparkles);
    EXPECT_LT(fading.fadeOutOpacity, 1.0);
    EXPECT_GT(fading.blurAmount, 0.0);
    const auto end = ThemeTransitionView::stateAt(0.9);
    EXPECT_DOUBLE_EQ(end.waveOffset, 0.0);
    EXPECT_DOUBLE_EQ(end.particleOpacity, 0.0);
    EXPECT_DOUBLE_EQ(end.fadeOutOpacity, 0.0);
    EXPECT_DOUBLE_EQ(end.blurAmount, 20.0);
}

TEST(ThemeTransitionWave, StepsOfFivePointsThenClosesThroughTheCorner)
{
    // The base line lies at height * (1 - progress), here 100 * 0.75 = 75. A width of 12 with
    // steps of 5 gives wave points at 0, 5 and 10, and the corner at 12 closes the gap that is
    // left.
    const QPainterPath path = ThemeTransitionView::wavePath(QSizeF(12, 100), 0.25);
    QList<double> xs;
    for (int i = 0; i < path.elementCount(); ++i)
        xs.append(path.elementAt(i).x);
    // (0,h), (0,base), the wave at x = 0, 5, 10, (w,h), closed back at (0,h).
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0, 100));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(0, 75));
    EXPECT_EQ(xs.mid(2), (QList<double>{0, 5, 10, 12, 0}));
    EXPECT_EQ(QPointF(path.elementAt(path.elementCount() - 2)), QPointF(12, 100));
    // Full progress: a flat top edge at the top.
    const QPainterPath full = ThemeTransitionView::wavePath(QSizeF(12, 100), 1);
    // Element 3 is the wave point at x = 5. At full progress the base is 0, so a wave that had not
    // flattened out would show here as a height other than 0.
    EXPECT_NEAR(full.elementAt(3).y, 0, 1e-9);
}

} // namespace
} // namespace Pemrox::Test
