#include "views/kit/CardButtons.h"

#include "CardFixture.h"

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

TEST(CopyButtonTest, CopiesPlainTextAndShowsTheCheckmarkUntilItsReset)
{
    CardFixture f;
    QString value = u"a1b2c3d"_qs;
    CopyButton button(f.theme, [&] { return value; }, CopyFeedback::Reset::everyPress, u"Copied!"_qs);
    EXPECT_EQ(button.symbol(), u"doc.on.doc"_qs);
    EXPECT_EQ(button.text(), u"Copy"_qs);
    const QSize before = button.sizeHint();

    button.click();
    EXPECT_EQ(f.clipboardText(), u"a1b2c3d"_qs);
    EXPECT_TRUE(button.isConfirming());
    EXPECT_EQ(button.symbol(), u"checkmark"_qs);
    EXPECT_EQ(button.text(), u"Copied!"_qs);
    EXPECT_GT(button.sizeHint().width(), before.width()) << "the wider label gets room";
    f.timer.advance(1999);
    EXPECT_TRUE(button.isConfirming());
    f.timer.advance(1);
    EXPECT_FALSE(button.isConfirming());
    EXPECT_EQ(button.symbol(), u"doc.on.doc"_qs);
    EXPECT_EQ(button.text(), u"Copy"_qs);
    EXPECT_EQ(f.clipboardText(), u"a1b2c3d"_qs) << "the clipboard keeps the text";
}

// everyPress: a second press does not move the first return; ifStillShowing:
// a newer value keeps its own two seconds, the same value does not.
TEST(CopyButtonTest, BothResetRules)
{
    struct Step
    {
        int at;          // ms since the start
        const char *copy; // copy this value, or only look
        const char *shown; // what the feedback shows then ("" = nothing)
    };
    const struct
    {
        const char *name;
        CopyFeedback::Reset reset;
        std::vector<Step> steps;
    } cases[] = {
        {"every press, same value", CopyFeedback::Reset::everyPress,
         {{0, "a", "a"}, {1000, "a", "a"}, {2000, nullptr, ""}, {2500, nullptr, ""}, {3000, nullptr, ""}}},
        {"every press, a newer value", CopyFeedback::Reset::everyPress,
         {{0, "a", "a"}, {1000, "b", "b"}, {2000, nullptr, ""}}},
        {"if still showing, same value", CopyFeedback::Reset::ifStillShowing,
         {{0, "a", "a"}, {1000, "a", "a"}, {2000, nullptr, ""}}},
        {"if still showing, a newer value", CopyFeedback::Reset::ifStillShowing,
         {{0, "a", "a"}, {1000, "b", "b"}, {2000, nullptr, "b"}, {2999, nullptr, "b"}, {3000, nullptr, ""}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CardFixture f;
        CopyFeedback feedback(c.reset);
        int now = 0;
        for (const Step &step : c.steps) {
            f.timer.advance(step.at - now);
            now = step.at;
            if (step.copy)
                feedback.copy(QString::fromUtf8(step.copy));
            EXPECT_EQ(feedback.shownText(), QString::fromUtf8(step.shown)) << "at " << step.at;
        }
    }
}

// One feedback for a card's many values: only the row whose value was copied
// shows the checkmark.
TEST(CopyButtonTest, SharedFeedbackConfirmsOnlyTheCopiedValue)
{
    CardFixture f;
    CopyFeedback shared(CopyFeedback::Reset::ifStillShowing);
    CopyButton first(f.theme, [] { return u"hash-1"_qs; }, shared);
    CopyButton second(f.theme, [] { return u"hash-2"_qs; }, shared);
    second.click();
    EXPECT_FALSE(first.isConfirming());
    EXPECT_TRUE(second.isConfirming());
    EXPECT_EQ(first.symbol(), u"doc.on.doc"_qs);
    first.click();
    EXPECT_TRUE(first.isConfirming());
    EXPECT_FALSE(second.isConfirming());
    EXPECT_EQ(f.clipboardText(), u"hash-1"_qs);
    f.timer.advance(2000);
    EXPECT_FALSE(first.isConfirming());
}

TEST(CopyButtonTest, ResetAfterTheButtonIsGoneDoesNothing)
{
    CardFixture f;
    {
        CopyButton button(f.theme, [] { return u"x"_qs; }, CopyFeedback::Reset::everyPress);
        button.click();
    }
    EXPECT_EQ(f.timer.pendingCount(), 1);
    f.timer.advance(2000); // the feedback died with the button: nothing runs
    EXPECT_EQ(f.clipboardText(), u"x"_qs);
}

// A button with a feedback of its own keeps confirming when its value changes
// (a card given a newer record); one sharing a feedback confirms its own value only.
TEST(CopyButtonTest, OwnFeedbackConfirmsAcrossValueChanges)
{
    CardFixture f;
    QString value = u"first"_qs;
    CopyButton button(f.theme, [&] { return value; }, CopyFeedback::Reset::everyPress);
    button.click();
    value = u"first and more"_qs;
    EXPECT_TRUE(button.isConfirming());
    f.timer.advance(2000);
    EXPECT_FALSE(button.isConfirming());
}
