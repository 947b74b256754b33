/*
 * Checks the about overlay, the welcome overlay and the theme colours of dialogs. The animation
 * timelines are tested as plain functions of time through stateAt, without a window or waiting.
 * The widgets are tested live in fixtures built on AppWindow, where a flag in the model shows an
 * overlay and the end of its exit clears that flag again. Pictures of the overlays are taken after
 * freezeAt, so they do not depend on how fast the test runs.
 */
#include "AppFixture.h"
#include "CardShots.h"

#include "app/AppInfoView.h"
#include "app/TerminalContentView.h"
#include "app/WelcomeOverlayView.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>

using namespace Qt::StringLiterals;

namespace Pemrox::Test {
namespace {

// Saves the picture as name.png when PEMROX_CARD_SHOTS names a folder.
void saveShot(QWidget &widget, const QString &name)
{
    EXPECT_FALSE(saveCardShot(widget, name).isNull());
}

// Counts the keys that reach it.
class KeyProbe final : public QWidget
{
public:
    using QWidget::QWidget;
    // Key codes in order of arrival, so a test can see both what came through and what was held
    // back.
    QList<int> keys;

protected:
    // The base class is not called and the event stays accepted, so a key that arrives here is not
    // passed on to the parent widget.
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

// One row of the version test: the info map that goes in and the line expected from it.
struct VersionCase
{
    // Also used as the suffix of the test name, so it must be unique and consist of letters,
    // digits or underscores.
    const char *name;
    QVariantMap info;
    const char *line;
};

// Lets GoogleTest print the case name in a failure message instead of the raw bytes of the struct.
std::ostream &operator<<(std::ostream &out, const VersionCase &c)
{
    return out << c.name;
}

class AboutVersionLine : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(AboutVersionLine, ReadsTheInfoWithFallbacks)
{
    EXPECT_EQ(AppInfoView::versionLine(GetParam().info), QString::fromUtf8(GetParam().line));
}

// The fallback applies to wrong types as well as to missing keys. In "notText" the numbers 2 and
// 57 are ignored and the result is "Version 1.0 (1)", the same as for an empty map.
INSTANTIATE_TEST_SUITE_P(
    Bundles, AboutVersionLine,
    ::testing::Values(VersionCase{"bothKeys",
                                  {{u"CFBundleShortVersionString"_s, u"2.3.1"_s}, {u"CFBundleVersion"_s, u"57"_s}},
                                  "Version 2.3.1 (57)"},
                      VersionCase{"noKeys", {}, "Version 1.0 (1)"},
                      VersionCase{"notText", {{u"CFBundleShortVersionString"_s, 2}, {u"CFBundleVersion"_s, 57}},
                                  "Version 1.0 (1)"}),
    [](const auto &info) { return std::string(info.param.name); });

class AboutOverlay : public AppWindow
{
protected:
    void SetUp() override
    {
        AppWindow::SetUp();
        window->show();
        tab = tabs().activeTab();
        content = window->contentViewFor(tab);
        // The probe stands for the rest of the app beneath the overlay. The content view is its
        // parent and therefore deletes it.
        probe = new KeyProbe(content);
        probe->setFocusPolicy(Qt::StrongFocus);
        probe->setGeometry(0, 0, 50, 50);
        probe->show();
    }
    // The key is addressed to the probe, not to the overlay. Event filters installed on the
    // application still see it first, which is how the overlay can take Escape away before it
    // arrives.
    void sendKey(int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(probe, &press);
    }

    TerminalViewModel *tab = nullptr;
    TerminalContentView *content = nullptr;
    KeyProbe *probe = nullptr;
};

TEST_F(AboutOverlay, ShownWhileTheFlagIsSetAndEscapeClosesItWithoutReachingOthers)
{
    tab->setShowAppInfo(true);
    AppInfoView *about = content->appInfoView();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->geometry(), content->rect());

    // Only Escape belongs to the overlay. Other keys must pass while it is open.
    sendKey(Qt::Key_A);
    EXPECT_EQ(probe->keys, QList<int>{Qt::Key_A});
    sendKey(Qt::Key_Escape);
    EXPECT_EQ(probe->keys, QList<int>{Qt::Key_A});
    EXPECT_TRUE(about->isDismissing());
    EXPECT_TRUE(tab->showAppInfo()); // the exit animation runs first
    ASSERT_TRUE(waitUntil([&] { return !tab->showAppInfo(); }, 3000));
    // Clearing the flag also removes the overlay, so the content view has none to return.
    EXPECT_EQ(content->appInfoView(), nullptr);

    // Gone with its monitor: Escape reaches the rest of the app again.
    sendKey(Qt::Key_Escape);
    EXPECT_EQ(probe->keys, (QList<int>{Qt::Key_A, Qt::Key_Escape}));
}

TEST_F(AboutOverlay, AClickAnywhereClosesAndEachShowingIsFresh)
{
    tab->setShowAppInfo(true);
    AppInfoView *first = content->appInfoView();
    ASSERT_NE(first, nullptr);
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() / 2, first->height() / 3));
    // A second click during the exit schedules another reset; the flag still ends false once.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(waitUntil([&] { return !tab->showAppInfo(); }, 3000));
    // Gives the reset from the second click time to run before the overlay is opened again, where
    // a late one could close the new showing.
    QTest::qWait(400);
    EXPECT_FALSE(tab->showAppInfo());
    tab->setShowAppInfo(true);
    ASSERT_NE(content->appInfoView(), nullptr);
    // The new showing must not inherit the dismissing state of the one before.
    EXPECT_FALSE(content->appInfoView()->isDismissing());
}

TEST_F(AboutOverlay, TheClosingHintStaysBelowTheTextAtEverySize)
{
    tab->setShowAppInfo(true);
    AppInfoView *about = content->appInfoView();
    ASSERT_NE(about, nullptr);
    about->freezeAt(1.5);
    const struct
    {
        QSize window;
        const char *name;
    } sizes[] = {{{MainWindowView::minimumWidth, MainWindowView::minimumHeight}, "minimum"},
                 {{1000, 760}, "default"},
                 {{1400, 1400}, "tall"}};
    for (const auto shade : {TerminalTheme::berlin, TerminalTheme::istanbul}) {
        theme.setCurrentTheme(shade);
        for (const auto &size : sizes) {
            window->resize(size.window);
            // Lets the resize and the layout that follows it take effect before positions are
            // read.
            QCoreApplication::processEvents();
            EXPECT_GE(about->closeHintTop(), about->textBottom() + 20) << size.name;
            // The hint normally sits 50 pixels above the bottom edge and gives way when the text
            // comes too close. At a height of 760 that place is 710. Text ending at 600 leaves it
            // there, while text ending at 700 only requires the hint to be at 720 or lower.
            if (about->height() - 50 > about->textBottom() + 30) {
                EXPECT_EQ(about->closeHintTop(), about->height() - 50) << "room enough: at the bottom edge";
            }
            saveShot(*window, u"about-overlay-%1-%2"_s.arg(QString::fromUtf8(size.name),
                                                            displayName(shade).toLower().remove(u' ')));
        }
    }
}

using ThemeLook = AppWindow;

TEST_F(ThemeLook, DialogsMenusAndScrollBarsTakeTheThemesColours)
{
    window->show();
    for (const auto shade : {TerminalTheme::berlin, TerminalTheme::istanbul, TerminalTheme::dracula}) {
        theme.setCurrentTheme(shade);
        // Read again for each theme, since a theme change has to replace the palette of the whole
        // application.
        const QPalette palette = QApplication::palette();
        EXPECT_EQ(palette.color(QPalette::Window), theme.backgroundColor()) << displayName(shade).toStdString();
        EXPECT_EQ(palette.color(QPalette::WindowText), theme.textColor());
        EXPECT_EQ(palette.color(QPalette::Highlight), theme.accentColor());
        QMessageBox box(QMessageBox::Warning, u"Open link?"_s, u"A page asks to open a pemrox:// link."_s,
                        QMessageBox::Ok | QMessageBox::Cancel, window.get());
        // show() returns at once, whereas exec() would block the test until someone answered the
        // dialog.
        box.show();
        QCoreApplication::processEvents();
        const QImage picture = box.grab().toImage();
        // Two pixels from the left edge at half height, the sample hits bare background and not
        // the icon, text or buttons.
        EXPECT_EQ(QColor(picture.pixel(2, picture.height() / 2)), theme.backgroundColor())
            << "the dialog is drawn in the theme, not the light default";
        saveShot(box, u"dialog-"_s + displayName(shade).toLower().remove(u' '));
    }
    EXPECT_FALSE(QApplication::windowIcon().isNull()) << "the app's own icon";
}

TEST(AboutTimeline, EntranceAndExit)
{
    const auto start = AppInfoView::stateAt(0);
    EXPECT_DOUBLE_EQ(start.titleScale, 0.8);
    EXPECT_DOUBLE_EQ(start.contentOpacity, 0);
    EXPECT_FALSE(start.particlesVisible);
    const auto open = AppInfoView::stateAt(2.0);
    EXPECT_NEAR(open.backgroundOpacity, 1, 1e-9);
    EXPECT_NEAR(open.titleScale, 1, 0.01);
    EXPECT_TRUE(open.particlesVisible);
    // The second argument is the time at which closing began, so this is the state 0.3 seconds
    // into the exit. The title has shrunk to 0.9 and does not return to its starting scale of 0.8.
    const auto closed = AppInfoView::stateAt(2.3, 2.0);
    EXPECT_DOUBLE_EQ(closed.contentOpacity, 0);
    EXPECT_DOUBLE_EQ(closed.backgroundOpacity, 0);
    EXPECT_DOUBLE_EQ(closed.titleScale, 0.9);
}

class WelcomeOverlay : public AppWindow
{
protected:
    void SetUp() override
    {
        AppWindow::SetUp();
        // The overlay reports its visibility through this callback, which writes the flag in the
        // tab model. That closes the circle: when the animation ends, the flag turns false and the
        // window hides the overlay.
        welcome = new WelcomeOverlayView(theme, [this](bool visible) { tabs().setShowWelcomeOverlay(visible); });
        window->setWelcomeOverlay(welcome);
    }
    WelcomeOverlayView *welcome = nullptr;
};

TEST_F(WelcomeOverlay, PlaysAtLaunchEndsItselfAndReplaysOnTheNotification)
{
    ASSERT_TRUE(tabs().showWelcomeOverlay());
    window->show();
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_EQ(welcome->geometry(), window->rect());
    // The backdrop takes the clicks.
    EXPECT_EQ(window->childAt(window->width() / 2, window->height() / 2), welcome);
    // The timeline has faded out by 2.5 seconds, so the limit of 6 seconds leaves room for a slow
    // machine.
    ASSERT_TRUE(waitUntil([&] { return !tabs().showWelcomeOverlay(); }, 6000));
    EXPECT_FALSE(welcome->isVisible());

    NotificationCenter::shared().post(Notifications::showWelcomeAnimation);
    ASSERT_TRUE(waitUntil([&] { return tabs().showWelcomeOverlay(); }, 2000));
    EXPECT_TRUE(welcome->isVisible());
    // The replay has to end by itself too, just like the first showing.
    ASSERT_TRUE(waitUntil([&] { return !tabs().showWelcomeOverlay(); }, 6000));
}

TEST_F(WelcomeOverlay, Picture)
{
    window->show();
    // 1.2 seconds lies between the entrance and the fade, so the picture shows the banner.
    welcome->freezeAt(1.2);
    saveShot(*window, u"welcome-overlay"_s);
}

TEST(WelcomeTimeline, SpringsInHoldsAndFadesOut)
{
    const auto start = WelcomeOverlayView::stateAt(0);
    EXPECT_DOUBLE_EQ(start.scale, 0.3);
    EXPECT_DOUBLE_EQ(start.opacity, 0);
    // Near the end of the hold the banner has settled at full size with its glow at 0.6. By 2.5
    // seconds it has grown to 1.1 while fading, so the exit does not simply run the entrance
    // backwards.
    const auto held = WelcomeOverlayView::stateAt(1.9);
    EXPECT_NEAR(held.scale, 1, 0.01);
    EXPECT_NEAR(held.glowOpacity, 0.6, 1e-9);
    const auto gone = WelcomeOverlayView::stateAt(2.5);
    EXPECT_NEAR(gone.scale, 1.1, 1e-9);
    EXPECT_DOUBLE_EQ(gone.opacity, 0);
    EXPECT_DOUBLE_EQ(gone.glowOpacity, 0);
    // Six lines, no line feed after the last.
    EXPECT_EQ(WelcomeOverlayView::banner.count(u'\n'), 5);
    EXPECT_FALSE(WelcomeOverlayView::banner.endsWith(u'\n'));
}

} // namespace
} // namespace Pemrox::Test
