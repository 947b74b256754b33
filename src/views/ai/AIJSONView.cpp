/*
 * Turns a parsed JSON document into numbered lines for a list view and maps clicks on them back to
 * paths. rebuildLines walks the document under the fold state (m_paths with m_allExpanded) and
 * fills m_runs, a compact table of lines; painting, lineText and hit tests look a row up in it
 * through runOf and line. A click on a chevron goes the other way: pathOf climbs the runs to spell
 * the path, toggleExpanded flips it and the runs are built anew. Line numbers hold only until the
 * next rebuild, so a change of document or fold state must end in rebuildLines.
 */
#include "views/ai/AIJSONView.h"

#include "views/ai/AIViewParts.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/transcript/StyledTextView.h"
#include "views/kit/LazyListView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

namespace Pemrox {

namespace {

constexpr int indentStep = 16;
constexpr int linePadding = 12;
constexpr int disclosureWidth = 14;

using Kind = JSONDocument::Kind;

CardColor valueColor(Kind kind)
{
    switch (kind) {
    case Kind::boolean:
        return CardColor::role(ThemeColorRole::orange);
    case Kind::number:
        return CardColor::role(ThemeColorRole::purple);
    case Kind::string:
        return CardColor::role(ThemeColorRole::success);
    default:
        return CardColor::role(ThemeColorRole::muted);
    }
}

// Line breaks are kept for the callers to cut at, and nothing inside a string is escaped here. The
// quotes belong to the whole string: one of a, a line break and b gives "a on its first line and
// b" on its second.
QString scalarText(const JSONDocument &document, JSONDocument::Node node)
{
    switch (document.kind(node)) {
    case Kind::boolean:
        return document.boolean(node) ? u"true"_qs : u"false"_qs;
    case Kind::number:
        return formatJSONNumber(document.number(node));
    case Kind::string:
        return u'"' + document.string(node) + u'"';
    default:
        return u"null"_qs;
    }
}

bool hasKey(const JSONDocument &document, JSONDocument::Node node)
{
    return document.label(node) != JSONDocument::Label::none;
}

// A member's name, or an item's index as "[i]", quoted.
QString quotedKey(const JSONDocument &document, JSONDocument::Node node)
{
    if (document.label(node) == JSONDocument::Label::item)
        return u"\"["_qs + QString::number(document.itemIndex(node)) + u"]\""_qs;
    return u'"' + document.name(node) + u'"';
}

// A child's path from its parent's.
void appendStep(const JSONDocument &document, JSONDocument::Node node, QString &path)
{
    // The dot only parts a name from what precedes it: a member a of the root is "a", its member b
    // is "a.b", and item 2 of that is "a.b[2]". A node without a label adds nothing.
    switch (document.label(node)) {
    case JSONDocument::Label::member:
        if (!path.isEmpty())
            path += u'.';
        document.appendName(node, path);
        break;
    case JSONDocument::Label::item:
        path += u'[';
        path += QString::number(document.itemIndex(node));
        path += u']';
        break;
    case JSONDocument::Label::none:
        break;
    }
}

// Every path in the tree, scalars included.
QSet<QString> allPaths(const JSONDocument &document)
{
    QSet<QString> paths;
    QString path;
    // One string serves the whole walk: a child appends its step, and the cut to the kept length
    // removes it before the next sibling. The root goes in as the empty path.
    const auto walk = [&](const auto &self, JSONDocument::Node node) -> void {
        paths.insert(path);
        for (qsizetype i = 0; i < document.childCount(node); ++i) {
            const qsizetype kept = path.size();
            const JSONDocument::Node child = document.child(node, i);
            appendStep(document, child, path);
            self(self, child);
            path.truncate(kept);
        }
    };
    if (document.isTree())
        walk(walk, JSONDocument::root);
    return paths;
}

} // namespace

QString formatJSONNumber(double value)
{
    // From 2^63 on, the cast to qint64 would be undefined, as it would for infinities and NaN. So
    // 3.0 gives "3" and negative zero "0", while 0.5 stays "0.5" and 1e19 goes on to to_chars and
    // gives "1e+19".
    if (std::isfinite(value) && value == std::round(value) && std::fabs(value) < 9223372036854775808.0)
        return QString::number(static_cast<qint64>(value));
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

AIJSONView::AIJSONView(const AIJSONViewData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_theme(theme)
    , m_data(data)
    , m_header(new CardHeader(theme, u"curlybraces"_qs, {}))
    , m_expand(new CardButton(theme, {}, u"Expand All"_qs))
    , m_copy(new CopyButton(theme, [this] { return m_data.json.toString(); }, CopyFeedback::Reset::everyPress))
    , m_treeView(new LazyListView(theme))
{
    CardFrameStyle style;
    style.fill = CardColor::fixed(codePanelColor);
    style.outline = CardColor::role(ThemeColorRole::muted, 0.2);
    CardFrame *frame = CardFrame::fill(this, theme, style);
    m_expand->setForeground(CardColor::role(ThemeColorRole::muted));
    tintCopyButton(m_copy, theme, CardColor::role(ThemeColorRole::success), CardColor::role(ThemeColorRole::muted));
    m_header->addTrailing(m_expand);
    m_header->addTrailing(m_copy);
    frame->setHeader(m_header);
    connect(m_expand, &QAbstractButton::clicked, this, &AIJSONView::toggleExpandAll);

    const QFontMetrics metrics(monoCardFont(12));
    m_treeView->setRowHeight(metrics.height() + 2);
    m_treeView->setFrameShape(QFrame::NoFrame);
    m_treeView->viewport()->setAutoFillBackground(false);
    m_treeView->setFocusPolicy(Qt::NoFocus);
    // Rows and the padding of 8 above and below stay within 400: with rows 18 high, 384 / 18 gives
    // 21 whole rows.
    m_treeView->setMaximumVisibleRows((400 - 16) / m_treeView->rowHeight());
    m_treeView->setPaintRow([this](QPainter &painter, qsizetype row, const QRect &rect, LazyListView::RowState) {
        paintLine(painter, row, rect);
    });
    m_treeView->viewport()->installEventFilter(this);
    // Padding 8 above and below the lines, inside the tree area.
    auto *treeBox = new QWidget;
    auto *treeLayout = new QVBoxLayout(treeBox);
    treeLayout->setContentsMargins(0, 8, 0, 8);
    treeLayout->addWidget(m_treeView);
    frame->body()->addWidget(treeBox);
    m_body = frame->body();

    showDocument();
}

void AIJSONView::ensureRawView()
{
    if (m_raw)
        return;
    m_rawBox = new QWidget;
    m_raw = new StyledTextView(m_theme);
    auto *rawLayout = new QVBoxLayout(m_rawBox);
    rawLayout->setContentsMargins(12, 20, 12, 20);
    m_raw->setTextFont(monoCardFont(12));
    m_raw->viewport()->setAutoFillBackground(false);
    m_raw->setMaximumVisibleLines((400 - 40) / m_raw->lineHeight());
    rawLayout->addWidget(m_raw);
    m_body->addWidget(m_rawBox);
}

AIJSONView::~AIJSONView() = default;

void AIJSONView::setRecord(const AIJSONViewData &data)
{
    // Compared before m_data is overwritten. An equal document keeps its runs and only the title
    // is set. The fold state is left alone in both cases, so a path that was open is open in the
    // new document too if it occurs there.
    const bool documentChanged = !(data.json == m_data.json);
    m_data = data;
    if (documentChanged)
        showDocument();
    else
        m_header->setTitle(m_data.title.value_or(u"JSON Data"_qs));
}

void AIJSONView::showDocument()
{
    m_header->setTitle(m_data.title.value_or(u"JSON Data"_qs));
    const bool tree = m_data.json.isTree();
    // The parent is the box that holds the padding, so hiding it leaves no empty strip.
    m_treeView->parentWidget()->setVisible(tree);
    if (!tree)
        ensureRawView();
    if (m_rawBox) {
        m_rawBox->setVisible(!tree);
        m_raw->setText(tree ? QString() : m_data.json.toString());
    }
    rebuildLines();
}

void AIJSONView::showEvent(QShowEvent *event)
{
    RecordCard::showEvent(event);
    // Opens the root each time the card appears, even if it had been closed by hand. The empty
    // path is the root's, and the test keeps a second show from folding it again.
    if (!isExpanded(QString()))
        toggleExpanded(QString());
}

bool AIJSONView::isExpanded(const QString &path) const
{
    // m_paths lists the exceptions to m_allExpanded: a listed path is open where the default is
    // closed, and closed where it is open. After "Expand All", a listed "a" gives true != true, so
    // it is closed.
    return m_paths.contains(path) != m_allExpanded;
}

bool AIJSONView::noneExpanded() const
{
    if (!m_allExpanded)
        return m_paths.isEmpty();
    // Every path of the tree closed one by one, and no other: the names of
    // the root's members (or its items) are as many different paths at least.
    const JSONDocument &document = m_data.json;
    // Spares the walk over the whole tree while too few paths are closed, which matters because
    // rebuildLines asks on each fold. The 1 stands for the root's own path, needed even when it
    // has no children.
    if (m_paths.size() < std::max<qsizetype>(1, document.childCount(JSONDocument::root)))
        return false;
    return m_paths == allPaths(document);
}

void AIJSONView::toggleExpandAll()
{
    // Read before m_paths is cleared, as the answer depends on it. If a path is open, the press
    // closes everything, so a card with just its root open collapses first and expands on the next
    // press.
    const bool open = noneExpanded() && m_data.json.isTree();
    m_paths.clear();
    m_allExpanded = open;
    rebuildLines();
}

void AIJSONView::toggleExpanded(const QString &path)
{
    // Adding or removing the path flips it under either default, since isExpanded compares
    // membership with m_allExpanded.
    if (!m_paths.remove(path))
        m_paths.insert(path);
    rebuildLines();
}

void AIJSONView::rebuildLines()
{
    m_expand->setText(noneExpanded() ? u"Expand All"_qs : u"Collapse All"_qs);
    m_expand->updateGeometry();
    std::vector<Run> runs;
    qsizetype count = 0;
    const JSONDocument &document = m_data.json;
    const auto push = [&](Run::Kind kind, JSONDocument::Node node, quint16 depth, qsizetype lines) {
        runs.push_back({quint32(count), node, depth, kind});
        count += lines;
    };
    // A line of its own for a scalar of one line or a closed container; the
    // next sibling of the last such line joins its run.
    const auto pushSibling = [&](JSONDocument::Node node, quint16 depth) {
        if (!runs.empty()) {
            const Run &last = runs.back();
            if (last.kind == Run::Kind::siblings && last.depth == depth && last.node + (count - last.firstLine) == node) {
                ++count;
                return;
            }
        }
        push(Run::Kind::siblings, node, depth, 1);
    };
    if (document.isTree()) {
        // A container whose children's paths are all longer than any path
        // named (a path begins with its parent's) is open after "Expand All",
        // else closed, and its path need not be made.
        qsizetype longest = -1;
        for (const QString &named : m_paths)
            longest = std::max(longest, named.size());
        QString path;
        const auto add = [&](const auto &self, JSONDocument::Node node, quint16 depth, bool named) -> void {
            if (!document.isContainer(node)) {
                // A string with n line feeds takes n + 1 lines.
                if (const qsizetype feeds = document.lineFeeds(node); feeds > 0)
                    push(Run::Kind::textLines, node, depth, feeds + 1);
                else
                    pushSibling(node, depth);
                return;
            }
            // When named is false, no listed path can be this one or lie below it, so the default
            // decides. path is not kept up to date there and must not be read.
            const bool open = named ? isExpanded(path) : m_allExpanded;
            if (!open) {
                pushSibling(node, depth);
                return;
            }
            push(Run::Kind::open, node, depth, 1);
            const bool array = document.kind(node) == Kind::array;
            // The least length a child's path can have: an item adds at least "[0]", a member a
            // dot and a possibly empty name, and a member of the root just the name. If "a.b" is
            // the longest listed path, items of "a.b" have 6 characters or more against its 3, so
            // nothing below needs a lookup.
            const qsizetype shortest = path.size() + (array ? 3 : (path.isEmpty() ? 0 : 1));
            const bool childrenNamed = named && shortest <= longest;
            const qsizetype children = document.childCount(node);
            for (qsizetype i = 0; i < children; ++i) {
                const JSONDocument::Node child = document.child(node, i);
                const qsizetype kept = path.size();
                if (childrenNamed)
                    appendStep(document, child, path);
                self(self, child, quint16(depth + 1), childrenNamed);
                path.truncate(kept);
            }
            push(Run::Kind::close, node, depth, 1);
        };
        add(add, JSONDocument::root, 0, !m_paths.isEmpty());
    }
    runs.shrink_to_fit();
    m_runs = std::move(runs);
    m_lineCount = count;
    m_treeView->setRowCount(m_lineCount);
    // The lines can change while their number stays the same, as with another document of equal
    // length, so a repaint is asked for in either case.
    m_treeView->viewport()->update();
    updateGeometry();
}

std::vector<AIJSONView::Run>::const_iterator AIJSONView::runOf(qsizetype index) const
{
    const auto after = std::upper_bound(m_runs.begin(), m_runs.end(), index,
                                        [](qsizetype at, const Run &run) { return at < qsizetype(run.firstLine); });
    return after - 1;
}

AIJSONView::Line AIJSONView::line(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < m_lineCount);
    const Run &run = *runOf(index);
    switch (run.kind) {
    case Run::Kind::siblings: {
        const JSONDocument::Node node = run.node + JSONDocument::Node(index - run.firstLine);
        // A container within a siblings run is a closed one, hence the open part with open set to
        // false.
        const bool container = m_data.json.isContainer(node);
        return {node, run.depth, container ? Line::Part::open : Line::Part::scalar, false};
    }
    case Run::Kind::textLines:
        return {run.node, run.depth, Line::Part::scalar, false};
    case Run::Kind::open:
        return {run.node, run.depth, Line::Part::open, true};
    case Run::Kind::close:
        break;
    }
    return {run.node, run.depth, Line::Part::close, false};
}

QString AIJSONView::pathOf(qsizetype index) const
{
    // A line's parent is the nearest line above it that is less deep: the
    // last line of an earlier run.
    auto run = runOf(index);
    // Nodes are gathered from the line up to the root, then their steps are spelled in reverse. In
    // {"a":[1,2]}, fully open, the second item is at depth 2; the climb adds "a" at depth 1 and
    // the root at depth 0, giving "a[1]". It moves by runs, so a long row of siblings costs one
    // step.
    std::vector<JSONDocument::Node> chain{line(index).node};
    int depth = run->depth;
    while (depth > 0 && run != m_runs.begin()) {
        --run;
        if (run->depth < depth) {
            const qsizetype last = (run + 1)->firstLine - 1;
            chain.push_back(line(last).node);
            depth = run->depth;
        }
    }
    QString path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        appendStep(m_data.json, *it, path);
    return path;
}

int AIJSONView::textLineOf(qsizetype index) const
{
    const Run &run = *runOf(index);
    return run.kind == Run::Kind::textLines ? int(index - run.firstLine) : 0;
}

int AIJSONView::indentOf(const Line &line)
{
    // A closing bracket at depth 1 starts at 2 * 16 + 12 = 44, the opening line of the same
    // container at 16.
    return line.part == Line::Part::close ? (line.depth + 1) * indentStep + linePadding : line.depth * indentStep;
}

QString AIJSONView::lineText(qsizetype index) const
{
    if (index < 0 || index >= m_lineCount)
        return {};
    const Line line = this->line(index);
    const JSONDocument &document = m_data.json;
    const JSONDocument::Node node = line.node;
    const bool array = document.kind(node) == Kind::array;
    const QString bracketOpen = array ? u"["_qs : u"{"_qs;
    const QString bracketClose = array ? u"]"_qs : u"}"_qs;
    switch (line.part) {
    case Line::Part::close:
        return bracketClose;
    case Line::Part::open: {
        QString text = (line.open ? u"v "_qs : u"> "_qs);
        if (hasKey(document, node))
            text += quotedKey(document, node) + u": "_qs;
        text += bracketOpen;
        if (!line.open)
            text += u' ' + QString::number(document.childCount(node)) + u" items "_qs + bracketClose;
        return text;
    }
    case Line::Part::scalar:
        break;
    }
    const int textLine = textLineOf(index);
    const QString value = scalarText(document, node).section(u'\n', textLine, textLine);
    if (textLine > 0)
        return value;
    return hasKey(document, node) ? quotedKey(document, node) + u": "_qs + value : value;
}

void AIJSONView::paintLine(QPainter &painter, qsizetype index, const QRect &rect) const
{
    if (index < 0 || index >= m_lineCount)
        return;
    const Line line = this->line(index);
    const JSONDocument &document = m_data.json;
    const JSONDocument::Node node = line.node;
    const QFont font = monoCardFont(12);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    qreal x = rect.left() + linePadding + indentOf(line);
    const qreal baseline = rect.top() + 1 + metrics.ascent();
    // Each call moves x on by the width of its text, so the order of the calls is the order on the
    // line.
    const auto draw = [&](const QString &text, CardColor color) {
        painter.setPen(color.resolve(m_theme));
        painter.drawText(QPointF(x, baseline), text);
        x += metrics.horizontalAdvance(text);
    };
    const CardColor muted = CardColor::role(ThemeColorRole::muted);
    const CardColor accent = CardColor::role(ThemeColorRole::accent);
    const bool expanded = line.open;
    const bool array = document.kind(node) == Kind::array;
    const QString closeBracket = array ? u"]"_qs : u"}"_qs;
    switch (line.part) {
    case Line::Part::close:
        draw(closeBracket, muted);
        return;
    case Line::Part::open: {
        // The disclosure chevron: down while open, right while closed.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(muted.resolve(m_theme), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c(x + disclosureWidth / 2.0, rect.center().y() + 0.5);
        QPolygonF chevron = expanded ? QPolygonF{{c.x() - 3.5, c.y() - 1.75}, {c.x(), c.y() + 1.75}, {c.x() + 3.5, c.y() - 1.75}}
                                     : QPolygonF{{c.x() - 1.75, c.y() - 3.5}, {c.x() + 1.75, c.y()}, {c.x() - 1.75, c.y() + 3.5}};
        painter.drawPolyline(chevron);
        painter.restore();
        x += disclosureWidth;
        if (hasKey(document, node)) {
            draw(quotedKey(document, node), accent);
            draw(u": "_qs, muted);
        }
        draw(array ? u"["_qs : u"{"_qs, muted);
        if (!expanded) {
            draw(u' ' + QString::number(document.childCount(node)) + u" items "_qs, muted.withOpacity(0.6));
            draw(closeBracket, muted);
        }
        return;
    }
    case Line::Part::scalar:
        break;
    }
    const int textLine = textLineOf(index);
    if (hasKey(document, node)) {
        const QString key = quotedKey(document, node);
        // Later lines of a string skip the key's width without drawing it, so they start below the
        // value's first line.
        if (textLine > 0)
            x += metrics.horizontalAdvance(key + u": "_qs);
        else {
            draw(key, accent);
            draw(u": "_qs, muted);
        }
    }
    draw(scalarText(document, node).section(u'\n', textLine, textLine), valueColor(document.kind(node)));
}

bool AIJSONView::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends a double-click in place of the second press, so both are taken; otherwise a quick
    // second click would not fold back.
    if (watched == m_treeView->viewport() && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const qsizetype row = m_treeView->rowAt(mouse->position().toPoint());
        if (row >= 0 && row < m_lineCount) {
            const Line line = this->line(row);
            // The click is in viewport coordinates, so the scrolled distance is taken off.
            // Unscrolled, a container at depth 2 has its chevron from 12 + 32 = 44 up to, but not
            // including, 58.
            const int left = linePadding + indentOf(line) - m_treeView->horizontalScrollBar()->value();
            const int x = mouse->position().toPoint().x();
            if (line.part == Line::Part::open && x >= left && x < left + disclosureWidth) {
                toggleExpanded(pathOf(row));
                return true;
            }
        }
    }
    return RecordCard::eventFilter(watched, event);
}

} // namespace Pemrox
