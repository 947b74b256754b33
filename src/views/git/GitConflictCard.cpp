/*
 * Shows a file's conflicts for choosing sides and hands the chosen result to the save callback.
 * GitConflictCard holds the chunks in m_data and gives its lazy list two callbacks, one for a
 * row's height and one that builds its widget, so the choices live in m_data and not in the rows.
 * A click on a side's circle travels as selectPressed to toggleChunk(), which flips the chunk and
 * updates the built view. save() counts the conflicts with no side kept, and either marks them,
 * waits for the rest of a partial record, or calls the callback.
 */
#include "views/git/GitConflictCard.h"

#include "views/git/GitCardParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyWidgetList.h"
#include "views/kit/SymbolView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace Pemrox {

namespace {

constexpr int symbolSide = 14;
constexpr int headerPadding = 6;
// Used both when a row is measured and when it is painted; the two must agree or lines are cut off
// at the bottom.
constexpr int textPadding = 8;
// As a label draws plain text: tabs expanded, left to right.
constexpr int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs | Qt::TextForceLeftToRight;

// Only for sides: whatever is not current counts as incoming here and in sideTitle(), so a normal
// chunk must be sorted out by the caller.
QColor kindColor(ConflictChunkType type)
{
    return type == ConflictChunkType::current ? SystemColor::blue : SystemColor::green;
}

QString sideTitle(ConflictChunkType type)
{
    return type == ConflictChunkType::current ? u"Current Change (HEAD)"_qs : u"Incoming Change"_qs;
}

// The height of lines of text as a label measures them.
int linesHeight(const QFont &font, qsizetype lines)
{
    // One newline less than the lines, then a letter: 3 lines give "\n\nX". Zero lines are
    // measured as one, so an empty chunk still gets a row of some height.
    QString sample(std::max<qsizetype>(0, lines - 1), u'\n');
    sample += u'X';
    return QFontMetrics(font).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignTop, sample).height();
}

// Fills a rectangle a few rows at a time: the raster engine splits a blend of
// many rows over the thread pool and waits for it, which costs more than the
// blend, so a tall chunk would stall each paint.
void fillInRows(QPainter &painter, const QRect &box, const QColor &color)
{
    // A box of 150 rows from top 0 is filled as 64, 64 and 22 rows. An empty box has its bottom
    // above its top, so the loop does not run.
    constexpr int rows = 64;
    for (int top = box.top(); top <= box.bottom(); top += rows)
        painter.fillRect(QRect(box.left(), top, box.width(), std::min(rows, box.bottom() + 1 - top)), color);
}

bool isSide(const ConflictChunk &chunk)
{
    return chunk.type != ConflictChunkType::normal;
}

// A side after text starts a conflict, and so does a current side after an
// incoming one: the incoming side closes the conflict before it.
bool startsConflict(const QList<ConflictChunk> &chunks, qsizetype i)
{
    return isSide(chunks.at(i))
        && (i == 0 || !isSide(chunks.at(i - 1))
            || (chunks.at(i).type == ConflictChunkType::current && chunks.at(i - 1).type == ConflictChunkType::incoming));
}

// The end (one past) of the conflict that starts at first.
qsizetype conflictEnd(const QList<ConflictChunk> &chunks, qsizetype first)
{
    // For text, current, incoming, current, incoming and first = 1 this gives 3: the second
    // current side starts a conflict of its own although no text stands between. The caller passes
    // a first that is a side.
    qsizetype end = first + 1;
    while (end < chunks.size() && isSide(chunks.at(end)) && !startsConflict(chunks, end))
        ++end;
    return end;
}

// A conflict is open until at least one of its sides is kept. Keeping both is a valid choice too
// and closes it.
bool isOpen(const QList<ConflictChunk> &chunks, qsizetype first, qsizetype end)
{
    for (qsizetype i = first; i < end; ++i) {
        if (chunks.at(i).isSelected)
            return false;
    }
    return true;
}

// The text between conflicts, painted.
class ConflictTextRow final : public QWidget
{
public:
    ConflictTextRow(std::shared_ptr<const ConflictRowLook> look, const QString &content)
        : m_look(std::move(look))
        , m_content(content)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_content.isEmpty())
            return;
        QPainter painter(this);
        painter.setFont(m_look->text);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(rect().marginsRemoved(QMargins(textPadding, textPadding, textPadding, textPadding)), textFlags,
                         m_content);
    }

private:
    std::shared_ptr<const ConflictRowLook> m_look;
    QString m_content;
};

} // namespace

ConflictRowLook::ConflictRowLook()
    : headerHeight(std::max(linesHeight(title, 1), symbolSide) + 2 * headerPadding)
{
}

ConflictChunkView::ConflictChunkView(std::shared_ptr<const ConflictRowLook> look, const ConflictChunk &chunk,
                                     QWidget *parent)
    : QWidget(parent)
    , m_look(std::move(look))
    , m_content(chunk.content)
    , m_type(chunk.type)
    , m_selected(chunk.isSelected)
{
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change on hovering.
    setMouseTracking(true); // the pointing hand over the circle
}

QString ConflictChunkView::title() const
{
    return sideTitle(m_type);
}

QString ConflictChunkView::symbol() const
{
    return m_selected ? u"checkmark.circle.fill"_qs : u"circle"_qs;
}

// The two single pixels are the outline's top and bottom edge. The sum mirrors how paintEvent()
// divides the view, so a change to one needs the same change in the other.
int ConflictChunkView::heightFor(const ConflictRowLook &look, qsizetype lines)
{
    return 1 + look.headerHeight + linesHeight(look.text, lines) + 2 * textPadding + 1;
}

// Serves painting, hit testing and partial updates alike, so the drawn circle and the clickable
// area cannot drift apart. In a view 300 wide the left edge is 300 - 1 - 6 - 14 = 279.
QRect ConflictChunkView::selectRect() const
{
    // In the header's row, at its end, centred on the row's height.
    const int inner = m_look->headerHeight - 2 * headerPadding;
    return QRect(width() - 1 - headerPadding - symbolSide, 1 + headerPadding + (inner - symbolSide) / 2, symbolSide,
                 symbolSide);
}

void ConflictChunkView::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

// showOpen() calls this for built sides whether or not their mark changed; the early return spares
// those a repaint.
void ConflictChunkView::setMarked(bool marked)
{
    if (marked == m_marked)
        return;
    m_marked = marked;
    update();
}

void ConflictChunkView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor kind = kindColor(m_type);
    const int width = this->width();
    const int height = this->height();
    const int header = m_look->headerHeight;
    const QRect content(1, 1 + header, width - 2, height - 2 - header);
    QColor back = kind;
    // A kept side gets an alpha of 0.05, an unkept one 0.025.
    back.setAlphaF(0.05f * (m_selected ? 1.0f : 0.5f));
    fillInRows(painter, content, back);
    // The outline as rectangles that do not overlap: a marked one is two
    // pixels on the top and left edges, one on the others.
    QColor border = m_marked ? SystemColor::red : kind;
    border.setAlphaF(m_marked ? 1.0f : 0.3f);
    const int pen = m_marked ? 2 : 1;
    // An unmarked outline is translucent, so a corner covered twice would come out darker. With
    // height 100 and pen 2 the side edges start at row 2 and are 97 high, ending at row 98, just
    // above the bottom edge at row 99.
    fillInRows(painter, QRect(0, 0, width, pen), border);
    fillInRows(painter, QRect(0, height - 1, width, 1), border);
    fillInRows(painter, QRect(0, pen, pen, height - pen - 1), border);
    fillInRows(painter, QRect(width - 1, pen, 1, height - pen - 1), border);

    // The header band over it, then its title and circle.
    QColor band = kind;
    band.setAlphaF(0.2f);
    painter.fillRect(QRect(1, 1, width - 2, header), band);
    const QRect select = selectRect();
    painter.setFont(m_look->title);
    painter.setPen(kind);
    // The title stops one padding short of the circle: with the circle at 279 it starts at 7 and
    // is 266 wide, ending at 273. In a very narrow view the width is held at 0 instead of going
    // negative.
    painter.drawText(QRect(1 + headerPadding, 1 + headerPadding, std::max(0, select.left() - headerPadding - 1 - headerPadding),
                           header - 2 * headerPadding),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs | Qt::TextForceLeftToRight, title());
    // The pressed look dims the circle alone; the restore brings back full opacity for the lines
    // painted after it.
    painter.save();
    painter.setOpacity(m_down ? 0.6 : 1);
    paintSymbolBox(painter, select, symbol(), symbolSide, m_selected ? kind : SystemColor::gray, Qt::transparent, 0,
                   devicePixelRatioF());
    painter.restore();

    if (m_content.isEmpty())
        return;
    // An unchosen side's lines at half strength, as its fill.
    QColor text = palette().color(foregroundRole());
    if (!m_selected)
        text.setAlphaF(text.alphaF() * 0.5f);
    painter.setPen(text);
    painter.setFont(m_look->text);
    painter.drawText(content.marginsRemoved(QMargins(textPadding, textPadding, textPadding, textPadding)), textFlags,
                     m_content);
}

void ConflictChunkView::setOverSelect(bool over)
{
    if (over == m_overSelect)
        return;
    m_overSelect = over;
    if (over)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

// A press elsewhere is ignored, which lets Qt pass it on to the parent widget.
void ConflictChunkView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !selectRect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    m_pressing = true;
    m_down = true;
    update(selectRect());
}

// Dragging off the circle lifts the pressed look and dragging back restores it, while m_pressing
// stays set until the left button is released.
void ConflictChunkView::mouseMoveEvent(QMouseEvent *event)
{
    const bool over = selectRect().contains(event->position().toPoint());
    setOverSelect(over);
    if (!m_pressing) {
        event->ignore();
        return;
    }
    if (over != m_down) {
        m_down = over;
        update(selectRect());
    }
}

void ConflictChunkView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressing) {
        event->ignore();
        return;
    }
    // The press state is cleared before the signal goes out, so a handler already finds
    // isSelectDown() false. Releasing off the circle ends the press without a click.
    m_pressing = false;
    const bool clicked = m_down && selectRect().contains(event->position().toPoint());
    m_down = false;
    update(selectRect());
    if (clicked)
        Q_EMIT selectPressed();
}

void ConflictChunkView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setOverSelect(false);
}

GitConflictCard::GitConflictCard(const GitConflictData &data, ThemeManager &theme, Save onSave,
                                 std::function<void()> onCancel, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_onSave(std::move(onSave))
    , m_onCancel(std::move(onCancel))
    , m_look(std::make_shared<ConflictRowLook>())
{
    // The card takes the width it is given; the list inside has a fixed height and scrolls.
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
    // The list asks for rows by index, and both callbacks read m_data, so the chunks must be in
    // place before any rows are announced.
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

// A row may be built long after a choice was made, so selection and mark are taken from the
// present state. The captured index stays valid because chunks are added at the end and the count
// does not shrink.
QWidget *GitConflictCard::buildRow(qsizetype index)
{
    const ConflictChunk &chunk = m_data.chunks.at(index);
    if (chunk.type == ConflictChunkType::normal)
        return new ConflictTextRow(m_look, chunk.content);
    auto *view = new ConflictChunkView(m_look, chunk);
    view->setMarked(isMarkedSide(index));
    connect(view, &ConflictChunkView::selectPressed, this, [this, index] { toggleChunk(index); });
    return view;
}

// Rows do not wrap: a row's height follows its kind and its number of lines.
int GitConflictCard::rowHeight(qsizetype index)
{
    const ConflictChunk &chunk = m_data.chunks.at(index);
    const bool side = chunk.type != ConflictChunkType::normal;
    const quint64 lines = quint64(chunk.content.count(u'\n')) + 1;
    // The lowest bit holds the kind and the rest the line count: a side of 3 lines has key 7, a
    // text of 3 lines key 6. Rows alike in both share one measurement, which spares the font
    // metrics in long files.
    const quint64 key = lines << 1 | (side ? 1 : 0);
    if (const auto it = m_heights.constFind(key); it != m_heights.cend())
        return *it;
    const int height = side ? ConflictChunkView::heightFor(*m_look, qsizetype(lines))
                            : linesHeight(m_look->text, qsizetype(lines)) + 2 * textPadding;
    m_heights.insert(key, height);
    return height;
}

// Expects the chunks already shown to come first and unchanged in the larger record, as their rows
// are not rebuilt. A record of another file or with fewer chunks goes to setRecord(), which leaves
// the card as it is.
void GitConflictCard::setGrownRecord(const GitConflictData &data)
{
    const qsizetype before = m_data.chunks.size();
    if (data.filePath != m_data.filePath || data.chunks.size() < before)
        return setRecord(data);
    // The transcript's record while the user changed nothing; else the new chunks join their copy.
    if (m_edited) {
        // Taking the new record whole would undo the user's choices in the earlier chunks, so just
        // the chunks past the old count are added.
        m_data.chunks.append(data.chunks.sliced(before));
        m_data.partial = data.partial;
    } else {
        m_data = data;
    }
    // Comes after m_data has grown, since rowHeight() looks the new indexes up there.
    m_list->appendRows(m_data.chunks.size() - before, [this](qsizetype i) { return rowHeight(i); });
    if (m_showOpen) {
        // New chunks can extend the last conflict as well as bring new ones, so everything is
        // counted and marked afresh.
        countOpen();
        showOpen(0, m_data.chunks.size());
    }
    // The wish is cleared only once the last slice is in; until then the short-circuit leaves it
    // set. save() then checks again, as late chunks may hold open conflicts.
    if (!m_data.partial && std::exchange(m_saveWanted, false))
        save();
}

ConflictChunkView *GitConflictCard::chunkView(qsizetype index) const
{
    if (index < 0 || index >= m_data.chunks.size() || !isSide(m_data.chunks.at(index)))
        return nullptr;
    // The cast relies on buildRow() making a ConflictChunkView for every chunk that is not normal.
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
    const QList<ConflictChunk> &chunks = data.chunks;
    QList<QList<qsizetype>> result;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        if (!isSide(chunks.at(i)))
            continue;
        if (startsConflict(chunks, i))
            result.append(QList<qsizetype>());
        // The first side of a run starts a conflict by definition, so there is a list to add to by
        // now.
        result.back() << i;
    }
    return result;
}

// The index must be that of a side. Walking back from one ends at chunk 0 at the latest, because a
// side there starts a conflict; from a text chunk the walk could run past the front.
std::pair<qsizetype, qsizetype> GitConflictCard::conflictAt(qsizetype index) const
{
    const QList<ConflictChunk> &chunks = m_data.chunks;
    qsizetype first = index;
    while (!startsConflict(chunks, first))
        --first;
    return {first, conflictEnd(chunks, first)};
}

bool GitConflictCard::isMarkedSide(qsizetype index) const
{
    if (!m_showOpen || !isSide(m_data.chunks.at(index)))
        return false;
    const auto [first, end] = conflictAt(index);
    return isOpen(m_data.chunks, first, end);
}

void GitConflictCard::toggleChunk(qsizetype index)
{
    if (index < 0 || index >= m_data.chunks.size() || !isSide(m_data.chunks.at(index)))
        return;
    // From here on setGrownRecord() keeps this copy and appends to it.
    m_edited = true;
    // Only this conflict can open or close.
    const auto [first, end] = conflictAt(index);
    const bool wasOpen = isOpen(m_data.chunks, first, end);
    ConflictChunk &chunk = m_data.chunks[index];
    chunk.isSelected = !chunk.isSelected;
    if (ConflictChunkView *view = chunkView(index))
        view->setSelected(chunk.isSelected);
    if (!m_showOpen)
        return;
    // Keeping the first side of an open conflict adds 0 - 1 = -1, dropping the last kept one adds
    // 1 - 0 = 1, and keeping a second side adds 0. m_firstOpen is not updated here; save()
    // recounts before it scrolls to it.
    m_openCount += qsizetype(isOpen(m_data.chunks, first, end)) - qsizetype(wasOpen);
    showOpen(first, end);
}

void GitConflictCard::countOpen()
{
    const QList<ConflictChunk> &chunks = m_data.chunks;
    m_openCount = 0;
    m_firstOpen = -1;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        if (!startsConflict(chunks, i))
            continue;
        const qsizetype end = conflictEnd(chunks, i);
        if (isOpen(chunks, i, end)) {
            ++m_openCount;
            if (m_firstOpen < 0)
                m_firstOpen = i;
        }
        // The loop's own increment then lands on end, the first chunk after this conflict.
        i = end - 1;
    }
}

void GitConflictCard::showOpen(qsizetype from, qsizetype to)
{
    // Cleared before the loop because isMarkedSide() reads it: with nothing open the built sides
    // in the range lose their marks. After that, reopening a conflict shows no mark until the next
    // Save.
    if (m_openCount == 0)
        m_showOpen = false;
    for (qsizetype i : m_list->builtRows()) {
        if (i < from || i >= to)
            continue;
        if (ConflictChunkView *view = chunkView(i))
            view->setMarked(isMarkedSide(i));
    }
    if (!m_showOpen) {
        m_status->setVisible(false);
        return;
    }
    m_status->setText(m_openCount == 1 ? u"1 conflict still needs a choice"_qs
                                       : u"%1 conflicts still need a choice"_qs.arg(m_openCount));
    m_status->setVisible(true);
}

void GitConflictCard::save()
{
    // Set first so that showOpen() can mark the sides; it comes back false when no conflict is
    // open, which is the sign to go on. A file without conflicts passes straight through.
    m_showOpen = true;
    countOpen();
    showOpen(0, m_data.chunks.size());
    if (m_showOpen) {
        // A conflict has no side kept: nothing is written; the first one comes into view.
        m_list->scrollToRow(m_firstOpen, 8);
        return;
    }
    // Checked after the choices, so open conflicts in the part already here are reported at once
    // instead of after loading.
    if (m_data.partial) {
        m_saveWanted = true; // written once the rest of the file is in
        return;
    }
    if (m_onSave)
        m_onSave(m_data);
}

} // namespace Pemrox
