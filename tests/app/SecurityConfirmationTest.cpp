#include "app/SecurityConfirmationManager.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace Pemrox::Test {
namespace {

struct SafetyCase
{
    const char *name;
    QString text;
    bool safe;
};

std::ostream &operator<<(std::ostream &out, const SafetyCase &c)
{
    return out << c.name;
}

class PromptSafety : public ::testing::TestWithParam<SafetyCase>
{
};

TEST_P(PromptSafety, BlockListAndLength)
{
    EXPECT_EQ(SecurityConfirmationManager::isSafePrompt(GetParam().text), GetParam().safe);
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, PromptSafety,
    ::testing::Values(SafetyCase{"plain", u"explain git rebase"_s, true},
                      SafetyCase{"capitalRmRf", u"please RM -RF the build"_s, false},
                      SafetyCase{"chownUpper", u"CHOWN -R me ."_s, false},
                      SafetyCase{"chownLower", u"chown -r me ."_s, false},
                      SafetyCase{"devNullRedirect", u"run it with 2> /dev/null"_s, false},
                      SafetyCase{"pipeRmNeedsBlank", u"a |rm"_s, true},
                      SafetyCase{"forkBomb", u"try :(){:|:&};: now"_s, false},
                      SafetyCase{"exactlyLimit", QString(10000, u'a'), true},
                      SafetyCase{"overLimit", QString(10001, u'a'), false},
                      // 10000 user-perceived characters of four code units each.
                      SafetyCase{"graphemesAtLimit", u"👍🏽"_s.repeated(10000), true},
                      SafetyCase{"graphemesOverLimit", u"👍🏽"_s.repeated(10001), false}),
    [](const auto &info) { return std::string(info.param.name); });

class PathSafety : public ::testing::TestWithParam<SafetyCase>
{
};

TEST_P(PathSafety, PrefixesAndParentSteps)
{
    EXPECT_EQ(SecurityConfirmationManager::isSafePath(GetParam().text), GetParam().safe);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathSafety,
                         ::testing::Values(SafetyCase{"homeTilde", u"~/Projects"_s, true},
                                           SafetyCase{"usrLocal", u"/usr/local/bin"_s, false},
                                           SafetyCase{"privateEtc", u"/private/etc/hosts"_s, false},
                                           SafetyCase{"caseSensitive", u"/Users/me/project"_s, true},
                                           SafetyCase{"dotsInName", u"/tmp/a..b"_s, false},
                                           SafetyCase{"parentStep", u"/tmp/../etc"_s, false},
                                           SafetyCase{"etcPlainPrefix", u"/etcetera"_s, false},
                                           SafetyCase{"proc", u"/proc/self"_s, false},
                                           SafetyCase{"dev", u"/dev"_s, false},
                                           SafetyCase{"rootHome", u"/root/.ssh"_s, false},
                                           SafetyCase{"runUser", u"/run/user/1000"_s, false},
                                           SafetyCase{"linuxFolderBoundary", u"/devel/project"_s, true},
                                           SafetyCase{"tmp", u"/tmp/project"_s, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PathSafetyLinks, LinkIntoRefusedFolderIsRefused)
{
    QTemporaryDir dir;
    const QString etcLink = dir.filePath(u"config"_s);
    const QString sysLink = dir.filePath(u"kernel"_s);
    ASSERT_TRUE(QFile::link(u"/etc"_s, etcLink));
    ASSERT_TRUE(QFile::link(u"/sys"_s, sysLink));
    EXPECT_FALSE(SecurityConfirmationManager::isSafePath(etcLink));
    EXPECT_FALSE(SecurityConfirmationManager::isSafePath(etcLink + u"/passwd"_s));
    // A name below the link that does not exist yet resolves through it all the same.
    EXPECT_FALSE(SecurityConfirmationManager::isSafePath(sysLink + u"/not/there"_s));
    EXPECT_TRUE(SecurityConfirmationManager::isSafePath(dir.path()));
}

TEST(PathSafetyLinks, TildeExpandsToHome)
{
    EXPECT_EQ(SecurityConfirmationManager::expandTilde(u"~/Projects"_s), QDir::homePath() + u"/Projects"_s);
    EXPECT_EQ(SecurityConfirmationManager::expandTilde(u"~"_s), QDir::homePath());
    EXPECT_EQ(SecurityConfirmationManager::expandTilde(u"~root/x"_s), u"/root/x"_s);
    EXPECT_EQ(SecurityConfirmationManager::expandTilde(u"~no-such-user-here/x"_s), u"~no-such-user-here/x"_s);
    EXPECT_EQ(SecurityConfirmationManager::expandTilde(u"/a/~b"_s), u"/a/~b"_s);
}

TEST(VisibleText, ControlAndDirectionCharactersAreShown)
{
    EXPECT_EQ(SecurityConfirmationManager::visibleText(u"a\u001B[2Jb"_s), u"a\u241B[2Jb"_s);
    EXPECT_EQ(SecurityConfirmationManager::visibleText(u"safe\u202Etxt.exe"_s), u"safe<U+202E>txt.exe"_s);
    EXPECT_EQ(SecurityConfirmationManager::visibleText(u"x\ry"_s), u"x\u240Dy"_s);
    EXPECT_EQ(SecurityConfirmationManager::visibleText(u"line\nnext\tend é"_s), u"line\nnext\tend é"_s);
}

TEST(PromptSourceTexts, RoundTrip)
{
    EXPECT_EQ(promptSourceText(PromptSource::urlScheme), u"URL Scheme"_s);
    EXPECT_EQ(promptSourceFromText(u"CLI"), PromptSource::cli);
    EXPECT_EQ(promptSourceFromText(u"Unknown"), PromptSource::unknown);
    EXPECT_EQ(promptSourceFromText(u"cli"), std::nullopt);
}

// --- the dialog

QList<QDialog *> openDialogs()
{
    QList<QDialog *> dialogs;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == u"securityConfirmationDialog" && widget->isVisible())
            dialogs.append(static_cast<QDialog *>(widget));
    }
    return dialogs;
}

class ConfirmationDialogTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (QDialog *dialog : openDialogs())
            dialog->reject();
        QCoreApplication::processEvents();
    }
    SecurityConfirmationManager manager;
};

TEST_F(ConfirmationDialogTest, PromptDialogShowsTheWholePromptAndAllowAnswersTrue)
{
    const QString prompt = QString(250, u'p') + u"\u202Eend"_s;
    std::optional<bool> answer;
    manager.requestAIPromptConfirmation(prompt, PromptSource::urlScheme, [&](bool allowed) { answer = allowed; });
    ASSERT_TRUE(waitUntil([] { return openDialogs().size() == 1; }));
    QDialog *dialog = openDialogs().first();
    EXPECT_EQ(dialog->windowTitle(), u"External AI Request"_s);
    EXPECT_TRUE(dialog->isModal());
    const QString shown = dialog->findChild<QPlainTextEdit *>(u"requestText"_s)->toPlainText();
    EXPECT_EQ(shown, u"\""_s + QString(250, u'p') + u"<U+202E>end\""_s);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"sourceText"_s)->text(), u"Source: URL Scheme"_s);
    auto *allow = dialog->findChild<QPushButton *>(u"allowButton"_s);
    EXPECT_TRUE(allow->isDefault());
    EXPECT_FALSE(answer.has_value());
    allow->click();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
}

TEST_F(ConfirmationDialogTest, PathDialogShowsThePathAsGivenAndDenyOrCloseAnswerFalse)
{
    std::optional<bool> denied;
    std::optional<bool> closed;
    manager.requestOpenPathConfirmation(u"~/Projects"_s, u"URL Scheme"_s, [&](bool allowed) { denied = allowed; });
    manager.requestOpenPathConfirmation(u"/tmp/other"_s, u"URL Scheme"_s, [&](bool allowed) { closed = allowed; });
    // Two requests, two dialogs, each with its own answer.
    ASSERT_TRUE(waitUntil([] { return openDialogs().size() == 2; }));
    QDialog *first = nullptr;
    QDialog *second = nullptr;
    for (QDialog *dialog : openDialogs()) {
        EXPECT_EQ(dialog->windowTitle(), u"External Path Request"_s);
        const QString text = dialog->findChild<QPlainTextEdit *>(u"requestText"_s)->toPlainText();
        (text == u"~/Projects" ? first : second) = dialog;
    }
    ASSERT_TRUE(first && second);
    first->findChild<QPushButton *>(u"denyButton"_s)->click();
    second->close();
    ASSERT_TRUE(waitUntil([&] { return denied && closed; }));
    EXPECT_FALSE(*denied);
    EXPECT_FALSE(*closed);
}

TEST_F(ConfirmationDialogTest, BlockedRequestsAnswerFalseWithoutADialog)
{
    std::optional<bool> prompt;
    std::optional<bool> path;
    manager.requestAIPromptConfirmation(u"sudo rm everything"_s, PromptSource::urlScheme,
                                        [&](bool allowed) { prompt = allowed; });
    manager.requestOpenPathConfirmation(u"/etc/hosts"_s, u"URL Scheme"_s, [&](bool allowed) { path = allowed; });
    ASSERT_TRUE(waitUntil([&] { return prompt && path; }));
    EXPECT_FALSE(*prompt);
    EXPECT_FALSE(*path);
    QCoreApplication::processEvents();
    EXPECT_TRUE(openDialogs().isEmpty());
}

} // namespace
} // namespace Pemrox::Test
