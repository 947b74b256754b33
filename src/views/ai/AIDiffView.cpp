/*
 * Shows a diff card in two layouts, one column with all lines or original and modified side by
 * side. Each new record is turned into line lists for all three text views at once, so switching
 * layout only changes which widget is visible and how the buttons look. A header button goes
 * through setViewMode to applyMode, while new data goes through setRecord to applyRecord; the two
 * paths are independent, so the chosen layout survives a record update.
 */
#include "views/ai/AIDiffView.h"

#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

using LineType = AIDiffData::DiffLine::LineType;

CardColor lineColor(LineType type)
{
    // Without a default label the compiler can warn when a LineType is added; context leaves the
    // switch for the plain text colour.
    switch (type) {
    case LineType::added:
        return CardColor::role(ThemeColorRole::success);
    case LineType::removed:
        return CardColor::role(ThemeColorRole::error);
    case LineType::context:
        break;
    }
    return CardColor::role(ThemeColorRole::text);
}

// A diff line: its marker column ("+", "-" or a space, then a space), then
// the content, on the tint of its type, with both line numbers.
CodeLine diffLine(const AIDiffData::DiffLine &line)
{
    // Context lines get a blank marker so that their content starts in the same column: an added
    // "x" reads "+ x", a context one "  x".
    const QChar marker = line.type == LineType::added ? u'+' : line.type == LineType::removed ? u'-' : u' ';
    CodeLine out;
    out.text = QString(marker) + u' ' + line.content;
    out.color = lineColor(line.type);
    if (line.type != LineType::context)
        out.background = lineColor(line.type).withOpacity(0.1);
    out.numbers = {int(line.oldLineNumber.value_or(0)), int(line.newLineNumber.value_or(0))};
    // The run covers just the marker at index 0, which lets a context marker be muted while its
    // content keeps the text colour.
    CodeRun markerRun{0, 1};
    markerRun.color = line.type == LineType::context ? CardColor::role(ThemeColorRole::muted) : out.color;
    out.runs.push_back(markerRun);
    return out;
}

// Shared setup of the unified view and both split columns; the two gutters match the old and new
// numbers that diffLine stores per line.
StyledTextView *linesView(ThemeManager &theme)
{
    auto *view = new StyledTextView(theme);
    view->setGutterCount(2);
    view->setTextFont(monoCardFont(12));
    view->viewport()->setAutoFillBackground(false);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return view;
}

// A plain panel painted in one card colour.
class ColorPanel final : public QWidget
{
public:
    ColorPanel(ThemeManager &theme, CardColor color)
        : m_theme(&theme)
        , m_color(color)
    {
    }

protected:
    // Resolving here rather than in the constructor means a repaint is enough to pick up a changed
    // theme.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_color.resolve(*m_theme)); }

private:
    // Not owned, and read at every paint, so the theme must outlive the panel.
    ThemeManager *m_theme;
    CardColor m_color;
};

// A column of the split layout: its title on black at 30 %, then its lines.
QWidget *splitColumn(ThemeManager &theme, const QString &title, StyledTextView *lines)
{
    auto *column = new QWidget;
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *band = new ColorPanel(theme, CardColor::fixed(Qt::black, 0.3));
    auto *bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(12, 4, 12, 4);
    bandLayout->addWidget(new CardLabel(theme, title, CardColor::role(ThemeColorRole::muted),
                                        cardFont(10, QFont::Medium)));
    // The title band has to stay the first item: the AIDiffView constructor reads its height
    // through itemAt(0).
    stack->addWidget(band);
    stack->addWidget(lines);
    column->setMinimumWidth(300);
    return column;
}

} // namespace

AIDiffView::AIDiffView(const AIDiffData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_header(new CardHeader(theme, u"arrow.left.arrow.right"_qs, {}))
    , m_plus(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::success), monoCardFont(11)))
    , m_minus(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::error), monoCardFont(11)))
    , m_unifiedButton(new CardButton(theme, {}, u"Unified"_qs))
    , m_splitButton(new CardButton(theme, {}, u"Split"_qs))
    , m_fileRow(new QWidget)
    , m_oldFile(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::error), monoCardFont(11)))
    , m_newFile(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::success), monoCardFont(11)))
    , m_unified(linesView(theme))
    , m_split(new QWidget)
    , m_original(linesView(theme))
    , m_modified(linesView(theme))
{
    CardFrameStyle style;
    style.outline = CardColor::role(ThemeColorRole::muted, 0.2);
    CardFrame *frame = CardFrame::fill(this, theme, style);

    auto *trailing = new QWidget;
    auto *trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(12);
    auto *totals = new QHBoxLayout;
    totals->setSpacing(4);
    totals->addWidget(m_plus);
    totals->addWidget(m_minus);
    trailingRow->addLayout(totals);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (CardButton *button : {m_unifiedButton, m_splitButton}) {
        button->setFixedWidth(60);
        segments->addWidget(button);
    }
    trailingRow->addLayout(segments);
    m_header->addTrailing(trailing);
    frame->setHeader(m_header);
    connect(m_unifiedButton, &QAbstractButton::clicked, this, [this] { setViewMode(ViewMode::unified); });
    connect(m_splitButton, &QAbstractButton::clicked, this, [this] { setViewMode(ViewMode::sideBySide); });

    auto *files = new QHBoxLayout(m_fileRow);
    files->setContentsMargins(12, 6, 12, 6);
    files->addWidget(m_oldFile);
    auto *arrow = new SymbolView(u"arrow.right"_qs, 11);
    arrow->setColor(theme.mutedColor());
    // The arrow is given a plain colour, not a role, so it has to be set again when the appearance
    // changes. Naming arrow as the context object drops the connection when it is destroyed.
    connect(&theme, &ThemeManager::appearanceChanged, arrow, [arrow, &theme] { arrow->setColor(theme.mutedColor()); });
    files->addWidget(arrow);
    files->addWidget(m_newFile);
    files->addStretch(1);
    frame->body()->addWidget(m_fileRow);
    frame->addBand(m_fileRow, CardColor::fixed(Qt::black, 0.2));

    const int maxLines = maximumBodyHeight / m_unified->lineHeight();
    m_unified->setMaximumVisibleLines(maxLines);
    m_unified->setMaximumHeight(maximumBodyHeight);
    frame->body()->addWidget(m_unified);

    auto *splitRow = new QHBoxLayout(m_split);
    splitRow->setContentsMargins(0, 0, 0, 0);
    splitRow->setSpacing(0);
    QWidget *original = splitColumn(theme, u"Original"_qs, m_original);
    QWidget *modified = splitColumn(theme, u"Modified"_qs, m_modified);
    auto *divider = new ColorPanel(theme, CardColor::role(ThemeColorRole::muted, 0.3));
    divider->setFixedWidth(1);
    splitRow->addWidget(original, 1);
    splitRow->addWidget(divider);
    splitRow->addWidget(modified, 1);
    // Each split column also holds a title band, so its height comes off the limit before lines
    // are counted; otherwise the split layout could grow taller than the unified one.
    const int titleHeight = original->layout()->itemAt(0)->widget()->sizeHint().height();
    for (StyledTextView *view : {m_original, m_modified})
        view->setMaximumVisibleLines((maximumBodyHeight - titleHeight) / view->lineHeight());
    // The two columns scroll as one.
    connect(m_original->verticalScrollBar(), &QScrollBar::valueChanged, m_modified->verticalScrollBar(),
            &QScrollBar::setValue);
    // The reverse link does not loop forever: QScrollBar::setValue emits valueChanged only when
    // the value differs from the current one.
    connect(m_modified->verticalScrollBar(), &QScrollBar::valueChanged, m_original->verticalScrollBar(),
            &QScrollBar::setValue);
    frame->body()->addWidget(m_split);

    // The initial record and mode are applied directly, since setRecord and setViewMode return
    // early when nothing differs.
    applyRecord();
    applyMode();
}

void AIDiffView::setRecord(const AIDiffData &data)
{
    // Applying a record builds new line lists for three views, so a repeated equal record is
    // dropped here.
    if (data == m_data)
        return;
    m_data = data;
    applyRecord();
}

void AIDiffView::setViewMode(ViewMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    applyMode();
}

void AIDiffView::applyMode()
{
    const bool unified = m_mode == ViewMode::unified;
    m_unified->setVisible(unified);
    m_split->setVisible(!unified);
    const auto mark = [](CardButton *button, bool selected) {
        button->setBackground(selected ? CardColor::role(ThemeColorRole::accent, 0.35)
                                       : CardColor::fixed(Qt::white, 0.05));
        button->setForeground(selected ? CardColor::role(ThemeColorRole::text)
                                       : CardColor::role(ThemeColorRole::muted));
        button->update();
    };
    mark(m_unifiedButton, unified);
    mark(m_splitButton, !unified);
}

void AIDiffView::applyRecord()
{
    m_header->setTitle(m_data.title.value_or(u"Changes"_qs));
    // The totals are members and outlive a record, so counting starts again from zero.
    m_additions = 0;
    m_deletions = 0;
    std::vector<CodeLine> unified, original, modified;
    // A hunk with one context, one removed and two added lines gives the unified view its header
    // plus four lines, the original column two, the modified column three, and totals of +2 and
    // -1. Hunk headers go to the unified view alone.
    for (const AIDiffData::DiffHunk &hunk : std::as_const(m_data.hunks)) {
        CodeLine header;
        header.text = hunk.header;
        header.color = CardColor::role(ThemeColorRole::accent);
        header.background = CardColor::role(ThemeColorRole::accent, 0.1);
        unified.push_back(std::move(header));
        for (const AIDiffData::DiffLine &line : hunk.lines) {
            m_additions += line.type == LineType::added;
            m_deletions += line.type == LineType::removed;
            CodeLine shown = diffLine(line);
            if (line.type != LineType::added)
                original.push_back(shown);
            if (line.type != LineType::removed)
                modified.push_back(shown);
            // Moved only after both columns have taken their copies, as shown must not be read
            // afterwards.
            unified.push_back(std::move(shown));
        }
    }
    m_unified->setLines(std::move(unified));
    m_original->setLines(std::move(original));
    m_modified->setLines(std::move(modified));
    m_plus->setText(u"+"_qs + QString::number(m_additions));
    m_minus->setText(u"-"_qs + QString::number(m_deletions));

    // The row reads as old to new, so with only one name it is hidden altogether.
    const bool bothFiles = m_data.oldFile && m_data.newFile;
    m_fileRow->setVisible(bothFiles);
    m_oldFile->setText(m_data.oldFile.value_or(QString()));
    m_newFile->setText(m_data.newFile.value_or(QString()));
}

} // namespace Pemrox
