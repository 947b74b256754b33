/*
 * Loads an image from a local path or a web address and shows it scaled in a card. Showing the
 * card, or giving it another path while it is visible, calls loadImage(); local files are read and
 * decoded on a pool thread, downloads arrive through the event loop and are then decoded on the
 * pool. Both ways end in finish() on the GUI thread, which sets m_loading, m_error and m_image and
 * calls applyRecord(). The image area keeps no copy of that state: it reads it from the card, so
 * refresh() has to follow each change.
 */
#include "views/ai/AIImagePreviewView.h"

#include "platform/DesktopServices.h"
#include "platform/NetworkPolicy.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/SymbolView.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

const QString localFailure = u"Could not load image"_qs;
const QString remoteFailure = u"Could not load image data"_qs;
constexpr int decodeLimitMB = 256;
constexpr int areaMinimumHeight = 150;
constexpr int defaultMaximumHeight = 400;

// Decodes an image (any thread); a null image when Qt cannot read it or it
// would need more memory than the limit.
QImage decodeImage(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(decodeLimitMB);
    // Applies the orientation stored in the file, so the width and height used later are those of
    // the turned image.
    reader.setAutoTransform(true);
    return reader.read();
}

// The area under the header: spinner, error or the image on a checkerboard,
// with the double-click hint while the pointer is over a shown image.
class ImageArea final : public QWidget
{
public:
    ImageArea(AIImagePreviewView &card, ThemeManager &theme)
        : m_card(card)
        , m_theme(theme)
        , m_symbol(new SymbolView(u"exclamationmark.triangle"_qs, 24, this))
        , m_text(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(12), this))
    {
        // Without this attribute Qt sends no hover events, and event() could not switch the hint.
        setAttribute(Qt::WA_Hover);
        m_text->setAlignment(Qt::AlignCenter);
        m_text->setWordWrap(true);
        m_spin.setInterval(50);
        connect(&m_spin, &QTimer::timeout, this, [this] {
            // Steps of 30 degrees every 50 ms make a full turn in 12 steps, or 600 ms.
            m_angle = (m_angle + 30) % 360;
            update();
        });
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Brings the area in line with the card's state. The timer runs only while the area is
    // visible; showEvent() calls this again, so a load still running gets its spinner back.
    void refresh()
    {
        const bool failed = !m_card.isLoading() && m_card.error();
        m_symbol->setVisible(failed);
        m_text->setVisible(failed);
        m_text->setText(m_card.error().value_or(QString()));
        m_symbol->setColor(m_theme.errorColor());
        if (m_card.isLoading() && isVisible())
            m_spin.start();
        else
            m_spin.stop();
        layoutError();
        updateGeometry();
        update();
    }
    bool hintShown() const { return m_hovered && showsImage(); }
    bool showsImage() const { return !m_card.isLoading() && !m_card.error() && !m_card.image().isNull(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Loading and error share one height, 166, so the card does not jump when a load fails.
        if (m_card.isLoading() || m_card.error())
            return areaMinimumHeight + 16;
        if (m_card.image().isNull())
            return 16;
        // The 16 pixels are the padding of 8 on each side; frameRect() and paintEvent() take off
        // the same amount, and the image would not fit its area if they differed.
        return m_card.imageSizeFor(width - 16).height() + 16;
    }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }
    QSize minimumSizeHint() const override { return {0, 16}; }

    // The framed area of the image within the padding.
    QRect frameRect() const
    {
        const QRect inner = rect().adjusted(8, 8, -8, -8);
        const QSize fitted = m_card.imageSizeFor(inner.width());
        // The frame fills the available width up to maxWidth, and can be wider than the image.
        // With 400 available, a 100 x 300 image under the default height limit becomes 133 x 400
        // in a frame 400 wide.
        const int width = m_card.data().maxWidth ? std::min<int>(inner.width(), int(*m_card.data().maxWidth))
                                                 : inner.width();
        return {inner.left(), inner.top(), std::max(width, fitted.width()), fitted.height()};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_card.isLoading()) {
            // An indeterminate ring at 80 % of the platform's size.
            const QPointF centre = QRectF(rect()).center();
            const qreal radius = 12.8;
            QPen pen(m_theme.mutedColor(), 3, Qt::SolidLine, Qt::RoundCap);
            painter.setPen(pen);
            // Qt counts arc angles in sixteenths of a degree, counterclockwise. The minus makes
            // the ring turn clockwise, and 270 degrees leave a quarter open.
            painter.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
                            -m_angle * 16, 270 * 16);
            return;
        }
        if (!showsImage())
            return;
        const QRect frame = frameRect();
        painter.save();
        // The loops below go one tile past the frame so that a part tile at the edge is filled;
        // the clip cuts off the rest.
        painter.setClipRect(frame);
        for (int r = 0; r <= frame.height() / 8; ++r)
            for (int c = 0; c <= frame.width() / 8; ++c)
                painter.fillRect(QRect(frame.left() + 8 * c, frame.top() + 8 * r, 8, 8),
                                 QColor(142, 142, 147, (c + r) % 2 == 0 ? 77 : 26));
        painter.restore();
        const QSize fitted = m_card.imageSizeFor(rect().width() - 16);
        // Centred across only: the frame has the height of the fitted image, so there is nothing
        // to share out above and below.
        const QRect target(frame.left() + (frame.width() - fitted.width()) / 2, frame.top(), fitted.width(),
                           fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_card.image());
        if (m_hovered) {
            const QString hint = u"Double-click to open"_qs;
            painter.setFont(cardFont(10));
            const QFontMetrics metrics(painter.font());
            const QSize box(metrics.horizontalAdvance(hint) + 16, metrics.height() + 8);
            // QRect::right() and bottom() name the last pixel inside, hence the + 1 that leaves 8
            // pixels to the frame's edge.
            const QRect hintRect(frame.right() - 8 - box.width() + 1, frame.bottom() - 8 - box.height() + 1,
                                 box.width(), box.height());
            paintContinuousBox(painter, hintRect, 4, QColor(0, 0, 0, 179), Qt::transparent);
            painter.setPen(Qt::white);
            painter.drawText(hintRect, Qt::AlignCenter, hint);
        }
    }
    void resizeEvent(QResizeEvent *) override { layoutError(); }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
            m_hovered = event->type() == QEvent::HoverEnter;
            update();
        }
        return QWidget::event(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // The whole frame takes the double click, including the checkerboard beside a narrow
        // image.
        if (showsImage() && frameRect().contains(event->position().toPoint()))
            m_card.openImage();
    }
    void showEvent(QShowEvent *) override { refresh(); }
    void hideEvent(QHideEvent *) override { m_spin.stop(); }

private:
    // Centres the symbol (24), a gap of 8 and the wrapped text as one block. With an inner height
    // of 150 and text 16 high, the symbol starts (150 - 48) / 2 = 51 below the inner top and the
    // text 32 below that.
    void layoutError()
    {
        const QRect inner = rect().adjusted(8, 8, -8, -8);
        const int textHeight = m_text->heightForWidth(inner.width());
        const int top = inner.top() + (inner.height() - 24 - 8 - textHeight) / 2;
        m_symbol->move(inner.center().x() - 12, top);
        m_text->setGeometry(inner.left(), top + 32, inner.width(), textHeight);
    }

    AIImagePreviewView &m_card;
    ThemeManager &m_theme;
    SymbolView *m_symbol;
    CardLabel *m_text;
    QTimer m_spin;
    int m_angle = 0;
    bool m_hovered = false;
};

} // namespace

AIImagePreviewView::AIImagePreviewView(const AIImagePreviewData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_theme(theme)
    , m_data(data)
    , m_header(new CardHeader(theme, u"photo"_qs, {}))
    , m_size(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), monoCardFont(11)))
    , m_reveal(new CardButton(theme, u"folder"_qs, u"Reveal"_qs))
    , m_caption(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(11)))
    , m_captionBox(new QWidget)
{
    CardFrameStyle style;
    style.outline = CardColor::role(ThemeColorRole::muted, 0.2);
    CardFrame *frame = CardFrame::fill(this, theme, style);
    m_reveal->setForeground(CardColor::role(ThemeColorRole::muted));
    m_header->addTrailing(m_size);
    m_header->addTrailing(m_reveal);
    frame->setHeader(m_header);
    connect(m_reveal, &QAbstractButton::clicked, this, &AIImagePreviewView::revealImage);

    m_area = new ImageArea(*this, theme);
    frame->body()->addWidget(m_area);
    auto *captionLayout = new QVBoxLayout(m_captionBox);
    captionLayout->setContentsMargins(12, 0, 12, 8);
    m_caption->setWordWrap(true);
    captionLayout->addWidget(m_caption);
    frame->body()->addWidget(m_captionBox);
    // Has to come after m_area is made, because applyRecord() refreshes it. Loading waits for
    // showEvent().
    applyRecord();
}

AIImagePreviewView::~AIImagePreviewView() = default;

void AIImagePreviewView::setRecord(const AIImagePreviewData &data)
{
    // Compared before m_data is replaced. With the same path only the texts and limits are
    // applied, and the image is kept; a hidden card leaves the load to its next showEvent().
    const bool otherImage = data.imagePath != m_data.imagePath;
    m_data = data;
    applyRecord();
    if (otherImage && isVisible())
        loadImage();
}

void AIImagePreviewView::applyRecord()
{
    // An address is taken as a path too: a query stays with its last part.
    const QString name = m_data.imagePath.section(u'/', -1);
    m_header->setTitle(m_data.title.value_or(name));
    m_captionBox->setVisible(m_data.caption.has_value());
    m_caption->setText(m_data.caption.value_or(QString()));
    m_reveal->setEnabled(!isRemote());
    m_size->setVisible(!m_image.isNull());
    m_size->setText(QString::number(m_image.width()) + u"\u00D7"_qs + QString::number(m_image.height()));
    // The constructor sets m_area to an ImageArea, which is what makes this cast valid.
    static_cast<ImageArea *>(m_area)->refresh();
}

bool AIImagePreviewView::isRemote() const
{
    // Plain http counts as remote too; loadRemote() decides whether it may be fetched. Anything
    // else is handled as a local path.
    return m_data.imagePath.startsWith(u"http://"_qs) || m_data.imagePath.startsWith(u"https://"_qs);
}

QString AIImagePreviewView::expandedPath() const
{
    const QString &path = m_data.imagePath;
    if (path == u"~"_qs)
        return QDir::homePath();
    if (path.startsWith(u"~/"_qs))
        return QDir::homePath() + path.mid(1);
    return path;
}

// Fits the image into the width and height limits with its proportions kept, enlarging small
// images as well. An 800 x 600 image at width 304 gives 304 x 228, and with a maxHeight of 100 it
// gives 133 x 100. Negative limits count as 0.
QSize AIImagePreviewView::imageSizeFor(int width) const
{
    if (m_image.isNull() || width <= 0)
        return {0, 0};
    const int maxWidth = m_data.maxWidth ? std::min<int>(width, int(std::max<qint64>(0, *m_data.maxWidth))) : width;
    const int maxHeight = int(std::max<qint64>(0, m_data.maxHeight.value_or(defaultMaximumHeight)));
    return m_image.size().scaled(QSize(maxWidth, maxHeight), Qt::KeepAspectRatio);
}

void AIImagePreviewView::showEvent(QShowEvent *event)
{
    RecordCard::showEvent(event);
    // Loads again each time the card is shown, so a file changed in the meantime is read anew.
    loadImage();
}

void AIImagePreviewView::loadImage()
{
    // Set before the branch, because loadRemote() can call finish() at once for a refused address,
    // and finish() has to have the last word on the state.
    m_loading = true;
    m_error.reset();
    applyRecord();
    if (isRemote()) {
        loadRemote();
        return;
    }
    const QString path = expandedPath();
    QPointer<AIImagePreviewView> self(this);
    // The worker gets its own copy of the path and uses no member of the card, which may be
    // deleted while the file is being read.
    QThreadPool::globalInstance()->start([self, path] {
        QFile file(path);
        QImage image;
        // The size is checked before reading, so a larger file is not taken into memory. A file
        // that cannot be opened or is too large leaves the image null, which finish() turns into
        // the error text.
        if (file.open(QIODevice::ReadOnly) && file.size() <= qint64(decodeLimitMB) << 20)
            image = decodeImage(file.readAll());
        // Queued to the application's thread, where widgets live and die, so the card cannot
        // vanish between the test of self and the call.
        QMetaObject::invokeMethod(qApp, [self, image] {
            if (self)
                self->finish(image, localFailure);
        });
    });
}

void AIImagePreviewView::loadRemote()
{
    const QUrl url(m_data.imagePath, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        finish({}, u"Invalid URL"_qs);
        return;
    }
    if (!NetworkPolicy::isAllowedUrl(url, /*allowLoopbackHttp=*/true)) {
        finish({}, u"Refused: images are fetched over https only"_qs);
        return;
    }
    // Made at the first download only and then reused; as a child of the card it is deleted with
    // it.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // The total is -1 when the server does not state a length, so the bytes received are
        // checked as well.
        if (received > maximumDownloadBytes || total > maximumDownloadBytes) {
            // Set before abort(), which itself leads to finished(); the handler below would
            // otherwise miss the reason.
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Asked first, because an aborted download can already carry status 200 and would
        // otherwise be decoded in part.
        if (reply->property("tooLarge").toBool()) {
            finish({}, u"Image is larger than 20 MB"_qs);
            return;
        }
        // Without an HTTP status no response arrived, for example when the host is not found, so
        // Qt's own error text is shown.
        if (!status.isValid()) {
            finish({}, reply->errorString());
            return;
        }
        if (status.toInt() != 200) {
            finish({}, remoteFailure);
            return;
        }
        decode(reply->readAll(), remoteFailure);
    });
}

// Decodes on a pool thread to keep the GUI responsive. The bytes are moved into the task, and the
// result comes back the same way as in loadImage().
void AIImagePreviewView::decode(QByteArray bytes, const QString &failure)
{
    QPointer<AIImagePreviewView> self(this);
    QThreadPool::globalInstance()->start([self, bytes = std::move(bytes), failure] {
        const QImage image = decodeImage(bytes);
        QMetaObject::invokeMethod(qApp, [self, image, failure] {
            if (self)
                self->finish(image, failure);
        });
    });
}

// The common end of a load, on the GUI thread; a null image means failure. The state is set before
// applyRecord() reads it, and the signal comes last so that listeners find the card up to date.
void AIImagePreviewView::finish(QImage image, const QString &failure)
{
    m_loading = false;
    if (image.isNull())
        m_error = failure;
    else
        m_image = std::move(image);
    applyRecord();
    Q_EMIT loadFinished();
}

void AIImagePreviewView::openImage()
{
    if (isRemote())
        DesktopServices::openWebLink(QUrl(m_data.imagePath));
    else
        DesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(expandedPath()).absoluteFilePath()));
}

void AIImagePreviewView::revealImage()
{
    // The button is disabled for web images, and the test here covers direct calls too.
    if (!isRemote())
        DesktopServices::revealFile(expandedPath());
}

} // namespace Pemrox
