#include "views/transcript/HistoryEntryRow.h"

#include "views/transcript/FallbackCard.h"
#include "views/transcript/OutputRow.h"
#include "views/transcript/PTYOutputRow.h"
#include "views/transcript/TerminalCommandRow.h"

#include "TranscriptFixture.h"

#include <QLabel>
#include <QLayout>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>

using namespace Pemrox;
using namespace Pemrox::Test;
using Shown = HistoryEntryRow::Shown;

namespace {

// The failure texts of the rich types that show one; every other type shows nothing.
const std::map<EntryType, QString> failureTexts = {
    {EntryType::processListUI, u"Failed to load process list"_qs},
    {EntryType::gitRebaseUI, u"Error decoding rebase data"_qs},
    {EntryType::gitStashUI, u"Error decoding stash data"_qs},
    {EntryType::gitGraphUI, u"Error decoding graph data"_qs},
    {EntryType::gitConflictUI, u"Error decoding conflict data"_qs},
    {EntryType::gitBlameBrowserUI, u"Error decoding blame browser data"_qs},
    {EntryType::dependencyDriftUI, u"Failed to render dependency drift report."_qs},
    {EntryType::workspaceContextUI, u"Failed to render workspace context."_qs},
    {EntryType::nodeVersionUI, u"Failed to render node version manager."_qs},
};

// The presentation the features give these types: their failure text, the
// process list's in the theme's error colour at 12 points.
CardPresentation presentationOf(EntryType type)
{
    CardPresentation presentation;
    const auto text = failureTexts.find(type);
    if (text != failureTexts.end())
        presentation.decodeFailureText = text->second;
    if (type == EntryType::processListUI) {
        presentation.failureRole = ThemeColorRole::error;
        presentation.failurePointSize = 12;
    }
    return presentation;
}

// A stand-in card for the types whose records are not built yet: any JSON
// object decodes (an array for the process list).
std::vector<CardRegistration> registerStandInCards(CardRegistry &registry)
{
    std::vector<CardRegistration> registrations;
    for (int n = 0; n < HistoryEntry::entryTypeCount; ++n) {
        const auto type = EntryType(n);
        if (isPlainTextEntry(type) || defaultPayload(type) || type == EntryType::brewMarketUI)
            continue;
        registrations.push_back(registry.registerCard(
            type,
            [type](const QString &content) -> std::optional<CardRecord> {
                const auto json = Json::parse(content.toStdString(), nullptr, false);
                const bool ok = type == EntryType::processListUI ? json.is_array() : json.is_object();
                return ok ? std::optional(CardRecord::make(json)) : std::nullopt;
            },
            [](const CardRecord &record, CardActions &) -> CardView * {
                return new RecordingCard<Json>(*record.as<Json>());
            },
            presentationOf(type)));
    }
    return registrations;
}

const QStringList malformedContents = {u""_qs, u"not json"_qs, u"{\"truncated\": "_qs, u"[1, 2"_qs};

} // namespace

// Every one of the 54 types, valid and malformed, with only the cards whose
// records exist registered: valid entries reach their card or the fallback,
// malformed ones what a decoding failure shows, and nothing crashes.
TEST(HistoryEntryRowTest, EveryTypeReachesItsCardOrFallback)
{
    TranscriptTab tab;
    const auto registrations = registerRecordingCards(tab.registry, presentationOf);
    for (int n = 0; n < HistoryEntry::entryTypeCount; ++n) {
        const auto type = EntryType(n);
        SCOPED_TRACE(entryTypeName(type).data());
        const auto payload = defaultPayload(type);
        const QString valid = payload ? *payload : u"{}"_qs;
        HistoryEntryRow row(tab.append(type, valid), tab.model);
        if (type == EntryType::command) {
            EXPECT_EQ(row.shown(), Shown::command);
        } else if (type == EntryType::output) {
            EXPECT_EQ(row.shown(), Shown::output);
        } else if (type == EntryType::error) {
            EXPECT_EQ(row.shown(), Shown::error);
        } else if (type == EntryType::ptyOutput) {
            EXPECT_EQ(row.shown(), Shown::ptyOutput);
        } else if (payload) {
            ASSERT_EQ(row.shown(), Shown::card);
            EXPECT_TRUE(row.card()) << "card of its own record type";
        } else {
            ASSERT_EQ(row.shown(), Shown::fallback);
            auto *fallback = static_cast<FallbackCard *>(row.content());
            EXPECT_EQ(fallback->typeText(), entryTypeQName(type));
            EXPECT_EQ(fallback->contentText(), u"{}"_qs);
        }

        for (const QString &bad : malformedContents) {
            HistoryEntryRow broken(tab.append(type, bad), tab.model);
            if (isPlainTextEntry(type))
                continue; // plain text: shown as it is (empty output shows nothing)
            if (!payload) {
                EXPECT_EQ(broken.shown(), Shown::fallback) << bad.toStdString();
                continue;
            }
            const auto text = failureTexts.find(type);
            if (text == failureTexts.end()) {
                EXPECT_EQ(broken.shown(), Shown::nothing) << bad.toStdString();
                EXPECT_EQ(broken.content(), nullptr);
            } else {
                EXPECT_EQ(broken.shown(), Shown::failureText);
                EXPECT_EQ(broken.failureText(), text->second);
            }
        }
    }
}

// With a card for every rich type, each malformed payload shows its fixed
// failure text or nothing; the process list's text follows the theme.
TEST(HistoryEntryRowTest, MalformedPayloadsShowTheirFailureText)
{
    TranscriptTab tab;
    const auto recording = registerRecordingCards(tab.registry, presentationOf);
    const auto standIns = registerStandInCards(tab.registry);
    for (int n = 0; n < HistoryEntry::entryTypeCount; ++n) {
        const auto type = EntryType(n);
        if (isPlainTextEntry(type) || type == EntryType::brewMarketUI)
            continue;
        SCOPED_TRACE(entryTypeName(type).data());
        // Valid JSON of the wrong shape: "{}" misses a record's required keys;
        // the stand-ins read an object, or a list for the process list.
        const QString wrongShape = !defaultPayload(type) && type != EntryType::processListUI ? u"[]"_qs : u"{}"_qs;
        for (const QString &bad : malformedContents + QStringList{wrongShape}) {
            HistoryEntryRow row(tab.append(type, bad), tab.model);
            const auto text = failureTexts.find(type);
            if (text == failureTexts.end()) {
                EXPECT_EQ(row.shown(), Shown::nothing) << bad.toStdString();
                continue;
            }
            ASSERT_EQ(row.shown(), Shown::failureText) << bad.toStdString();
            EXPECT_EQ(row.failureText(), text->second);
            const QColor color = row.content()->palette().color(QPalette::WindowText);
            if (type == EntryType::processListUI) {
                EXPECT_EQ(color, tab.theme.errorColor());
                EXPECT_EQ(row.content()->font().pointSizeF(), 12);
            } else {
                EXPECT_EQ(color, QColor(255, 59, 48));
            }
        }
    }
    // An empty list is a value: the process list card, not the failure text.
    HistoryEntryRow empty(tab.append(EntryType::processListUI, u"[]"_qs), tab.model);
    EXPECT_EQ(empty.shown(), Shown::card);
}

// The presentation given at registration: no payload, full width, a fixed height.
TEST(HistoryEntryRowTest, CardWithoutPayloadTakesItsPresentation)
{
    TranscriptTab tab;
    int built = 0;
    CardPresentation presentation;
    presentation.fullWidth = true;
    presentation.fixedHeight = 500;
    const auto registration = tab.registry.registerCard(
        EntryType::brewMarketUI, {},
        [&](const CardRecord &record, CardActions &) {
            ++built;
            EXPECT_TRUE(record.isEmpty());
            return new RecordingCard<int>(0);
        },
        presentation);
    const HistoryEntry &entry = tab.append(EntryType::brewMarketUI, QString());
    HistoryEntryRow row(entry, tab.model);
    ASSERT_EQ(row.shown(), Shown::card);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(row.card()->entryId(), entry.id) << "the card knows its entry";
    row.resize(600, row.sizeHint().height());
    row.show();
    EXPECT_EQ(row.card()->height(), 500);
    EXPECT_EQ(row.card()->geometry(), QRect(10, 2, 580, 500)) << "the row's width less its margins";

    // Without the presentation the same card takes the width at its own height;
    // one with a maximum width sits at the left.
    const auto plain = tab.registry.registerCard(EntryType::brewMarketUI, {}, [](const CardRecord &, CardActions &) {
        return new RecordingCard<int>(0);
    });
    HistoryEntryRow left(tab.append(EntryType::brewMarketUI, QString()), tab.model);
    left.resize(600, left.sizeHint().height());
    left.show();
    EXPECT_EQ(left.card()->geometry(), QRect(10, 2, 580, 20));
    left.card()->setMaximumWidth(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(left.card()->geometry(), QRect(10, 2, 200, 20));
    left.resize(900, left.sizeHint().height());
    EXPECT_EQ(left.card()->geometry(), QRect(10, 2, 200, 20));
}

TEST(HistoryEntryRowTest, DateFormsFollowEachRecordsCodec)
{
    TranscriptTab tab;
    const auto registrations = registerRecordingCards(tab.registry);
    struct Case
    {
        EntryType type;
        const char *content;
        bool decodes;
    };
    const Case cases[] = {
        {EntryType::videoSavedUI,
         R"({"filePath":"/m.mov","fileName":"m.mov","fileSize":1,"duration":2,"resolution":"1x1","createdAt":"2024-05-01T12:30:00Z"})", true},
        {EntryType::videoSavedUI,
         R"({"filePath":"/m.mov","fileName":"m.mov","fileSize":1,"duration":2,"resolution":"1x1","createdAt":736259400})", false},
        // The AI error's timestamp is seconds since 1970 for its writer and this reader alike.
        {EntryType::aiErrorUI, R"({"id":"A","title":"t","summary":"s","details":"d","timestamp":1714566600})", true},
        {EntryType::aiErrorUI, R"({"id":"A","title":"t","summary":"s","details":"d","timestamp":"2024-05-01T12:30:00Z"})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        HistoryEntryRow row(tab.append(c.type, QString::fromUtf8(c.content)), tab.model);
        EXPECT_EQ(row.shown() == Shown::card, c.decodes);
    }
    // A payload nested 50,000 levels deep shows what a decoding failure shows.
    const QString deep = u"{\"id\":\"A\",\"title\":"_qs + QString(50'000, u'[') + QString(50'000, u']') + u'}';
    HistoryEntryRow nested(tab.append(EntryType::aiErrorUI, deep), tab.model);
    EXPECT_NE(nested.shown(), Shown::card);
    HistoryEntryRow aiError(tab.append(EntryType::aiErrorUI, QString::fromUtf8(cases[2].content)), tab.model);
    auto *card = static_cast<RecordingCard<AIErrorData> *>(aiError.card());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->records.front().timestamp.toIso8601(), u"2024-05-01T12:30:00Z"_qs);
    // What the writer encodes, the row reads back unchanged.
    AIErrorData written{u"B"_qs, u"t"_qs, u"s"_qs, u"d"_qs, *Date::fromIso8601(u"2023-01-02T03:04:05Z"_qs)};
    HistoryEntryRow roundTrip(tab.append(EntryType::aiErrorUI, *encodeRecord(written)), tab.model);
    ASSERT_EQ(roundTrip.shown(), Shown::card);
    EXPECT_EQ(static_cast<RecordingCard<AIErrorData> *>(roundTrip.card())->records.front(), written);
}

// A changed entry is decoded once and pushed into the same card, which keeps
// its own state; redrawing and refreshing for other reasons decode nothing.
TEST(HistoryEntryRowTest, ChangedEntryUpdatesTheExistingCardAndDecodesOnce)
{
    TranscriptTab tab;
    const auto registrations = registerRecordingCards(tab.registry);
    AICollapseData first{u"C"_qs, u"summary"_qs, u"one"_qs};
    const QString id = tab.append(EntryType::aiCollapseUI, *encodeRecord(first)).id;
    HistoryEntryRow row(*tab.vm->session().entry(id), tab.model);
    auto *card = static_cast<RecordingCard<AICollapseData> *>(row.card());
    ASSERT_TRUE(card);
    card->editedText = u"typed by the user"_qs;
    const auto decodedAtStart = tab.model.decodeCount();

    row.grab(); // paint
    row.refresh();
    tab.vm->setCurrentPath(QDir::tempPath()); // a session change that is not this entry
    EXPECT_EQ(tab.model.decodeCount(), decodedAtStart);

    AICollapseData second = first;
    second.content = u"two"_qs;
    tab.vm->updateEntryContent(id, *encodeRecord(second));
    EXPECT_EQ(row.card(), card) << "the same card";
    EXPECT_EQ(card->editedText, u"typed by the user"_qs);
    ASSERT_EQ(card->records.size(), 2u);
    EXPECT_EQ(card->records.back(), second);
    EXPECT_EQ(tab.model.decodeCount(), decodedAtStart + 1);

    // A second row of the same entry (scrolled back on screen) reuses the decode.
    HistoryEntryRow again(*tab.vm->session().entry(id), tab.model);
    EXPECT_EQ(tab.model.decodeCount(), decodedAtStart + 1);

    tab.vm->updateEntryContent(id, u"broken"_qs);
    EXPECT_EQ(row.shown(), Shown::nothing);
    tab.vm->updateEntryContent(id, *encodeRecord(first));
    EXPECT_EQ(row.shown(), Shown::card);
}

TEST(HistoryEntryRowTest, RegistrationLivesAsLongAsItsOwner)
{
    TranscriptTab tab;
    const QString id = tab.append(EntryType::aiCollapseUI, *encodeRecord(AICollapseData{u"C"_qs, u"s"_qs, u"c"_qs})).id;
    HistoryEntryRow row(*tab.vm->session().entry(id), tab.model);
    EXPECT_EQ(row.shown(), Shown::fallback);
    {
        auto registration = tab.registry.registerRecordCard<EntryType::aiCollapseUI>(
            [](const AICollapseData &record, CardActions &) { return new RecordingCard<AICollapseData>(record); });
        EXPECT_EQ(row.shown(), Shown::card);
        auto moved = std::move(registration);
        EXPECT_FALSE(registration.isActive());
        EXPECT_TRUE(moved.isActive());
        EXPECT_EQ(row.shown(), Shown::card);
    }
    EXPECT_FALSE(tab.registry.isRegistered(EntryType::aiCollapseUI));
    EXPECT_EQ(row.shown(), Shown::fallback);

    // A registration that outlives its registry does nothing when it goes.
    auto registry = std::make_unique<CardRegistry>();
    auto orphan = registry->registerCard(EntryType::aiCollapseUI, {}, [](const CardRecord &, CardActions &) {
        return new RecordingCard<int>(0);
    });
    registry.reset();
    EXPECT_FALSE(orphan.isActive());
}

TEST(HistoryEntryRowTest, BadgeAndPaddingByEntry)
{
    const auto done = Date::now();
    struct Case
    {
        const char *name;
        EntryType type;
        std::optional<Date> completedAt;
        std::optional<int> exitCode;
        std::optional<StatusType> badge;
    };
    const Case cases[] = {
        {"running without completion", EntryType::command, std::nullopt, std::nullopt, StatusType::running},
        {"running even with an exit code", EntryType::command, std::nullopt, 0, StatusType::running},
        {"completed without exit code", EntryType::command, done, std::nullopt, std::nullopt},
        {"exit 0", EntryType::command, done, 0, StatusType::done},
        {"exit 1", EntryType::command, done, 1, StatusType::error},
        {"exit 127", EntryType::command, done, 127, StatusType::error},
        {"interrupted", EntryType::command, done, 130, StatusType::error},
        {"negative", EntryType::command, done, -1, StatusType::error},
        {"output", EntryType::output, done, 1, std::nullopt},
        {"error", EntryType::error, done, 1, std::nullopt},
        {"card", EntryType::gitStatusUI, std::nullopt, 1, std::nullopt},
    };
    TranscriptTab tab;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = HistoryEntry::make(c.type, u"x"_qs);
        entry.completedAt = c.completedAt;
        entry.exitCode = c.exitCode;
        HistoryEntryRow row(tab.append(entry), tab.model);
        EXPECT_EQ(HistoryEntryRow::badgeStatus(entry), c.badge);
        EXPECT_EQ(row.badge() != nullptr, c.badge.has_value());
        if (row.badge()) {
            EXPECT_EQ(row.badge()->status(), *c.badge);
        }
    }

    // Paddings also stand when the row shows nothing.
    const std::pair<EntryType, QMargins> paddings[] = {
        {EntryType::command, {10, 6, 10, 6}},  {EntryType::output, {10, 4, 10, 3}},
        {EntryType::error, {10, 2, 10, 1}},    {EntryType::ptyOutput, {10, 2, 10, 1}},
        {EntryType::gitStatusUI, {10, 2, 10, 1}},
    };
    for (const auto &[type, margins] : paddings) {
        HistoryEntryRow row(tab.append(type, QString()), tab.model);
        EXPECT_EQ(row.layout()->contentsMargins(), margins) << entryTypeName(type);
    }
    HistoryEntryRow emptyOutput(tab.append(EntryType::output, QString()), tab.model);
    EXPECT_EQ(emptyOutput.shown(), Shown::nothing);
    EXPECT_GE(emptyOutput.sizeHint().height(), 7);
}

// A command entry without a folder of its own follows the tab's folder;
// one with a folder keeps it. The badge follows the completion.
TEST(HistoryEntryRowTest, CommandRowFollowsTheSession)
{
    TranscriptTab tab;
    auto plain = HistoryEntry::make(EntryType::command, u"ls"_qs);
    auto withPath = HistoryEntry::make(EntryType::command, u"pwd"_qs);
    withPath.path = u"/usr/lib"_qs;
    HistoryEntryRow follows(tab.append(plain), tab.model);
    HistoryEntryRow keeps(tab.append(withPath), tab.model);
    tab.vm->setCurrentPath(u"/usr/share"_qs);
    EXPECT_EQ(static_cast<TerminalCommandRow *>(follows.content())->directoryText(), u"share"_qs);
    EXPECT_EQ(static_cast<TerminalCommandRow *>(keeps.content())->directoryText(), u"lib"_qs);

    const auto run = tab.vm->beginCommand(u"true"_qs);
    HistoryEntryRow running(*tab.vm->session().entry(run.entryId), tab.model);
    ASSERT_TRUE(running.badge());
    EXPECT_EQ(running.badge()->status(), StatusType::running);
    tab.vm->completeCommand(run, 130);
    ASSERT_TRUE(running.badge());
    EXPECT_EQ(running.badge()->status(), StatusType::error);
}

// Output rows get their flags from the model and keep them current.
TEST(HistoryEntryRowTest, OutputRowFlagsFollowAppendsAndRunState)
{
    TranscriptTab tab;
    const auto run = tab.vm->beginCommand(u"build"_qs);
    const QString a = tab.append(EntryType::output, u"a\n"_qs).id;
    HistoryEntryRow rowA(*tab.vm->session().entry(a), tab.model);
    auto *outA = static_cast<OutputRow *>(rowA.content());
    EXPECT_TRUE(outA->isRunning());
    EXPECT_TRUE(outA->position().isLastOutput);
    EXPECT_FALSE(outA->position().showLine);
    EXPECT_EQ(outA->dotColor(), tab.theme.accentColor());

    const QString b = tab.append(EntryType::output, u"\x1b[31mb\x1b[0m\n"_qs).id;
    HistoryEntryRow rowB(*tab.vm->session().entry(b), tab.model);
    auto *outB = static_cast<OutputRow *>(rowB.content());
    EXPECT_FALSE(outA->position().isLastOutput);
    EXPECT_TRUE(outA->position().showLine);
    EXPECT_FALSE(outA->isPulsing());
    EXPECT_EQ(outA->dotColor(), tab.theme.successColor());
    EXPECT_TRUE(outB->position().isLastOutput);
    EXPECT_EQ(outB->parsedContent().text, u"b\n"_qs);

    tab.vm->completeCommand(run, 0);
    EXPECT_FALSE(outB->isRunning());
    EXPECT_FALSE(outB->isPulsing());
    EXPECT_EQ(outB->dotColor(), tab.theme.successColor());

    // A theme change repaints without parsing again; a content change parses.
    const int parses = outB->parseCount();
    tab.theme.setCurrentTheme(TerminalTheme::dracula);
    EXPECT_EQ(outB->parseCount(), parses);
    tab.vm->updateEntryContent(b, u"changed"_qs);
    EXPECT_EQ(outB->parseCount(), parses + 1);
    EXPECT_EQ(outB->parsedContent().text, u"changed"_qs);
}
