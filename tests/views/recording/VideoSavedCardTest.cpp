// The recording-saved card: rows, thumbnail from a real movie, copy, and
// pictures in two themes.
#include "CardFixture.h"
#include "CardShots.h"
#include "MovieFixture.h"
#include "TestSupport.h"

#include "platform/PathText.h"
#include "views/kit/DetailRows.h"
#include "views/recording/VideoSavedCard.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Builds the record that the card tests share. The file name is whatever follows the last slash,
// so /m/x.mov gives x.mov; without a slash lastIndexOf returns -1 and the whole path is kept. The
// default size of 2'500'000 bytes is what the rows test expects to read as 2.5 MB, in decimal
// units.
VideoSavedData record(const QString &path, double duration, qint64 size = 2'500'000)
{
    VideoSavedData data;
    data.filePath = path;
    data.fileName = path.mid(path.lastIndexOf(u'/') + 1);
    data.fileSize = size;
    data.duration = duration;
    data.resolution = u"320x240"_qs;
    data.createdAt = Date::fromSecondsSince1970(1'800'000'000);
    return data;
}

} // namespace

TEST(VideoSavedCard, RowsShowDurationResolutionSizeAndFolder)
{
    CardFixture f;
    // The fraction of a second is dropped, not rounded: 75.9 is one minute and 15 seconds. Minutes
    // do not roll over into hours, so 3600 seconds read 60:00.
    const std::pair<double, const char *> durations[] = {{75.9, "1:15"}, {0, "0:00"}, {3600, "60:00"}};
    for (const auto &[seconds, text] : durations) {
        VideoSavedCard card(record(u"/home/a/Movies/pemrox_1.mov"_qs, seconds), f.theme);
        const auto rows = card.detailRows();
        ASSERT_EQ(rows.size(), 4);
        EXPECT_EQ(rows[0], std::pair(u"Duration"_qs, QString::fromUtf8(text)));
        EXPECT_EQ(rows[1], std::pair(u"Resolution"_qs, u"320x240"_qs));
        EXPECT_EQ(rows[2], std::pair(u"Size"_qs, u"2.5 MB"_qs));
        EXPECT_EQ(rows[3], std::pair(u"Location"_qs, u"/home/a/Movies"_qs));
    }
    // An empty resolution still yields a row, with a word in place of the size, so row index 1
    // stays the resolution.
    VideoSavedData unread = record(u"/m/x.mov"_qs, 0);
    unread.resolution.clear();
    EXPECT_EQ(VideoSavedCard(unread, f.theme).detailRows()[1].second, u"Unknown"_qs);
    // A file directly under the root keeps the root as its folder, and a trailing slash does not
    // count as an empty last component.
    EXPECT_EQ(deletingLastPathComponent(u"/movie.mov"_qs), u"/"_qs);
    EXPECT_EQ(deletingLastPathComponent(u"/a/b/"_qs), u"/a"_qs);
}

TEST(VideoSavedCard, ThumbnailComesFromTheMovieAndCheckmarkSpringsInLater)
{
    CardFixture f;
    QTemporaryDir dir;
    const QString movie = makeFixtureMovie(dir.filePath(u"clip.mov"_qs), QSize(320, 240), 2.0);
    ASSERT_FALSE(movie.isEmpty());
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        f.switchTheme(theme);
        VideoSavedCard card(record(movie, 2.0), f.theme);
        card.resize(card.sizeHint());
        EXPECT_FALSE(card.showsCheckmark());
        card.show();
        EXPECT_FALSE(card.showsCheckmark()) << "not at once";
        // Thumbnail and checkmark are waited for together, so the test does not depend on which
        // comes first.
        ASSERT_TRUE(waitUntil([&] { return card.hasThumbnail() && card.showsCheckmark(); }, 30000));
        QTest::qWait(450); // the spring settles
        const QImage shot = saveCardShot(card, u"video-saved-%1"_qs.arg(int(theme)));
        // The sampled point is x = 12 + 8 + 30 = 50, and 8 pixels below the vertical middle of the
        // picture.
        ASSERT_FALSE(shot.isNull()) << card.width() << 'x' << card.height();
        // The frame at 1 s is red: the thumbnail's middle shows it.
        const QColor middle = shot.pixelColor(QPoint(12 + 8 + 30, shot.height() / 2 + 8));
        // Only the balance of red over blue is compared, which leaves room for the exact shade to
        // shift in encoding and scaling.
        EXPECT_GT(middle.red(), middle.blue()) << middle.name().toStdString();
    }
}

TEST(VideoSavedCard, NoMovieKeepsThePlaceholderAndCopyPutsThePathOnTheClipboard)
{
    CardFixture f;
    VideoSavedCard card(record(u"/nowhere/missing.mov"_qs, 5), f.theme);
    QSignalSpy ready(&card, &VideoSavedCard::thumbnailReady);
    card.show();
    // The checkmark must not depend on the thumbnail: it appears even though the file does not
    // exist.
    ASSERT_TRUE(waitUntil([&] { return card.showsCheckmark(); }));
    // Leaves a late thumbnail time to arrive; without the pause the two negative checks below
    // could pass too early.
    QTest::qWait(300);
    EXPECT_FALSE(card.hasThumbnail());
    EXPECT_EQ(ready.count(), 0);
    card.copyPath();
    EXPECT_EQ(CardFixture::clipboardText(), u"/nowhere/missing.mov"_qs);
}
