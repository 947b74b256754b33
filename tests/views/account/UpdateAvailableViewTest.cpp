/*
 * Checks the update card's text, footer, colours, pulse animation and JSON decoding. Most tests
 * build the card directly from sampleData() and read it back through its accessors or by searching
 * its child widgets, while one goes through the card registry. Tests that compare pictures or
 * fixed values pass true for reduced motion, which keeps the pulse from altering the result. The
 * pulse test passes its own clock instead and moves time by hand.
 */
#include "views/account/UpdateAvailableView.h"

#include "terminal/TerminalViewModel.h"
#include "views/kit/SymbolView.h"
#include "views/transcript/CardActions.h"

#include "AccountViewFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QLabel>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The empty last member leaves the publication time unset, and tests that need one fill it in on
// their copy.
UpdateAvailableData sampleData()
{
    return {u"1.0.0"_qs, u"1.1.0"_qs, u"Faster transcripts and a new theme."_qs, u"https://example.com/u.zip"_qs, {}};
}

// Finds the first label whose text matches exactly. A miss records a failure but does not stop the
// test, so callers have to cope with a null result.
QLabel *labelWithText(const QWidget &card, const QString &text)
{
    for (QLabel *label : card.findChildren<QLabel *>())
        if (label->text() == text)
            return label;
    ADD_FAILURE() << "no label " << text.toStdString();
    return nullptr;
}

// Returns the colour of the first symbol view with this name. On a miss it records a failure and
// returns an invalid colour, which then fails the caller's comparison too.
QColor symbolColor(const QWidget &card, const QString &symbol)
{
    // SymbolView has no meta-object of its own, so findChildren cannot tell it apart.
    for (QWidget *widget : card.findChildren<QWidget *>())
        if (auto *view = dynamic_cast<SymbolView *>(widget); view && view->symbol() == symbol)
            return view->color();
    ADD_FAILURE() << "no symbol " << symbol.toStdString();
    return {};
}

// Accepts the null that labelWithText() gives on a miss, so a missing label ends in a failed
// comparison instead of a crash.
QColor textColorOf(const QLabel *label)
{
    return label ? label->palette().color(QPalette::WindowText) : QColor();
}

} // namespace

TEST(UpdateAvailableViewTest, ShowsTheRecordWithCapitalLabelsAndTwoLinesOfNotes)
{
    ThemeFixture themes;
    auto data = sampleData();
    data.releaseNotes = u"First line of the notes\nSecond line of the notes\nThird line that is cut"_qs;
    UpdateAvailableView card(data, themes.theme, true);
    card.resize(640, 300);
    card.show();
    EXPECT_EQ(card.labelTexts(), (QStringList{u"New Update Available!"_qs, u"CURRENT"_qs, u"LATEST"_qs, u"WHAT'S NEW"_qs}));
    EXPECT_EQ(card.currentVersionText(), u"v1.0.0"_qs);
    EXPECT_EQ(card.latestVersionText(), u"v1.1.0"_qs);
    const QStringList lines = card.releaseNoteLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], u"First line of the notes"_qs);
    EXPECT_TRUE(lines[1].startsWith(u"Second line of the notes"_qs));
    // The ellipsis sits on the second line because a third one was dropped, so that line is
    // matched by its start and end rather than as a whole.
    EXPECT_TRUE(lines[1].endsWith(u"…"_qs));

    // One long paragraph wraps and is cut to two lines as well.
    data.releaseNotes = QString(u"Word "_qs).repeated(200).trimmed();
    card.setRecord(data);
    EXPECT_EQ(card.releaseNoteLines().size(), 2);
    EXPECT_TRUE(card.releaseNoteLines().back().endsWith(u"…"_qs));

    // A new record pushed in replaces what the card shows.
    data.latestVersion = u"1.2.0"_qs;
    card.setRecord(data);
    EXPECT_EQ(card.latestVersionText(), u"v1.2.0"_qs);
}

TEST(UpdateAvailableViewTest, OnlyInformsWithTheHintRowAsFooter)
{
    ThemeFixture themes;
    UpdateAvailableView card(sampleData(), themes.theme, true);
    // Uses the card's own preferred height for this width, so the footer position checked below is
    // that of the natural layout.
    card.resize(640, card.heightForWidth(640));
    card.show();

    EXPECT_EQ(card.hintTexts(),
              (QStringList{u"Type"_qs, u"/update"_qs, u"to download and install"_qs, u"Press ↩ to run"_qs}));
    EXPECT_TRUE(card.findChildren<QAbstractButton *>().isEmpty());
    // Nothing takes a key, shows a hand or lets text be selected.
    for (const QWidget *widget : card.findChildren<QWidget *>()) {
        EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus) << widget->metaObject()->className();
        // Qt sets this attribute when a widget is given a cursor of its own, so false means the
        // pointer stays as it is over the card.
        EXPECT_FALSE(widget->testAttribute(Qt::WA_SetCursor)) << widget->metaObject()->className();
    }
    EXPECT_EQ(card.focusPolicy(), Qt::NoFocus);
    for (const QLabel *label : card.findChildren<QLabel *>())
        EXPECT_FALSE(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse)) << label->text().toStdString();

    // The hint row is the card's bottom part, below the notes.
    const QLabel *type = labelWithText(card, u"Type"_qs);
    const QLabel *notesLabel = labelWithText(card, u"WHAT'S NEW"_qs);
    ASSERT_TRUE(type && notesLabel);
    // Labels may sit in nested containers, so both positions are mapped to the card before they
    // are compared. The hint must start more than 20 pixels below the notes heading.
    EXPECT_GT(type->mapTo(&card, QPoint()).y(), notesLabel->mapTo(&card, QPoint()).y() + 20);
    EXPECT_LT(type->mapTo(&card, QPoint()).y(), card.height() - 6 - 10);
}

TEST(UpdateAvailableViewTest, RegisteredCardDecodesOnlyCompleteRecords)
{
    ThemeFixture themes;
    CardRegistry registry;
    {
        // The registration lasts as long as this object. The inner block ends it, and the check
        // after the block sees the card type gone.
        CardRegistration registration = registerAccountCards(registry);
        const auto card = registry.card(EntryType::updateAvailableUI);
        ASSERT_TRUE(card);
        const QString withoutDate
            = u"{\"current_version\":\"1.0.0\",\"latest_version\":\"1.1.0\",\"release_notes\":\"n\",\"download_url\":\"u\"}"_qs;
        const auto record = card->decode(withoutDate);
        ASSERT_TRUE(record);
        EXPECT_FALSE(record->as<UpdateAvailableData>()->publishedAt);
        // Cuts the closing brace off the valid record and appends one more key with a new brace,
        // so the two inputs differ only in the date.
        const auto dated = card->decode(withoutDate.chopped(1) + u",\"published_at\":\"2024-05-01T10:00:00Z\"}"_qs);
        ASSERT_TRUE(dated);
        EXPECT_EQ(dated->as<UpdateAvailableData>()->publishedAt, u"2024-05-01T10:00:00Z"_qs);
        EXPECT_FALSE(card->decode(u"{\"current_version\":\"1.0.0\",\"latest_version\":\"1.1.0\",\"download_url\":\"u\"}"_qs))
            << "release_notes is required";
        EXPECT_FALSE(card->decode(u"not json"_qs));

        // Written without a date, the record leaves the key out.
        const auto encoded = encodeRecord(sampleData());
        ASSERT_TRUE(encoded);
        EXPECT_FALSE(encoded->contains(u"published_at"_qs)) << encoded->toStdString();

        QTemporaryDir dir;
        TerminalViewModel viewModel(ShellSession(dir.path()), &themes.store);
        // The directory, view model and actions are declared before the view, so they are
        // destroyed after it and stay valid for as long as it may use them.
        CardActions actions(viewModel, themes.theme);
        std::unique_ptr<CardView> view(card->create(*record, actions));
        auto *updateView = dynamic_cast<UpdateAvailableView *>(view.get());
        ASSERT_NE(updateView, nullptr);
        EXPECT_EQ(updateView->latestVersionText(), u"v1.1.0"_qs);
    }
    EXPECT_FALSE(registry.isRegistered(EntryType::updateAvailableUI));
}

TEST(UpdateAvailableViewTest, PublicationTimeDoesNotChangeTheLook)
{
    ThemeFixture themes;
    auto dated = sampleData();
    dated.publishedAt = u"2024-05-01T10:00:00Z"_qs;
    // Both cards are built with reduced motion, since a running pulse could make the two pictures
    // differ for a reason other than the date. Each backdrop becomes the parent of its card and
    // deletes it.
    Backdrop plain(themes.theme, new UpdateAvailableView(sampleData(), themes.theme, true), 640);
    Backdrop withDate(themes.theme, new UpdateAvailableView(dated, themes.theme, true), 640);
    const QImage a = shoot(plain, u"update-available-undated"_qs);
    const QImage b = shoot(withDate, u"update-available-dated"_qs);
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a, b);
}

TEST(UpdateAvailableViewTest, PulseRunsThreeTimesOnceAndNotWithReducedMotion)
{
    struct Sample
    {
        double seconds;
        double phase;
    };
    // The phase climbs from 0 to 1 in two seconds, falls back in the next two and climbs once
    // more, which makes three runs. It still holds 1 at 6.1 seconds and is back at 0 by 6.2, and a
    // negative time also gives 0.
    const Sample samples[] = {{0, 0}, {1, 0.5}, {2, 1}, {3, 0.5}, {4, 0}, {5, 0.5}, {6.1, 1}, {6.2, 0}, {9, 0}, {-1, 0}};
    for (const auto &s : samples)
        EXPECT_NEAR(UpdateAvailableView::pulsePhase(s.seconds), s.phase, 1e-9) << s.seconds;

    ThemeFixture themes;
    double now = 100;
    // The view reads time through this lambda, so assigning to the variable moves the animation
    // without any real waiting. The variable has to outlive the views that hold the clock.
    auto clock = [&now] { return now; };

    UpdateAvailableView moving(sampleData(), themes.theme, false, clock);
    EXPECT_FALSE(moving.hasStartedPulse()) << "the pulse starts when the card comes on screen";
    EXPECT_EQ(moving.glowScale(), 1.0);
    moving.show();
    EXPECT_TRUE(moving.hasStartedPulse());
    // One second after show() at 100 the phase is 0.5, so each value must have left its resting
    // point: scale above 1.0, glow opacity below 0.8, sparkles above 0.5.
    now = 101;
    EXPECT_GT(moving.glowScale(), 1.0);
    EXPECT_LT(moving.glowOpacity(), 0.8);
    EXPECT_GT(moving.sparklesOpacity(), 0.5);
    // A record pushed in mid-pulse leaves the pulse running.
    moving.applyRecord(CardRecord::make(sampleData()));
    // Two seconds in, the phase is 1 and the values are at their peak. Had the record pushed at
    // 101 restarted the pulse, only one second would have passed and the scale would fall short of
    // 1.15.
    now = 102;
    EXPECT_NEAR(moving.glowScale(), 1.15, 1e-9);
    EXPECT_NEAR(moving.glowOpacity(), 0.5, 1e-9);
    EXPECT_NEAR(moving.sparklesOpacity(), 1.0, 1e-9);
    now = 106.1;
    EXPECT_NEAR(moving.glowScale(), 1.15, 1e-9);
    // At 6.3 seconds the pulse is over and the values are compared exactly, because they must
    // return to rest and not merely come close.
    now = 106.3;
    EXPECT_EQ(moving.glowScale(), 1.0);
    EXPECT_EQ(moving.glowOpacity(), 0.8);
    EXPECT_EQ(moving.sparklesOpacity(), 0.5);
    // Shown again later: no second pulse.
    moving.hide();
    now = 110;
    moving.show();
    // A second pulse started at 110 would be at phase 0.5 now and show a scale above 1.0.
    now = 111;
    EXPECT_EQ(moving.glowScale(), 1.0);
    EXPECT_EQ(moving.sparklesOpacity(), 0.5);

    UpdateAvailableView still(sampleData(), themes.theme, true, clock);
    still.show();
    for (const double t : {0.0, 1.0, 2.0, 6.1}) {
        // The card was shown at 111, so these samples fall 1, 2, 3 and 7.1 seconds later. A pulse
        // that ran by mistake would be at its peak in the second one.
        now = 112 + t;
        EXPECT_FALSE(still.hasStartedPulse());
        EXPECT_EQ(still.glowScale(), 1.0) << t;
        EXPECT_EQ(still.glowOpacity(), 0.8) << t;
        EXPECT_EQ(still.sparklesOpacity(), 0.5) << t;
    }
}

TEST(UpdateAvailableViewTest, ReducedMotionFollowsTheDesktopAnimationSwitch)
{
    // The test deletes and rewrites settings.ini below this directory, so XDG_CONFIG_HOME must
    // point to one set aside for tests.
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + u"/gtk-3.0"_qs;
    QDir().mkpath(folder);
    const QString file = folder + u"/settings.ini"_qs;
    struct Case
    {
        const char *content;
        bool reduced;
    };
    const Case cases[] = {{nullptr, false},
                          {"[Settings]\ngtk-enable-animations=false\n", true},
                          {"[Settings]\ngtk-enable-animations=0\n", true},
                          {"[Settings]\ngtk-enable-animations=true\n", false},
                          {"[Settings]\ngtk-theme-name=Adwaita\n", false}};
    for (const auto &c : cases) {
        // Removing the previous case's file first is what makes the null content mean "no file at
        // all".
        QFile::remove(file);
        if (c.content) {
            // The file object lives only in this block, so its content is flushed and closed
            // before the setting is read.
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.content);
        }
        // The expected answer changes from case to case within one process, so the setting has to
        // be read anew on each call.
        EXPECT_EQ(UpdateAvailableView::systemReducesMotion(), c.reduced) << (c.content ? c.content : "no file");
    }
    // Leaves no animation switch behind for tests that run later.
    QFile::remove(file);
}

TEST(UpdateAvailableViewTest, ThemeSwitchRecoloursAShownCardButNotItsIndigo)
{
    ThemeFixture themes;
    themes.theme.setCurrentTheme(TerminalTheme::berlin);
    // The backdrop's layout takes the card over as a child, so the raw pointer stays valid until
    // the backdrop is destroyed.
    auto *card = new UpdateAvailableView(sampleData(), themes.theme, true);
    Backdrop backdrop(themes.theme, card, 640);
    QImage previous;
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        const QColor oldText = themes.theme.textColor();
        themes.theme.setCurrentTheme(theme);
        // The first pass sets berlin again, so there is nothing to compare yet. On the second,
        // equal text colours would make the checks below prove nothing.
        if (!previous.isNull()) {
            ASSERT_NE(themes.theme.textColor(), oldText) << "the two themes must differ";
        }
        const QImage image = shoot(backdrop, u"update-available-%1"_qs.arg(overrideKey(theme)));
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(image.height(), 150);
        if (!previous.isNull()) {
            EXPECT_NE(image, previous) << "the theme colours the card";
        }
        previous = image;

        const QString name = overrideKey(theme);
        const QColor text = themes.theme.textColor();
        const QColor muted = themes.theme.mutedColor();
        EXPECT_EQ(textColorOf(labelWithText(*card, u"New Update Available!"_qs)), text) << name.toStdString();
        EXPECT_EQ(textColorOf(labelWithText(*card, u"v1.1.0"_qs)), text) << name.toStdString();
        EXPECT_EQ(textColorOf(labelWithText(*card, u"CURRENT"_qs)), muted) << name.toStdString();
        EXPECT_EQ(textColorOf(labelWithText(*card, u"Type"_qs)), muted) << name.toStdString();
        // Comparing rgb() ignores alpha, so this label may be drawn in a fainter shade of the
        // muted colour.
        EXPECT_EQ(textColorOf(labelWithText(*card, u"Press ↩ to run"_qs)).rgb(), muted.rgb()) << name.toStdString();
        EXPECT_EQ(symbolColor(*card, u"star.circle.fill"_qs), themes.theme.successColor()) << name.toStdString();
        EXPECT_EQ(symbolColor(*card, u"checkmark.circle"_qs), muted) << name.toStdString();
        // The card's own indigo does not follow the theme.
        EXPECT_EQ(textColorOf(labelWithText(*card, u"/update"_qs)), UpdateAvailableView::indigo) << name.toStdString();
        for (const QString &symbol : {u"chevron.right"_qs, u"doc.text"_qs, u"terminal"_qs, u"sparkles"_qs})
            EXPECT_EQ(symbolColor(*card, symbol), UpdateAvailableView::indigo) << symbol.toStdString();
    }
}
