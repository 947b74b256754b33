/*
 * Runs font downloads against a loopback web server and checks which result each one gives and
 * which files stay in the font folder. SetUp registers the server's answers, table() maps short
 * names to their addresses, and run() turns the callback of a download into a plain return value
 * by letting events run until it arrives. Each fixture test builds its own downloader, so what its
 * downloads share is the server, the temporary folder and the font bytes. The last test needs no
 * server and checks the built-in source table.
 */
#include "appearance/FontDownloader.h"

#include "LoopbackServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// Gives an empty array when the file can't be opened; SetUp turns that into a failed assertion
// with the package to install.
QByteArray realFont()
{
    QFile file(u"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"_qs);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct FontDownloaderTest : ::testing::Test
{
    Pemrox::Test::LoopbackServer http{true};
    QTemporaryDir fonts;
    QByteArray font = realFont();

    void SetUp() override
    {
        ASSERT_FALSE(font.isEmpty()) << "needs fonts-dejavu-core";
        // The handler reads the bytes through this on each request, so the member has to stay
        // unchanged while the server may answer.
        http.server().Get("/ok/DejaVuSansMono.ttf", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(font.toStdString(), "font/ttf");
        });
        http.server().Get("/missing.ttf", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            // The body is the same kind of page as /page.ttf sends, so the tests can tell a
            // refusal by status from a refusal by content.
            res.set_content("<html>Not Found</html>", "text/html");
        });
        http.server().Get("/huge.ttf", [](const httplib::Request &, httplib::Response &res) {
            // The body is 1024 bytes over the limit. Zeros are no font either, yet tooLarge is
            // expected, so the size has to decide before the content does.
            res.set_content(std::string(std::size_t(FontDownloader::maximumFontBytes) + 1024, '\0'), "font/ttf");
        });
        // No status is set, so the page arrives as a successful answer and its content alone shows
        // that it is no font.
        http.server().Get("/page.ttf", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html>Sign in to continue</html>", "text/html");
        });
    }

    // The kept files go with the temporary folder; so do their registrations.
    void TearDown() override { QFontDatabase::removeAllApplicationFonts(); }

    // The second member is the expected checksum, and empty braces mean that none is pinned. The
    // "pinned" entry serves the same good font as "good" but with a checksum of 64 letters a, so a
    // mismatch is the sole reason for it to fail.
    FontDownloader::Table table() const
    {
        return {
            {u"good"_qs, {QUrl(http.url(u"/ok/DejaVuSansMono.ttf"_qs)), {}}},
            {u"pinned"_qs, {QUrl(http.url(u"/ok/DejaVuSansMono.ttf"_qs)), QByteArray(64, 'a')}},
            {u"missing"_qs, {QUrl(http.url(u"/missing.ttf"_qs)), {}}},
            {u"page"_qs, {QUrl(http.url(u"/page.ttf"_qs)), {}}},
            {u"huge"_qs, {QUrl(http.url(u"/huge.ttf"_qs)), {}}},
            {u"plain"_qs, {QUrl(u"http://example.invalid/font.ttf"_qs), {}}},
        };
    }

    // Starts a download and waits for its callback, so that a test can read the result like a
    // return value.
    FontDownloadResult run(FontDownloader &downloader, const QString &name)
    {
        std::optional<FontDownloadResult> result;
        int calls = 0;
        downloader.downloadFont(name, nullptr, [&](const FontDownloadResult &r) {
            result = r;
            ++calls;
        });
        EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return result.has_value(); }, 20000));
        // A second callback that is already queued gets its chance to run here; without this the
        // count below could miss it.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1) << "exactly one result";
        return result.value_or(FontDownloadResult{{}, FontError::network, u"no result"_qs});
    }

    std::unique_ptr<FontDownloader> downloader(bool allowLoopback = true)
    {
        auto d = std::make_unique<FontDownloader>(table());
        d->setFontFolder(fonts.path());
        d->setAllowLoopbackHttpForTesting(allowLoopback);
        return d;
    }

    // Hidden files are listed too, so a partial download left under a dotted name would also be
    // noticed.
    QStringList keptFiles() const { return QDir(fonts.path()).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

TEST_F(FontDownloaderTest, SuccessKeepsTheFileAndGivesTheFamilyFromTheFont)
{
    auto d = downloader();
    const FontDownloadResult result = run(*d, u"GOOD"_qs); // the name is lower-cased
    ASSERT_TRUE(result.ok()) << result.message.toStdString();
    EXPECT_EQ(result.family, u"DejaVu Sans Mono"_qs);
    // The file takes the last part of the address as its name, not the key "good".
    EXPECT_EQ(keptFiles(), QStringList{u"DejaVuSansMono.ttf"_qs});

    // A second download of the same font replaces the file.
    EXPECT_TRUE(run(*d, u"good"_qs).ok());
    EXPECT_EQ(keptFiles(), QStringList{u"DejaVuSansMono.ttf"_qs});
}

TEST_F(FontDownloaderTest, FailuresGiveTheirErrorAndLeaveNoFile)
{
    auto d = downloader();
    struct Case
    {
        QString name;
        FontError error;
    };
    const Case cases[] = {
        {u"missing"_qs, FontError::httpStatus},
        {u"page"_qs, FontError::invalidFont},
        {u"pinned"_qs, FontError::checksumMismatch},
        {u"huge"_qs, FontError::tooLarge},
        {u"JetBrains Mono"_qs, FontError::invalidURL}, // a display name is no key
        {u"menlo"_qs, FontError::invalidURL},
        {u"plain"_qs, FontError::invalidURL}, // plain http to a non-loopback host
    };
    // One downloader serves all cases in turn, so a failed download must leave it usable for the
    // next. The folder is checked inside the loop to tie a leftover file to its case.
    for (const Case &c : cases) {
        const FontDownloadResult result = run(*d, c.name);
        ASSERT_TRUE(result.error.has_value()) << c.name.toStdString();
        EXPECT_EQ(*result.error, c.error) << c.name.toStdString() << ": " << result.message.toStdString();
        EXPECT_FALSE(result.message.isEmpty());
        EXPECT_TRUE(keptFiles().isEmpty()) << c.name.toStdString() << " left " << keptFiles().join(u' ').toStdString();
    }
    EXPECT_TRUE(run(*d, u"missing"_qs).message.contains(u"404"_qs));
}

TEST_F(FontDownloaderTest, LoopbackHttpNeedsTheTestSwitch)
{
    auto d = downloader(false);
    // This is the address that succeeds in the first test, so the switch alone explains the
    // refusal.
    const FontDownloadResult result = run(*d, u"good"_qs);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(*result.error, FontError::invalidURL);
}

TEST_F(FontDownloaderTest, StoppedServerIsANetworkError)
{
    auto d = downloader();
    // The table was built while the server still ran; the address is valid but nobody answers
    // there.
    http.stop();
    const FontDownloadResult result = run(*d, u"good"_qs);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(*result.error, FontError::network) << result.message.toStdString();
    EXPECT_TRUE(keptFiles().isEmpty());
}

TEST(FontDownloaderTableTest, DefaultSourcesAreHttpsAndNamedAfterTheirFiles)
{
    const auto &table = FontDownloader::fontURLs();
    // The whole key list is compared in sorted order, so a new source fails here until it is
    // added, and it needs a row in the map below as well.
    EXPECT_EQ(table.keys(), (QStringList{u"fira"_qs, u"jetbrains"_qs, u"roboto"_qs, u"source"_qs}));
    const std::map<QString, QString> files{{u"jetbrains"_qs, u"JetBrainsMono-Regular.ttf"_qs},
                                           {u"fira"_qs, u"FiraCode-Regular.ttf"_qs},
                                           {u"roboto"_qs, u"RobotoMono-Regular.ttf"_qs},
                                           {u"source"_qs, u"SourceCodePro-Regular.ttf"_qs}};
    for (const auto &[key, file] : files) {
        EXPECT_EQ(table.value(key).url.scheme(), u"https"_qs);
        // The slash makes the whole last path part match: a path ending in
        // "/OldFiraCode-Regular.ttf" would not pass.
        EXPECT_TRUE(table.value(key).url.path().endsWith(u'/' + file)) << key.toStdString();
    }
}
