#include "views/ai/AIJSONView.h"

#include "views/ai/AIViewParts.h"
#include "views/ai/TextOrder.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/transcript/StyledTextView.h"
#include "views/kit/LazyListView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

JSONNode fromValue(const QJsonValue &value, const QString &path)
{
    JSONNode node;
    node.path = path;
    switch (value.type()) {
    case QJsonValue::Bool:
        node.kind = JSONNode::Kind::boolean;
        node.boolean = value.toBool();
        break;
    case QJsonValue::Double:
        node.kind = JSONNode::Kind::number;
        node.number = value.toDouble();
        break;
    case QJsonValue::String:
        node.kind = JSONNode::Kind::string;
        node.string = value.toString();
        break;
    case QJsonValue::Array: {
        node.kind = JSONNode::Kind::array;
        const QJsonArray array = value.toArray();
        node.children.reserve(std::size_t(array.size()));
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString key = u'[' + QString::number(i) + u']';
            JSONNode child = fromValue(array.at(i), path + key);
            child.key = key;
            child.hasKey = true;
            node.children.push_back(std::move(child));
        }
        break;
    }
    case QJsonValue::Object: {
        node.kind = JSONNode::Kind::object;
        const QJsonObject object = value.toObject();
        std::vector<std::pair<QString, QString>> names; // order key, name
        names.reserve(std::size_t(object.size()));
        for (auto it = object.begin(); it != object.end(); ++it)
            names.emplace_back(orderKey(it.key()), it.key());
        std::stable_sort(names.begin(), names.end(),
                         [](const auto &a, const auto &b) { return compareOrderKeys(a.first, b.first) < 0; });
        node.children.reserve(names.size());
        for (const auto &[order, name] : names) {
            JSONNode child = fromValue(object.value(name), path.isEmpty() ? name : path + u'.' + name);
            child.key = name;
            child.hasKey = true;
            node.children.push_back(std::move(child));
        }
        break;
    }
    default:
        node.kind = JSONNode::Kind::null;
        break;
    }
    return node;
}

void collect(const JSONNode &node, QSet<QString> &paths)
{
    paths.insert(node.path);
    for (const JSONNode &child : node.children)
        collect(child, paths);
}

CardColor valueColor(JSONNode::Kind kind)
{
    switch (kind) {
    case JSONNode::Kind::boolean:
        return CardColor::role(ThemeColorRole::orange);
    case JSONNode::Kind::number:
        return CardColor::role(ThemeColorRole::purple);
    case JSONNode::Kind::string:
        return CardColor::role(ThemeColorRole::success);
    default:
        return CardColor::role(ThemeColorRole::muted);
    }
}

QString scalarText(const JSONNode &node)
{
    switch (node.kind) {
    case JSONNode::Kind::boolean:
        return node.boolean ? u"true"_qs : u"false"_qs;
    case JSONNode::Kind::number:
        return formatJSONNumber(node.number);
    case JSONNode::Kind::string:
        return u'"' + node.string + u'"';
    default:
        return u"null"_qs;
    }
}

QString quotedKey(const JSONNode &node)
{
    return u'"' + node.key + u'"';
}

} // namespace

std::optional<JSONNode> parseJSONTree(const QString &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return fromValue(document.object(), {});
    if (document.isArray())
        return fromValue(document.array(), {});
    return std::nullopt;
}

QSet<QString> collectJSONPaths(const JSONNode &root)
{
    QSet<QString> paths;
    collect(root, paths);
    return paths;
}

QString formatJSONNumber(double value)
{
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
    , m_copy(new CopyButton(theme, [this] { return m_data.json; }, CopyFeedback::Reset::everyPress))
    , m_treeView(new LazyListView(theme))
    , m_raw(new StyledTextView(theme))
    , m_rawBox(new QWidget)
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

    auto *rawLayout = new QVBoxLayout(m_rawBox);
    rawLayout->setContentsMargins(12, 20, 12, 20);
    m_raw->setTextFont(monoCardFont(12));
    m_raw->viewport()->setAutoFillBackground(false);
    m_raw->setMaximumVisibleLines((400 - 40) / m_raw->lineHeight());
    rawLayout->addWidget(m_raw);
    frame->body()->addWidget(m_rawBox);

    parse();
}

AIJSONView::~AIJSONView() = default;

void AIJSONView::setRecord(const AIJSONViewData &data)
{
    const bool documentChanged = data.json != m_data.json;
    m_data = data;
    if (documentChanged)
        parse();
    else
        m_header->setTitle(m_data.title.value_or(u"JSON Data"_qs));
}

void AIJSONView::parse()
{
    m_header->setTitle(m_data.title.value_or(u"JSON Data"_qs));
    m_tree = parseJSONTree(m_data.json);
    m_treeView->parentWidget()->setVisible(m_tree.has_value());
    m_rawBox->setVisible(!m_tree);
    m_raw->setText(m_tree ? QString() : m_data.json);
    rebuildLines();
}

void AIJSONView::showEvent(QShowEvent *event)
{
    RecordCard::showEvent(event);
    if (!m_expanded.contains(QString())) {
        m_expanded.insert(QString());
        rebuildLines();
    }
}

void AIJSONView::toggleExpandAll()
{
    if (!m_expanded.isEmpty())
        m_expanded.clear();
    else if (m_tree)
        m_expanded = collectJSONPaths(*m_tree);
    rebuildLines();
}

void AIJSONView::toggleExpanded(const QString &path)
{
    if (!m_expanded.remove(path))
        m_expanded.insert(path);
    rebuildLines();
}

void AIJSONView::rebuildLines()
{
    m_expand->setText(m_expanded.isEmpty() ? u"Expand All"_qs : u"Collapse All"_qs);
    m_expand->updateGeometry();
    m_lines.clear();
    if (m_tree) {
        const auto add = [this](const auto &self, const JSONNode &node, int depth) -> void {
            if (!node.isContainer()) {
                const qsizetype breaks = node.kind == JSONNode::Kind::string ? node.string.count(u'\n') : 0;
                for (qsizetype i = 0; i <= breaks; ++i)
                    m_lines.push_back({&node, depth, Line::Part::scalar, i});
                return;
            }
            m_lines.push_back({&node, depth, Line::Part::open, 0});
            if (!m_expanded.contains(node.path))
                return;
            for (const JSONNode &child : node.children)
                self(self, child, depth + 1);
            m_lines.push_back({&node, depth, Line::Part::close, 0});
        };
        add(add, *m_tree, 0);
    }
    m_treeView->setRowCount(qsizetype(m_lines.size()));
    m_treeView->viewport()->update();
    updateGeometry();
}

int AIJSONView::indentOf(const Line &line)
{
    return line.part == Line::Part::close ? (line.depth + 1) * indentStep + linePadding : line.depth * indentStep;
}

QString AIJSONView::lineText(qsizetype index) const
{
    const Line &line = m_lines.at(std::size_t(index));
    const JSONNode &node = *line.node;
    const QString bracketOpen = node.kind == JSONNode::Kind::array ? u"["_qs : u"{"_qs;
    const QString bracketClose = node.kind == JSONNode::Kind::array ? u"]"_qs : u"}"_qs;
    switch (line.part) {
    case Line::Part::close:
        return bracketClose;
    case Line::Part::open: {
        QString text = (m_expanded.contains(node.path) ? u"v "_qs : u"> "_qs);
        if (node.hasKey)
            text += quotedKey(node) + u": "_qs;
        text += bracketOpen;
        if (!m_expanded.contains(node.path))
            text += u' ' + QString::number(node.children.size()) + u" items "_qs + bracketClose;
        return text;
    }
    case Line::Part::scalar:
        break;
    }
    const QString value = scalarText(node).section(u'\n', int(line.textLine), int(line.textLine));
    if (line.textLine > 0)
        return value;
    return node.hasKey ? quotedKey(node) + u": "_qs + value : value;
}

void AIJSONView::paintLine(QPainter &painter, qsizetype index, const QRect &rect) const
{
    if (index < 0 || std::size_t(index) >= m_lines.size())
        return;
    const Line &line = m_lines[std::size_t(index)];
    const JSONNode &node = *line.node;
    const QFont font = monoCardFont(12);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    qreal x = rect.left() + linePadding + indentOf(line);
    const qreal baseline = rect.top() + 1 + metrics.ascent();
    const auto draw = [&](const QString &text, CardColor color) {
        painter.setPen(color.resolve(m_theme));
        painter.drawText(QPointF(x, baseline), text);
        x += metrics.horizontalAdvance(text);
    };
    const CardColor muted = CardColor::role(ThemeColorRole::muted);
    const CardColor accent = CardColor::role(ThemeColorRole::accent);
    const bool expanded = m_expanded.contains(node.path);
    const QString closeBracket = node.kind == JSONNode::Kind::array ? u"]"_qs : u"}"_qs;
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
        if (node.hasKey) {
            draw(quotedKey(node), accent);
            draw(u": "_qs, muted);
        }
        draw(node.kind == JSONNode::Kind::array ? u"["_qs : u"{"_qs, muted);
        if (!expanded) {
            draw(u' ' + QString::number(node.children.size()) + u" items "_qs, muted.withOpacity(0.6));
            draw(closeBracket, muted);
        }
        return;
    }
    case Line::Part::scalar:
        break;
    }
    if (node.hasKey) {
        const qreal keyWidth = metrics.horizontalAdvance(quotedKey(node) + u": "_qs);
        if (line.textLine > 0)
            x += keyWidth;
        else {
            draw(quotedKey(node), accent);
            draw(u": "_qs, muted);
        }
    }
    draw(scalarText(node).section(u'\n', int(line.textLine), int(line.textLine)), valueColor(node.kind));
}

bool AIJSONView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_treeView->viewport() && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const qsizetype row = m_treeView->rowAt(mouse->position().toPoint());
        if (row >= 0 && std::size_t(row) < m_lines.size()) {
            const Line &line = m_lines[std::size_t(row)];
            const int left = linePadding + indentOf(line) - m_treeView->horizontalScrollBar()->value();
            const int x = mouse->position().toPoint().x();
            if (line.part == Line::Part::open && x >= left && x < left + disclosureWidth) {
                toggleExpanded(line.node->path);
                return true;
            }
        }
    }
    return RecordCard::eventFilter(watched, event);
}

} // namespace Pemrox
