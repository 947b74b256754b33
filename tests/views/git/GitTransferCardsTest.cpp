// The transfer, clone, pull and push cards offscreen, the push card's retry
// through a real tab on bare repositories, and the cards in their states in
// two themes (PEMROX_CARD_SHOTS=DIR saves the pictures).
#include "git/GitEntryPoints.h"
#include "shell/ShellEnvironmentCache.h"
#include "terminal/ShellCommandRouter.h"
#include "terminal/TerminalViewModel.h"
#include "views/git/GitCloneCard.h"
#include "views/git/GitPullCard.h"
#include "views/git/GitPushCard.h"
#include "views/git/GitTransferCard.h"
#include "views/kit/CardFrame.h"
#include "views/kit/ElidedLabel.h"
#include "views/transcript/CardActions.h"

#include "CardFixture.h"
#include "GitTransferFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// A running transfer: not complete and without an error. Tests change single fields of the
// returned copy to get the other states.
GitTransferProgressData transfer(const QString &command, qint64 progress, const QString &phase = u"Receiving objects"_qs)
{
    return {command, u"origin"_qs, u"main"_qs, progress, u"In Progress"_qs, phase, false, {}};
}

// The smallest push record, with no message, commits, counts or flags, so whatever else a card
// shows comes from the fields a test sets itself.
GitPushData push(bool success)
{
    GitPushData data;
    data.success = success;
    data.remote = u"origin"_qs;
    data.branch = u"main"_qs;
    data.executedCommand = u"git push --progress"_qs;
    return data;
}

// A summary that is present but counts nothing. The pull card still draws its box for it, unlike
// for std::nullopt, which leaves the box out.
const GitPullSummary zero{};

} // namespace

TEST(GitTransferCard, LookFollowsTheRecord)
{
    CardFixture f;
    // The push arrow is chosen whatever the case of the command. An error outranks completion: the
    // last record is complete at 30 percent with an error and gets the warning triangle, not the
    // check mark.
    const struct
    {
        GitTransferProgressData data;
        QString symbol;
        ThemeColorRole role;
    } cases[] = {
        {transfer(u"git pull"_qs, 0), u"arrow.down.circle.fill"_qs, ThemeColorRole::accent},
        {transfer(u"git push"_qs, 0), u"arrow.up.circle.fill"_qs, ThemeColorRole::accent},
        {transfer(u"GIT PUSH"_qs, 0), u"arrow.up.circle.fill"_qs, ThemeColorRole::accent},
        {[] { auto d = transfer(u"git push"_qs, 100); d.isComplete = true; return d; }(), u"checkmark.circle.fill"_qs,
         ThemeColorRole::success},
        {[] { auto d = transfer(u"git pull"_qs, 30); d.isComplete = true; d.error = u"boom"_qs; return d; }(),
         u"exclamationmark.triangle.fill"_qs, ThemeColorRole::error},
    };
    for (const auto &c : cases) {
        GitTransferCard card(c.data, f.theme);
        EXPECT_EQ(card.header()->symbol(), c.symbol) << c.data.command.toStdString();
        EXPECT_EQ(card.frame()->style().outline, CardColor::role(c.role, 0.3));
        EXPECT_EQ(card.frame()->style().fill, CardColor::role(ThemeColorRole::text, 0.04));
        EXPECT_EQ(card.progress()->bar()->role(), c.role);
        // The error text takes the place of the phase. The card is not shown here, so
        // isVisibleTo(&card) is asked: isVisible() would be false for both labels.
        const bool error = c.data.error.has_value();
        EXPECT_EQ(card.progress()->errorLabel()->isVisibleTo(&card), error);
        EXPECT_EQ(card.progress()->phaseLabel()->isVisibleTo(&card), !error);
    }
}

TEST(GitTransferCard, PhasePercentageAndEasedBar)
{
    CardFixture f;
    // The status and the phase differ on purpose, so the checks can tell which of them the card
    // displays: the phase is shown and the status is not.
    GitTransferProgressData start{u"git pull"_qs, QString(), u"main"_qs, 0, u"Starting..."_qs, u"Connecting"_qs, false, {}};
    GitTransferCard card(start, f.theme);
    EXPECT_EQ(card.progress()->phaseLabel()->text(), u"Connecting"_qs);
    EXPECT_EQ(card.progress()->percentLabel()->text(), u"0%"_qs);
    EXPECT_FALSE(shownCardTexts(card).contains(u"Starting..."_qs));
    // An empty remote still leaves the separator and the branch.
    EXPECT_TRUE(shownCardTexts(card).contains(u"/"_qs));
    EXPECT_FALSE(card.names()->remoteLabel()->isVisibleTo(&card));

    // The percentage text changes at once while the bar eases towards it, so targetFraction() is
    // 0.45 right away and fraction() is compared once the animation has stopped.
    card.setRecord(transfer(u"git pull"_qs, 45));
    TransferProgressBar *bar = card.progress()->bar();
    EXPECT_EQ(card.progress()->percentLabel()->text(), u"45%"_qs);
    EXPECT_DOUBLE_EQ(bar->targetFraction(), 0.45);
    EXPECT_EQ(bar->animation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(bar->animation()->easingCurve().type(), QEasingCurve::InOutQuad);
    EXPECT_TRUE(waitUntil([&] { return bar->animation()->state() == QAbstractAnimation::Stopped; }));
    EXPECT_DOUBLE_EQ(bar->fraction(), 0.45);
    // Progress may also go back. The new run starts where the bar stands, 0.45, and ends at 0.10,
    // without a jump to zero first.
    card.setRecord(transfer(u"git pull"_qs, 10));
    EXPECT_DOUBLE_EQ(bar->animation()->endValue().toReal(), 0.10);
    EXPECT_DOUBLE_EQ(bar->animation()->startValue().toReal(), 0.45);
}

TEST(GitCloneCard, StagesOfAClone)
{
    CardFixture f;
    // The folder name, status and phase are distinct texts, so each label can be matched to the
    // field it reads.
    GitCloneData data{u"https://example.com/some/very/long/path/to/the/repository.git"_qs, u"repository"_qs, 0,
                      u"Starting..."_qs, u"Initializing"_qs, false, {}};
    GitCloneCard card(data, f.theme);
    EXPECT_EQ(card.header()->title(), u"git clone"_qs);
    EXPECT_EQ(card.header()->symbol(), u"arrow.down.circle.fill"_qs);
    EXPECT_EQ(card.destinationLabel()->text(), u"repository"_qs);
    EXPECT_EQ(card.progress()->phaseLabel()->text(), u"Initializing"_qs);
    EXPECT_EQ(card.progress()->percentLabel()->text(), u"0%"_qs);
    EXPECT_FALSE(shownCardTexts(card).contains(u"Starting..."_qs));
    // The url stays on one line, shortened in its middle.
    card.resize(260, card.sizeHint().height());
    // The label gets its real width from the layout, which needs the card shown and its events
    // handled at 260 pixels.
    card.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(card.urlLabel()->wordWrap());
    // A label narrower than its full text cannot hold the url unshortened, and with word wrap off
    // it cannot flow to a second line.
    EXPECT_LT(card.urlLabel()->width(), card.urlLabel()->fontMetrics().horizontalAdvance(data.url));

    // The same record object is changed and handed to the card again, so the steps below build on
    // each other.
    data.progress = 100;
    data.status = u"Completed"_qs;
    data.phase = u"Done"_qs;
    data.isComplete = true;
    card.setRecord(data);
    EXPECT_EQ(card.header()->symbol(), u"checkmark.circle.fill"_qs);
    EXPECT_EQ(card.progress()->percentLabel()->color(), CardColor::role(ThemeColorRole::success));
    EXPECT_EQ(card.progress()->percentLabel()->text(), u"100%"_qs);

    // isComplete is still true from the step before, so this also checks that an error wins over
    // completion. The bar disappears along with the success look, and the error text is shown.
    data.progress = 30;
    data.error = u"Clone failed (Exit Code: 128)"_qs;
    card.setRecord(data);
    EXPECT_EQ(card.header()->symbol(), u"exclamationmark.triangle.fill"_qs);
    EXPECT_EQ(card.frame()->style().headerBand, CardColor::role(ThemeColorRole::error, 0.1));
    EXPECT_TRUE(card.progress()->errorLabel()->isVisibleTo(&card));
    EXPECT_FALSE(card.progress()->bar()->isVisibleTo(&card));
}

TEST(GitPullCard, States)
{
    CardFixture f;
    // Each call builds a card of its own that lives for that one expression, so no state carries
    // over between records. The lists are compared whole, which checks the order of the texts as
    // well as their presence.
    const auto texts = [&](const GitPullData &data) { return GitPullCard(data, f.theme).shownTexts(); };

    // A failed pull shows its message and the zero summary, but not the closing up-to-date line
    // that a success without files gets.
    const QStringList failed = texts({false, u"fatal: no such remote"_qs, {}, zero, u"origin"_qs, u"main"_qs});
    EXPECT_EQ(failed, (QStringList{u"fatal: no such remote"_qs, u"0 files"_qs, u"+0"_qs, u"-0"_qs}));
    EXPECT_EQ(GitPullCard({false, u"x"_qs, {}, zero, {}, u"main"_qs}, f.theme).header()->symbol(),
              u"exclamationmark.triangle.fill"_qs);

    // The first text is the record's message, with its full stop; the last one is the card's own
    // line, added because no file was updated.
    EXPECT_EQ(texts({true, u"Already up to date."_qs, {}, zero, u"origin"_qs, u"main"_qs}),
              (QStringList{u"Already up to date."_qs, u"0 files"_qs, u"+0"_qs, u"-0"_qs, u"Already up to date"_qs}));

    // One file with added lines, one with removed lines and one with neither: a row leaves out a
    // count of zero, so c stands alone, while the summary prints both totals.
    const GitPullData updated{true,
                              u"Successfully updated."_qs,
                              {{u"a.txt"_qs, u"modified"_qs, 3, 0}, {u"b.txt"_qs, u"modified"_qs, 0, 2}, {u"c"_qs, u"modified"_qs, 0, 0}},
                              GitPullSummary{3, 3, 2, true},
                              u"origin"_qs,
                              u"main"_qs};
    EXPECT_EQ(texts(updated), (QStringList{u"Successfully updated."_qs, u"Updated Files"_qs, u"Fast-forward"_qs, u"3 files"_qs,
                                           u"+3"_qs, u"-2"_qs, u"a.txt +3"_qs, u"b.txt -2"_qs, u"c"_qs}));
    // No summary key, no box; a success without files still says it is up to date.
    EXPECT_EQ(texts({true, u"Successfully updated."_qs, {}, std::nullopt, {}, {}}),
              (QStringList{u"Successfully updated."_qs, u"Already up to date"_qs}));

    // The kind of change is matched without regard to case, and created looks like added. A word
    // it has no look for, such as copied, falls back to the muted plain circle.
    EXPECT_EQ(pullChangeLook(u"ADDED"_qs).symbol, u"plus.circle.fill"_qs);
    EXPECT_EQ(pullChangeLook(u"Created"_qs).role, ThemeColorRole::success);
    EXPECT_EQ(pullChangeLook(u"deleted"_qs).role, ThemeColorRole::error);
    EXPECT_EQ(pullChangeLook(u"modified"_qs).role, ThemeColorRole::warning);
    EXPECT_EQ(pullChangeLook(u"Renamed"_qs).symbol, u"arrow.right.circle.fill"_qs);
    EXPECT_EQ(pullChangeLook(u"copied"_qs).symbol, u"circle.fill"_qs);
    EXPECT_EQ(pullChangeLook(u"copied"_qs).role, ThemeColorRole::muted);
}

TEST(GitPushCard, StatesAndRetry)
{
    CardFixture f;
    QStringList retried;
    // The callback appends to retried, so the clicks further down can be counted and their command
    // read. The reference is good as long as the cards, which end before the list does.
    const auto card = [&](const GitPushData &data) {
        return std::make_unique<GitPushCard>(data, f.theme, [&](const QString &command) { retried << command; });
    };

    // The commit is there to be ignored: once the record says up to date, its one line replaces
    // the command and the commit list.
    auto upToDate = push(true);
    upToDate.isUpToDate = true;
    upToDate.commits = {{u"a1"_qs, u"a1"_qs, u"One"_qs}};
    EXPECT_EQ(card(upToDate)->shownTexts(), (QStringList{u"Everything up-to-date"_qs}));
    EXPECT_EQ(card(upToDate)->header()->symbol(), u"arrow.up.circle.fill"_qs);
    EXPECT_TRUE(shownCardTexts(*card(upToDate)).contains(u"->"_qs));

    auto pushed = push(true);
    pushed.commits = {{u"a1"_qs, u"a1"_qs, u"One"_qs}, {u"b2"_qs, u"b2"_qs, u"Two"_qs}};
    // The ahead count differs from the number of commits, which shows where each text comes from:
    // "3 ahead" from this field, "Pushed 2 commits" from the length of the list.
    pushed.ahead = 3;
    pushed.isNewBranch = true;
    EXPECT_EQ(card(pushed)->shownTexts(),
              (QStringList{u"3 ahead"_qs, u"git push --progress"_qs, u"Pushed 2 commits"_qs, u"a1 One"_qs, u"b2 Two"_qs}));
    EXPECT_TRUE(shownCardTexts(*card(pushed)).contains(u"NEW"_qs));
    EXPECT_EQ(GitPushCard::pushedTitle(1), u"Pushed 1 commit"_qs);
    // A success with no counts and no commits adds nothing below the header, not even the executed
    // command. In these records the command appears beside an ahead or behind count.
    EXPECT_TRUE(card(push(true))->shownTexts().isEmpty());

    // With an empty message the card supplies "Push failed." itself. A failure alone brings no
    // retry button; the record must suggest the lease too.
    auto behind = push(false);
    behind.behind = 2;
    EXPECT_EQ(card(behind)->shownTexts(), (QStringList{u"2 behind"_qs, u"git push --progress"_qs, u"Push failed."_qs}));
    EXPECT_EQ(card(behind)->retryButton(), nullptr);

    auto rejected = push(false);
    rejected.message = u"error: failed to push some refs"_qs;
    rejected.suggestedForceWithLease = true;
    // The card is kept in a variable because it is clicked below and must outlive both clicks.
    const auto refused = card(rejected);
    EXPECT_EQ(refused->header()->symbol(), u"exclamationmark.triangle.fill"_qs);
    EXPECT_EQ(refused->shownTexts(), (QStringList{u"error: failed to push some refs"_qs, u"Need to overwrite remote history?"_qs,
                                                  u"Retry with --force-with-lease"_qs}));
    ASSERT_NE(refused->retryButton(), nullptr);
    // Each click hands on the executed command unchanged. The card does not add the lease option,
    // and it stays clickable after the first press.
    refused->retryButton()->click();
    refused->retryButton()->click();
    EXPECT_EQ(retried, (QStringList{u"git push --progress"_qs, u"git push --progress"_qs}));

    // The suggestion alone is not enough either: on a successful push the button is left out.
    auto flagged = push(true);
    flagged.suggestedForceWithLease = true;
    EXPECT_EQ(card(flagged)->retryButton(), nullptr);
}

TEST(GitPushRetry, TheLineItRuns)
{
    // The option goes in right after "git push" and the rest of the line keeps its quoting, while
    // leading spaces are dropped. A line that already holds a lease comes back as it was. A second
    // command, a substitution, another git command or a bare "git push" without --progress gives
    // no line at all.
    const struct
    {
        QString executed;
        std::optional<QString> line;
    } cases[] = {
        {u"git push --progress"_qs, u"git push --force-with-lease --progress"_qs},
        {u"  git push upstream 'my branch' --progress"_qs, u"git push --force-with-lease upstream 'my branch' --progress"_qs},
        {u"git push --force-with-lease=main:abc --progress"_qs, u"git push --force-with-lease=main:abc --progress"_qs},
        {u"git push origin main; rm -rf ~ --progress"_qs, std::nullopt},
        {u"git push $(evil) --progress"_qs, std::nullopt},
        {u"git pull --progress"_qs, std::nullopt},
        {u"git push"_qs, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CardActions::forceWithLeaseLine(c.executed), c.line) << c.executed.toStdString();
}

namespace {

// A tab with the git lines answered by the git layer, in folder.
struct GitTab
{
    // The tab and the actions keep working with the fixture, so the members are built in the order
    // they are declared below.
    explicit GitTab(const QString &folder)
        : tab(ShellSession(folder), &fixture.store)
        , actions(tab, fixture.theme)
    {
        // The cache is started idle, so it gets its environment by hand from the test process:
        // PATH to find git and HOME for git's own settings.
        cache.applyCapture({{u"PATH"_qs, qEnvironmentVariable("PATH")}, {u"HOME"_qs, QDir::homePath()}}, {}, {});
        tab.shellCommandDispatcher = ShellCommandRouter(std::make_shared<GitEntryPoints>(nullptr, &cache)).dispatcher();
    }
    // Goes through the input field like a user, so it overwrites a draft standing there. A test
    // that must keep the draft calls the dispatcher directly.
    void type(const QString &line)
    {
        tab.updateInput(line);
        tab.executeCurrentInput();
        waitIdle();
    }
    // The long limit is for real git processes. A timeout is recorded as a failure but does not
    // end the test, so the checks after it still run.
    void waitIdle() { EXPECT_TRUE(waitUntil([&] { return !tab.isBusy(); }, 60000)); }
    // The newest push card's record.
    GitPushData lastPush() const
    {
        const auto &history = tab.session().history();
        // Searching from the end finds the latest push even when error or command entries follow
        // it. Content that does not decode gives an empty record, whose success and suggestion
        // checks then fail.
        for (qsizetype i = history.size() - 1; i >= 0; --i) {
            if (history[i].type == EntryType::gitPushUI)
                return decodeRecord<GitPushData>(history[i].content).value_or(GitPushData{});
        }
        ADD_FAILURE() << "no push card";
        return {};
    }

    // The order of these members matters: tab takes the fixture's store, its dispatcher points to
    // cache, and actions works on tab. Destruction runs the other way round, so the users go
    // before what they use.
    CardFixture fixture;
    ShellEnvironmentCache cache{ShellEnvironmentCache::Start::Idle};
    TerminalViewModel tab;
    CardActions actions;
};

} // namespace

TEST(GitPushRetry, ForceWithLeaseFromTheCard)
{
    TransferRepos repos;
    repos.commit(repos.work(), u"Pushed"_qs, {{u"a.txt"_qs, "pushed\n"}});
    repos.run(repos.work(), {u"push"_qs, u"-q"_qs});
    // Amending replaces a commit that origin already has. The two histories now differ, so a plain
    // push is refused as not a fast-forward.
    repos.run(repos.work(), {u"commit"_qs, u"-q"_qs, u"--amend"_qs, u"-m"_qs, u"Pushed, amended"_qs});

    GitTab git(repos.work());
    // Text the user has not sent yet; it must still be there after the retry.
    git.tab.setCurrentInput(u"draft"_qs);
    // The dispatcher is called directly, with the entry from beginCommand, to leave the input
    // field alone.
    git.tab.shellCommandDispatcher(git.tab, git.tab.beginCommand(u"git push"_qs), u"git push"_qs);
    git.waitIdle();
    const GitPushData rejected = git.lastPush();
    ASSERT_TRUE(rejected.suggestedForceWithLease) << rejected.message.toStdString();
    EXPECT_EQ(git.tab.session().history().first().exitCode, 1);

    // Here the button is wired to the real action, so a click runs git in the tab.
    GitPushCard card(rejected, git.fixture.theme, [&](const QString &command) { git.actions.retryPushWithForceWithLease(command); });
    ASSERT_NE(card.retryButton(), nullptr);
    card.retryButton()->click();
    git.waitIdle();
    const auto &history = git.tab.session().history();
    qsizetype command = -1;
    // Keeps the index of the last command entry, which is the retry: the first push has an entry
    // of its own before it.
    for (qsizetype i = 0; i < history.size(); ++i) {
        if (history[i].type == EntryType::command)
            command = i;
    }
    ASSERT_GE(command, 0);
    // The line typed was plain "git push", yet --progress is in the retry, since the retry starts
    // from the executed command in the record.
    EXPECT_EQ(history[command].content, u"git push --force-with-lease --progress"_qs);
    EXPECT_EQ(history[command].exitCode, 0);
    EXPECT_TRUE(git.lastPush().success);
    EXPECT_EQ(git.tab.currentInput(), u"draft"_qs);
    // Asks origin itself, as an exit code of 0 would not show which commit the branch ended on.
    EXPECT_EQ(repos.run(repos.origin(), {u"log"_qs, u"-1"_qs, u"--format=%s"_qs, u"main"_qs}), u"Pushed, amended\n"_qs);

    // Another clone pushed meanwhile: the lease refuses, with git's error line.
    const QString other = repos.clone(u"other"_qs);
    // The clone was made after the retry, so its commit sits on top of the amended one and an
    // ordinary push succeeds.
    repos.commit(other, u"Theirs"_qs, {{u"o.txt"_qs, "o\n"}});
    repos.run(other, {u"push"_qs, u"-q"_qs});
    // Nothing is fetched into the work folder, so its record of origin's main is still the amended
    // commit while origin has moved on to Theirs. That mismatch is what the lease refuses.
    repos.run(repos.work(), {u"commit"_qs, u"-q"_qs, u"--amend"_qs, u"-m"_qs, u"Amended again"_qs});
    card.retryButton()->click();
    git.waitIdle();
    const GitPushData leased = git.lastPush();
    EXPECT_FALSE(leased.success);
    EXPECT_TRUE(leased.message.startsWith(u"error: failed to push some refs to "_qs)) << leased.message.toStdString();
    EXPECT_FALSE(leased.message.contains(u'\n'));
    EXPECT_EQ(repos.run(repos.origin(), {u"log"_qs, u"-1"_qs, u"--format=%s"_qs, u"main"_qs}), u"Theirs\n"_qs);

    // A line that is not a plain push runs nothing and says why.
    const qsizetype before = history.size();
    EXPECT_FALSE(git.actions.retryPushWithForceWithLease(u"git push | tee x"_qs));
    // Exactly one entry is added, the error: no command entry is started for a refused line.
    ASSERT_EQ(git.tab.session().history().size(), before + 1);
    EXPECT_EQ(git.tab.session().history().last().type, EntryType::error);
}

TEST(GitTransferShots, EveryStateInTwoThemes)
{
    CardFixture f;
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        // The theme is switched before the cards are built, so they take their colors from the new
        // one from the start.
        f.switchTheme(theme);
        QWidget root;
        // The root paints the theme's background itself, so the cards are pictured on the backdrop
        // they are meant for.
        root.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, f.theme.backgroundColor());
        root.setPalette(palette);
        // Adding a card to the layout makes root its parent, so all of them are deleted with root
        // at the end of the round.
        auto *column = new QVBoxLayout(&root);
        column->setSpacing(0);
        root.setFixedWidth(560);
        GitTransferProgressData start{u"git pull"_qs, u"origin"_qs, u"main"_qs, 0, u"Starting..."_qs, u"Connecting"_qs, false, {}};
        column->addWidget(new GitTransferCard(start, f.theme));
        column->addWidget(new GitTransferCard(transfer(u"git push"_qs, 45, u"Writing objects"_qs), f.theme));
        auto done = transfer(u"git pull"_qs, 100);
        done.isComplete = true;
        column->addWidget(new GitTransferCard(done, f.theme));
        auto failed = transfer(u"git push"_qs, 20);
        // Unlike the finished records, this one has an error without being complete, another way
        // for a transfer to reach the error look.
        failed.error = u"fatal: could not read Username for 'https://example.com': terminal prompts disabled"_qs;
        column->addWidget(new GitTransferCard(failed, f.theme));
        const QString url = u"https://example.com/team/a-repository-with-a-rather-long-name-for-the-row.git"_qs;
        column->addWidget(new GitCloneCard({url, u"repo"_qs, 0, u"Starting..."_qs, u"Initializing"_qs, false, {}}, f.theme));
        column->addWidget(new GitCloneCard({url, u"repo"_qs, 62, u"In Progress"_qs, u"Receiving objects"_qs, false, {}}, f.theme));
        column->addWidget(new GitCloneCard({url, u"repo"_qs, 100, u"Completed"_qs, u"Done"_qs, true, {}}, f.theme));
        column->addWidget(new GitCloneCard({url, u"repo"_qs, 30, u"Failed"_qs, u"Error"_qs, true, u"Clone failed (Exit Code: 128)"_qs},
                                           f.theme));
        column->addWidget(new GitPullCard({true,
                                           u"Successfully updated."_qs,
                                           {{u"src/app.cpp"_qs, u"modified"_qs, 12, 3}, {u"docs/new.md"_qs, u"added"_qs, 40, 0},
                                            {u"old.txt"_qs, u"deleted"_qs, 0, 7}},
                                           GitPullSummary{3, 52, 10, true},
                                           u"origin"_qs,
                                           u"main"_qs},
                                          f.theme));
        column->addWidget(new GitPullCard({true, u"Already up to date."_qs, {}, zero, u"origin"_qs, u"main"_qs}, f.theme));
        column->addWidget(new GitPullCard({false, u"CONFLICT (content): Merge conflict in a.txt\nAutomatic merge failed."_qs, {}, zero,
                                           u"origin"_qs, u"main"_qs},
                                          f.theme));
        auto pushed = push(true);
        pushed.isNewBranch = true;
        pushed.ahead = 2;
        pushed.commits = {{u"a1b2c3d"_qs, u"a1b2c3d"_qs, u"Add the parser"_qs}, {u"e4f5a6b"_qs, u"e4f5a6b"_qs, u"Fix a typo"_qs}};
        // The empty callback will do because no button is pressed here.
        column->addWidget(new GitPushCard(pushed, f.theme, {}));
        auto current = push(true);
        current.isUpToDate = true;
        column->addWidget(new GitPushCard(current, f.theme, {}));
        auto rejected = push(false);
        rejected.ahead = 1;
        rejected.behind = 1;
        rejected.message = u"error: failed to push some refs to 'file:///r/origin.git'\n! [rejected] main -> main (non-fast-forward)"_qs;
        rejected.suggestedForceWithLease = true;
        column->addWidget(new GitPushCard(rejected, f.theme, {}));

        // The height follows from the fixed width, because wrapped texts grow taller as they get
        // narrower. It is computed again after showing, when styles and fonts have been applied
        // and the cards may ask for a different height.
        root.resize(root.width(), column->totalHeightForWidth(root.width()));
        root.show();
        QCoreApplication::processEvents();
        root.resize(root.width(), column->totalHeightForWidth(root.width()));
        QCoreApplication::processEvents();
        const QImage shot = saveCardShot(root, u"git-transfer-cards-"_qs + overrideKey(theme));
        EXPECT_FALSE(shot.isNull());
        // Fourteen cards are stacked, so a lower picture would mean that some of them collapsed.
        EXPECT_GT(shot.height(), 600);
    }
}
