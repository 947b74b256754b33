/*
 * Exercises SecurityConfirmationManager from its text checks up to the buttons of its dialogs. The
 * first half feeds strings to static helpers that accept or refuse prompts and paths, expand a
 * tilde and make control characters visible. The second half sends requests through a manager,
 * finds the resulting dialogs among the application's top-level widgets by object name, and
 * answers them as a user would. Answers come back through callbacks, so these tests keep them in
 * optionals or counters and wait with waitUntil before reading them. Dialogs still open when a
 * test ends are rejected in TearDown.
 */
#include "app/SecurityConfirmationManager.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace Pemrox::Test {
namespace {

// One row for both parameterised suites: a text and the verdict expected for it. The name becomes
// part of the test's name, so it has to be unique within its suite and made of characters
// GoogleTest accepts there.
struct SafetyCase
{
    const char *name;
    QString text;
    bool safe;
};

// GoogleTest prints a parameter with this operator, which it finds because the operator sits in
// the same namespace as the type. Without it a failing row would be reported as raw bytes.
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

// The block list ignores case, since RM -RF and both spellings of chown are refused, and it
// matches inside a sentence as well as at its start. The text "a |rm" passes because no blank
// stands between the pipe and the command. The emoji rows fix the unit of the length limit: 10000
// of them take 40000 code units and still pass, so counting code units here would break them.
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

// Prefixes match in two ways: /etcetera is refused merely for starting with /etc, while
// /devel/project passes although /dev is refused, so that entry needs a whole folder name. Two
// dots are refused even inside a name such as a..b. For the limit, "/tmp/" takes 5 bytes, so 4091
// letters reach 4096 exactly. The é takes two bytes in UTF-8, so 2046 of them give 5 + 4092 = 4097
// and are refused, though the path has just 2051 characters.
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
                                           SafetyCase{"tmp", u"/tmp/project"_s, true},
                                           // The path limit counts bytes: 4096 pass, one more is refused.
                                           SafetyCase{"atPathLimit", u"/tmp/"_s + QString(4091, u'a'), true},
                                           SafetyCase{"overPathLimit", u"/tmp/"_s + QString(4092, u'a'), false},
                                           SafetyCase{"overPathLimitInBytes", u"/tmp/"_s + QString(2046, u'é'), false},
                                           SafetyCase{"megabyte", u"/tmp/"_s + QString(1 << 20, u'a'), false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Judged by their text alone these paths would pass, since they lie in an accepted temporary
// folder. They are refused because the check follows symbolic links to where they lead.
TEST(PathSafetyLinks, LinkIntoRefusedFolderIsRefused)
{
    QTemporaryDir dir;
    const QString etcLink = dir.filePath(u"config"_s);
    const QString sysLink = dir.filePath(u"kernel"_s);
    // QFile::link takes the target first and the name of the new link second. The result is
    // asserted because without the links the checks below would prove nothing.
    ASSERT_TRUE(QFile::link(u"/etc"_s, etcLink));
    ASSERT_TRUE(QFile::link(u"/sys"_s, sysLink));
    EXPECT_FALSE(SecurityConfirmationManager::isSafePath(etcLink));
    EXPECT_FALSE(SecurityConfirmationManager::isSafePath(etcLink + u"/passwd"_s));
    // A name below the link that does not exist yet resolves through it all the same.
    EXPECT_FALSE(SecurityConfirmationManager::isSafePath(sysLink + u"/not/there"_s));
    // Shows that the refusals above come from the link targets and not from the temporary folder
    // that holds them.
    EXPECT_TRUE(SecurityConfirmationManager::isSafePath(dir.path()));
}

// A leading tilde stands for the current user's home, or for the home of the user named right
// after it. A name without an account is left as written, and a tilde further in, as in /a/~b, is
// an ordinary character.
TEST(PathSafetyLinks, TildeExpandsToHome)
{
    EXPECT_EQ(SecurityConfirmationManager::expandTilde(u"~/Projects"_s), QDir::homePath() + u"/Projects"_s);
    EXPECT_EQ(SecurityConfirmationManager::expandTilde(u"~"_s), QDir::homePath());
    EXPECT_EQ(SecurityConfirmationManager::expandTilde(u"~root/x"_s), u"/root/x"_s);
    EXPECT_EQ(SecurityConfirmationManager::expandTilde(u"~no-such-user-here/x"_s), u"~no-such-user-here/x"_s);
    EXPECT_EQ(SecurityConfirmationManager::expandTilde(u"/a/~b"_s), u"/a/~b"_s);
}

// Control characters become their symbol from Unicode's Control Pictures, found at 0x2400 plus the
// code: 0x1B turns into U+241B and 0x0D into U+240D. Invisible characters without such a symbol,
// like the direction override U+202E, are spelled out in angle brackets. Tabs and letters such as
// é stay as they are.
TEST(VisibleText, ControlAndDirectionCharactersAreShown)
{
    EXPECT_EQ(SecurityConfirmationManager::visibleText(u"a\u001B[2Jb"_s), u"a\u241B[2Jb"_s);
    EXPECT_EQ(SecurityConfirmationManager::visibleText(u"safe\u202Etxt.exe"_s), u"safe<U+202E>txt.exe"_s);
    EXPECT_EQ(SecurityConfirmationManager::visibleText(u"x\ry"_s), u"x\u240Dy"_s);
    // A line break is a mark, so lines pushed out of view cannot hide part of a request.
    EXPECT_EQ(SecurityConfirmationManager::visibleText(u"line\nnext\tend é"_s), u"line⏎next\tend é"_s);
    EXPECT_EQ(SecurityConfirmationManager::visibleText(u"a\u2028b\uFEFF"_s), u"a<U+2028>b<U+FEFF>"_s);
}

// A text of exactly the maximum length is left alone. Five characters more, and the first max
// characters are kept and followed by a note, so an elided result is longer than the maximum
// itself.
TEST(VisibleText, LongTextIsElidedWithTheCountLeftOut)
{
    const int max = SecurityConfirmationManager::maxShownCharacters;
    EXPECT_EQ(SecurityConfirmationManager::elidedText(QString(max, u'a')), QString(max, u'a'));
    EXPECT_EQ(SecurityConfirmationManager::elidedText(QString(max + 5, u'a')),
              QString(max, u'a') + u"… (5 more characters not shown)"_s);
}

// Matching is case-sensitive, so "cli" finds nothing. The empty optional for an unmatched text is
// distinct from PromptSource::unknown, which is a real value with a text of its own.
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
        // A closed dialog can stay among the top-level widgets until it is deleted, so visibility
        // decides what counts as open. The object name is what the unchecked cast below relies on.
        if (widget->objectName() == u"securityConfirmationDialog" && widget->isVisible())
            dialogs.append(static_cast<QDialog *>(widget));
    }
    return dialogs;
}

class ConfirmationDialogTest : public ::testing::Test
{
protected:
    // Runs before the manager member is destroyed, so dialogs left behind by a test, or by an
    // assertion that ended it early, are rejected while their manager still exists. The pass
    // through the event loop then lets work queued by the rejection run.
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
    // The 250 letters show that a prompt of this length is displayed uncut, and the direction
    // override has to turn up as visible text instead of reversing what follows it.
    const QString prompt = QString(250, u'p') + u"\u202Eend"_s;
    // Stays empty until the callback runs, which keeps "not answered yet" apart from "refused".
    // The check just before the click depends on that difference.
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

TEST_F(ConfirmationDialogTest, PromptDialogListsTheFilesItsMentionsAttach)
{
    QTemporaryDir folder;
    QFile notes(folder.filePath(u"notes.txt"_s));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("n");
    notes.close();
    // The mentions are bare file names, so the manager needs a folder to resolve them against and
    // asks this function for it. The file notes.txt is mentioned twice in the prompt but listed
    // once.
    manager.setActiveFolderSource([&folder] { return folder.path(); });
    manager.requestAIPromptConfirmation(u"sum up @notes.txt, @notes.txt and @missing.txt"_s, PromptSource::cli,
                                        [](bool) {});
    ASSERT_TRUE(waitUntil([] { return openDialogs().size() == 1; }));
    // Only what would be read: the comma belongs to its mention, the missing file goes.
    EXPECT_EQ(openDialogs().first()->findChild<QLabel *>(u"resolvedText"_s)->text(),
              u"Sends these files with it:\n"_s + folder.filePath(u"notes.txt"_s));
}

// The request text keeps the tilde unexpanded, so the user sees what was asked for. The Deny
// button and closing the window are separate routes that must both end in an empty path.
TEST_F(ConfirmationDialogTest, PathDialogShowsThePathAsGivenAndDenyOrCloseAnswerFalse)
{
    std::optional<bool> denied;
    std::optional<bool> closed;
    manager.requestOpenPathConfirmation(u"~/Projects"_s, u"URL Scheme"_s,
                                        [&](std::optional<QString> path) { denied = path.has_value(); });
    manager.requestOpenPathConfirmation(u"/tmp/other"_s, u"URL Scheme"_s,
                                        [&](std::optional<QString> path) { closed = path.has_value(); });
    // Two requests, two dialogs, each with its own answer.
    ASSERT_TRUE(waitUntil([] { return openDialogs().size() == 2; }));
    QDialog *first = nullptr;
    QDialog *second = nullptr;
    // Qt does not promise an order for top-level widgets, so the dialogs are told apart by the
    // path they show. If both showed the same text, one pointer would stay null and the assertion
    // after the loop would stop the test.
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

// A refused request still gets its callback, so the caller learns the outcome in the same way as
// when a user says no.
TEST_F(ConfirmationDialogTest, BlockedRequestsAnswerFalseWithoutADialog)
{
    std::optional<bool> prompt;
    std::optional<bool> path;
    manager.requestAIPromptConfirmation(u"sudo rm everything"_s, PromptSource::urlScheme,
                                        [&](bool allowed) { prompt = allowed; });
    manager.requestOpenPathConfirmation(u"/etc/hosts"_s, u"URL Scheme"_s,
                                        [&](std::optional<QString> allowed) { path = allowed.has_value(); });
    ASSERT_TRUE(waitUntil([&] { return prompt && path; }));
    EXPECT_FALSE(*prompt);
    EXPECT_FALSE(*path);
    // Gives a dialog that was merely queued the chance to appear before the check that there is
    // none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(openDialogs().isEmpty());
}

TEST_F(ConfirmationDialogTest, OversizedRequestsAreRefusedAtOnce)
{
    std::optional<bool> path;
    std::optional<bool> prompt;
    manager.requestOpenPathConfirmation(u"/tmp/"_s + QString(1 << 20, u'a'), u"URL Scheme"_s,
                                        [&](std::optional<QString> allowed) { path = allowed.has_value(); });
    manager.requestAIPromptConfirmation(QString(1 << 20, u'p'), PromptSource::urlScheme,
                                        [&](bool allowed) { prompt = allowed; });
    ASSERT_TRUE(waitUntil([&] { return path && prompt; }));
    EXPECT_FALSE(*path);
    EXPECT_FALSE(*prompt);
    EXPECT_TRUE(openDialogs().isEmpty());

    // Within the character limit but a megabyte long (combining marks): shown cut, line breaks as marks.
    const QString heavy = (u"a"_s + QString(50, QChar(0x0301))).repeated(9000) + u"\n\n\nhidden"_s;
    // Each of the 9000 clusters is one user-perceived character made of 51 code units. The request
    // therefore counts 9009 characters, within the limit of 10000, yet holds over 459000 code
    // units, so it is accepted and just its display is cut.
    manager.requestAIPromptConfirmation(heavy, PromptSource::urlScheme, [](bool) {});
    ASSERT_TRUE(waitUntil([] { return openDialogs().size() == 1; }));
    const QString shown = openDialogs().first()->findChild<QPlainTextEdit *>(u"requestText"_s)->toPlainText();
    // The extra 60 leave room for what is added around the cut text, such as the note on how much
    // is left out.
    EXPECT_LE(shown.size(), SecurityConfirmationManager::maxShownCharacters + 60);
    EXPECT_TRUE(shown.contains(u"more characters not shown"_s));

    // Rejecting hides the dialog, so openDialogs no longer finds it and the next wait for a single
    // dialog is met by the new request.
    openDialogs().first()->reject();
    manager.requestAIPromptConfirmation(u"look\n\n\n\nthen this"_s, PromptSource::urlScheme, [](bool) {});
    ASSERT_TRUE(waitUntil([] { return openDialogs().size() == 1; }));
    EXPECT_EQ(openDialogs().first()->findChild<QPlainTextEdit *>(u"requestText"_s)->toPlainText(),
              u"\"look⏎⏎⏎⏎then this\""_s);
}

TEST_F(ConfirmationDialogTest, EqualRequestsShareOneDialogAndFewStack)
{
    int refused = 0;
    // The first of the 40 requests opens a dialog and stays unanswered. The 39 equal ones are
    // refused while it is open; they do not wait for its answer.
    for (int i = 0; i < 40; ++i) {
        manager.requestOpenPathConfirmation(u"/tmp/same"_s, u"URL Scheme"_s, [&](std::optional<QString> path) {
            if (!path)
                ++refused;
        });
    }
    ASSERT_TRUE(waitUntil([&] { return refused == 39; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(openDialogs().size(), 1);

    // Each text is different, so the rule for equal requests does not apply and the limit on open
    // dialogs alone decides.
    for (int i = 0; i < 10; ++i)
        manager.requestAIPromptConfirmation(u"prompt %1"_s.arg(i), PromptSource::urlScheme, [&](bool allowed) {
            if (!allowed)
                ++refused;
        });
    const int stacked = SecurityConfirmationManager::maxOpenDialogs;
    // The path dialog already takes one place, so stacked - 1 of the ten prompts fit. With a limit
    // of 4, for example, three would open and seven be refused, making 39 + 7 = 46.
    ASSERT_TRUE(waitUntil([&] { return refused == 39 + 10 - (stacked - 1); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(openDialogs().size(), stacked);
    EXPECT_EQ(manager.openDialogCount(), stacked);

    // Once answered, the same request may be asked again.
    for (QDialog *dialog : openDialogs())
        dialog->reject();
    // The manager keeps its own count of open dialogs. Repeating the request before that count is
    // back to zero could still meet the rule for equal requests.
    ASSERT_TRUE(waitUntil([&] { return manager.openDialogCount() == 0; }));
    manager.requestOpenPathConfirmation(u"/tmp/same"_s, u"URL Scheme"_s, [](std::optional<QString>) {});
    EXPECT_TRUE(waitUntil([] { return openDialogs().size() == 1; }));
}

TEST_F(ConfirmationDialogTest, AKeystrokeInTheFirstSecondDoesNotAnswer)
{
    // Started before the request, so it reads at least as much as the dialog's age. If a slow run
    // has already passed keyDelayMs, the early check is skipped instead of failing without cause.
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    std::optional<bool> answer;
    manager.requestAIPromptConfirmation(u"explain this"_s, PromptSource::urlScheme, [&](bool allowed) { answer = allowed; });
    ASSERT_TRUE(waitUntil([] { return openDialogs().size() == 1; }));
    QDialog *dialog = openDialogs().first();
    auto *allow = dialog->findChild<QPushButton *>(u"allowButton"_s);
    auto pressEnter = [&] {
        // Focus may be missing, for instance when the window system has not activated the dialog,
        // and the keys then go straight to the Allow button. Space is sent too because it presses
        // a focused button.
        QWidget *target = QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget())
                              ? QApplication::focusWidget()
                              : static_cast<QWidget *>(allow);
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Space);
        QCoreApplication::processEvents();
    };
    pressEnter();
    // The dialog showed after the request, so this is surely within its first second.
    if (sinceRequest.elapsed() < SecurityConfirmationManager::keyDelayMs) {
        EXPECT_FALSE(answer.has_value());
        EXPECT_TRUE(dialog->isVisible());
    }
    // Later, Return answers with the default button.
    EXPECT_TRUE(waitUntil([&] {
        // This runs again and again until it returns true. No keys are sent once an answer is
        // there, since the dialog may be gone by then.
        if (!answer)
            pressEnter();
        return answer.has_value();
    }));
    // A failed wait above does not end the test, so value_or keeps this line from reading an empty
    // optional.
    EXPECT_TRUE(answer.value_or(false));
}

TEST_F(ConfirmationDialogTest, AllowOpensTheFolderCheckedAndShownNotASwappedOne)
{
    QTemporaryDir dir;
    // The temporary folder may itself lie behind a link. Starting from its canonical path makes
    // the expected strings equal to what the dialog shows after resolving.
    const QString real = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(QDir().mkdir(real + u"/project"_s));
    ASSERT_TRUE(QFile::link(real + u"/project"_s, real + u"/via-link"_s));

    // The outer optional tells whether the callback has run, the inner one whether it was given a
    // path. A single level could not tell a refusal from no answer yet.
    std::optional<std::optional<QString>> opened;
    manager.requestOpenPathConfirmation(real + u"/via-link"_s, u"URL Scheme"_s,
                                        [&](std::optional<QString> path) { opened = path; });
    ASSERT_TRUE(waitUntil([] { return openDialogs().size() == 1; }));
    EXPECT_EQ(openDialogs().first()->findChild<QLabel *>(u"resolvedText"_s)->text(), u"Opens: "_s + real + u"/project"_s);
    openDialogs().first()->findChild<QPushButton *>(u"allowButton"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }));
    EXPECT_EQ(*opened, std::optional(real + u"/project"_s)) << "the real folder, not the link";

    // The folder becomes a link to /etc while the dialog is up: nothing opens.
    opened.reset();
    // The reset above matters: with the first answer still stored, the wait after the click would
    // end at once and the old path would be compared.
    manager.requestOpenPathConfirmation(real + u"/project"_s, u"URL Scheme"_s,
                                        [&](std::optional<QString> path) { opened = path; });
    ASSERT_TRUE(waitUntil([] { return openDialogs().size() == 1; }));
    // The swap falls between showing the dialog and clicking Allow. The same path text now leads
    // to /etc, so the check made when the request came in is out of date, and the answer must
    // depend on where the path leads after the click.
    ASSERT_TRUE(QDir(real + u"/project"_s).removeRecursively());
    ASSERT_TRUE(QFile::link(u"/etc"_s, real + u"/project"_s));
    openDialogs().first()->findChild<QPushButton *>(u"allowButton"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }));
    EXPECT_EQ(*opened, std::nullopt);
}

} // namespace
} // namespace Pemrox::Test
