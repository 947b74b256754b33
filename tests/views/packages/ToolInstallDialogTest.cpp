// The consent dialog of the developer-tool set-up: its text for what is
// missing, its answers, and pictures in two themes (PEMROX_CARD_SHOTS=DIR).
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/packages/ToolInstallDialog.h"

#include "CardFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Walks essentialTools() and keeps the entries whose name is listed, so the result has the
// manager's order rather than that of names. A name the manager does not know is skipped silently,
// and the list then simply comes back shorter.
QList<DevTool> tools(const QStringList &names)
{
    QList<DevTool> picked;
    for (const DevTool &tool : DependencyManager(ToolSetUpOptions{}).essentialTools()) {
        if (names.contains(tool.name))
            picked.append(tool);
    }
    return picked;
}

} // namespace

TEST(ToolInstallDialog, ListsOnlyWhatIsMissing)
{
    // All four tools at once give the fullest text, which is then split so that each line can be
    // checked by its place.
    const QString all = DependencyManager::installConfirmationText(
        tools({u"brew"_qs, u"node"_qs, u"bun"_qs, u"python3"_qs}));
    const QStringList lines = all.split(u'\n');
    EXPECT_EQ(lines.first(), u"Pemrox wants to install the following development tools:"_qs);
    // mid(2, 4) takes the lines at indexes 2 to 5, stepping over the heading at 0 and the line at
    // 1. Comparing whole lists fixes the order of the bullets as well as their wording.
    EXPECT_EQ(lines.mid(2, 4), (QStringList{u"• Homebrew - Package manager for Linux"_qs,
                                            u"• Node.js - JavaScript runtime"_qs,
                                            u"• Bun - Fast JavaScript runtime"_qs,
                                            u"• Python 3 - Programming language"_qs}));
    EXPECT_TRUE(lines.contains(u"• https://brew.sh (Homebrew)"_qs));
    EXPECT_EQ(lines.last(), u"Do you want to proceed?"_qs);
    EXPECT_FALSE(all.endsWith(u'\n'));

    // Only Bun: brew installs it, no script is fetched and no password asked.
    const QString bun = DependencyManager::installConfirmationText(tools({u"bun"_qs}));
    EXPECT_TRUE(bun.contains(u"• Bun - Fast JavaScript runtime"_qs));
    for (const QString &absent : {u"Homebrew"_qs, u"Node.js"_qs, u"Python 3"_qs, u"brew.sh"_qs, u"password"_qs})
        EXPECT_FALSE(bun.contains(absent)) << absent.toStdString();
    EXPECT_TRUE(lines.contains(u"Node.js and Python 3 come from Debian's packages; the system asks for your password."_qs));
    // With one packaged tool the verb is singular, "comes", where the pair above takes "come". The
    // leading newline in the pattern proves that the sentence starts a line of its own.
    EXPECT_TRUE(DependencyManager::installConfirmationText(tools({u"node"_qs}))
                    .contains(u"\nNode.js comes from Debian's packages"_qs));
}

// Runs each way of closing the dialog on a fresh one. The answers are collected in a list, not a
// single flag, so a callback that ran twice would fail the comparison.
TEST(ToolInstallDialog, AnswersOnceWithTheChoice)
{
    CardFixture f;
    struct Case
    {
        const char *name;
        std::function<void(ToolInstallDialog &)> act;
        bool expected;
    };
    const Case cases[] = {
        {"Install", [](ToolInstallDialog &d) { d.installButton()->click(); }, true},
        {"Cancel", [](ToolInstallDialog &d) { d.cancelButton()->click(); }, false},
        {"Escape",
         [](ToolInstallDialog &d) {
             // sendEvent delivers the key to the dialog directly and at once, so the case does not
             // depend on which window has the keyboard.
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(&d, &escape);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<bool> answers;
        // The QPointer turns null when the dialog is deleted, which is what the wait below watches
        // for. The callback holds answers by reference, so the dialog has to be gone before this
        // pass of the loop ends.
        QPointer<ToolInstallDialog> dialog = ToolInstallDialog::ask(
            f.theme, nullptr, tools({u"node"_qs}), [&](bool install) { answers.append(install); });
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowTitle(), ToolInstallDialog::title);
        c.act(*dialog);
        ASSERT_TRUE(waitUntil([&] { return !dialog; })); // it deletes itself
        // Compared only after the deletion, so an extra answer given while closing would be
        // counted too.
        EXPECT_EQ(answers, QList<bool>{c.expected});
    }
}

TEST(ToolInstallDialog, InTwoThemes)
{
    CardFixture f;
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        f.switchTheme(theme);
        // Keeps the four pictures apart, for example "tool-install-bun-nord" beside
        // "tool-install-bun-berlin".
        const QString suffix = theme == TerminalTheme::berlin ? u"-berlin"_qs : u"-nord"_qs;
        const std::pair<QString, QStringList> states[] = {
            {u"tool-install-all"_qs, {u"brew"_qs, u"node"_qs, u"bun"_qs, u"python3"_qs}},
            {u"tool-install-bun"_qs, {u"bun"_qs}},
        };
        for (const auto &[name, missing] : states) {
            // Built on the stack instead of through ask(), so its life ends with this pass and no
            // answer is needed.
            ToolInstallDialog dialog(f.theme, tools(missing));
            dialog.show();
            QCoreApplication::processEvents();
            const QImage shot = saveCardShot(dialog, name + suffix);
            ASSERT_FALSE(shot.isNull());
            // Drawn on the theme's background.
            EXPECT_EQ(shot.pixelColor(2, 2), f.theme.color(ThemeColorRole::background));
        }
    }
}
