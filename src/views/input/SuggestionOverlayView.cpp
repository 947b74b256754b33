#include "views/input/SuggestionOverlayView.h"

#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"
#include "commands/TabCompletion.h"
#include "terminal/TerminalViewModel.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace Pemrox {

namespace {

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
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QString css(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

} // namespace

// --- row

SuggestionRow::SuggestionRow(const Suggestion &suggestion, ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_suggestion(suggestion)
    , m_themeManager(themeManager)
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SuggestionRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize SuggestionRow::sizeHint() const
{
    const QFontMetrics label(systemFont(13, QFont::DemiBold));
    const QFontMetrics description(systemFont(11));
    const int textWidth = SuggestionOverlayView::cardWidth - 32 - 36 - 12 - 60;
    const int lines = std::min(2, int(std::ceil(qreal(description.horizontalAdvance(m_suggestion.description))
                                                / std::max(1, textWidth))));
    const int texts = label.height() + 3 + std::max(1, lines) * description.lineSpacing();
    return {SuggestionOverlayView::cardWidth, std::max(36, texts) + 20};
}

QString SuggestionRow::elidedDescription(int width) const
{
    // Two lines at most: the first wraps at a word, the second is elided.
    const QFontMetrics metrics(systemFont(11));
    const QString text = m_suggestion.description.simplified();
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    qsizetype cut = text.size();
    while (cut > 0 && metrics.horizontalAdvance(text.left(cut)) > width)
        cut = text.lastIndexOf(u' ', cut - 1);
    if (cut <= 0) {
        cut = 1;
        while (cut < text.size() && metrics.horizontalAdvance(text.left(cut + 1)) <= width)
            ++cut;
    }
    return text.left(cut) + u'\n' + metrics.elidedText(text.mid(cut).trimmed(), Qt::ElideRight, width);
}

void SuggestionRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = m_themeManager.accentColor();
    const bool lit = m_selected || m_hovered;
    if (m_selected)
        painter.fillRect(rect(), withOpacity(accent, 0.2));
    else if (m_hovered)
        painter.fillRect(rect(), withOpacity(accent, 0.1));

    const QRectF tile(16, (height() - 36) / 2.0, 36, 36);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(accent, lit ? 0.3 : 0.15));
    painter.drawRoundedRect(tile, 8, 8);
    const QColor iconColor = lit ? accent : withOpacity(accent, 0.7);
    const QPixmap icon = IconMap::pixmap(m_suggestion.icon, iconColor, QSize(18, 18), devicePixelRatioF());
    painter.drawPixmap(QPointF(tile.center().x() - 9, tile.center().y() - 9), icon);

    // Trailing badges, right to left.
    qreal right = width() - 16;
    if (m_selected) {
        const QFont font = monoFont(10, QFont::Medium);
        const QFontMetricsF metrics(font);
        const QRectF box(right - metrics.horizontalAdvance(u"Tab"_qs) - 12, height() / 2.0 - metrics.height() / 2 - 3,
                         metrics.horizontalAdvance(u"Tab"_qs) + 12, metrics.height() + 6);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(m_themeManager.mutedColor(), 1));
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, u"Tab"_qs);
        right = box.left() - 12;
    }
    if (m_suggestion.type == Suggestion::Type::aiAction) {
        QFont font = systemFont(9, QFont::Bold);
        const QFontMetricsF metrics(font);
        const qreal w = metrics.horizontalAdvance(u"NEW"_qs) + 12;
        const QRectF capsule(right - w, height() / 2.0 - metrics.height() / 2 - 3, w, metrics.height() + 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.setPen(Qt::white);
        painter.setFont(font);
        painter.drawText(capsule, Qt::AlignCenter, u"NEW"_qs);
        right = capsule.left() - 12;
    }

    const qreal left = tile.right() + 12;
    const int textWidth = std::max(10, int(right - left));
    const QFont labelFont = systemFont(13, QFont::DemiBold);
    const QFont descriptionFont = systemFont(11);
    const QString description = elidedDescription(textWidth);
    const QFontMetrics labelMetrics(labelFont);
    const QFontMetrics descriptionMetrics(descriptionFont);
    const int lines = int(description.count(u'\n')) + 1;
    const int block = labelMetrics.height() + 3 + lines * descriptionMetrics.lineSpacing();
    const int top = (height() - block) / 2;
    painter.setFont(labelFont);
    painter.setPen(m_themeManager.textColor());
    painter.drawText(QRect(int(left), top, textWidth, labelMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     labelMetrics.elidedText(m_suggestion.label, Qt::ElideRight, textWidth));
    painter.setFont(descriptionFont);
    painter.setPen(m_themeManager.mutedColor());
    painter.drawText(QRect(int(left), top + labelMetrics.height() + 3, textWidth, lines * descriptionMetrics.lineSpacing()),
                     Qt::AlignLeft | Qt::AlignTop, description);
}

void SuggestionRow::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void SuggestionRow::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void SuggestionRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action)
        action();
}

// --- card

SuggestionOverlayView::SuggestionOverlayView(TerminalViewModel &viewModel, ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_themeManager(themeManager)
    , m_header(new QWidget(this))
    , m_footer(new QWidget(this))
    , m_scroll(new QScrollArea(this))
    , m_list(new QWidget)
    , m_listLayout(new QVBoxLayout(m_list))
    , m_phaseTimer(new QTimer(this))
    , m_glow(new QVariantAnimation(this))
    , m_scrollAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("suggestionOverlay"));
    setFixedWidth(cardWidth);
    m_header->setObjectName(QStringLiteral("suggestionHeader"));
    m_footer->setObjectName(QStringLiteral("suggestionFooter"));
    m_header->setAttribute(Qt::WA_StyledBackground, true);
    m_footer->setAttribute(Qt::WA_StyledBackground, true);

    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_list->setAutoFillBackground(false);
    m_scroll->setWidget(m_list);
    m_scroll->setWidgetResizable(true);
    m_list->setAutoFillBackground(false); // setWidget turned it on
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addWidget(m_header);
    column->addWidget(m_scroll);
    column->addWidget(m_footer);

    m_phaseTimer->setInterval(33);
    connect(m_phaseTimer, &QTimer::timeout, this, [this] {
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
    m_scrollAnimation->setDuration(selectionScrollMs);
    m_scrollAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_scroll->verticalScrollBar()->setValue(value.toInt()); });

    connect(&viewModel, &TerminalViewModel::suggestionsChanged, this, &SuggestionOverlayView::sync);
    connect(&themeManager, &ThemeManager::appearanceChanged, this, &SuggestionOverlayView::applyTheme);
    applyTheme();
    m_shownIndex = viewModel.selectedSuggestionIndex();
    rebuildRows();
}

void SuggestionOverlayView::applyTheme()
{
    const QColor accent = m_themeManager.accentColor();
    const QColor muted = m_themeManager.mutedColor();
    const QColor text = m_themeManager.textColor();
    const QColor background = m_themeManager.backgroundColor();
    // Header and footer are rebuilt so their labels take the new colours.
    delete m_header->layout();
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
    m_scroll->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(css(withOpacity(muted, 0.5))));
    for (SuggestionRow *row : std::as_const(m_rows))
        row->update();
    update();
}

void SuggestionOverlayView::rebuildRows()
{
    const auto &suggestions = m_viewModel.suggestions();
    const bool newCount = suggestions.size() != m_rows.size();
    // Rows are matched by id; a row whose suggestion is new is built anew.
    QList<SuggestionRow *> rows;
    for (qsizetype i = 0; i < suggestions.size(); ++i) {
        const Suggestion &suggestion = suggestions.at(i);
        SuggestionRow *row = nullptr;
        if (!newCount && i < m_rows.size() && m_rows.at(i)->suggestion() == suggestion)
            row = m_rows.at(i);
        else
            row = new SuggestionRow(suggestion, m_themeManager, m_list);
        row->action = [this, suggestion] {
            if (TabCompletion *completion = TabCompletion::of(m_viewModel))
                completion->applySuggestion(suggestion);
        };
        rows.append(row);
    }
    for (SuggestionRow *old : std::as_const(m_rows)) {
        if (!rows.contains(old))
            delete old;
    }
    while (m_listLayout->count() > 0)
        delete m_listLayout->takeAt(0);
    for (SuggestionRow *row : std::as_const(rows))
        m_listLayout->addWidget(row);
    m_listLayout->addStretch(1);
    m_rows = rows;
    const int selected = m_viewModel.selectedSuggestionIndex();
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rows.at(i)->setSelected(i == selected);

    int content = 0;
    for (SuggestionRow *row : std::as_const(m_rows))
        content += row->sizeHint().height();
    m_scroll->setFixedHeight(std::min(content, maxListHeight));
    m_list->adjustSize();
    if (newCount) {
        m_scrollAnimation->stop();
        m_scroll->verticalScrollBar()->setValue(0);
    }
}

void SuggestionOverlayView::sync()
{
    rebuildRows();
    const int index = m_viewModel.selectedSuggestionIndex();
    if (index != m_shownIndex) {
        m_shownIndex = index;
        scrollToSelection();
    }
}

void SuggestionOverlayView::scrollToSelection()
{
    const int index = m_viewModel.selectedSuggestionIndex();
    if (index < 0 || index >= m_rows.size())
        return;
    m_list->layout()->activate();
    SuggestionRow *row = m_rows.at(index);
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int viewport = m_scroll->viewport()->height();
    const int target = std::clamp(row->y() + row->height() / 2 - viewport / 2, bar->minimum(), bar->maximum());
    m_scrollAnimation->stop();
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(target);
    m_scrollAnimation->start();
}

void SuggestionOverlayView::restartEntrance()
{
    m_glow->stop();
    m_glowOpacity = 0;
    m_phaseStart = QDateTime::currentMSecsSinceEpoch();
    m_gradientPhase = 0;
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
    const QRectF card = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);

    // The translucent material: the theme background, mostly opaque.
    painter.fillPath(shape, withOpacity(m_themeManager.backgroundColor(), 0.92));

    // The moving glow: five radial blobs drifting with the phase.
    painter.save();
    painter.setClipPath(shape);
    painter.setOpacity(0.15);
    const qreal w = width();
    const qreal h = height();
    const qreal t = m_gradientPhase * 2 * M_PI;
    const qreal u = 1.3 * t;
    const qreal r = 0.6 * std::min(w, h);
    for (int k = 0; k < 5; ++k) {
        const qreal o = k * M_PI / 5;
        const QPointF centre((std::cos(t + o) * 0.4 + 0.5) * w, (std::sin(u + o) * 0.3 + 0.5) * h);
        QRadialGradient gradient(centre, r);
        gradient.setColorAt(0, withOpacity(accent, 0.4));
        gradient.setColorAt(0.5, withOpacity(standardPurple, 0.2));
        gradient.setColorAt(1, Qt::transparent);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(centre, r, r);
    }
    painter.restore();

    // The turning border and its glow.
    QConicalGradient border(card.center(), -m_gradientPhase * 360);
    border.setColorAt(0.0, withOpacity(accent, 0.6));
    border.setColorAt(0.25, withOpacity(accent, 0.2));
    border.setColorAt(0.5, withOpacity(standardPurple, 0.4));
    border.setColorAt(0.75, withOpacity(accent, 0.2));
    border.setColorAt(1.0, withOpacity(accent, 0.6));
    painter.setBrush(Qt::NoBrush);
    painter.setOpacity(m_glowOpacity);
    painter.setPen(QPen(QBrush(border), 1.5));
    painter.drawPath(shape);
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
    connect(&viewModel, &TerminalViewModel::suggestionsChanged, this, &SuggestionPopupHost::placeCard);
}

void SuggestionPopupHost::placeCard()
{
    m_card->adjustSize();
    const QSize size = m_card->sizeHint().expandedTo(m_card->minimumSize());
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
