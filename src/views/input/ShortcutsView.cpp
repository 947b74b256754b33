/*
 * Builds a centred card of key and description pairs on a dimmed widget and asks its owner to
 * close it. The constructor builds the card from the stored groups and the theme, and a theme
 * change or a new fitting width throws the card away and builds it again. The width the card was
 * built for is kept in m_builtWidth, which ties build() to resizeEvent(): one lays the rows out
 * for it, the other compares and places by it. Closing goes through the onClose callback, so the
 * view does not hide itself.
 */
#include "views/input/ShortcutsView.h"

#include "appearance/IconMap.h"
#include "appearance/KeyMapping.h"
#include "appearance/ThemeManager.h"
#include "views/transcript/KeyboardRouting.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

QString keysOf(const char *design)
{
    // The glyphs in these literals take several bytes each, so they are decoded as UTF-8 before
    // the key mapping sees them.
    return shortcutText(QString::fromUtf8(design));
}

QFont sized(qreal size, QFont::Weight weight = QFont::Normal, bool mono = false)
{
    QFont font = mono ? QFont(QStringLiteral("monospace")) : QFont();
    if (mono)
        font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

QString css(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
    return l;
}

} // namespace

QList<ShortcutGroup> shortcutGroups()
{
    // The tab row maps ⌘1 first and only then swaps the digit for 1-9, so the mapping works on a
    // plain key. The history arrows have no modifier and skip the mapping.
    return {
        {QStringLiteral("General"),
         QStringLiteral("command"),
         {{keysOf("⌘,"), QStringLiteral("Open Settings")},
          {keysOf("⌘L"), QStringLiteral("Command Palette")},
          {keysOf("⌘K"), QStringLiteral("Clear Terminal")}}},
        {QStringLiteral("Tabs"),
         QStringLiteral("rectangle.stack"),
         {{keysOf("⌘T"), QStringLiteral("New Tab")},
          {keysOf("⌘W"), QStringLiteral("Close Tab")},
          {keysOf("⌘1").replace(u'1', QStringLiteral("1-9")), QStringLiteral("Switch to Tab")}}},
        {QStringLiteral("Terminal"),
         QStringLiteral("terminal"),
         {{keysOf("⌃C"), QStringLiteral("Interrupt Command")},
          {keysOf("⌃S"), QStringLiteral("Split Screen")},
          {keysOf("⌃R"), QStringLiteral("Toggle Recording")},
          {keysOf("⌥↓"), QStringLiteral("Scroll to Bottom")},
          {QStringLiteral("↑ ↓"), QStringLiteral("Command History")},
          {keysOf("⌘⇧S"), QStringLiteral("Capture window screenshot & reveal folder")}}},
    };
}

ShortcutsView::ShortcutsView(ThemeManager &themeManager, QList<ShortcutGroup> groups, QWidget *parent)
    : QWidget(parent)
    , m_themeManager(themeManager)
    , m_groups(std::move(groups))
{
    setObjectName(QStringLiteral("shortcutsView"));
    setFocusPolicy(Qt::StrongFocus);
    markTakesKeys(this);
    build();
    // Colours are baked into style sheets and pixmaps while building, so a repaint alone would
    // keep the old theme.
    connect(&themeManager, &ThemeManager::appearanceChanged, this, [this] {
        build();
        update();
    });
}

void ShortcutsView::build()
{
    // Deleting the card takes its layouts, shadow and close button along; on the first call it is
    // null and nothing happens. Pointers taken earlier from card() or closeButton() end here, so
    // callers must fetch them again after a rebuild.
    delete m_card;
    const QColor accent = m_themeManager.accentColor();
    const QColor text = m_themeManager.textColor();
    const QColor muted = m_themeManager.mutedColor();

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("shortcutsCard"));
    m_card->setAttribute(Qt::WA_StyledBackground, true);
    // Kept so that resizeEvent() can tell whether the row directions chosen below still match the
    // view.
    m_builtWidth = fittingCardWidth();
    m_card->setFixedWidth(m_builtWidth);
    // The name selector keeps the border and background on the card; without it the labels inside
    // would inherit them.
    m_card->setStyleSheet(QStringLiteral("#shortcutsCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                              .arg(css(withOpacity(m_themeManager.backgroundColor(), 0.95)),
                                   css(withOpacity(accent, 0.3))));
    auto *shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setColor(QColor(0, 0, 0, 77));
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 10);
    m_card->setGraphicsEffect(shadow);

    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);

    auto *header = new QWidget(m_card);
    header->setObjectName(QStringLiteral("shortcutsHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("#shortcutsHeader { background: %1; border-top-left-radius: 12px;"
                                         " border-top-right-radius: 12px; }")
                              .arg(css(withOpacity(accent, 0.1))));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 16, 20, 16);
    auto *keyboard = new QLabel(header);
    keyboard->setPixmap(IconMap::pixmap(u"keyboard", accent, QSize(16, 16), devicePixelRatioF()));
    headerRow->addWidget(keyboard);
    headerRow->addWidget(label(QStringLiteral("Keyboard Shortcuts"), sized(15, QFont::DemiBold), text, header));
    headerRow->addStretch(1);
    m_close = new QPushButton(header);
    m_close->setObjectName(QStringLiteral("shortcutsClose"));
    m_close->setFlat(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setIcon(IconMap::icon(u"xmark.circle.fill", muted, QSize(18, 18)));
    m_close->setIconSize(QSize(18, 18));
    m_close->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    connect(m_close, &QPushButton::clicked, this, &ShortcutsView::close);
    headerRow->addWidget(m_close);
    column->addWidget(header);

    auto *area = new QHBoxLayout;
    area->setContentsMargins(20, 20, 20, 20);
    area->setSpacing(16);
    // At least one column, so an empty group list does not divide by zero.
    const int columns = std::max<int>(1, int(m_groups.size()));
    // Text width inside one box: 40 is the area's side margins, 16 the gap between boxes, 24 the
    // box's own margins. With three groups at 760 this gives (760 - 40 - 32) / 3 - 24 = 205.
    const int inner = (m_builtWidth - 40 - 16 * (columns - 1)) / columns - 24;
    // These must stay the same fonts as the key and description labels get below, or the fit test
    // measures the wrong text.
    const QFontMetrics capMetrics(sized(11, QFont::Medium, true));
    const QFontMetrics descriptionMetrics(sized(11));
    for (const ShortcutGroup &group : std::as_const(m_groups)) {
        auto *box = new QWidget(m_card);
        box->setObjectName(QStringLiteral("shortcutCategory"));
        box->setAttribute(Qt::WA_StyledBackground, true);
        box->setStyleSheet(QStringLiteral("#shortcutCategory { background: rgba(255,255,255,8); border: 1px solid"
                                          " rgba(255,255,255,15); border-radius: 8px; }"));
        auto *groupColumn = new QVBoxLayout(box);
        groupColumn->setContentsMargins(12, 12, 12, 12);
        groupColumn->setSpacing(12);
        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(6);
        auto *icon = new QLabel(box);
        icon->setPixmap(IconMap::pixmap(group.icon, accent, QSize(12, 12), devicePixelRatioF()));
        titleRow->addWidget(icon);
        titleRow->addWidget(label(group.title.toUpper(), sized(10, QFont::Bold, true), muted, box));
        titleRow->addStretch(1);
        groupColumn->addLayout(titleRow);
        auto *rows = new QVBoxLayout;
        rows->setSpacing(8);
        for (const ShortcutEntry &item : group.shortcuts) {
            // 16 is the key cap's padding, 8 on both sides, and the other 8 is the least gap. If
            // 205 is free, a sum of 200 stays on one line and 210 puts the description under the
            // keys.
            const int sideBySide = capMetrics.horizontalAdvance(item.keys) + 16 + 8
                + descriptionMetrics.horizontalAdvance(item.description);
            auto *row = new QBoxLayout(sideBySide <= inner ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
            row->setSpacing(sideBySide <= inner ? 6 : 4);
            QLabel *cap = label(item.keys, sized(11, QFont::Medium, true), text, box);
            cap->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            cap->setObjectName(QStringLiteral("shortcutKeys"));
            // Replaces the sheet that label() has set, so the text colour has to be given again.
            cap->setStyleSheet(QStringLiteral("#shortcutKeys { color: %1; background: rgba(255,255,255,26);"
                                              " border-radius: 4px; padding: 4px 8px; }")
                                   .arg(css(text)));
            row->addWidget(cap, 0, Qt::AlignLeft);
            // Pushes the description to the right edge. In a stacked row the same stretch would
            // add height instead.
            if (row->direction() == QBoxLayout::LeftToRight)
                row->addStretch(1);
            QLabel *description = label(item.description, sized(11), muted, box);
            // A one-line row was measured to fit, so only the stacked description may wrap.
            description->setWordWrap(row->direction() == QBoxLayout::TopToBottom);
            description->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(description, 0);
            rows->addLayout(row);
        }
        groupColumn->addLayout(rows);
        // Takes up the spare height when a neighbouring box has more rows, so these stay at the
        // top.
        groupColumn->addStretch(1);
        // Equal stretch gives the boxes the equal shares that the width computed above assumes.
        area->addWidget(box, 1);
    }
    column->addLayout(area);

    // One line of equal-height pieces, centred, with the same space between them.
    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->setContentsMargins(0, 0, 0, 16);
    footer->addStretch(1);
    QLabel *esc = label(QStringLiteral("Esc"), sized(11), muted, m_card);
    esc->setObjectName(QStringLiteral("escCap"));
    esc->setStyleSheet(QStringLiteral("#escCap { color: %1; background: rgba(255,255,255,26); border-radius: 4px;"
                                      " padding: 4px 8px; }")
                           .arg(css(muted)));
    // The padded cap sets the height for the whole footer line.
    const int lineHeight = esc->sizeHint().height();
    for (QLabel *piece : {label(QStringLiteral("Press"), sized(11), muted, m_card), esc,
                          label(QStringLiteral("or click outside to close"), sized(11), muted, m_card)}) {
        piece->setFixedHeight(lineHeight);
        piece->setAlignment(Qt::AlignCenter);
        footer->addWidget(piece, 0, Qt::AlignVCenter);
    }
    footer->addStretch(1);
    column->addLayout(footer);

    m_card->adjustSize();
    // A child added to a parent that is already visible stays hidden until shown, which matters on
    // a rebuild.
    m_card->show();
    // The null event means "only place the card": it skips the base handler and the width check,
    // so build() cannot call itself again.
    resizeEvent(nullptr);
}

int ShortcutsView::fittingCardWidth() const
{
    // Leaves 24 on both sides. A view 700 wide gives 652, one 2000 wide stops at 760, and one 500
    // wide still gets 520, wider than the view. Without a width yet, the full card width is taken.
    const int available = width() > 0 ? width() - 48 : cardWidth;
    return std::clamp(available, minimumCardWidth, cardWidth);
}

void ShortcutsView::close()
{
    // Calling an empty std::function throws, so a view without a callback ignores the request.
    if (onClose)
        onClose();
}

void ShortcutsView::resizeEvent(QResizeEvent *event)
{
    if (event)
        QWidget::resizeEvent(event);
    if (!m_card)
        return;
    // build() ends by placing the new card, so nothing is left to do after it.
    if (event && fittingCardWidth() != m_builtWidth) {
        build();
        return;
    }
    const int w = m_builtWidth;
    // Wrapped descriptions make the height depend on the width. heightForWidth() gives -1 when the
    // layout has no such dependence, and the size hint is used then.
    const QSize size(w, m_card->heightForWidth(w) > 0 ? m_card->heightForWidth(w) : m_card->sizeHint().height());
    m_card->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void ShortcutsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QPointer<ShortcutsView> self(this);
    // The view can be closed or destroyed during the delay; a hidden view must not pull the focus
    // away from where it went.
    QTimer::singleShot(focusDelayMs, this, [self] {
        if (self && self->isVisible() && self->window())
            self->setFocus(Qt::OtherFocusReason);
    });
}

void ShortcutsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
}

void ShortcutsView::mousePressEvent(QMouseEvent *event)
{
    // The press is accepted on the card too, so it does not travel on to the widget underneath.
    if (!m_card->geometry().contains(event->position().toPoint()))
        close();
    event->accept();
}

void ShortcutsView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    // The base handler ignores the key, which lets it go on to the parent.
    QWidget::keyPressEvent(event);
}

} // namespace Pemrox
