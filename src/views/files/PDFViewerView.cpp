#include "views/files/PDFViewerView.h"

#include "platform/DesktopServices.h"
#include "platform/Formatters.h"
#include "views/files/FileCardParts.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SymbolView.h"
#include "views/transcript/CardActions.h"

#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <QThreadPool>
#include <QHBoxLayout>
#include <QPdfDocument>
#include <QPdfView>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>
#include <memory>
#include <utility>

namespace Pemrox {

// One load on the pool. The worker builds the document in its own thread and
// pushes it to the card's thread once loaded; the card takes it from here.
// A card that goes away meanwhile cancels: the worker then deletes its
// document itself, or the card deletes one handed over but not yet taken.
struct PDFViewerView::DocumentLoad
{
    std::atomic_bool cancelled = false;
    QMutex mutex;
    QPdfDocument *document = nullptr;
    QString openError;
    // The widest page and the pages' heights together, in points.
    QSizeF pageExtent;
};

PDFViewerView::PDFViewerView(const PDFViewerData &data, CardActions &actions, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_actions(actions)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ThemeManager &theme = actions.themeManager();
    CardFrame *frame = CardFrame::fill(this, theme);

    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 8, 12, 8);
    headerRow->addWidget(themedSymbol(theme, u"doc.fill"_qs, 14, CardColor::role(ThemeColorRole::accent)));
    m_name = new CardLabel(theme, {}, CardColor::role(ThemeColorRole::text), cardFont(13, QFont::DemiBold));
    headerRow->addWidget(m_name);
    headerRow->addStretch(1);
    auto *facts = new QHBoxLayout;
    facts->setSpacing(12);
    m_size = new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(11));
    m_pages = new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(11));
    facts->addWidget(m_size);
    facts->addWidget(m_pages);
    headerRow->addLayout(facts);
    frame->setHeader(header);

    m_content = new QStackedWidget;
    auto *placeholder = new QWidget;
    auto *placeholderColumn = new QVBoxLayout(placeholder);
    placeholderColumn->setSpacing(12);
    placeholderColumn->addStretch(1);
    placeholderColumn->addWidget(themedSymbol(theme, u"doc.badge.ellipsis"_qs, 32, CardColor::role(ThemeColorRole::muted)),
                                 0, Qt::AlignHCenter);
    m_placeholderTitle = new CardLabel(theme, u"Loading PDF..."_qs, CardColor::role(ThemeColorRole::muted), cardFont(13));
    placeholderColumn->addWidget(m_placeholderTitle, 0, Qt::AlignHCenter);
    m_placeholderReason = new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted, 0.7), cardFont(11));
    m_placeholderReason->setWordWrap(true);
    m_placeholderReason->setAlignment(Qt::AlignHCenter);
    m_placeholderReason->hide();
    placeholderColumn->addWidget(m_placeholderReason); // wraps at the card's width, centred
    placeholderColumn->addStretch(1);
    placeholder->setFixedHeight(placeholderHeight);
    m_content->addWidget(placeholder);
    frame->body()->addWidget(m_content);
    m_content->setFixedHeight(placeholderHeight);

    auto *footer = new QWidget;
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 8, 12, 8);
    footerRow->setSpacing(16);
    auto *zoomGroup = new QHBoxLayout;
    zoomGroup->setSpacing(8);
    auto *zoomOutButton = new CardButton(theme, u"minus.magnifyingglass"_qs, {});
    zoomOutButton->setBackground(CardColor::clear());
    zoomOutButton->setObjectName(u"zoomOut"_qs);
    connect(zoomOutButton, &QAbstractButton::clicked, this, &PDFViewerView::zoomOut);
    m_zoomLabel = new CardLabel(theme, zoomLabel(m_zoom), CardColor::role(ThemeColorRole::muted), monoCardFont(11));
    m_zoomLabel->setFixedWidth(40);
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    auto *zoomInButton = new CardButton(theme, u"plus.magnifyingglass"_qs, {});
    zoomInButton->setBackground(CardColor::clear());
    zoomInButton->setObjectName(u"zoomIn"_qs);
    connect(zoomInButton, &QAbstractButton::clicked, this, &PDFViewerView::zoomIn);
    zoomGroup->addWidget(zoomOutButton);
    zoomGroup->addWidget(m_zoomLabel);
    zoomGroup->addWidget(zoomInButton);
    footerRow->addLayout(zoomGroup);
    auto *divider = new PaintedBox([themePointer = QPointer<ThemeManager>(&theme)](QPainter &painter, const QRectF &rect) {
        if (themePointer)
            painter.fillRect(rect, CardColor::role(ThemeColorRole::muted, 0.3).resolve(*themePointer));
    });
    divider->setFixedSize(1, 16);
    footerRow->addWidget(divider);
    auto *open = new CardButton(theme, u"arrow.up.right.square"_qs, u"Open in default app"_qs);
    open->setObjectName(u"openButton"_qs);
    open->setForeground(CardColor::role(ThemeColorRole::accent));
    open->setBackground(CardColor::clear());
    open->setFont(cardFont(11));
    connect(open, &QAbstractButton::clicked, this, &PDFViewerView::openInDefaultApp);
    footerRow->addWidget(open);
    footerRow->addStretch(1);
    m_pageLabel = new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(11));
    footerRow->addWidget(m_pageLabel);
    frame->setFooter(footer);

    applyData();
    // Loaded once, after the card is built: the row never waits for the file.
    // A timer rather than a posted call, so a card shown at once is drawn
    // first: its first paint, a low-priority posted event, runs before the
    // timer, and the load running beside it slows it down by half.
    QTimer::singleShot(1, this, &PDFViewerView::startLoading);
}

PDFViewerView::~PDFViewerView()
{
    cancelLoading();
}

void PDFViewerView::setRecord(const PDFViewerData &data)
{
    if (data == m_data)
        return;
    const bool samePath = data.filePath == m_data.filePath;
    m_data = data;
    applyData();
    if (!samePath && m_loadStarted) {
        // Another file: load it anew.
        m_loadStarted = false;
        startLoading();
    }
}

void PDFViewerView::applyData()
{
    m_name->setText(m_data.fileName);
    m_size->setText(formatFileSize(m_data.fileSize));
    m_pages->setText(QString::number(m_data.pageCount) + u" pages"_qs);
    m_pageLabel->setText(pageLabelText());
    m_pageLabel->setVisible(m_data.pageCount > 0);
}

void PDFViewerView::startLoading()
{
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    m_state = State::loading;
    m_placeholderTitle->setText(u"Loading PDF..."_qs);
    m_placeholderReason->hide();
    m_content->setCurrentIndex(0);
    m_content->setFixedHeight(placeholderHeight);
    cancelLoading();
    if (m_view)
        m_view->setDocument(nullptr);
    delete m_document; // the old file's document and device
    m_document = nullptr;

    // Opening and parsing a big file, and the first reading of every page's
    // size (the view asks them all when it lays out), take tens of
    // milliseconds: all of it runs on the pool, away from the card's thread.
    auto load = std::make_shared<DocumentLoad>();
    m_load = load;
    QThreadPool::globalInstance()->start([this, load, path = m_data.filePath, home = thread()] {
        auto document = std::make_unique<QPdfDocument>();
        auto *file = new QFile(path, document.get());
        QString openError;
        QSizeF extent(0, 0);
        if (!file->open(QIODevice::ReadOnly)) {
            openError = file->errorString();
        } else {
            document->load(file);
            if (document->status() == QPdfDocument::Status::Ready) {
                for (int page = 0; page < document->pageCount() && !load->cancelled; ++page) {
                    const QSizeF size = document->pagePointSize(page);
                    extent = QSizeF(std::max(extent.width(), size.width()), extent.height() + size.height());
                }
            }
        }
        QMutexLocker lock(&load->mutex);
        if (load->cancelled)
            return; // the document goes with this thread's stack
        document->moveToThread(home);
        load->document = document.release();
        load->openError = openError;
        load->pageExtent = extent;
        // The card is alive while the load is not cancelled under the lock.
        QMetaObject::invokeMethod(
            this, [this, load] { documentLoaded(load); }, Qt::QueuedConnection);
    });
}

void PDFViewerView::cancelLoading()
{
    if (!m_load)
        return;
    QMutexLocker lock(&m_load->mutex);
    m_load->cancelled = true;
    delete std::exchange(m_load->document, nullptr);
    lock.unlock();
    m_load.reset();
}

void PDFViewerView::documentLoaded(const std::shared_ptr<DocumentLoad> &load)
{
    if (load != m_load)
        return;
    QMutexLocker lock(&load->mutex);
    m_document = std::exchange(load->document, nullptr);
    const QString openError = load->openError;
    m_pageExtent = load->pageExtent;
    lock.unlock();
    m_load.reset();
    if (!m_document)
        return;
    m_document->setParent(this);
    if (!openError.isNull()) {
        fail(openError);
        return;
    }
    switch (m_document->status()) {
    case QPdfDocument::Status::Ready:
        if (m_document->pageCount() <= 0)
            fail(u"The document has no pages."_qs);
        else
            showDocument();
        break;
    case QPdfDocument::Status::Error:
        fail(failureReason(int(m_document->error())));
        break;
    default:
        fail(failureReason(int(QPdfDocument::Error::Unknown)));
        break;
    }
}

void PDFViewerView::fail(const QString &reason)
{
    m_state = State::failed;
    m_placeholderTitle->setText(u"Cannot open PDF"_qs);
    m_placeholderReason->setText(reason);
    m_placeholderReason->show();
}

QString PDFViewerView::failureReason(int error)
{
    switch (QPdfDocument::Error(error)) {
    case QPdfDocument::Error::FileNotFound: return u"The file was not found."_qs;
    case QPdfDocument::Error::InvalidFileFormat: return u"The file is not a valid PDF or is damaged."_qs;
    case QPdfDocument::Error::IncorrectPassword:
    case QPdfDocument::Error::UnsupportedSecurityScheme: return u"The document is password protected."_qs;
    case QPdfDocument::Error::DataNotYetAvailable: return u"The file is incomplete."_qs;
    default: return u"The document could not be read."_qs;
    }
}

QString PDFViewerView::failureText() const
{
    if (m_state != State::failed)
        return {};
    return m_placeholderTitle->text() + u'\n' + m_placeholderReason->text();
}

QString PDFViewerView::zoomLabel(qreal zoom)
{
    return QString::number(int(zoom * 100)) + u'%';
}

void PDFViewerView::zoomIn()
{
    m_zoom = std::min(m_zoom + zoomStep, maximumZoom);
    applyZoom();
}

void PDFViewerView::zoomOut()
{
    m_zoom = std::max(m_zoom - zoomStep, minimumZoom);
    applyZoom();
}

void PDFViewerView::showDocument()
{
    if (!m_document || m_state != State::loading)
        return;
    m_state = State::ready;
    if (!m_view) {
        m_view = new QPdfView(m_content);
        m_view->setPageMode(QPdfView::PageMode::MultiPage);
        m_view->setZoomMode(QPdfView::ZoomMode::Custom);
        // No style sheet: applying one to a view inside a shown window costs
        // tens of milliseconds. The viewport stays opaque, so a page arriving
        // repaints the view alone, not the card beneath.
        m_content->addWidget(m_view);
    }
    // Zoom, size and scroll bars first, the document once the view has its
    // size and is drawn: the view lays out every page for each change, so it
    // does so once.
    applyZoom();
    m_content->setCurrentWidget(m_view);
    m_content->setFixedHeight(documentHeight);
    updateGeometry();
    // A timer, not a posted call: the card's repaint at its new height, a
    // posted event too, then comes first, on a turn of its own.
    QTimer::singleShot(1, m_view, [this] {
        if (!m_document || m_state != State::ready)
            return;
        presetScrollBars();
        m_view->setDocument(m_document);
        // As needed again, for zooming: the bars already match the document.
        m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    });
}

void PDFViewerView::presetScrollBars()
{
    // The view shows or hides a bar only after a layout, and a bar that comes
    // or goes resizes the viewport, which lays out every page again. Set from
    // the page sizes read on the pool, the bars are there before the first.
    const qreal scale = QGuiApplication::primaryScreen()->logicalDotsPerInch() / 72.0 * m_zoom;
    const QMargins margins = m_view->documentMargins();
    const QSizeF content(m_pageExtent.width() * scale + margins.left() + margins.right(),
                         m_pageExtent.height() * scale + m_view->pageSpacing() * m_document->pageCount() + margins.top()
                             + margins.bottom());
    const QSize area = m_view->maximumViewportSize();
    const int barHeight = m_view->horizontalScrollBar()->sizeHint().height();
    const int barWidth = m_view->verticalScrollBar()->sizeHint().width();
    bool horizontal = false;
    bool vertical = false;
    for (int pass = 0; pass < 2; ++pass) {
        horizontal = content.width() > area.width() - (vertical ? barWidth : 0);
        vertical = content.height() > area.height() - (horizontal ? barHeight : 0);
    }
    m_view->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void PDFViewerView::applyZoom()
{
    m_zoomLabel->setText(zoomLabel(m_zoom));
    if (m_view)
        m_view->setZoomFactor(m_zoom);
}

QString PDFViewerView::zoomText() const
{
    return m_zoomLabel->text();
}

QString PDFViewerView::pageLabelText() const
{
    if (m_data.pageCount <= 0)
        return {};
    return u"Page "_qs + QString::number(m_currentPage) + u" of "_qs + QString::number(m_data.pageCount);
}

QStringList PDFViewerView::headerTexts() const
{
    return {m_name->text(), m_size->text(), m_pages->text()};
}

void PDFViewerView::openInDefaultApp()
{
    DesktopServices::openFile(m_data.filePath);
}

CardRegistrations registerPdfCards(CardRegistry &registry)
{
    CardRegistrations cards;
    cards += registry.registerRecordCard<EntryType::pdfViewerUI>(
        [](const PDFViewerData &data, CardActions &actions) { return new PDFViewerView(data, actions); });
    return cards;
}

} // namespace Pemrox
