/*
 * Shows a finished recording as a transcript card and keeps it in step with later records. The
 * constructor lays out the fixed widgets once; rebuild() fills the file name and detail rows from
 * m_data, at construction and after each setRecord(). The thumbnail takes its own path: the first
 * show starts a background decode, and its image is accepted only if the card still holds the same
 * file path. The open, show and copy actions read m_data when clicked, so they follow the current
 * record.
 */
#include "views/recording/VideoSavedCard.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"
#include "platform/DesktopServices.h"
#include "platform/Formatters.h"
#include "platform/PathText.h"
#include "recording/MovieProbe.h"
#include "session/PayloadRecords.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/CardStyle.h"
#include "views/kit/DetailRows.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/ResultCardFrame.h"
#include "views/kit/SymbolView.h"
#include "views/transcript/CardActions.h"

#include <QClipboard>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

namespace Pemrox {

namespace {

// Without a theme the result is plain gray and the opacity is ignored. The card holds its theme in
// a QPointer, so a paint that runs after the manager is gone ends up here.
QColor roleColor(const ThemeManager *theme, ThemeColorRole role, qreal opacity = 1)
{
    return theme ? withOpacity(theme->color(role), opacity) : QColor(Qt::gray);
}

// Both the visible rows and detailRows() come from this list, so they cannot drift apart. The
// order here is the order on the card, and an empty resolution reads "Unknown".
QList<DetailRow> rowsOf(const VideoSavedData &data)
{
    return {
        {u"clock"_qs, u"Duration"_qs, data.formattedDuration(), ThemeColorRole::accent},
        {u"square.resize"_qs, u"Resolution"_qs, data.resolution.isEmpty() ? u"Unknown"_qs : data.resolution,
         ThemeColorRole::muted},
        {u"doc"_qs, u"Size"_qs, formatFileSize(data.fileSize), ThemeColorRole::muted},
        {u"folder"_qs, u"Location"_qs, deletingLastPathComponent(data.filePath), ThemeColorRole::muted},
    };
}

// A click on the thumbnail opens the movie.
class ClickBox final : public QWidget
{
public:
    // Both callbacks are called without a check, so they must hold something callable.
    ClickBox(PaintedBox::Paint paint, std::function<void()> clicked, QWidget *parent)
        : QWidget(parent)
        , m_paint(std::move(paint))
        , m_clicked(std::move(clicked))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        m_paint(p, QRectF(rect()));
    }
    // A click counts on release and only inside the box, so dragging off the thumbnail before
    // letting go cancels it.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_clicked();
    }

private:
    PaintedBox::Paint m_paint;
    std::function<void()> m_clicked;
};

} // namespace

// m_frame is read from m_result, so m_result has to stay declared before m_frame in the class:
// members are initialised in declaration order, not in the order of this list.
VideoSavedCard::VideoSavedCard(const VideoSavedData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
    , m_result(new ResultCardFrame(this, theme, CardFrameStyle::tinted(ThemeColorRole::error), preferredWidth))
    , m_frame(m_result->frame())
{
    auto *badge = new PaintedBox(
        [this](QPainter &p, const QRectF &r) {
            // The box is 32 px wide, so its centre is (16, 16): the circle of radius 16 fills it,
            // and the 16 px symbol starts at (8, 8). Colours and pixel ratio are read at each
            // paint, not stored.
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(roleColor(m_theme, ThemeColorRole::error, 0.2));
            p.drawEllipse(r.center(), 16, 16);
            p.drawPixmap(QPointF(r.center().x() - 8, r.center().y() - 8),
                         IconMap::pixmap(u"video.fill", roleColor(m_theme, ThemeColorRole::error), QSize(16, 16),
                                         devicePixelRatioF()));
        });
    badge->setFixedSize(32, 32);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new CardLabel(theme, u"Recording Saved"_qs, CardColor::role(ThemeColorRole::text),
                                    cardFont(14, QFont::DemiBold)));
    m_fileName = new ElidedLabel(QString(), Qt::ElideMiddle);
    m_fileName->setFont(monoCardFont(11));
    // A palette holds a finished colour rather than a role, so the name has to be recoloured after
    // each theme change.
    const auto recolourName = [this] {
        QPalette palette = m_fileName->palette();
        palette.setColor(QPalette::WindowText, roleColor(m_theme, ThemeColorRole::muted));
        m_fileName->setPalette(palette);
    };
    recolourName();
    // With the label as context object, the connection ends when the label is destroyed and the
    // lambda cannot touch a dead widget.
    connect(m_frame, &CardFrame::themeChanged, m_fileName, recolourName);
    titles->addWidget(m_fileName);
    m_result->setHeader(badge, titles);

    auto *body = new QWidget(m_frame);
    auto *bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(12, 12, 12, 12);
    bodyRow->setSpacing(12);
    auto *thumb = new ClickBox(
        [this](QPainter &p, const QRectF &r) {
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath clip;
            clip.addRoundedRect(r, 6, 6);
            if (!m_thumbnail.isNull()) {
                p.save();
                p.setClipPath(clip);
                // The frame covers the whole box and the overhang is cut by the clip. A 240 x 180
                // image in the 120 x 68 box scales to 120 x 90 and is drawn from y = 34 - 45 =
                // -11, losing 11 px at the top and at the bottom.
                const QSizeF size = QSizeF(m_thumbnail.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
                p.drawImage(QRectF(r.center() - QPointF(size.width() / 2, size.height() / 2), size), m_thumbnail);
                p.restore();
            } else {
                p.fillPath(clip, withOpacity(Qt::black, 0.3));
                p.drawPixmap(QPointF(r.center().x() - 12, r.center().y() - 12),
                             IconMap::pixmap(u"film", roleColor(m_theme, ThemeColorRole::muted), QSize(24, 24),
                                             devicePixelRatioF()));
            }
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(Qt::black, 0.5));
            p.drawEllipse(r.center(), 16, 16);
            p.drawPixmap(QPointF(r.center().x() - 6 + 1, r.center().y() - 6),
                         IconMap::pixmap(u"play.fill", Qt::white, QSize(12, 12), devicePixelRatioF()));
        },
        [this] { openVideo(); }, body);
    thumb->setFixedSize(thumbnailSize);
    m_thumbnailWidget = thumb;
    bodyRow->addWidget(thumb);
    m_detailsBox = new QWidget(body);
    m_details = new QVBoxLayout(m_detailsBox);
    m_details->setContentsMargins(0, 0, 0, 0);
    m_details->setSpacing(6);
    bodyRow->addWidget(m_detailsBox, 1);
    m_frame->body()->addWidget(body);

    auto *actions = new QWidget(m_frame);
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(12, 8, 12, 8);
    // Captures by reference, which holds because it is called only inside this constructor. The
    // buttons belong to the actions widget.
    const auto button = [&](const QString &symbol, const QString &text, CardColor fg, CardColor bg) {
        auto *b = new CardButton(theme, symbol, text, actions);
        b->setForeground(fg);
        b->setBackground(bg);
        b->setFont(cardFont(10, QFont::Medium));
        return b;
    };
    auto *open = button(u"play.circle.fill"_qs, u"Open Video"_qs, CardColor::role(ThemeColorRole::error),
                        CardColor::role(ThemeColorRole::error, 0.1));
    auto *reveal = button(u"folder"_qs, u"Show in Folder"_qs, CardColor::role(ThemeColorRole::accent),
                          CardColor::role(ThemeColorRole::accent, 0.1));
    auto *copy = button(u"doc.on.doc"_qs, u"Copy Path"_qs, CardColor::role(ThemeColorRole::muted),
                        CardColor::fixed(Qt::white, 0.05));
    actionRow->addWidget(open);
    actionRow->addWidget(reveal);
    actionRow->addStretch(1);
    actionRow->addWidget(copy);
    m_frame->setFooter(actions);
    connect(open, &QAbstractButton::clicked, this, &VideoSavedCard::openVideo);
    connect(reveal, &QAbstractButton::clicked, this, &VideoSavedCard::revealInFolder);
    connect(copy, &QAbstractButton::clicked, this, &VideoSavedCard::copyPath);
    // Decoding waits for the first show, so a card that is built but not shown costs no movie
    // access.
    connect(m_result, &ResultCardFrame::firstShown, this, &VideoSavedCard::generateVideoThumbnail);

    // Comes last because it writes to m_fileName and m_details, which must exist by then.
    rebuild();
}

void VideoSavedCard::setRecord(const VideoSavedData &data)
{
    // Has to be compared before m_data is overwritten; afterwards the two paths would be equal.
    const bool otherMovie = data.filePath != m_data.filePath;
    m_data = data;
    if (otherMovie) {
        // The old movie's picture goes at once, so the film placeholder stands in until the new
        // frame arrives. A record with the same path keeps its thumbnail.
        m_thumbnail = QImage();
        // A card not shown yet leaves the decode to firstShown, which then reads the new path;
        // starting it here as well would decode the movie twice.
        if (m_result->wasShown())
            generateVideoThumbnail();
    }
    rebuild();
}

QList<std::pair<QString, QString>> VideoSavedCard::detailRows() const
{
    QList<std::pair<QString, QString>> rows;
    for (const DetailRow &row : rowsOf(m_data))
        rows.append({row.label, row.value});
    return rows;
}

void VideoSavedCard::rebuild()
{
    m_fileName->setText(m_data.fileName);
    // takeAt() hands over the layout item, but the item does not own its widget, so both are
    // deleted. On the first run the layout is empty and the loop does nothing.
    while (QLayoutItem *item = m_details->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const DetailRow &row : rowsOf(m_data))
        m_details->addWidget(detailRow(*m_theme, m_frame, row,
                                       {.fontSize = 10, .iconSide = 10, .iconWidth = 14, .spacing = 6},
                                       m_detailsBox));
    // Other rows can mean another height, so the surrounding layout is told to ask for the size
    // hint again.
    updateGeometry();
}

// Reached from both the thumbnail and the "Open Video" button.
void VideoSavedCard::openVideo()
{
    DesktopServices::openFile(m_data.filePath);
}

void VideoSavedCard::revealInFolder()
{
    DesktopServices::revealFile(m_data.filePath);
}

void VideoSavedCard::copyPath()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_data.filePath);
}

// Each call gets its own watcher, so decodes for different records may overlap without replacing
// each other's result.
void VideoSavedCard::generateVideoThumbnail()
{
    // Decoding runs off the main thread; a card gone by then drops the result.
    auto *watcher = new QFutureWatcher<QImage>(this);
    // The worker gets this copy and does not touch the card, which may change or be destroyed
    // meanwhile.
    const QString path = m_data.filePath;
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, path] {
        // The watcher is the sender of the running signal, so it may not be deleted directly;
        // deletion waits for the event loop, and result() below still works.
        watcher->deleteLater();
        const QImage image = watcher->result();
        // If the record went from a.mp4 to b.mp4 during the decode, the frame of a.mp4 arrives
        // with the old path and is dropped.
        if (path != m_data.filePath)
            return;
        // No frame could be had: the placeholder stays and thumbnailReady is not sent.
        if (image.isNull()) {
            printDiagnostic(lcViews, QString::asprintf("Failed to generate thumbnail: no frame at 1 s in %s", qPrintable(path)));
            return;
        }
        m_thumbnail = image;
        m_thumbnailWidget->update();
        Q_EMIT thumbnailReady();
    });
    // Set after the connection, so even a decode that ends at once is reported. The size asked for
    // is 240 x 136, twice the box, which leaves enough pixels for a screen with a pixel ratio of
    // 2.
    watcher->setFuture(QtConcurrent::run([path] { return movieFrame(path, 1.0, thumbnailSize * 2); }));
}

CardRegistrations registerRecordingCards(CardRegistry &registry)
{
    CardRegistrations cards;
    // Cards are made without a parent here; the theme comes from the actions object handed in with
    // the record.
    cards += registry.registerRecordCard<EntryType::videoSavedUI>(
        [](const VideoSavedData &data, CardActions &actions) { return new VideoSavedCard(data, actions.themeManager()); });
    return cards;
}

} // namespace Pemrox
