// The image preview card: local files under the private HOME, a loopback
// server (a PNG, an error page, a slow answer), refused addresses, the
// drawn size and opening and revealing through the platform seam.

#include "views/ai/AIImagePreviewView.h"
#include "platform/DesktopServices.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"

#include "CardFixture.h"
#include "LoopbackServer.h"
#include "RecordedOpens.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTest>

#include <atomic>
#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Sets just the id and the path, leaving the size limits unset; tests that need maxWidth or
// maxHeight add them to the returned record.
AIImagePreviewData preview(const QString &path)
{
    AIImagePreviewData data;
    data.id = u"I"_qs;
    data.imagePath = path;
    return data;
}

// Encodes a plain one-colour image in memory. The buffer writes straight into "bytes", so that
// array has to be declared first and outlive it.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Waits for loading to end, whether it worked or failed. A true result therefore says nothing
// about success, and callers check error() or image() next.
bool loaded(AIImagePreviewView &card)
{
    return waitUntil([&] { return !card.isLoading(); }, 20000);
}

} // namespace

TEST(AIImagePreviewViewTest, LocalFilesUnderHome)
{
    CardFixture f;
    QDir(testHome()).mkpath(u"pics"_qs);
    const QString path = testHome() + u"/pics/shot.png"_qs;
    {
        // The inner block closes the file at its end, which flushes the PNG to disk before the
        // card reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(1920, 1080));
    }
    // Has the .png ending but holds text, so the file opens and then fails in decoding, a
    // different path from the missing file.
    QFile text(testHome() + u"/pics/notes.png"_qs);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();

    AIImagePreviewView card(preview(u"~/pics/shot.png"_qs), f.theme);
    EXPECT_TRUE(card.isLoading()) << "the spinner shows before the first appearance";
    // isVisibleTo() tells whether the label would show if the card did, so it gives a useful
    // answer before show().
    EXPECT_FALSE(card.sizeLabel()->isVisibleTo(&card));
    EXPECT_EQ(card.header()->title(), u"shot.png"_qs);
    card.resize(520, 400);
    card.show();
    ASSERT_TRUE(loaded(card));
    EXPECT_FALSE(card.error());
    EXPECT_EQ(card.sizeLabel()->text(), u"1920×1080"_qs);
    EXPECT_TRUE(card.sizeLabel()->isVisibleTo(&card));
    // Scaled to the available width: 500 × 1080 / 1920 = 281.25, cut to 281.
    EXPECT_EQ(card.imageSizeFor(500), QSize(500, 281));

    // Another appearance loads again; the earlier size stays meanwhile.
    card.hide();
    card.show();
    EXPECT_TRUE(card.isLoading());
    EXPECT_EQ(card.sizeLabel()->text(), u"1920×1080"_qs);
    ASSERT_TRUE(loaded(card));

    // Has to exist before openImage(), so that the request lands in its list.
    RecordedOpens opens;
    card.openImage();
    ASSERT_EQ(opens.urls.size(), 1);
    // The record held "~/pics/shot.png", so this also checks that "~" was expanded to the home
    // folder.
    EXPECT_EQ(opens.urls[0], QUrl::fromLocalFile(path));
    QTest::mouseClick(card.revealButton(), Qt::LeftButton);
    // The reveal request completes later than the click, so the second entry has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return opens.urls.size() == 2; }))
        << "without a file manager on the bus the folder opens";
    EXPECT_EQ(opens.urls[1], QUrl::fromLocalFile(testHome() + u"/pics"_qs));

    AIImagePreviewData narrow = preview(path);
    narrow.maxWidth = 200;
    AIImagePreviewView limited(narrow, f.theme);
    limited.show();
    ASSERT_TRUE(loaded(limited));
    // 200 × 1080 / 1920 = 112.5, and the fraction is dropped, not rounded up.
    EXPECT_EQ(limited.imageSizeFor(500), QSize(200, 112)) << "maxWidth bounds it, aspect kept";
    narrow.maxWidth.reset();
    narrow.maxHeight = 100;
    // The path is unchanged, and the size can be asked for at once without waiting for another
    // load. With just the height bounded, 100 × 1920 / 1080 = 177.7, cut to 177.
    limited.setRecord(narrow);
    EXPECT_EQ(limited.imageSizeFor(500), QSize(177, 100));

    // A missing file, a file that cannot be decoded, and an address with an upper-case scheme. The
    // last one gets the same message as the local files and not one of the remote ones, so the
    // scheme is matched by case.
    for (const QString &bad : {u"~/pics/missing.png"_qs, u"~/pics/notes.png"_qs, u"HTTP://127.0.0.1/x.png"_qs}) {
        AIImagePreviewView failed(preview(bad), f.theme);
        failed.show();
        ASSERT_TRUE(loaded(failed));
        EXPECT_EQ(failed.error(), u"Could not load image"_qs) << bad.toStdString();
        EXPECT_TRUE(failed.image().isNull());
    }
}

TEST(AIImagePreviewViewTest, RemoteImagesOverLoopback)
{
    CardFixture f;
    // Atomic because the test thread sets it while a server thread reads it. It is declared before
    // the server since the handler holds a reference to it.
    std::atomic<bool> release{false};
    LoopbackServer server;
    const std::string body = png(64, 32).toStdString();
    server.server().Get("/pic.png", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(body, "image/png");
    });
    server.server().Get("/missing.png", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("<html><body>Not found</body></html>", "text/html");
    });
    // Holds the answer back until "release" is set, so the test decides when loading can end
    // instead of relying on timing.
    server.server().Get("/slow.png", [&](const httplib::Request &, httplib::Response &res) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.set_content(body, "image/png");
    });
    server.start();

    AIImagePreviewView card(preview(server.url(u"/pic.png?v=1"_qs)), f.theme);
    EXPECT_EQ(card.header()->title(), u"pic.png?v=1"_qs) << "the query stays with the last part";
    EXPECT_FALSE(card.revealButton()->isEnabled()) << "reveal is for local files";
    card.show();
    ASSERT_TRUE(loaded(card));
    EXPECT_FALSE(card.error());
    EXPECT_EQ(card.sizeLabel()->text(), u"64×32"_qs);
    RecordedOpens opens;
    card.openImage();
    ASSERT_EQ(opens.urls.size(), 1);
    EXPECT_EQ(opens.urls[0], QUrl(server.url(u"/pic.png?v=1"_qs))) << "the address opens in the browser";

    AIImagePreviewView page(preview(server.url(u"/missing.png"_qs)), f.theme);
    page.show();
    ASSERT_TRUE(loaded(page));
    // The server did answer, but with an error page instead of an image. That gives this fixed
    // text, unlike a transfer that fails outright, checked at the end.
    EXPECT_EQ(page.error(), u"Could not load image data"_qs);

    AIImagePreviewView slow(preview(server.url(u"/slow.png"_qs)), f.theme);
    slow.show();
    // Keeps the event loop running so the request can go out. The card is still loading afterwards
    // because the handler is waiting for "release".
    QTest::qWait(100);
    EXPECT_TRUE(slow.isLoading());
    release = true;
    ASSERT_TRUE(loaded(slow));
    EXPECT_EQ(slow.image().size(), QSize(64, 32));

    struct Case
    {
        QString address;
        QString error;
    };
    // Plain http is refused for an outside host although the loopback server above is reached over
    // it. The second address has no host and the third lacks its closing bracket. That one is http
    // too but reports "Invalid URL", so a malformed address is caught before the https rule
    // applies.
    for (const Case &c : {Case{u"http://example.com/a.png"_qs, u"Refused: images are fetched over https only"_qs},
                          Case{u"https://"_qs, u"Invalid URL"_qs},
                          Case{u"http://[::1/x.png"_qs, u"Invalid URL"_qs}}) {
        AIImagePreviewView refused(preview(c.address), f.theme);
        refused.show();
        ASSERT_TRUE(loaded(refused));
        EXPECT_EQ(refused.error(), c.error) << c.address.toStdString();
    }
    // A server that is gone: the transfer's own error text.
    const QString gone = server.url(u"/pic.png"_qs);
    // Nothing listens at the address from here on, so the connection itself fails. The address was
    // built beforehand, while the server was running.
    server.stop();
    AIImagePreviewView offline(preview(gone), f.theme);
    offline.show();
    ASSERT_TRUE(loaded(offline));
    // An ASSERT, because the next lines dereference the optional. The exact wording belongs to the
    // transfer, so the test just requires a non-empty text other than the fixed one.
    ASSERT_TRUE(offline.error());
    EXPECT_NE(*offline.error(), u"Could not load image data"_qs);
    EXPECT_FALSE(offline.error()->isEmpty());
}
