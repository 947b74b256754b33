/*
 * Draws an avatar cut to a circle and downloads its picture over http or https. Showing the widget
 * or changing its address leads to loadImage, which cancels the running download, starts a new one
 * and gathers bytes until the finished handler decodes them into m_remoteImage. setLoading then
 * switches the spinner, repaints and emits stateChanged. m_reply marks the one download that still
 * counts. paintEvent prefers a decoded picture, then the spinner, then the symbol.
 */
#include "appearance/CircularAvatarView.h"

#include "appearance/FrameTicker.h"
#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <cmath>
#include <memory>

namespace Pemrox {

namespace {

std::optional<QUrl> webAddress(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    // Strict parsing rejects malformed text instead of repairing it. QUrl gives the scheme in
    // lower case, so HTTPS passes the comparison below too.
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https" && url.scheme() != u"http"))
        return std::nullopt;
    return url;
}

} // namespace

CircularAvatarView::CircularAvatarView(const QString &imageName, qreal size, std::optional<QColor> borderColor,
                                       qreal borderWidth, std::optional<QString> imageURL,
                                       ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_imageName(imageName)
    , m_size(size)
    , m_borderColor(borderColor)
    , m_borderWidth(borderWidth)
    , m_imageURL(std::move(imageURL))
    , m_themeManager(&themeManager)
    , m_network(new QNetworkAccessManager(this))
    , m_spinner(new FrameTicker(this, [this] { update(); }, 33))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    m_spinner->setEnabled(false);
    connect(&themeManager, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QSize CircularAvatarView::sizeHint() const
{
    // Rounded up so the widget is never smaller than the circle: a size of 22.5 gives 23, and
    // paintEvent centres the circle with 0.25 to spare on each side.
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void CircularAvatarView::setImageURL(const std::optional<QString> &imageURL)
{
    if (imageURL == m_imageURL)
        return;
    m_imageURL = imageURL;
    loadImage();
}

void CircularAvatarView::setBorder(std::optional<QColor> color, qreal width)
{
    m_borderColor = color;
    m_borderWidth = width;
    update();
}

void CircularAvatarView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The constructor loads nothing, so a download starts here at the first show; later shows
    // fetch the picture again.
    loadImage();
}

void CircularAvatarView::setLoading(bool loading)
{
    m_isLoading = loading;
    m_spinner->setEnabled(loading);
    update();
    // Emitted even when the flag keeps its value; loadImage relies on this to announce a picture
    // it has just cleared.
    Q_EMIT stateChanged();
}

void CircularAvatarView::cancelDownload()
{
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        // Cleared before abort(), which emits finished within the call. The handlers are
        // disconnected as well, so their deleteLater() will not run and the reply has to be freed
        // here.
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void CircularAvatarView::loadImage()
{
    // Only the current address may set the picture: an older download is dropped.
    cancelDownload();
    const auto url = webAddress(m_imageURL);
    if (!url) {
        m_remoteImage = QImage();
        setLoading(false);
        return;
    }

    QNetworkRequest request(*url);
    request.setTransferTimeout(transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    // Shared by the two handlers below and kept alive by the lambdas that capture them.
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, tooLarge] {
        const QByteArray chunk = reply->readAll();
        // Tested before appending, so an oversized chunk is never stored; a total of exactly
        // 8388608 bytes still passes. The flag is set before abort() because that call runs the
        // finished handler, which reads it.
        if (body->size() + chunk.size() > maximumImageBytes) {
            *tooLarge = true;
            reply->abort();
            return;
        }
        body->append(chunk);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, tooLarge] {
        reply->deleteLater();
        if (reply != m_reply)
            return;
        m_reply = nullptr;
        if (!*tooLarge && reply->error() == QNetworkReply::NoError) {
            // Takes the bytes not yet read by the other handler, hence the second size test.
            // Decoding goes into a local image, so broken data never reaches m_remoteImage.
            body->append(reply->readAll());
            QImage image;
            if (body->size() <= maximumImageBytes && image.loadFromData(*body) && !image.isNull())
                m_remoteImage = image;
        }
        // Comes after the picture is stored, so listeners of stateChanged already see the new one.
        setLoading(false);
    });
    setLoading(true);
}

void CircularAvatarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal side = m_size;
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    QPainterPath clip;
    clip.addEllipse(circle);
    const QColor accent = m_themeManager ? m_themeManager->accentColor() : QColor(Qt::gray);
    const QColor muted = m_themeManager ? m_themeManager->mutedColor() : QColor(Qt::gray);

    if (!m_remoteImage.isNull()) {
        // Fill the circle keeping the aspect ratio; the overflow is cut.
        const QSizeF scaled = QSizeF(m_remoteImage.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        // Centred on the circle: a 400 x 200 picture in a circle of 40 scales to 80 x 40, and the
        // clip cuts 20 from the left and right.
        const QRectF target(circle.center().x() - scaled.width() / 2, circle.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        painter.save();
        painter.setClipPath(clip);
        painter.drawImage(target, m_remoteImage);
        painter.restore();
    } else if (m_isLoading) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(muted, 0.3));
        painter.drawEllipse(circle);
        // Spinner at half its natural size (about 16 points).
        const qreal spinnerSide = std::min<qreal>(side, 32) * 0.5;
        const QRectF spinner(circle.center().x() - spinnerSide / 2, circle.center().y() - spinnerSide / 2,
                             spinnerSide, spinnerSide);
        const double turn = std::fmod(m_spinner->secondsShown(), 1.0);
        QPen pen(palette().color(QPalette::WindowText), std::max<qreal>(1.5, spinnerSide / 8), Qt::SolidLine,
                 Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, with negative angles clockwise. After 0.25 s
        // the start is at -1440, a quarter turn, and the arc always spans 270 degrees. The
        // rectangle is shrunk by 1 to make room for the pen's width.
        painter.drawArc(spinner.adjusted(1, 1, -1, -1), int(-turn * 360 * 16), 270 * 16);
    } else {
        painter.save();
        painter.setClipPath(clip);
        const qreal dpr = devicePixelRatioF();
        const QPixmap symbol = IconMap::pixmap(m_imageName, accent, circle.size().toSize(), dpr);
        painter.drawPixmap(circle.topLeft(), symbol);
        painter.restore();
    }

    if (m_borderColor && m_borderWidth > 0) {
        // Stroked inside the circle, so the view keeps its diameter.
        const qreal inset = m_borderWidth / 2;
        // The pen straddles its path, hence the inset of half a width: a border of 2 on a circle
        // of 40 runs at radius 19 and covers 18 to 20.
        painter.setPen(QPen(*m_borderColor, m_borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
    }
}

} // namespace Pemrox
