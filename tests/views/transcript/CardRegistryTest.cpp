#include "session/FileRecords.h"
#include "views/transcript/CardRegistry.h"
#include "views/transcript/HistoryEntryRow.h"

#include "TestSupport.h"
#include "TranscriptFixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Pemrox;
using namespace Pemrox::Test;
using Shown = HistoryEntryRow::Shown;

TEST(CardRegistryTest, GroupKeepsAndDropsAFeaturesCardsTogether)
{
    CardRegistry registry;
    const auto make = [](const CardRecord &, CardActions &) -> CardView * { return new RecordingCard<int>(0); };
    {
        CardRegistrations group;
        group += registry.registerCard(EntryType::gitStatusUI, {}, make);
        CardRegistrations inner;
        inner += registry.registerCard(EntryType::gitStashUI, {}, make);
        inner += registry.registerCard(EntryType::gitGraphUI, {}, {}); // no factory: nothing registered
        group += std::move(inner);
        EXPECT_EQ(group.size(), 2);
        EXPECT_TRUE(registry.isRegistered(EntryType::gitStatusUI));
        EXPECT_TRUE(registry.isRegistered(EntryType::gitStashUI));
        EXPECT_FALSE(registry.isRegistered(EntryType::gitGraphUI));
        CardRegistrations moved = std::move(group);
        EXPECT_TRUE(registry.isRegistered(EntryType::gitStatusUI)) << "moving keeps them";
    }
    EXPECT_FALSE(registry.isRegistered(EntryType::gitStatusUI));
    EXPECT_FALSE(registry.isRegistered(EntryType::gitStashUI));
}

// A large payload decodes on a worker: the row shows nothing meanwhile, then
// the card; a shown card keeps its state while a large update decodes.
TEST(CardRegistryTest, LargePayloadsDecodeOffTheMainThread)
{
    TranscriptTab tab;
    const auto mainThread = std::this_thread::get_id();
    std::atomic<int> offThreadDecodes = 0;
    const auto registration = tab.registry.registerCard(
        EntryType::aiCollapseUI,
        [&](const QString &content) -> std::optional<CardRecord> {
            if (std::this_thread::get_id() != mainThread)
                ++offThreadDecodes;
            auto record = decodeRecord<AICollapseData>(content);
            return record ? std::optional(CardRecord::make(*record)) : std::nullopt;
        },
        [](const CardRecord &record, CardActions &) -> CardView * {
            return new RecordingCard<AICollapseData>(*record.as<AICollapseData>());
        });
    tab.model.setOffThreadDecodeSize(1000);

    const AICollapseData small{u"S"_qs, u"small"_qs, u"c"_qs};
    HistoryEntryRow smallRow(tab.append(EntryType::aiCollapseUI, *encodeRecord(small)), tab.model);
    EXPECT_EQ(smallRow.shown(), Shown::card) << "small: decoded at once";
    EXPECT_EQ(offThreadDecodes, 0);

    AICollapseData big{u"B"_qs, u"big"_qs, QString(5000, u'x')};
    const QString id = tab.append(EntryType::aiCollapseUI, *encodeRecord(big)).id;
    HistoryEntryRow row(*tab.vm->session().entry(id), tab.model);
    EXPECT_EQ(row.shown(), Shown::pending);
    EXPECT_EQ(row.content(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return row.shown() == Shown::card; }));
    EXPECT_EQ(offThreadDecodes, 1);
    EXPECT_EQ(row.card()->entryId(), id);
    auto *card = static_cast<RecordingCard<AICollapseData> *>(row.card());
    card->editedText = u"state"_qs;

    // A large update keeps the card until its record is ready, then pushes it in.
    big.content = QString(6000, u'y');
    tab.vm->updateEntryContent(id, *encodeRecord(big));
    EXPECT_EQ(row.card(), card);
    ASSERT_TRUE(waitUntil([&] { return card->records.size() == 2; }));
    EXPECT_EQ(card->records.back(), big);
    EXPECT_EQ(card->editedText, u"state"_qs);

    // Two quick updates: only the newest record arrives, the older decode is dropped.
    AICollapseData first = big;
    first.content = QString(7000, u'1');
    AICollapseData second = big;
    second.content = QString(7000, u'2');
    tab.vm->updateEntryContent(id, *encodeRecord(first));
    tab.vm->updateEntryContent(id, *encodeRecord(second));
    ASSERT_TRUE(waitUntil([&] { return tab.model.pendingDecodeCount() == 0 && card->records.back() == second; }));
    EXPECT_EQ(card->records.size(), 3u);

    // A broken large payload ends as the failure presentation (nothing here).
    tab.vm->updateEntryContent(id, u"{"_qs + QString(5000, u' '));
    ASSERT_TRUE(waitUntil([&] { return tab.model.pendingDecodeCount() == 0 && row.shown() == Shown::nothing; }));
}

// A record that counts its live copies.
struct CountedRecord
{
    static inline std::atomic<int> alive = 0;
    CountedRecord() { ++alive; }
    CountedRecord(const CountedRecord &) { ++alive; }
    ~CountedRecord() { --alive; }
};

// A decoded record lives while its entry is in the transcript: it goes when
// the entry is removed and when the transcript is cleared, rows and all.
TEST(CardRegistryTest, RecordsGoWithTheirEntries)
{
    TranscriptTab tab;
    const auto registration = tab.registry.registerCard(
        EntryType::aiCollapseUI, [](const QString &) { return std::optional(CardRecord::make(CountedRecord())); },
        [](const CardRecord &, CardActions &) -> CardView * { return new RecordingCard<AICollapseData>({}); });
    const QString json = *encodeRecord(AICollapseData{u"C"_qs, u"t"_qs, u"c"_qs});
    const QString removed = tab.append(EntryType::aiCollapseUI, json).id;
    const QString kept = tab.append(EntryType::aiCollapseUI, json).id;
    auto row = std::make_unique<HistoryEntryRow>(*tab.vm->session().entry(removed), tab.model);
    tab.model.payload(*tab.vm->session().entry(kept));
    EXPECT_EQ(CountedRecord::alive, 2) << "one record per entry, shared by its card";

    tab.vm->removeEntry(removed);
    row.reset();
    ASSERT_TRUE(waitUntil([] { return CountedRecord::alive == 1; }));
    tab.vm->clearHistory();
    ASSERT_TRUE(waitUntil([] { return CountedRecord::alive == 0; }));
}

// A decode still running when the tab's model goes is dropped, not delivered.
TEST(CardRegistryTest, ModelGoneBeforeTheWorkerEnds)
{
    std::atomic<bool> release = false;
    std::atomic<bool> finished = false;
    CardRegistry registry;
    const auto registration = registry.registerCard(
        EntryType::aiCollapseUI,
        [&](const QString &) -> std::optional<CardRecord> {
            while (!release)
                std::this_thread::yield();
            finished = true;
            return CardRecord::make(0);
        },
        [](const CardRecord &, CardActions &) -> CardView * { return new RecordingCard<int>(0); });
    {
        auto tab = std::make_unique<TranscriptTab>();
        auto model = std::make_unique<TranscriptModel>(*tab->vm, tab->theme, registry);
        model->setOffThreadDecodeSize(10);
        const HistoryEntry &entry = tab->append(EntryType::aiCollapseUI, QString(100, u'x'));
        EXPECT_TRUE(model->payload(entry).pending);
        model.reset();
    }
    release = true;
    ASSERT_TRUE(waitUntil([&] { return finished.load(); }));
    QCoreApplication::processEvents(); // nothing left to deliver to
}

namespace {

// A card that notes each record it gets, and whether it came as a growth.
class GrowingCard final : public RecordCard<FindResultData>
{
public:
    explicit GrowingCard(const FindResultData &record) { records.push_back(record); }
    void setRecord(const FindResultData &record) override
    {
        records.push_back(record);
        grown.push_back(false);
    }
    void setGrownRecord(const FindResultData &record) override
    {
        records.push_back(record);
        grown.push_back(true);
    }
    QSize sizeHint() const override { return {120, 20}; }

    std::vector<FindResultData> records;
    std::vector<bool> grown;
};

FindResultData findResults(int count)
{
    FindResultData data{u"find ."_qs, u"."_qs, {}, count};
    for (int i = 0; i < count; ++i)
        data.results.append({QString::number(i), u"./f%1"_qs.arg(i), u"f%1"_qs.arg(i), false, i, Date()});
    return data;
}

} // namespace

// A long record shows with its first items, then grows step by step to the
// whole record; a row built later gets the whole record at once. A part
// that does not decode late ends as the failure text.
TEST(CardRegistryTest, LongRecordsComeInSlices)
{
    TranscriptTab tab;
    const auto registration = tab.registry.registerSlicedRecordCard<EntryType::findResultsUI>(
        [](const FindResultData &data, CardActions &) { return new GrowingCard(data); },
        {.decodeFailureText = u"bad"_qs});
    tab.model.setOffThreadDecodeSize(1000);
    const FindResultData whole = findResults(2000);
    const QString id = tab.append(EntryType::findResultsUI, *encodeRecord(whole)).id;
    HistoryEntryRow row(*tab.vm->session().entry(id), tab.model);
    EXPECT_EQ(row.shown(), Shown::pending);
    ASSERT_TRUE(waitUntil([&] { return tab.model.pendingDecodeCount() == 0; }));
    auto *card = dynamic_cast<GrowingCard *>(row.card());
    ASSERT_TRUE(card);
    // The card starts from the newest step when it is built: the first slice,
    // or a later one when the main thread was busy (steps may be skipped).
    EXPECT_GE(card->records.front().results.size(), SliceSizes{}.first);
    EXPECT_EQ(card->grown, std::vector<bool>(card->records.size() - 1, true));
    for (size_t i = 1; i < card->records.size(); ++i)
        EXPECT_GT(card->records[i].results.size(), card->records[i - 1].results.size());
    EXPECT_EQ(card->records.back(), whole);

    HistoryEntryRow later(*tab.vm->session().entry(id), tab.model);
    auto *laterCard = dynamic_cast<GrowingCard *>(later.card());
    ASSERT_TRUE(laterCard);
    EXPECT_EQ(laterCard->records, std::vector<FindResultData>{whole});

    QString broken = *encodeRecord(whole);
    const qsizetype late = broken.indexOf(u"\"size\":1500"_qs);
    ASSERT_GT(late, 0);
    broken.replace(late, 11, u"\"size\":\"x\""_qs);
    const QString brokenId = tab.append(EntryType::findResultsUI, broken).id;
    HistoryEntryRow brokenRow(*tab.vm->session().entry(brokenId), tab.model);
    ASSERT_TRUE(waitUntil([&] { return brokenRow.shown() != Shown::pending; }));
    ASSERT_TRUE(waitUntil([&] { return tab.model.pendingDecodeCount() == 0; }));
    EXPECT_EQ(brokenRow.shown(), Shown::failureText);
    EXPECT_EQ(brokenRow.failureText(), u"bad"_qs);
}

// A record whose entry leaves (removed, or clear) while its slices still
// come: the decode is told to stop, nothing is delivered, nothing stays.
TEST(CardRegistryTest, EntryGoneWhileSlicesComeStopsTheDecode)
{
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "clear" : "removed");
        TranscriptTab tab;
        std::atomic<bool> release = false;
        std::atomic<int> answers = 0; // 1: the rest was wanted, 2: it was not
        CardRegistry::Card card;
        card.decode = [](const QString &) { return std::optional(CardRecord::make(CountedRecord())); };
        card.decodeSlices = [&](const QString &, const CardSliceSink &deliver) {
            deliver(CardRecord::make(CountedRecord()), false);
            while (!release)
                std::this_thread::yield();
            answers = deliver(CardRecord::make(CountedRecord()), true) ? 1 : 2;
        };
        card.create = [](const CardRecord &, CardActions &) -> CardView * { return new RecordingCard<int>(0); };
        const auto registration = tab.registry.registerCard(EntryType::aiCollapseUI, std::move(card));
        tab.model.setOffThreadDecodeSize(10);
        const QString id = tab.append(EntryType::aiCollapseUI, QString(100, u'x')).id;
        auto row = std::make_unique<HistoryEntryRow>(*tab.vm->session().entry(id), tab.model);
        ASSERT_TRUE(waitUntil([&] { return row->shown() == Shown::card; }));
        if (clear)
            tab.vm->clearHistory();
        else
            tab.vm->removeEntry(id);
        row.reset();
        QTest::qWait(50); // the model lets go of the entry's payload
        release = true;
        ASSERT_TRUE(waitUntil([&] { return answers != 0 && tab.model.pendingDecodeCount() == 0; }));
        EXPECT_EQ(answers, 2);
        ASSERT_TRUE(waitUntil([] { return CountedRecord::alive == 0; }));
    }
}
