#include "views/git/GitConflictCard.h"

#include "views/git/GitCardParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyWidgetList.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace Pemrox {

ConflictChunkView::ConflictChunkView(ThemeManager &theme, const ConflictChunk &chunk, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_type(chunk.type)
    , m_kind(chunk.type == ConflictChunkType::current ? SystemColor::blue : SystemColor::green)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    m_header = new GitTintedBox(theme, CardColor::fixed(m_kind, 0.2), 0);
    auto *headerRow = gitRow(m_header, 6, {6, 6, 6, 6});
    headerRow->addWidget(new CardLabel(theme, title(), CardColor::fixed(m_kind), cardFont(10, QFont::Bold)));
    headerRow->addStretch();
    m_select = new GitSymbolButton(theme, u"circle"_qs, 14, CardColor::fixed(SystemColor::gray));
    m_select->setAccessibleName(title());
    headerRow->addWidget(m_select);
    column->addWidget(m_header);
    m_content = new CardLabel(theme, chunk.content, CardColor::role(ThemeColorRole::text), monoCardFont(12));
    m_content->setContentsMargins(8, 8, 8, 8);
    m_content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_content);
    setSelected(chunk.isSelected);
    connect(m_select, &QAbstractButton::clicked, this, &ConflictChunkView::selectPressed);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QString ConflictChunkView::title() const
{
    return m_type == ConflictChunkType::current ? u"Current Change (HEAD)"_qs : u"Incoming Change"_qs;
}

void ConflictChunkView::setSelected(bool selected)
{
    m_selected = selected;
    m_select->setSymbol(selected ? u"checkmark.circle.fill"_qs : u"circle"_qs);
    m_select->setColor(CardColor::fixed(selected ? m_kind : SystemColor::gray));
    m_content->setColor(CardColor::role(ThemeColorRole::text, selected ? 1.0 : 0.5));
    update();
}

void ConflictChunkView::setMarked(bool marked)
{
    if (marked == m_marked)
        return;
    m_marked = marked;
    update();
}

namespace {

// Fills a rectangle a few rows at a time: the raster engine splits a blend of
// many rows over the thread pool and waits for it, which costs more than the
// blend, so a tall chunk would stall each paint.
void fillInRows(QPainter &painter, const QRect &box, const QColor &color)
{
    constexpr int rows = 64;
    for (int top = box.top(); top <= box.bottom(); top += rows)
        painter.fillRect(QRect(box.left(), top, box.width(), std::min(rows, box.bottom() + 1 - top)), color);
}

} // namespace

void ConflictChunkView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor back = m_kind;
    back.setAlphaF(0.05f * (m_selected ? 1.0f : 0.5f));
    fillInRows(painter, m_content->geometry(), back);
    // The outline as rectangles that do not overlap: a marked one is two
    // pixels on the top and left edges, one on the others.
    QColor border = m_marked ? SystemColor::red : m_kind;
    border.setAlphaF(m_marked ? 1.0f : 0.3f);
    const int pen = m_marked ? 2 : 1;
    const int width = this->width();
    const int height = this->height();
    fillInRows(painter, QRect(0, 0, width, pen), border);
    fillInRows(painter, QRect(0, height - 1, width, 1), border);
    fillInRows(painter, QRect(0, pen, pen, height - pen - 1), border);
    fillInRows(painter, QRect(width - 1, pen, 1, height - pen - 1), border);
}

GitConflictCard::GitConflictCard(const GitConflictData &data, ThemeManager &theme, Save onSave,
                                 std::function<void()> onCancel, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_onSave(std::move(onSave))
    , m_onCancel(std::move(onCancel))
    , m_theme(theme)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    CardFrameStyle style;
    style.radius = 10;
    style.fill = CardColor::role(ThemeColorRole::background, 0.8);
    style.outline = CardColor::fixed(SystemColor::orange, 0.5);
    style.outerPadding = {8, 8, 8, 8};
    style.headerBand = CardColor::fixed(SystemColor::orange, 0.1);
    style.footerBand = CardColor::role(ThemeColorRole::background, 0.3);
    CardFrame *frame = CardFrame::fill(this, theme, style);

    auto *header = new QWidget;
    auto *headerRow = gitRow(header, 8, {12, 12, 12, 12});
    headerRow->addWidget(themedSymbol(theme, u"exclamationmark.triangle.fill"_qs, 16, CardColor::fixed(SystemColor::orange)));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new CardLabel(theme, u"Resolve Conflict"_qs, CardColor::role(ThemeColorRole::text),
                                    cardFont(14, QFont::Bold)));
    auto *path = new CardLabel(theme, wrappablePath(data.filePath), CardColor::role(ThemeColorRole::muted),
                               monoCardFont(11));
    path->setWordWrap(true);
    titles->addWidget(path);
    headerRow->addLayout(titles, 1);
    frame->setHeader(header);

    m_list = new LazyWidgetList;
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setFixedHeight(listHeight);
    m_list->setRows(data.chunks.size(), [this](qsizetype i) { return rowHeight(i); },
                    [this](qsizetype i) { return buildRow(i); });
    frame->body()->addWidget(m_list);

    auto *footer = new QWidget;
    auto *footerRow = gitRow(footer, 8, {12, 12, 12, 12});
    m_cancel = new GitTextButton(theme, u"Cancel"_qs,
                                 {.font = cardFont(13),
                                  .foreground = CardColor::role(ThemeColorRole::text),
                                  .background = CardColor::clear(),
                                  .padding = {8, 8, 8, 8}});
    m_status = new CardLabel(theme, QString(), CardColor::fixed(SystemColor::red), cardFont(12));
    m_status->setVisible(false);
    m_save = new GitTextButton(theme, u"Save Resolved File"_qs,
                               {.font = cardFont(13),
                                .foreground = CardColor::fixed(Qt::white),
                                .background = CardColor::role(ThemeColorRole::accent),
                                .padding = {8, 8, 8, 8}});
    footerRow->addWidget(m_cancel);
    footerRow->addStretch();
    footerRow->addWidget(m_status);
    footerRow->addWidget(m_save);
    frame->setFooter(footer);

    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_save, &QAbstractButton::clicked, this, &GitConflictCard::save);
}

namespace {

CardLabel *chunkText(ThemeManager &theme, const QString &content)
{
    auto *text = new CardLabel(theme, content, CardColor::role(ThemeColorRole::text), monoCardFont(12));
    text->setContentsMargins(8, 8, 8, 8);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return text;
}

} // namespace

QWidget *GitConflictCard::buildRow(qsizetype index)
{
    const ConflictChunk &chunk = m_data.chunks.at(index);
    if (chunk.type == ConflictChunkType::normal)
        return chunkText(m_theme, chunk.content);
    auto *view = new ConflictChunkView(m_theme, chunk);
    view->setMarked(m_marked.contains(index));
    connect(view, &ConflictChunkView::selectPressed, this, [this, index] { toggleChunk(index); });
    return view;
}

// Rows do not wrap: a row's height follows its kind and its number of lines,
// measured once on a built row of that shape.
int GitConflictCard::rowHeight(qsizetype index)
{
    const ConflictChunk &chunk = m_data.chunks.at(index);
    const bool side = chunk.type != ConflictChunkType::normal;
    const quint64 lines = quint64(chunk.content.count(u'\n')) + 1;
    const quint64 key = lines << 1 | (side ? 1 : 0);
    if (const auto it = m_heights.constFind(key); it != m_heights.cend())
        return *it;
    QString sample;
    for (quint64 i = 1; i < lines; ++i)
        sample += u'\n';
    sample += u'X';
    ConflictChunk probe{QString(), chunk.type, sample, false};
    std::unique_ptr<QWidget> row(side ? static_cast<QWidget *>(new ConflictChunkView(m_theme, probe))
                                      : chunkText(m_theme, sample));
    const int height = row->sizeHint().height();
    m_heights.insert(key, height);
    return height;
}

void GitConflictCard::setGrownRecord(const GitConflictData &data)
{
    const qsizetype before = m_data.chunks.size();
    if (data.filePath != m_data.filePath || data.chunks.size() < before)
        return setRecord(data);
    // The transcript's record while the user changed nothing; else the new chunks join their copy.
    if (m_edited) {
        m_data.chunks.append(data.chunks.sliced(before));
        m_data.partial = data.partial;
    } else {
        m_data = data;
    }
    m_list->appendRows(m_data.chunks.size() - before, [this](qsizetype i) { return rowHeight(i); });
    if (m_showOpen)
        updateMarks();
    if (!m_data.partial && std::exchange(m_saveWanted, false))
        save();
}

ConflictChunkView *GitConflictCard::chunkView(qsizetype index) const
{
    if (index < 0 || index >= m_data.chunks.size() || m_data.chunks[index].type == ConflictChunkType::normal)
        return nullptr;
    return static_cast<ConflictChunkView *>(m_list->rowWidget(index));
}

QList<QWidget *> GitConflictCard::rows() const
{
    QList<QWidget *> rows;
    for (qsizetype row : m_list->builtRows())
        rows << m_list->rowWidget(row);
    return rows;
}

QList<QList<qsizetype>> GitConflictCard::conflicts(const GitConflictData &data)
{
    QList<QList<qsizetype>> result;
    bool inRun = false;
    for (qsizetype i = 0; i < data.chunks.size(); ++i) {
        const ConflictChunkType type = data.chunks[i].type;
        if (type == ConflictChunkType::normal) {
            inRun = false;
            continue;
        }
        // A current side starts a conflict; an incoming side closes the one before it.
        if (!inRun
            || (type == ConflictChunkType::current && data.chunks[i - 1].type == ConflictChunkType::incoming))
            result.append(QList<qsizetype>());
        result.back() << i;
        inRun = true;
    }
    return result;
}

QList<QList<qsizetype>> GitConflictCard::openConflicts(const GitConflictData &data)
{
    QList<QList<qsizetype>> open;
    for (const QList<qsizetype> &conflict : conflicts(data)) {
        if (std::none_of(conflict.begin(), conflict.end(), [&](qsizetype i) { return data.chunks[i].isSelected; }))
            open << conflict;
    }
    return open;
}

void GitConflictCard::toggleChunk(qsizetype index)
{
    if (index < 0 || index >= m_data.chunks.size() || m_data.chunks[index].type == ConflictChunkType::normal)
        return;
    m_edited = true;
    ConflictChunk &chunk = m_data.chunks[index];
    chunk.isSelected = !chunk.isSelected;
    if (ConflictChunkView *view = chunkView(index))
        view->setSelected(chunk.isSelected);
    if (m_showOpen)
        updateMarks();
}

void GitConflictCard::updateMarks()
{
    const QList<QList<qsizetype>> open = openConflicts(m_data);
    m_marked.clear();
    for (const QList<qsizetype> &conflict : open) {
        for (qsizetype i : conflict)
            m_marked.insert(i);
    }
    for (qsizetype i : m_list->builtRows()) {
        if (ConflictChunkView *view = chunkView(i))
            view->setMarked(m_marked.contains(i));
    }
    if (open.isEmpty()) {
        m_status->setVisible(false);
        m_showOpen = false;
        return;
    }
    m_status->setText(open.size() == 1 ? u"1 conflict still needs a choice"_qs
                                       : u"%1 conflicts still need a choice"_qs.arg(open.size()));
    m_status->setVisible(true);
}

void GitConflictCard::save()
{
    m_showOpen = true;
    updateMarks();
    if (m_showOpen) {
        // A conflict has no side kept: nothing is written; the first one comes into view.
        const QList<QList<qsizetype>> open = openConflicts(m_data);
        m_list->scrollToRow(open.front().front(), 8);
        return;
    }
    if (m_data.partial) {
        m_saveWanted = true; // written once the rest of the file is in
        return;
    }
    if (m_onSave)
        m_onSave(m_data);
}

} // namespace Pemrox
