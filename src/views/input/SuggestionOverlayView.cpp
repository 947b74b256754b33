/*
 * Shows a list of suggestions in an animated card, centred on a dimmed host that closes it on
 * Escape or a click outside. When the view model reports a change, the card's sync() hands list
 * and selection to the scroll view, then the host places the card anew if the list is a different
 * one. The scroll view has no widget per row: it keeps the rows' offsets and lets one
 * SuggestionRow measure and paint them. Heights and painting therefore share the same fonts and
 * spacings and have to be changed together. A left click on a row goes through onActivated to
 * TabCompletion.
 */
#include "views/input/SuggestionOverlayView.h"

#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"
#include "commands/TabCompletion.h"
#include "terminal/TerminalViewModel.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Pemrox {

namespace {

// Mixed with the accent in the glow and border; unlike the accent it does not follow the theme.
constexpr QColor standardPurple{0xaf, 0x52, 0xde};

QFont systemFont(qreal size, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

QFont monoFont(qreal size, QFont::Weight weight)
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

QLabel *textLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    // Lets the mouse through to the widget behind the label.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QString css(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

} // namespace

// --- row

namespace {

// The width assumed for a description when heights are computed: 32 for both side margins, 36 for
// the icon tile, 12 for the gap after it, and 60 left free at the right, where paint() puts its
// badges.
constexpr int rowTextWidth = SuggestionOverlayView::cardWidth - 32 - 36 - 12 - 60;

} // namespace

SuggestionRow::SuggestionRow(ThemeManager &themeManager)
    : m_themeManager(themeManager)
    , m_labelFont(systemFont(13, QFont::DemiBold))
    , m_descriptionFont(systemFont(11))
    , m_tabFont(monoFont(10, QFont::Medium))
    , m_badgeFont(systemFont(9, QFont::Bold))
    , m_labelMetrics(m_labelFont)
    , m_descriptionMetrics(m_descriptionFont)
{
    // Letter widths are measured once here, because descriptionLines() runs for every row of every
    // new list.
    const QFontMetricsF metrics(m_descriptionFont);
    for (int c = 32; c < 127; ++c)
        m_asciiAdvance[size_t(c)] = metrics.horizontalAdvance(QChar(c));
    // simplified() turns these into spaces before drawing, so they count as wide as a space.
    for (int c : {'\t', '\n', '\r'})
        m_asciiAdvance[size_t(c)] = m_asciiAdvance[' '];
}

int SuggestionRow::descriptionLines(const QString &description) const
{
    // ASCII text is summed from the letter table; only a sum close to the
    // width, or other letters, is measured exactly.
    qreal sum = 0;
    bool ascii = true;
    for (const QChar c : description) {
        if (c.unicode() >= 127 || (c.unicode() < 32 && m_asciiAdvance[c.unicode()] == 0)) {
            // The sum stops short here, so it must not be used; the exact measurement below
            // decides.
            ascii = false;
            break;
        }
        sum += m_asciiAdvance[c.unicode()];
    }
    // The sum knows nothing of kerning or of runs of blanks that simplified() shortens, so it
    // decides only when it is 10% clear of the limit. For a width of 400, up to 360 is one line
    // and above 440 is two; 380 is measured exactly.
    if (ascii && sum <= rowTextWidth * 0.9)
        return 1;
    if (ascii && sum > rowTextWidth * 1.1)
        return 2;
    // Measures the simplified text because elidedDescription() draws that form.
    return m_descriptionMetrics.horizontalAdvance(description.simplified()) <= rowTextWidth ? 1 : 2;
}

int SuggestionRow::height(const Suggestion &suggestion) const
{
    // The texts or the 36-pixel tile, whichever is taller, plus 10 above and below. With a label
    // 17 high and lines of 14, one line gives 34, raised to 36, so 56; two lines give 48, so 68.
    // paint() reads the line count back from this height.
    const int texts = m_labelMetrics.height() + 3 + descriptionLines(suggestion.description) * m_descriptionMetrics.lineSpacing();
    return std::max(36, texts) + 20;
}

QString SuggestionRow::elidedDescription(const QString &description, int width, int lines) const
{
    // Two lines at most: the first wraps at a word, the second is elided.
    const QFontMetrics &metrics = m_descriptionMetrics;
    const QString text = description.simplified();
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    if (lines < 2)
        return metrics.elidedText(text, Qt::ElideRight, width);
    // Steps back from space to space until the first line fits. The result is the index of a
    // space, or -1 when even the first word is too wide.
    qsizetype cut = text.size();
    while (cut > 0 && metrics.horizontalAdvance(text.left(cut)) > width)
        cut = text.lastIndexOf(u' ', cut - 1);
    // A first word wider than the line is cut between letters. At least one letter is taken, so
    // the first line is not empty at a tiny width.
    if (cut <= 0) {
        cut = 1;
        while (cut < text.size() && metrics.horizontalAdvance(text.left(cut + 1)) <= width)
            ++cut;
    }
    // Trimming drops the space at the break. paint() counts the line break put in here to learn
    // how many lines it got.
    return text.left(cut) + u'\n' + metrics.elidedText(text.mid(cut).trimmed(), Qt::ElideRight, width);
}

void SuggestionRow::paint(QPainter &painter, const QRect &rect, const Suggestion &suggestion, bool selected,
                          bool hovered, qreal devicePixelRatio) const
{
    // Everything below is drawn in coordinates of the row; the restore at the end undoes the
    // shift, pens and fonts before the next row.
    painter.save();
    painter.translate(rect.topLeft());
    const int width = rect.width();
    const int height = rect.height();
    const QColor accent = m_themeManager.accentColor();
    const bool lit = selected || hovered;
    if (selected)
        painter.fillRect(QRect(0, 0, width, height), withOpacity(accent, 0.2));
    else if (hovered)
        painter.fillRect(QRect(0, 0, width, height), withOpacity(accent, 0.1));

    const QRectF tile(16, (height - 36) / 2.0, 36, 36);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(accent, lit ? 0.3 : 0.15));
    painter.drawRoundedRect(tile, 8, 8);
    const QColor iconColor = lit ? accent : withOpacity(accent, 0.7);
    // Icons are drawn from SVG once per name, colour and scale.
    const QString key = suggestion.icon + u'|' + iconColor.name(QColor::HexArgb) + u'|' + QString::number(devicePixelRatio);
    // The colour is part of the key, so a theme change leads to new entries and the old ones just
    // stay until the cache is emptied.
    auto icon = m_icons.constFind(key);
    if (icon == m_icons.cend()) {
        // Bounds the cache by dropping it whole. This happens before the insert, so the iterator
        // used for drawing stays valid.
        if (m_icons.size() > 256)
            m_icons.clear();
        icon = m_icons.insert(key, IconMap::pixmap(suggestion.icon, iconColor, QSize(18, 18), devicePixelRatio));
    }
    painter.drawPixmap(QPointF(tile.center().x() - 9, tile.center().y() - 9), *icon);

    // Trailing badges, right to left.
    qreal right = width - 16;
    // right is the edge still free for whatever comes next on the left. In a row 600 wide it
    // starts at 584; a "Tab" 18 wide makes a box of 30 starting at 554, and leaves 542 for the
    // next badge or the texts.
    if (selected) {
        const QFontMetricsF metrics(m_tabFont);
        const QRectF box(right - metrics.horizontalAdvance(u"Tab"_qs) - 12, height / 2.0 - metrics.height() / 2 - 3,
                         metrics.horizontalAdvance(u"Tab"_qs) + 12, metrics.height() + 6);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(m_themeManager.mutedColor(), 1));
        // Half a pixel inwards puts the one-pixel outline on whole pixels inside the box.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setFont(m_tabFont);
        painter.drawText(box, Qt::AlignCenter, u"Tab"_qs);
        right = box.left() - 12;
    }
    if (suggestion.type == Suggestion::Type::aiAction) {
        const QFontMetricsF metrics(m_badgeFont);
        const qreal w = metrics.horizontalAdvance(u"NEW"_qs) + 12;
        const QRectF capsule(right - w, height / 2.0 - metrics.height() / 2 - 3, w, metrics.height() + 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.setPen(Qt::white);
        painter.setFont(m_badgeFont);
        painter.drawText(capsule, Qt::AlignCenter, u"NEW"_qs);
        right = capsule.left() - 12;
    }

    const qreal left = tile.right() + 12;
    // Keeps the width positive when badges take nearly all of a narrow row.
    const int textWidth = std::max(10, int(right - left));
    // The row's height says how many description lines it has room for.
    const int room = height - 20 - m_labelMetrics.height() - 3 >= 2 * m_descriptionMetrics.lineSpacing() ? 2 : 1;
    // The room is found by undoing height(): with the sizes 17 and 14, a row of 56 leaves 56 - 20
    // - 17 - 3 = 16 and so one line, a row of 68 leaves 28 and so two. The text is then fitted to
    // the width the badges really leave, which can differ from rowTextWidth, so it is elided
    // rather than running out of the row.
    const QString description = elidedDescription(suggestion.description, textWidth, room);
    const int lines = int(description.count(u'\n')) + 1;
    const int block = m_labelMetrics.height() + 3 + lines * m_descriptionMetrics.lineSpacing();
    // Centred by the lines really used, which may be fewer than the row has room for.
    const int top = (height - block) / 2;
    painter.setFont(m_labelFont);
    painter.setPen(m_themeManager.textColor());
    painter.drawText(QRect(int(left), top, textWidth, m_labelMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     m_labelMetrics.elidedText(suggestion.label, Qt::ElideRight, textWidth));
    painter.setFont(m_descriptionFont);
    painter.setPen(m_themeManager.mutedColor());
    painter.drawText(QRect(int(left), top + m_labelMetrics.height() + 3, textWidth,
                           lines * m_descriptionMetrics.lineSpacing()),
                     Qt::AlignLeft | Qt::AlignTop, description);
    painter.restore();
}

// --- list

SuggestionListView::SuggestionListView(ThemeManager &themeManager, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_row(themeManager)
    , m_scrollAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("suggestionList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Clicking or scrolling the list leaves the keyboard focus where it is.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    // Without tracking, move events come only while a button is held, and hovering would not light
    // a row.
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(false);
    // m_tops has one entry more than there are rows, also for the empty list, so the end of the
    // last row can be looked up like the others.
    m_tops.assign(1, 0);
    m_scrollAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { verticalScrollBar()->setValue(value.toInt()); });
    // Rows are painted relative to the scroll value, so a scroll step needs a repaint.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

void SuggestionListView::setSuggestions(const QList<Suggestion> &suggestions)
{
    // Compares the shared buffer, not the contents. This holds because m_suggestions keeps a share
    // of that buffer: a list changed elsewhere has to detach to a new address first.
    if (suggestions.constData() == m_suggestions.constData() && suggestions.size() == m_suggestions.size())
        return; // the same list: only the selection may have moved
    // Must be taken before m_suggestions is replaced, as it also decides below whether the list
    // scrolls back to the top. The selection is not touched here; sync() sets it right after.
    const bool newCount = suggestions.size() != m_suggestions.size();
    // Hover stays only on a row that keeps its suggestion.
    if (newCount || m_hovered < 0 || m_hovered >= suggestions.size()
        || suggestions.at(m_hovered).id != m_suggestions.at(m_hovered).id)
        m_hovered = -1;
    m_suggestions = suggestions;
    m_tops.resize(size_t(suggestions.size()) + 1);
    m_tops[0] = 0;
    // Running sums of the row heights: 56, 68 and 56 give 0, 56, 124, 180. Row i spans from entry
    // i up to, but not including, entry i + 1.
    for (qsizetype i = 0; i < suggestions.size(); ++i)
        m_tops[size_t(i) + 1] = m_tops[size_t(i)] + m_row.height(suggestions.at(i));
    updateRange();
    // With the same number of rows the scroll position stays. Otherwise a running animation has to
    // stop first, or it would move the bar away from the top again.
    if (newCount) {
        m_scrollAnimation->stop();
        verticalScrollBar()->setValue(0);
    }
    viewport()->update();
}

void SuggestionListView::setSelectedRow(int row)
{
    // Any index outside the list means no selection, kept as -1.
    if (row < 0 || row >= m_suggestions.size())
        row = -1;
    if (row == m_selected)
        return;
    const int old = m_selected;
    m_selected = row;
    // Only the old and the new row are repainted. If the old row is gone from a shorter list,
    // rowRect() is empty and nothing is updated.
    if (old >= 0)
        viewport()->update(rowRect(old));
    if (row >= 0)
        viewport()->update(rowRect(row));
}

QRect SuggestionListView::rowRect(int row) const
{
    if (row < 0 || row >= m_suggestions.size())
        return {};
    // Offsets are in content coordinates; taking off the scroll value gives the place in the
    // viewport.
    const qint64 top = m_tops[size_t(row)] - verticalScrollBar()->value();
    return QRect(0, int(top), viewport()->width(), int(m_tops[size_t(row) + 1] - m_tops[size_t(row)]));
}

int SuggestionListView::rowAt(int viewportY) const
{
    const qint64 y = qint64(viewportY) + verticalScrollBar()->value();
    if (y < 0 || y >= contentHeight())
        return -1;
    // Finds the first offset above y by binary search; the row is the one before it. With offsets
    // 0, 56, 124, 180, y = 56 finds 124 at index 2, so row 1: a border belongs to the lower row.
    const auto after = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    return int(after - m_tops.begin()) - 1;
}

void SuggestionListView::scrollToRow(int row, int durationMs)
{
    if (row < 0 || row >= m_suggestions.size())
        return;
    QScrollBar *bar = verticalScrollBar();
    const qint64 centre = (m_tops[size_t(row)] + m_tops[size_t(row) + 1]) / 2;
    // Puts the middle of the row in the middle of the viewport as far as the range allows. Row 1
    // in the example has its centre at 90, so a viewport of 100 scrolls to 40; row 0 would need
    // -22 and gets 0.
    const int target = int(std::clamp<qint64>(centre - viewport()->height() / 2, bar->minimum(), bar->maximum()));
    m_scrollAnimation->stop();
    m_scrollAnimation->setDuration(durationMs);
    // Starts from where the bar is now, so a selection moved during a scroll goes on without a
    // jump.
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(target);
    m_scrollAnimation->start();
}

void SuggestionListView::updateRange()
{
    QScrollBar *bar = verticalScrollBar();
    const qint64 range = std::max<qint64>(0, contentHeight() - viewport()->height());
    // The offsets are 64-bit but the scroll bar takes int, hence the cap. A list that fits gets
    // the range 0 to 0.
    bar->setRange(0, int(std::min<qint64>(range, std::numeric_limits<int>::max())));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(20);
}

void SuggestionListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The range depends on the viewport's height, not just on the rows.
    updateRange();
}

void SuggestionListView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = event->rect();
    const qreal ratio = devicePixelRatioF();
    // Starts at the row under the top of the dirty area and stops at the first one below it, so
    // the cost follows the visible rows and not the list's length. If no row is there, rowAt()
    // gives -1 and the loop starts at row 0.
    for (int row = std::max(0, rowAt(area.top())); row >= 0 && row < m_suggestions.size(); ++row) {
        const QRect place = rowRect(row);
        if (place.top() > area.bottom())
            break;
        m_row.paint(painter, place, m_suggestions.at(row), row == m_selected, row == m_hovered, ratio);
    }
}

void SuggestionListView::setHovered(int row)
{
    if (row == m_hovered)
        return;
    const int old = m_hovered;
    m_hovered = row;
    if (old >= 0)
        viewport()->update(rowRect(old));
    if (row >= 0)
        viewport()->update(rowRect(row));
}

bool SuggestionListView::viewportEvent(QEvent *event)
{
    // The scroll area gets its viewport's events here; clearing the row keeps it from staying lit
    // after the mouse has left.
    if (event->type() == QEvent::Leave)
        setHovered(-1);
    return QAbstractScrollArea::viewportEvent(event);
}

void SuggestionListView::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(rowAt(event->position().toPoint().y()));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void SuggestionListView::leaveEvent(QEvent *event)
{
    setHovered(-1);
    QAbstractScrollArea::leaveEvent(event);
}

void SuggestionListView::mouseReleaseEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint().y());
    if (event->button() == Qt::LeftButton && row >= 0 && onActivated) {
        // A copy, because the callback may replace the list while it still uses the suggestion.
        // Nothing of this object is touched after the call.
        const Suggestion chosen = m_suggestions.at(row);
        onActivated(chosen);
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

// --- card

SuggestionOverlayView::SuggestionOverlayView(TerminalViewModel &viewModel, ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_themeManager(themeManager)
    , m_header(new QWidget(this))
    , m_footer(new QWidget(this))
    , m_list(new SuggestionListView(themeManager, this))
    , m_phaseTimer(new QTimer(this))
    , m_glow(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("suggestionOverlay"));
    setFixedWidth(cardWidth);
    m_header->setObjectName(QStringLiteral("suggestionHeader"));
    m_footer->setObjectName(QStringLiteral("suggestionFooter"));
    m_header->setAttribute(Qt::WA_StyledBackground, true);
    m_footer->setAttribute(Qt::WA_StyledBackground, true);

    m_list->onActivated = [this](const Suggestion &suggestion) {
        // The completion object is looked up at each click and may be absent; the click then does
        // nothing.
        if (TabCompletion *completion = TabCompletion::of(m_viewModel))
            completion->applySuggestion(suggestion);
    };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Ties the card's size to the layout's size hint, so a new list height resizes the card too.
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addWidget(m_header);
    column->addWidget(m_list);
    column->addWidget(m_footer);

    m_phaseTimer->setInterval(33);
    connect(m_phaseTimer, &QTimer::timeout, this, [this] {
        // The fraction of an 8-second turn, taken from the clock and not from counted ticks, so
        // late ticks do not slow the motion. 10 s after the start gives 1.25, so 0.25.
        m_gradientPhase = std::fmod((QDateTime::currentMSecsSinceEpoch() - m_phaseStart) / 8000.0, 1.0);
        update();
    });
    m_glow->setStartValue(0.0);
    m_glow->setEndValue(1.0);
    m_glow->setDuration(500);
    m_glow->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_glow, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_glowOpacity = value.toReal();
        update();
    });

    connect(&viewModel, &TerminalViewModel::suggestionsChanged, this, &SuggestionOverlayView::sync);
    connect(&themeManager, &ThemeManager::appearanceChanged, this, &SuggestionOverlayView::applyTheme);
    applyTheme();
    // Noted before the first sync() so that the index already selected does not set off a scroll.
    // The theme comes earlier still, because the list's height depends on the size of the filled
    // header and footer.
    m_shownIndex = viewModel.selectedSuggestionIndex();
    sync();
}

void SuggestionOverlayView::applyTheme()
{
    const QColor accent = m_themeManager.accentColor();
    const QColor muted = m_themeManager.mutedColor();
    const QColor text = m_themeManager.textColor();
    const QColor background = m_themeManager.backgroundColor();
    // Header and footer are rebuilt so their labels take the new colours.
    delete m_header->layout();
    // The old layout goes first, since a widget takes no second one while it has a layout. Only
    // direct children are listed: they delete their own children, which a recursive list would
    // then delete twice.
    qDeleteAll(m_header->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    delete m_footer->layout();
    qDeleteAll(m_footer->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));

    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(8);
    auto *sparkle = new QLabel(m_header);
    sparkle->setPixmap(IconMap::pixmap(u"sparkle", accent, QSize(14, 14), devicePixelRatioF()));
    header->addWidget(sparkle);
    QLabel *title = textLabel(QStringLiteral("SUGGESTED COMMANDS"), systemFont(11, QFont::Bold), m_header);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(css(muted)));
    header->addWidget(title);
    header->addStretch(1);
    QLabel *badge = textLabel(QStringLiteral("CONTEXT: EDITOR"), systemFont(9, QFont::DemiBold), m_header);
    badge->setObjectName(QStringLiteral("contextBadge"));
    badge->setStyleSheet(QStringLiteral("#contextBadge { color: %1; background: %2; border-radius: 8px;"
                                        " padding: 3px 8px; }")
                             .arg(css(muted), css(withOpacity(accent, 0.2))));
    header->addWidget(badge);
    m_header->setStyleSheet(QStringLiteral("#suggestionHeader { background: %1; border-top-left-radius: 12px;"
                                           " border-top-right-radius: 12px; }")
                                .arg(css(withOpacity(background, 0.3))));

    auto *footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(16, 10, 16, 10);
    footer->setSpacing(16);
    const auto hint = [&](const QString &keys, const QString &description) {
        auto *box = new QWidget(m_footer);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        QLabel *cap = textLabel(keys, monoFont(10, QFont::DemiBold), box);
        cap->setObjectName(QStringLiteral("keyCap"));
        cap->setStyleSheet(QStringLiteral("#keyCap { color: %1; background: %2; border-radius: 4px; padding: 3px 6px; }")
                               .arg(css(text), css(withOpacity(accent, 0.2))));
        QLabel *what = textLabel(description, systemFont(10), box);
        what->setStyleSheet(QStringLiteral("color: %1;").arg(css(muted)));
        row->addWidget(cap);
        row->addWidget(what);
        footer->addWidget(box);
    };
    hint(QStringLiteral("↑↓"), QStringLiteral("to navigate"));
    hint(QStringLiteral("↵"), QStringLiteral("to select"));
    hint(QStringLiteral("tab"), QStringLiteral("to autocomplete"));
    footer->addStretch(1);
    auto *dot = new QWidget(m_footer);
    dot->setObjectName(QStringLiteral("readyDot"));
    dot->setFixedSize(6, 6);
    dot->setAttribute(Qt::WA_StyledBackground, true);
    dot->setStyleSheet(QStringLiteral("#readyDot { background: %1; border-radius: 3px; }")
                           .arg(css(m_themeManager.successColor())));
    QLabel *ready = textLabel(QStringLiteral("Ready"), systemFont(10, QFont::Medium), m_footer);
    ready->setStyleSheet(QStringLiteral("color: %1;").arg(css(muted)));
    auto *status = new QHBoxLayout;
    status->setSpacing(4);
    status->addWidget(dot, 0, Qt::AlignVCenter);
    status->addWidget(ready);
    footer->addLayout(status);
    m_footer->setStyleSheet(QStringLiteral("#suggestionFooter { background: %1; border-top: 1px solid %2;"
                                           " border-bottom-left-radius: 12px; border-bottom-right-radius: 12px; }")
                                .arg(css(withOpacity(background, 0.3)), css(withOpacity(accent, 0.2))));
    m_list->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(css(withOpacity(muted, 0.5))));
    // The rows read the theme's colours while painting, so a repaint is enough for them.
    m_list->viewport()->update();
    update();
}

void SuggestionOverlayView::setAvailableHeight(int height)
{
    if (height == m_availableHeight)
        return;
    m_availableHeight = height;
    updateListHeight();
}

void SuggestionOverlayView::updateListHeight()
{
    // At most 280, and no more than the host leaves beside header and footer.
    const int room = m_availableHeight - m_header->sizeHint().height() - m_footer->sizeHint().height();
    // If the host offers 400 and header and footer take 40 each, 320 is left and the limit of 280
    // applies; if it offers 200, the list gets 120. A host too small for both gives 0, not a
    // negative height.
    const int height = int(std::min<qint64>({m_list->contentHeight(), maxListHeight, std::max(room, 0)}));
    // Both are checked because a height that merely happens to match is not fixed yet; skipping
    // the call otherwise saves a new layout.
    if (m_list->height() != height || m_list->minimumHeight() != height)
        m_list->setFixedHeight(height);
}

void SuggestionOverlayView::sync()
{
    const qint64 before = m_list->contentHeight();
    m_list->setSuggestions(m_viewModel.suggestions());
    // The second test is true until the height has been fixed once, so an empty first list also
    // gets its height set.
    if (m_list->contentHeight() != before || m_list->minimumHeight() != m_list->maximumHeight())
        updateListHeight();
    const int index = m_viewModel.selectedSuggestionIndex();
    // Comes after the new list, because the row is checked against the list's present size.
    m_list->setSelectedRow(index);
    // Scrolls only when the selection moved, so a refresh with the same index leaves the user's
    // scroll position alone.
    if (index != m_shownIndex) {
        m_shownIndex = index;
        m_list->scrollToRow(index, selectionScrollMs);
    }
}

void SuggestionOverlayView::restartEntrance()
{
    m_glow->stop();
    m_glowOpacity = 0;
    m_phaseStart = QDateTime::currentMSecsSinceEpoch();
    m_gradientPhase = 0;
    // The present selection counts as shown, so the next sync() does not animate towards it when
    // the card opens.
    m_shownIndex = m_viewModel.selectedSuggestionIndex();
    m_glow->start();
}

void SuggestionOverlayView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    restartEntrance();
    m_phaseTimer->start();
}

void SuggestionOverlayView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // No frames are computed while hidden; showEvent() starts the phase and the fade anew.
    m_phaseTimer->stop();
    m_glow->stop();
    m_glowOpacity = 0;
    m_gradientPhase = 0;
}

void SuggestionOverlayView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = m_themeManager.accentColor();
    // Half of the 1.5 wide border pen, so that the stroke stays inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);

    // No blur behind the card on this platform: a near-opaque fill keeps the
    // transcript from showing through the rows.
    painter.fillPath(shape, withOpacity(m_themeManager.backgroundColor(), 0.98));

    // The moving glow: five radial blobs drifting with the phase. They are
    // soft, so they are drawn at a quarter of the size and scaled up: the
    // card repaints every frame while it is open.
    const qreal w = width();
    const qreal h = height();
    constexpr int glowScale = 4;
    // At least one pixel on both sides, since an image of size zero cannot be painted on. A card
    // of 600 by 400 gives 150 by 100.
    const QSize glowSize(std::max(1, int(w) / glowScale), std::max(1, int(h) / glowScale));
    // Kept for the frame: a repaint of a few rows reuses it.
    if (m_glowImage.size() != size() || m_glowPhase != m_gradientPhase || m_glowAccent != accent) {
        // Size, phase and accent decide the whole image; what is stored here is compared at the
        // next repaint.
        m_glowPhase = m_gradientPhase;
        m_glowAccent = accent;
        QImage glow(glowSize, QImage::Format_ARGB32_Premultiplied);
        glow.fill(Qt::transparent);
        QPainter blobs(&glow);
        blobs.setRenderHint(QPainter::Antialiasing);
        // Maps card coordinates onto the small image, so the blobs below are computed as if at
        // full size.
        blobs.scale(qreal(glow.width()) / w, qreal(glow.height()) / h);
        const qreal t = m_gradientPhase * 2 * M_PI;
        const qreal u = 1.3 * t;
        const qreal r = 0.6 * std::min(w, h);
        for (int k = 0; k < 5; ++k) {
            const qreal o = k * M_PI / 5;
            // The centres stay between 0.1 and 0.9 of the width and 0.2 and 0.8 of the height. At
            // phase 0 the first blob sits at 0.9 and 0.5, and the others follow it 36 degrees
            // apart.
            const QPointF centre((std::cos(t + o) * 0.4 + 0.5) * w, (std::sin(u + o) * 0.3 + 0.5) * h);
            QRadialGradient gradient(centre, r);
            gradient.setColorAt(0, withOpacity(accent, 0.4));
            gradient.setColorAt(0.5, withOpacity(standardPurple, 0.2));
            gradient.setColorAt(1, Qt::transparent);
            blobs.setPen(Qt::NoPen);
            blobs.setBrush(gradient);
            blobs.drawEllipse(centre, r, r);
        }
        // The painter has to let go of the image before it is scaled.
        blobs.end();
        m_glowImage = glow.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    painter.save();
    painter.setClipPath(shape);
    painter.setOpacity(0.15);
    painter.drawImage(QPointF(0, 0), m_glowImage);
    // Drops the clip as well as the opacity; with the clip still set, the outer half of the border
    // strokes would be cut off.
    painter.restore();

    // The turning border and its glow.
    QConicalGradient border(card.center(), -m_gradientPhase * 360);
    // The first and last stops are equal, so the ring has no visible seam. Gradient angles run
    // anticlockwise, and the negative angle above therefore turns it clockwise.
    border.setColorAt(0.0, withOpacity(accent, 0.6));
    border.setColorAt(0.25, withOpacity(accent, 0.2));
    border.setColorAt(0.5, withOpacity(standardPurple, 0.4));
    border.setColorAt(0.75, withOpacity(accent, 0.2));
    border.setColorAt(1.0, withOpacity(accent, 0.6));
    painter.setBrush(Qt::NoBrush);
    painter.setOpacity(m_glowOpacity);
    painter.setPen(QPen(QBrush(border), 1.5));
    painter.drawPath(shape);
    // The second stroke carries the fade in its colour, so the painter's opacity is reset to keep
    // it from being applied twice.
    painter.setOpacity(1);
    painter.setPen(QPen(withOpacity(accent, m_glowOpacity * 0.3), 4));
    painter.drawPath(shape);
}

// --- host

SuggestionPopupHost::SuggestionPopupHost(TerminalViewModel &viewModel, ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_card(new SuggestionOverlayView(viewModel, themeManager, this))
{
    setObjectName(QStringLiteral("suggestionPopupHost"));
    // The card was constructed first and so connected to this signal first. Direct connections run
    // in that order, so the card has its new rows before it is measured here.
    connect(&viewModel, &TerminalViewModel::suggestionsChanged, this, [this] {
        // The card's size follows the list; a moved selection leaves it as it is.
        const auto &list = m_viewModel.suggestions();
        // The pointer only serves to recognise the list and is never read through.
        if (list.constData() == m_placedList && list.size() == m_placedCount)
            return;
        m_placedList = list.constData();
        m_placedCount = list.size();
        placeCard();
    });
}

void SuggestionPopupHost::placeCard()
{
    // Has to come before the measuring below, as it can change the list's height and with it the
    // card's size hint.
    m_card->setAvailableHeight(height() - 2 * cardMargin);
    m_card->adjustSize();
    const QSize size = m_card->sizeHint().expandedTo(m_card->minimumSize());
    // Centred from the measured size; a card larger than the host sticks out equally on both
    // sides.
    m_card->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void SuggestionPopupHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

void SuggestionPopupHost::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 102));
}

void SuggestionPopupHost::mousePressEvent(QMouseEvent *event)
{
    if (!m_card->geometry().contains(event->position().toPoint())) {
        m_viewModel.closeSuggestions();
        event->accept();
        return;
    }
    // A press on the card that no child has taken does not close it; the base handler leaves the
    // event to the parent.
    QWidget::mousePressEvent(event);
}

void SuggestionPopupHost::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        m_viewModel.closeSuggestions();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace Pemrox
