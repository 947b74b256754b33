/*
 * Checks that the screenshot service saves a widget as a PNG below the test home, named after a
 * fixed clock, and passes the path to a reveal hook. The home is emptied before each test, so a
 * test picks the target folder by what it creates there first. Results arrive through a callback:
 * take() waits for it, while the tests on overlapping calls and on a missing window call the
 * service directly.
 */
#include "recording/ScreenshotService.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// A shown window to capture and a service whose reveals are recorded.
struct Capture : ::testing::Test
{
    QLabel window{QStringLiteral("hello")};
    ScreenshotService service;
    QStringList revealed;

    void SetUp() override
    {
        // A Pictures folder or a screenshot left by an earlier test would change both the folder
        // chosen and the file name.
        QDir(Pemrox::Test::testHome()).removeRecursively();
        QDir().mkpath(Pemrox::Test::testHome());
        window.resize(120, 80);
        window.show();
        service.revealFile = [this](const QString &path) { revealed << path; };
        service.clock = [] { return QDateTime(QDate(2026, 12, 20), QTime(4, 58, 28)); };
    }

    // If the wait times out, the expectation fails and a default result is returned, so an empty
    // optional is not read.
    ScreenshotResult take(QWidget *target)
    {
        std::optional<ScreenshotResult> result;
        service.captureScreenshot(target, [&](const ScreenshotResult &r) { result = r; });
        EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return result.has_value(); }));
        return result.value_or(ScreenshotResult{});
    }
};

} // namespace

TEST_F(Capture, SavesPngInPicturesFolderAndRevealsIt)
{
    QDir().mkpath(Pemrox::Test::testHome() + QStringLiteral("/Pictures"));
    const ScreenshotResult result = take(&window);
    ASSERT_TRUE(result.succeeded()) << result.error->description().toStdString();
    EXPECT_EQ(*result.filePath,
              Pemrox::Test::testHome() + QStringLiteral("/Pictures/Pemrox Screenshots/Pemrox-2026-12-20_045828.png"));
    const QImage saved(*result.filePath);
    // Compared with a grab rather than with 120x80, because on a scaled display a grab has more
    // pixels than the widget's size.
    EXPECT_EQ(saved.size(), window.grab().toImage().size());
    EXPECT_EQ(revealed, QStringList{*result.filePath});
}

TEST_F(Capture, WithoutPicturesFolderGoesToHome)
{
    // No Pictures folder was created, so the screenshots folder lands directly in the home.
    const ScreenshotResult result = take(&window);
    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(QFileInfo(*result.filePath).absolutePath(), Pemrox::Test::testHome() + QStringLiteral("/Pemrox Screenshots"));
}

TEST_F(Capture, TwoInTheSameSecondKeepBothFiles)
{
    std::optional<ScreenshotResult> first, second;
    service.captureScreenshot(&window, [&](const ScreenshotResult &r) { first = r; });
    // Asked for before the first result is awaited, with the clock standing still, so both calls
    // want the same name.
    service.captureScreenshot(&window, [&](const ScreenshotResult &r) { second = r; });
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return first && second; }));
    ASSERT_TRUE(first->succeeded() && second->succeeded());
    EXPECT_NE(*first->filePath, *second->filePath);
    EXPECT_TRUE(QFile::exists(*first->filePath));
    EXPECT_TRUE(QFile::exists(*second->filePath));
    // The whole folder is compared, so it does not matter which of the two calls got the "-2"
    // name.
    QStringList names = QDir(QFileInfo(*first->filePath).absolutePath()).entryList(QDir::Files);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Pemrox-2026-12-20_045828-2.png"),
                                  QStringLiteral("Pemrox-2026-12-20_045828.png")}));
}

TEST_F(Capture, ExistingFolderIsReused)
{
    QDir().mkpath(Pemrox::Test::testHome() + QStringLiteral("/Pemrox Screenshots"));
    EXPECT_TRUE(take(&window).succeeded());
}

TEST_F(Capture, UnwritableFolderFailsWithTheSystemMessageAndLeavesNoFile)
{
    // A file where the folder should be: the folder cannot be made.
    QFile blocker(Pemrox::Test::testHome() + QStringLiteral("/Pemrox Screenshots"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ScreenshotResult result = take(&window);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->kind, ScreenshotError::Kind::saveFailed);
    EXPECT_TRUE(result.error->description().startsWith(u"Failed to save screenshot: "));
    // Longer than the bare prefix, which means that a reason follows it.
    EXPECT_GT(result.error->description().size(), QStringLiteral("Failed to save screenshot: ").size());
    EXPECT_TRUE(revealed.isEmpty());
}

TEST_F(Capture, NoWindowFailsBeforeReturning)
{
    // With a null target and the fixture's own window hidden, there is no window left to capture.
    window.hide();
    bool called = false;
    service.captureScreenshot(nullptr, [&](const ScreenshotResult &r) {
        called = true;
        ASSERT_TRUE(r.error.has_value());
        EXPECT_EQ(r.error->description(), QStringLiteral("No active window was available to capture."));
    });
    // Checked without a wait: the callback must have run inside the call.
    EXPECT_TRUE(called);
}

TEST(ScreenshotNames, FollowLocalDateAndTime)
{
    // Hours are padded to two digits and written without separators: 4:58:28 becomes 045828.
    EXPECT_EQ(ScreenshotService::screenshotFileName(QDateTime(QDate(2026, 12, 20), QTime(4, 58, 28))),
              QStringLiteral("Pemrox-2026-12-20_045828.png"));
}
