#include "views/kit/CodeLinesView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace Pemrox {

namespace {

constexpr int gutterPadding = 8;
constexpr int textPadding = 8;
constexpr int tabWidth = 4;

QString expandTabs(QString text)
{
    if (!text.contains(u'\t'))
        return text;
    QString result;
    result.reserve(text.size() + 8);
    for (const QChar c : std::as_const(text)) {
        if (c == u'\t')
            result.append(QString(tabWidth - result.size() % tabWidth, u' '));
        else
            result.append(c);
    }
    return result;
}

} // namespace

CodeLinesView::CodeLinesView(ThemeManager &theme, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_theme(&theme)
    , m_font(monoCardFont(12))
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    updateMetrics();
    connect(&theme, &ThemeManager::appearanceChanged, viewport(), qOverload<>(&QWidget::update));
}

void CodeLinesView::setLines(std::vector<CodeLine> lines)
{
    m_lines = std::move(lines);
    m_longest = 0;
    int largest = 0;
    for (CodeLine &line : m_lines) {
        line.text = expandTabs(std::move(line.text));
        m_longest = std::max(m_longest, line.text.size());
        largest = std::max({largest, line.numbers[0], line.numbers[1]});
    }
    m_digits = int(QString::number(std::max(1, largest)).size());
    m_anchor = m_cursor = {};
    updateScrollBars();
    updateGeometry();
    viewport()->update();
}

void CodeLinesView::setText(const QString &text, CardColor color)
{
    std::vector<CodeLine> lines;
    const auto pieces = QStringView(text).split(u'\n');
    lines.reserve(pieces.size());
    int number = 0;
    for (const QStringView piece : pieces)
        lines.push_back(CodeLine{piece.toString(), color, CardColor::clear(), {++number, 0}});
    setLines(std::move(lines));
}

void CodeLinesView::setGutterCount(int count)
{
    m_gutters = std::clamp(count, 0, 2);
    updateScrollBars();
    viewport()->update();
}

void CodeLinesView::setCodeFont(const QFont &font)
{
    m_font = font;
    updateMetrics();
    updateScrollBars();
    updateGeometry();
    viewport()->update();
}

void CodeLinesView::setMaximumVisibleLines(int lines)
{
    m_maxVisibleLines = std::max(0, lines);
    updateGeometry();
}

void CodeLinesView::updateMetrics()
{
    const QFontMetricsF metrics(m_font);
    m_advance = std::max(1.0, metrics.horizontalAdvance(u'M'));
    m_lineHeight = int(std::ceil(metrics.height())) + 2;
    m_ascent = int(std::ceil(metrics.ascent())) + 1;
}

int CodeLinesView::gutterWidth() const
{
    return int(std::ceil(m_digits * m_advance)) + 2 * gutterPadding;
}

int CodeLinesView::textLeft() const
{
    return m_gutters * gutterWidth() + textPadding;
}

void CodeLinesView::updateScrollBars()
{
    const qint64 total = qint64(m_lines.size()) * m_lineHeight;
    QScrollBar *vertical = verticalScrollBar();
    vertical->setRange(0, int(std::min<qint64>(std::max<qint64>(0, total - viewport()->height()), INT_MAX)));
    vertical->setPageStep(viewport()->height());
    vertical->setSingleStep(m_lineHeight);
    const int width = textLeft() + int(std::ceil(m_longest * m_advance)) + textPadding;
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, width - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(int(m_advance * 4));
}

QSize CodeLinesView::sizeHint() const
{
    qsizetype lines = std::max<qsizetype>(1, lineCount());
    if (m_maxVisibleLines > 0)
        lines = std::min<qsizetype>(lines, m_maxVisibleLines);
    int height = int(lines * m_lineHeight) + 2;
    const int width = textLeft() + int(std::ceil(std::min<qsizetype>(m_longest, 100) * m_advance)) + textPadding;
    if (horizontalScrollBar()->maximum() > 0)
        height += horizontalScrollBar()->sizeHint().height();
    return {width, height};
}

QSize CodeLinesView::minimumSizeHint() const
{
    return {textLeft() + 40, std::min(sizeHint().height(), m_lineHeight * 3)};
}

void CodeLinesView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

std::pair<CodeLinesView::Position, CodeLinesView::Position> CodeLinesView::selection() const
{
    return std::minmax(m_anchor, m_cursor);
}

void CodeLinesView::setSelection(Position from, Position to)
{
    const auto clampPosition = [this](Position p) {
        if (m_lines.empty())
            return Position{};
        p.line = std::clamp<qsizetype>(p.line, 0, lineCount() - 1);
        p.column = std::clamp<qsizetype>(p.column, 0, m_lines[p.line].text.size());
        return p;
    };
    m_anchor = clampPosition(from);
    m_cursor = clampPosition(to);
    viewport()->update();
    Q_EMIT selectionChanged();
}

void CodeLinesView::selectAll()
{
    if (m_lines.empty())
        return;
    setSelection({0, 0}, {lineCount() - 1, m_lines.back().text.size()});
}

void CodeLinesView::clearSelection()
{
    setSelection(m_cursor, m_cursor);
}

QString CodeLinesView::selectedText() const
{
    const auto [from, to] = selection();
    if (from == to || m_lines.empty())
        return {};
    QStringList pieces;
    for (qsizetype line = from.line; line <= to.line; ++line) {
        const QString &text = m_lines[line].text;
        const qsizetype start = line == from.line ? from.column : 0;
        const qsizetype end = line == to.line ? to.column : text.size();
        pieces.append(text.mid(start, end - start));
    }
    return pieces.join(u'\n');
}

bool CodeLinesView::copySelection()
{
    const QString text = selectedText();
    if (text.isEmpty())
        return false;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    return true;
}

CodeLinesView::Position CodeLinesView::positionAt(QPoint point) const
{
    if (m_lines.empty())
        return {};
    const qint64 y = qint64(verticalScrollBar()->value()) + point.y();
    const qsizetype line = std::clamp<qsizetype>(qsizetype(y / m_lineHeight), 0, lineCount() - 1);
    const qreal x = point.x() + horizontalScrollBar()->value() - textLeft();
    const qsizetype column = std::clamp<qsizetype>(qsizetype(std::lround(x / m_advance)), 0, m_lines[line].text.size());
    return {line, column};
}

void CodeLinesView::paintEvent(QPaintEvent *event)
{
    if (!m_theme)
        return;
    const ThemeManager &theme = *m_theme;
    QPainter painter(viewport());
    painter.setFont(m_font);
    const int scrollX = horizontalScrollBar()->value();
    const qint64 scrollY = verticalScrollBar()->value();
    const QRect dirty = event->rect();
    const qsizetype first = qsizetype((scrollY + std::max(0, dirty.top())) / m_lineHeight);
    const qsizetype last = std::min<qsizetype>(lineCount() - 1, qsizetype((scrollY + dirty.bottom()) / m_lineHeight));
    m_lastPainted = {first, last};
    const int width = viewport()->width();
    const int left = textLeft();
    const int gutter = gutterWidth();
    // The characters in view of every line.
    const qsizetype firstColumn = qsizetype(std::max(0, scrollX - left) / m_advance);
    const qsizetype columns = qsizetype(width / m_advance) + 2;
    const auto [from, to] = selection();
    const QColor selectionColor = withOpacity(theme.accentColor(), 0.3);
    const QColor numberColor = withOpacity(theme.mutedColor(), 0.6);
    for (qsizetype index = first; index <= last; ++index) {
        const CodeLine &line = m_lines[index];
        const int top = int(index * m_lineHeight - scrollY);
        const QColor background = line.background.resolve(theme);
        if (background.alpha() > 0)
            painter.fillRect(QRect(0, top, width, m_lineHeight), background);
        if (from != to && index >= from.line && index <= to.line) {
            const qsizetype start = index == from.line ? from.column : 0;
            const qsizetype end = index == to.line ? to.column : line.text.size() + 1;
            const qreal x0 = left - scrollX + start * m_advance;
            painter.fillRect(QRectF(x0, top, (end - start) * m_advance, m_lineHeight), selectionColor);
        }
        const qsizetype begin = std::min(firstColumn, line.text.size());
        const QString visible = line.text.mid(begin, columns);
        if (!visible.isEmpty()) {
            painter.setPen(line.color.resolve(theme));
            painter.drawText(QPointF(left - scrollX + begin * m_advance, top + m_ascent), visible);
        }
    }
    // The gutters stay in place while the text scrolls sideways.
    if (m_gutters > 0) {
        painter.fillRect(QRect(0, 0, m_gutters * gutter, viewport()->height()), withOpacity(Qt::black, 0.15));
        painter.setPen(numberColor);
        for (qsizetype index = first; index <= last; ++index) {
            const int top = int(index * m_lineHeight - scrollY);
            for (int g = 0; g < m_gutters; ++g) {
                const int number = m_lines[index].numbers[g];
                if (number > 0)
                    painter.drawText(QRect(g * gutter + gutterPadding, top, gutter - 2 * gutterPadding, m_lineHeight),
                                     Qt::AlignRight | Qt::AlignVCenter, QString::number(number));
            }
        }
    }
}

void CodeLinesView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const Position at = positionAt(event->position().toPoint());
    if (event->modifiers().testFlag(Qt::ShiftModifier))
        setSelection(m_anchor, at);
    else
        setSelection(at, at);
}

void CodeLinesView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons().testFlag(Qt::LeftButton))
        setSelection(m_anchor, positionAt(event->position().toPoint()));
}

void CodeLinesView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

} // namespace Pemrox
