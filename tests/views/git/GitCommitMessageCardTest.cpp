// The commit message suggestions card offscreen: badges, Copy, and Apply on
// a real repository; with PEMROX_CARD_SHOTS=DIR its states in two themes are
// saved there.
#include "views/git/GitCommitMessageCard.h"
#include "views/kit/CardButtons.h"

#include "CardFixture.h"
#include "GitFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The options vary in type and scope: a type in capitals, an empty scope and an absent one. Copy
// and Apply both work with the last field, the whole message, and folder is the repository that
// Apply commits in.
GitCommitMessageData suggestions(const QString &folder)
{
    return GitCommitMessageData{{CommitMessageOption{u"feat"_qs, u"auth"_qs, u"add login"_qs, u"feat(auth): add login"_qs},
                                 CommitMessageOption{u"FIX"_qs, u""_qs, u"fix crash"_qs, u"fix: fix crash"_qs},
                                 CommitMessageOption{u"build"_qs, std::nullopt, u"tidy"_qs, u"build: tidy"_qs}},
                                folder};
}

// Lends the card to a window of fixed width on the theme's background and saves a picture of it.
// The height is asked for at 620 pixels, as a layout with wrapping text is taller the narrower it
// gets.
QImage shot(GitCommitMessageCard &card, ThemeManager &theme, const QString &name)
{
    QWidget root;
    root.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, theme.backgroundColor());
    root.setPalette(palette);
    auto *column = new QVBoxLayout(&root);
    column->setContentsMargins(0, 8, 0, 8);
    card.setParent(nullptr);
    column->addWidget(&card);
    root.setFixedWidth(620);
    root.resize(620, column->totalHeightForWidth(620));
    root.show();
    QCoreApplication::processEvents();
    QImage image = saveCardShot(root, name);
    // root is a local and deletes its children when the function ends. The card belongs to the
    // caller, which passes it in for several shots, so it has to be out of root by then.
    column->removeWidget(&card);
    card.setParent(nullptr);
    return image;
}

} // namespace

TEST(GitCommitMessageCard, BadgeColoursCountAndCopy)
{
    using R = ThemeColorRole;
    const std::pair<const char *, R> table[] = {{"feat", R::success}, {"FIX", R::error},  {"Refactor", R::purple},
                                                {"docs", R::info},    {"style", R::accent}, {"test", R::warning},
                                                {"chore", R::muted},  {"perf", R::orange}, {"build", R::accent}};
    for (const auto &[type, role] : table)
        EXPECT_EQ(GitCommitMessageCard::commitTypeColor(QString::fromLatin1(type)), role) << type;

    CardFixture fixture;
    GitCommitMessageCard card(suggestions(u"/nowhere"_qs), fixture.theme);
    EXPECT_EQ(card.countText(), u"3 suggestions"_qs);
    GitCommitMessageData one = suggestions(u"/nowhere"_qs);
    one.messages.resize(1);
    GitCommitMessageCard single(one, fixture.theme);
    EXPECT_EQ(single.countText(), u"1 suggestions"_qs);

    card.copyButton(0)->click();
    // One index holds the copied mark, so the second click takes it from the first button without
    // waiting for the timer.
    card.copyButton(1)->click();
    EXPECT_EQ(CardFixture::clipboardText(), u"fix: fix crash"_qs);
    EXPECT_EQ(card.copiedIndex(), 1);
    EXPECT_EQ(card.copyButton(0)->text(), u"Copy"_qs);
    EXPECT_EQ(card.copyButton(1)->text(), u"Copied"_qs);
    fixture.timer.advance(2000);
    EXPECT_FALSE(card.copiedIndex());
}

TEST(GitCommitMessageCard, ApplyCommitsTheWholeMessageOrShowsGitsWords)
{
    CardFixture fixture;
    GitRepo repo;
    repo.commit(u"Base"_qs, {{u"a.txt"_qs, "a\n"}});
    // Quotes, a variable, backticks and a backslash: a shell that interpreted this text would
    // change it, so the log below can match only if the message reaches git as it is.
    const QString message = u"feat: say \"hi\" for $HOME `date` and \\\" done"_qs;
    GitCommitMessageData data = suggestions(repo.path());
    data.messages[0].full = message;

    // Nothing staged: git's message, and every Apply back.
    repo.write(u"a.txt"_qs, "unstaged\n");
    // At this point a.txt is tracked and changed but not staged, the state in which git refuses
    // with the words checked below.
    GitCommitMessageCard card(data, fixture.theme);
    shot(card, fixture.theme, u"git-commit-message-idle-berlin"_qs);
    card.applyButton(0)->click();
    // No events have been processed since the click, so the click itself has to set the index and
    // disable the buttons, before git answers. With all three disabled, no second commit can be
    // started from the card meanwhile.
    EXPECT_EQ(card.applyingIndex(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(card.applyButton(i)->isEnabled());
    shot(card, fixture.theme, u"git-commit-message-committing-berlin"_qs);
    fixture.switchTheme(TerminalTheme::nord);
    shot(card, fixture.theme, u"git-commit-message-committing-nord"_qs);
    // The index is an optional, so this waits for it to be empty; index 0 counts as still
    // applying.
    ASSERT_TRUE(waitUntil([&] { return !card.applyingIndex(); }, 60000));
    EXPECT_FALSE(card.appliedIndex());
    EXPECT_TRUE(card.failureText().contains(u"no changes added to commit"_qs)) << card.failureText().toStdString();
    EXPECT_TRUE(card.applyButton(0)->isEnabled());
    shot(card, fixture.theme, u"git-commit-message-failed-nord"_qs);
    shot(card, fixture.theme, u"git-commit-message-idle-nord"_qs);

    repo.run({u"add"_qs, u"a.txt"_qs});
    card.applyButton(0)->click();
    ASSERT_TRUE(waitUntil([&] { return !card.applyingIndex(); }, 60000));
    EXPECT_EQ(card.appliedIndex(), 0);
    EXPECT_TRUE(card.failureText().isEmpty());
    // Git stores the message with a line end and log adds another, hence the two.
    EXPECT_EQ(repo.run({u"log"_qs, u"-1"_qs, u"--format=%B"_qs}), message + u"\n\n"_qs);
    EXPECT_EQ(card.applyButton(0)->text(), u"Committed!"_qs);
    // After the failure the buttons came back. After a commit they stay off for all three
    // suggestions, not just for the one applied.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(card.applyButton(i)->isEnabled());
    shot(card, fixture.theme, u"git-commit-message-committed-nord"_qs);
    fixture.switchTheme(TerminalTheme::berlin);
    shot(card, fixture.theme, u"git-commit-message-committed-berlin"_qs);

    GitCommitMessageCard empty(GitCommitMessageData{{}, repo.path()}, fixture.theme);
    EXPECT_EQ(empty.countText(), u"0 suggestions"_qs);
    shot(empty, fixture.theme, u"git-commit-message-empty-berlin"_qs);
}
