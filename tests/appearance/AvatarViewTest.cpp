/*
 * Renders round avatars and checks pixels and loading state while pictures come from a local HTTP
 * server. The fixture registers routes for a two-coloured picture, a plain one, a delayed one and
 * a 404 page, and counts the requests that reach them. Tests set an address, let the event loop
 * run until loading ends, then grab the widget into an image. Symbol, picture and ring are told
 * apart by the colour or alpha at chosen points, which rely on the 44-pixel size used by the
 * factory method.
 */
#include "CardShots.h"

#include "appearance/CircularAvatarView.h"
#include "appearance/ThemeManager.h"
#include "platform/UserDefaults.h"

#include "LoopbackServer.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace Pemrox;

namespace {

// The split is at half the width: with 80 columns, 0 to 39 take the left colour and 40 to 79 the
// right. Two equal colours give a plain picture. PNG is lossless, so tests can compare colours
// exactly.
std::string png(QSize size, const QColor &left, const QColor &right)
{
    QImage image(size, QImage::Format_RGB32);
    for (int x = 0; x < size.width(); ++x)
        for (int y = 0; y < size.height(); ++y)
            image.setPixelColor(x, y, x < size.width() / 2 ? left : right);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

struct AvatarViewTest : ::testing::Test
{
    QTemporaryDir dir;
    UserDefaults store{dir.path() + u"/settings.json"_qs};
    ThemeManager theme{store};
    Pemrox::Test::LoopbackServer http{true};
    // Atomic because the HTTP library runs handlers on its own threads while the test thread reads
    // the count.
    std::atomic<int> requests{0};

    void SetUp() override
    {
        auto serve = [this](std::string body, std::chrono::milliseconds delay = {}) {
            // The handler keeps its own copies of the body and the delay, since it is called long
            // after this lambda's arguments are gone.
            return [this, body, delay](const httplib::Request &, httplib::Response &res) {
                ++requests;
                std::this_thread::sleep_for(delay);
                res.set_content(body, "image/png");
            };
        };
        http.server().Get("/wide.png", serve(png({80, 40}, Qt::red, Qt::blue)));
        http.server().Get("/green.png", serve(png({20, 20}, Qt::green, Qt::green)));
        http.server().Get("/slow.png", serve(png({20, 20}, Qt::yellow, Qt::yellow), std::chrono::milliseconds(700)));
        http.server().Get("/missing", [this](const httplib::Request &, httplib::Response &res) {
            ++requests;
            res.status = 404;
            res.set_content("<html>Not Found</html>", "text/html");
        });
    }

    std::unique_ptr<CircularAvatarView> avatar(std::optional<QString> url, std::optional<QColor> border = {},
                                               qreal borderWidth = 0)
    {
        return std::make_unique<CircularAvatarView>(u"person.circle.fill"_qs, 44, border, borderWidth, url, theme);
    }

    static void saveShot(QWidget &widget, const QString &name)
    {
        Pemrox::Test::saveCardShot(widget, name);
    }
};

QColor centre(QWidget &w)
{
    return w.grab().toImage().pixelColor(w.width() / 2, w.height() / 2);
}

} // namespace

TEST_F(AvatarViewTest, NoOrInvalidAddressShowsTheSymbolWithoutADownload)
{
    // The cases are no address, an empty one, a scheme other than HTTP and text that is no URL.
    // For each of them the view must not even enter the loading state.
    for (const std::optional<QString> &url :
         {std::optional<QString>(), std::optional<QString>(u""_qs), std::optional<QString>(u"file:///etc/passwd"_qs),
          std::optional<QString>(u"not a url"_qs)}) {
        auto view = avatar(url);
        view->show();
        QCoreApplication::processEvents();
        EXPECT_FALSE(view->isLoading());
        EXPECT_FALSE(view->hasRemoteImage());
    }
    EXPECT_EQ(requests.load(), 0);

    auto view = avatar(std::nullopt);
    const QImage image = view->grab().toImage();
    int accent = 0;
    // Only nearly opaque pixels are counted, because the blended ones along antialiased edges do
    // not match the accent colour exactly.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 200)
                accent += image.pixelColor(x, y).rgb() == theme.accentColor().rgb();
    EXPECT_GT(accent, 50) << "the symbol is drawn in the accent colour";
    saveShot(*view, u"avatar-symbol"_qs);
    theme.setCurrentTheme(TerminalTheme::nord);
    const QImage nord = view->grab().toImage();
    EXPECT_NE(nord, image) << "a theme change redraws the symbol";
}

TEST_F(AvatarViewTest, PictureFillsTheCircleAndFailuresBringBackTheSymbol)
{
    auto view = avatar(http.url(u"/wide.png"_qs));
    view->show();
    EXPECT_TRUE(view->isLoading());
    const QColor loading = centre(*view);
    // The tolerance accepts alpha up to 0.65, which is enough to tell the disc from an opaque
    // picture.
    EXPECT_NEAR(loading.alphaF(), 0.3, 0.35) << "a muted disc while loading";
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return !view->isLoading(); }));
    ASSERT_TRUE(view->hasRemoteImage());
    // Cut, not squeezed: the middle of a 2:1 red|blue picture is the seam, the far left is outside.
    const QImage shot = view->grab().toImage();
    EXPECT_EQ(qAlpha(shot.pixel(1, 1)), 0) << "outside the circle";
    // To fill 44 pixels, the 80x40 picture is scaled by 1.1 to 88x44 and loses 22 pixels on each
    // side. The seam lands at x = 22, so these two samples lie 10 pixels to either side of it.
    EXPECT_EQ(shot.pixelColor(12, 22).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(shot.pixelColor(32, 22).rgb(), QColor(Qt::blue).rgb());
    saveShot(*view, u"avatar-picture"_qs);

    // A 404 page keeps the picture it had; with none, the symbol returns.
    view->setImageURL(http.url(u"/missing"_qs));
    EXPECT_TRUE(view->isLoading());
    EXPECT_EQ(centre(*view).rgb(), shot.pixelColor(22, 22).rgb()) << "the old picture stays while loading";
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return !view->isLoading(); }));
    EXPECT_TRUE(view->hasRemoteImage());

    auto fresh = avatar(http.url(u"/missing"_qs));
    fresh->show();
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return !fresh->isLoading(); }));
    EXPECT_FALSE(fresh->hasRemoteImage());

    // Clearing the address takes effect at once, with no download to wait for, unlike the failed
    // load above, which kept the picture.
    view->setImageURL(std::nullopt); // signed out
    EXPECT_FALSE(view->hasRemoteImage());
}

TEST_F(AvatarViewTest, ALateResultForAnOldAddressIsDropped)
{
    auto view = avatar(http.url(u"/slow.png"_qs));
    view->show();
    view->setImageURL(http.url(u"/green.png"_qs));
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return view->hasRemoteImage(); }));
    EXPECT_EQ(view->remoteImage().pixelColor(5, 5).rgb(), QColor(Qt::green).rgb());
    // Give the slow answer time to arrive; it must not replace the current picture.
    Pemrox::Test::waitUntil([] { return false; }, 1200);
    EXPECT_EQ(view->remoteImage().pixelColor(5, 5).rgb(), QColor(Qt::green).rgb());
    EXPECT_FALSE(view->isLoading());
}

TEST_F(AvatarViewTest, RingIsDrawnInsideTheDiameter)
{
    auto none = avatar(std::nullopt, QColor(Qt::white), 0);
    auto ringed = avatar(std::nullopt, QColor(Qt::white), 2);
    EXPECT_EQ(ringed->size(), QSize(44, 44));
    // At the top centre, a 2-pixel ring inside the diameter covers rows 0 and 1, whereas one
    // centred on the edge would reach only row 0. A width of 0 draws no ring even though a colour
    // is set.
    EXPECT_EQ(none->grab().toImage().pixelColor(22, 1).rgb() == QColor(Qt::white).rgb(), false);
    EXPECT_EQ(ringed->grab().toImage().pixelColor(22, 1).rgb(), QColor(Qt::white).rgb());
    saveShot(*ringed, u"avatar-ring"_qs);
}
