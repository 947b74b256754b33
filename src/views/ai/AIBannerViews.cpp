/*
 * Builds four kinds of banner card: an error and a collapsible section, which open on a click, and
 * a notification and a progress banner, which only display. The constructors create the widgets
 * once; setRecord stores the new record and refreshes those same widgets, so an opened section
 * stays open. Whether a section is open is known to its SectionReveal alone, and the chevrons are
 * set from it. For the notification and progress banners, small functions map the record's enum to
 * a symbol or theme role, and apply passes the results to the frame and icon.
 */
#include "views/ai/AIBannerViews.h"

#include "appearance/IconMap.h"
#include "views/ai/AIViewParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SectionReveal.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace Pemrox {

// The look comes from the paint function and the content from a layout the owner installs. The
// function may be empty, as in AICollapseView; the row then draws nothing itself.
PressableRow::PressableRow(Paint paint, QWidget *parent)
    : QAbstractButton(parent)
    , m_paint(std::move(paint))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Labels inside draw in their window-text colour, not the button text of a button's children.
    setBackgroundRole(QPalette::Window);
}

// QAbstractButton does not take its size from a layout inside it, so the layout is asked here; 100
// by 30 applies when there is none.
QSize PressableRow::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize(100, 30);
}

QSize PressableRow::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize(0, 30);
}

void PressableRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_paint)
        m_paint(painter, rect());
}

// Error card

AIErrorView::AIErrorView(const AIErrorData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);

    m_banner = new PressableRow([](QPainter &p, const QRectF &r) {
        p.fillPath(continuousRoundedRect(r, 6), withOpacity(orange, 0.1));
    });
    auto *row = new QHBoxLayout(m_banner);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto *warning = new SymbolView(u"exclamationmark.triangle.fill"_qs, 14);
    warning->setColor(orange);
    row->addWidget(warning);
    m_title = new QLabel;
    m_title->setFont(cardFont(13, QFont::Medium));
    // QLabel would otherwise detect markup by itself and show a title containing tags as rich
    // text.
    m_title->setTextFormat(Qt::PlainText);
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, orange);
    m_title->setPalette(titlePalette);
    row->addWidget(m_title);
    row->addStretch(1);
    m_summary = new ElidedCardLabel(theme, {}, CardColor::fixed(secondary), cardFont(12));
    row->addWidget(m_summary, 1);
    m_chevron = new SymbolView(u"chevron.down"_qs, 10);
    m_chevron->setColor(secondary);
    row->addWidget(m_chevron);
    column->addWidget(m_banner);

    m_detailsText = new QLabel;
    m_detailsText->setFont(monoCardFont(11));
    m_detailsText->setTextFormat(Qt::PlainText);
    m_detailsText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detailsText->setContentsMargins(12, 12, 12, 12);
    QPalette detailsPalette = m_detailsText->palette();
    detailsPalette.setColor(QPalette::WindowText, secondary);
    m_detailsText->setPalette(detailsPalette);
    m_detailsText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *box = new PaintedBox([](QPainter &p, const QRectF &r) {
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(r, 6), withOpacity(Qt::black, 0.3));
    });
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(m_detailsText);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Comes after setWidget, because that call turns on the label's background filling, which
    // would cover the translucent box behind it.
    m_detailsText->setAutoFillBackground(false);
    boxLayout->addWidget(m_scroll);
    // The 4-point gap lives inside the holder, so it closes together with the section and leaves
    // no space under the banner.
    auto *holder = new QWidget;
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 4, 0, 0);
    holderLayout->addWidget(box);
    m_details = new SectionReveal(holder, false, {}, {.seconds = 0.2, .curve = QEasingCurve(QEasingCurve::InOutQuad)});
    column->addWidget(m_details);

    connect(m_banner, &QAbstractButton::clicked, this, &AIErrorView::toggle);
    apply();
}

void AIErrorView::setRecord(const AIErrorData &data)
{
    m_data = data;
    apply();
}

void AIErrorView::apply()
{
    m_title->setText(m_data.title);
    m_summary->setText(m_data.summary);
    m_detailsText->setText(m_data.details);
    // Tall details scroll inside the box, which stays at most 200 high.
    const int wanted = m_detailsText->sizeHint().height() + 2;
    // Room for the horizontal bar is kept even when no line needs it: the label does not wrap, so
    // a long line scrolls sideways and the bar must not cover the last line. With a bar 14 high,
    // text 100 high gives 100 + 2 + 14 = 116, while text 400 high is limited to 200.
    const int bar = m_scroll->horizontalScrollBar()->sizeHint().height();
    m_scroll->setFixedHeight(std::min(wanted + bar, maximumDetailsHeight));
}

bool AIErrorView::isExpanded() const
{
    return m_details->isOpen();
}

// The chevron is chosen after setOpen from the section's own state, so no separate flag has to be
// kept in step.
void AIErrorView::toggle()
{
    m_details->setOpen(!m_details->isOpen());
    m_chevron->setSymbol(m_details->isOpen() ? u"chevron.up"_qs : u"chevron.down"_qs);
}

// The summary is given as elided on screen, so it can be shorter than the record's; the details
// are added only while the section is open.
QStringList AIErrorView::shownTexts() const
{
    QStringList texts{m_title->text(), m_summary->shownText()};
    if (isExpanded())
        texts.append(m_detailsText->text());
    return texts;
}

// Collapsible section

AICollapseView::AICollapseView(const AICollapseData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
{
    CardFrameStyle style;
    style.radius = 6;
    style.fill = CardColor::role(ThemeColorRole::background, 0.5);
    style.outline = CardColor::role(ThemeColorRole::accent, 0.3);
    style.outerPadding = {0, 4, 0, 4};
    style.headerBand = CardColor::fixed(Qt::black, 0.2);
    CardFrame *frame = CardFrame::fill(this, theme, style);

    // The empty paint function leaves the row bare; the darker band belongs to the frame's style.
    m_row = new PressableRow({});
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(10, 8, 10, 8);
    m_chevron = new SymbolView(u"chevron.right"_qs, 12);
    m_chevron->setOpacity(0.5);
    row->addWidget(m_chevron);
    m_summary = new ElidedCardLabel(theme, data.summary, CardColor::role(ThemeColorRole::text), cardFont(12, QFont::Medium));
    row->addWidget(m_summary, 1);
    frame->setHeader(m_row);

    auto *content = new QWidget;
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    auto *divider = new PaintedBox([this](QPainter &p, const QRectF &r) {
        if (m_theme)
            p.fillRect(r, withOpacity(m_theme->mutedColor(), 0.2));
    });
    divider->setFixedHeight(1);
    contentColumn->addWidget(divider);
    auto *textBox = new PaintedBox([](QPainter &p, const QRectF &r) { p.fillRect(r, withOpacity(Qt::black, 0.1)); });
    auto *textLayout = new QVBoxLayout(textBox);
    textLayout->setContentsMargins(12, 12, 12, 12);
    m_content = new CardLabel(theme, data.content, CardColor::role(ThemeColorRole::text, 0.9), monoCardFont(12));
    m_content->setWordWrap(true);
    m_content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    textLayout->addWidget(m_content);
    contentColumn->addWidget(textBox);
    // OutBack runs slightly past its end before settling, so the panel springs open. It starts
    // closed, matching the chevron.right set above.
    m_panel = new SectionReveal(content, false, {}, {.seconds = 0.3, .curve = QEasingCurve(QEasingCurve::OutBack)});
    frame->body()->addWidget(m_panel);

    connect(m_row, &QAbstractButton::clicked, this, &AICollapseView::toggle);
    connect(&theme, &ThemeManager::appearanceChanged, this, &AICollapseView::applyTheme);
    // The signal reports later changes only, so the first colour is set by hand. The labels were
    // given colour roles; the chevron takes a plain colour and has to be told.
    applyTheme();
}

void AICollapseView::setRecord(const AICollapseData &data)
{
    m_data = data;
    m_summary->setText(data.summary);
    m_content->setText(data.content);
}

bool AICollapseView::isExpanded() const
{
    return m_panel->isOpen();
}

void AICollapseView::toggle()
{
    m_panel->setOpen(!m_panel->isOpen());
    m_chevron->setSymbol(m_panel->isOpen() ? u"chevron.down"_qs : u"chevron.right"_qs);
}

void AICollapseView::applyTheme()
{
    if (m_theme)
        m_chevron->setColor(m_theme->textColor());
}

// Notification

QString notificationSymbol(AINotificationData::NotificationType type)
{
    using T = AINotificationData::NotificationType;
    // There is no default label, so a compiler can warn when a new enumerator lacks a case. Info
    // leaves the switch and gets the symbol below, as would a value outside the enum.
    switch (type) {
    case T::success:
        return u"checkmark.circle.fill"_qs;
    case T::warning:
        return u"exclamationmark.triangle.fill"_qs;
    case T::error:
        return u"xmark.circle.fill"_qs;
    case T::info:
        break;
    }
    return u"info.circle.fill"_qs;
}

ThemeColorRole notificationRole(AINotificationData::NotificationType type)
{
    using T = AINotificationData::NotificationType;
    // Keep the cases in step with notificationSymbol: AINotificationView::apply uses both for one
    // record, and a type known to just one would get a mismatched icon and tint.
    switch (type) {
    case T::success:
        return ThemeColorRole::success;
    case T::warning:
        return ThemeColorRole::warning;
    case T::error:
        return ThemeColorRole::error;
    case T::info:
        break;
    }
    return ThemeColorRole::info;
}

namespace {

// A banner frame tinted by one role: fill and outline at the given opacities.
CardFrameStyle bannerStyle(ThemeColorRole role, qreal fill, qreal outline)
{
    CardFrameStyle style;
    style.fill = CardColor::role(role, fill);
    style.outline = CardColor::role(role, outline);
    return style;
}

// Puts a content widget into the frame's body and hands back its empty row, to which the caller
// adds the icon and then the texts.
QHBoxLayout *bannerRow(CardFrame *frame)
{
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    frame->body()->addWidget(body);
    return row;
}

} // namespace

AINotificationView::AINotificationView(const AINotificationData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
    , m_frame(CardFrame::fill(this, theme, bannerStyle(notificationRole(data.type), 0.1, 0.4)))
    , m_symbol(new SymbolView(notificationSymbol(data.type), 20))
    , m_title(new CardLabel(theme, data.title, CardColor::role(ThemeColorRole::text), cardFont(13, QFont::DemiBold)))
    , m_body(new CardLabel(theme, data.body, CardColor::role(ThemeColorRole::muted), cardFont(12)))
{
    QHBoxLayout *row = bannerRow(m_frame);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setWordWrap(true);
    m_body->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_body);
    row->addLayout(texts, 1);
    // The symbol holds a resolved colour, so apply must run again after a theme change.
    connect(&theme, &ThemeManager::appearanceChanged, this, &AINotificationView::apply);
    apply();
}

void AINotificationView::setRecord(const AINotificationData &data)
{
    m_data = data;
    m_title->setText(data.title);
    m_body->setText(data.body);
    apply();
}

// Reads the type from m_data, so setRecord has to store the record first. A new record may have
// another type, hence the frame, symbol and colour are all derived again.
void AINotificationView::apply()
{
    if (!m_theme)
        return;
    const ThemeColorRole role = notificationRole(m_data.type);
    m_frame->setStyle(bannerStyle(role, 0.1, 0.4));
    m_symbol->setSymbol(notificationSymbol(m_data.type));
    m_symbol->setColor(m_theme->color(role));
}

// Progress

ThemeColorRole progressRole(AIProgressData::ProgressStatus status)
{
    using S = AIProgressData::ProgressStatus;
    switch (status) {
    case S::completed:
        return ThemeColorRole::success;
    case S::failed:
        return ThemeColorRole::error;
    case S::running:
        break;
    }
    return ThemeColorRole::accent;
}

// Cuts rather than rounds, so 0.999 shows 99% and 100% does not appear before the fraction reaches
// 1. 0.456 gives 45%, 1.5 gives 150%, and -0.004 is cut to zero and gives 0%. Infinity and NaN
// have no digits and leave a bare percent sign.
QString progressPercentText(double progress)
{
    const double percent = std::trunc(progress * 100);
    if (!std::isfinite(percent))
        return u"%"_qs;
    // Any magnitude in plain digits; no "-0".
    return QString::number(percent == 0 ? 0.0 : percent, 'f', 0) + u'%';
}

ProgressIndicator::ProgressIndicator(ThemeManager &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_ticker(new FrameTicker(this, [this] { update(); }, 33))
{
    setFixedSize(22, 22);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void ProgressIndicator::setMode(Mode mode)
{
    m_mode = mode;
    // Only the two turning modes need frames; the completed and failed icons stand still.
    m_ticker->setEnabled(mode == Mode::spinner || mode == Mode::arrows);
    update();
}

QString ProgressIndicator::symbol() const
{
    switch (m_mode) {
    case Mode::arrows:
        return u"arrow.triangle.2.circlepath"_qs;
    case Mode::completed:
        return u"checkmark.circle.fill"_qs;
    case Mode::failed:
        return u"xmark.circle.fill"_qs;
    case Mode::spinner:
        break;
    }
    return {};
}

// The position within the current second, from 0 up to but not including 1: 2.75 s gives 0.75.
// Both animations map this range to one full turn, so they go round once a second.
double ProgressIndicator::phase() const
{
    const double seconds = m_ticker->secondsShown();
    return seconds - std::floor(seconds);
}

void ProgressIndicator::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    switch (m_mode) {
    case Mode::spinner: {
        // The small indeterminate spinner: twelve spokes, the brightest turning.
        const QColor accent = m_theme->accentColor();
        const int lead = int(phase() * 12);
        painter.translate(centre);
        for (int i = 0; i < 12; ++i) {
            // Counts how many steps a spoke lies behind the lead; adding 12 keeps the remainder
            // from going negative. At phase 0.5 the lead is 6: spoke 6 has age 0 and full opacity,
            // spoke 5 has age 1, and spoke 7 has age 11 and opacity 1 - 11/14, about 0.21, so even
            // the faintest stays visible.
            const int age = (lead - i + 12) % 12;
            painter.setPen(QPen(withOpacity(accent, 1.0 - age / 14.0), 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -4), QPointF(0, -7.5));
            painter.rotate(30);
        }
        return;
    }
    case Mode::arrows: {
        const QColor accent = m_theme->accentColor();
        // The origin moves to the centre first, so that the rotation turns the icon about its own
        // middle, which the target from -9 to 9 surrounds.
        painter.translate(centre);
        painter.rotate(phase() * 360);
        painter.drawPixmap(QRectF(-9, -9, 18, 18),
                           IconMap::pixmap(symbol(), accent, QSize(18, 18), devicePixelRatioF()), QRectF());
        return;
    }
    case Mode::completed:
    case Mode::failed: {
        const QColor color = m_theme->color(m_mode == Mode::completed ? ThemeColorRole::success : ThemeColorRole::error);
        // The 20-point icon leaves 1 point free on each side of the 22-point widget; the empty
        // source rectangle stands for the whole pixmap.
        painter.drawPixmap(QRectF(1, 1, 20, 20), IconMap::pixmap(symbol(), color, QSize(20, 20), devicePixelRatioF()),
                           QRectF());
        return;
    }
    }
}

AIProgressView::AIProgressView(const AIProgressData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
    , m_frame(CardFrame::fill(this, theme, bannerStyle(progressRole(data.status), 0.08, 0.3)))
    , m_indicator(new ProgressIndicator(theme))
    , m_message(new CardLabel(theme, data.message, CardColor::role(ThemeColorRole::text), cardFont(13)))
    , m_bar(new PaintedBox([this](QPainter &p, const QRectF &r) {
        // Runs at paint time and reads m_theme and m_data then, so new data needs no new function,
        // just an update of the bar.
        if (!m_theme)
            return;
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(r, 3), withOpacity(m_theme->mutedColor(), 0.2));
        const qreal fill = fillWidth(r.width());
        if (fill > 0)
            p.fillPath(continuousRoundedRect(QRectF(r.left(), r.top(), fill, r.height()), 3),
                       m_theme->color(progressRole(m_data.status)));
    }))
    , m_percent(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), monoCardFont(10)))
{
    QHBoxLayout *row = bannerRow(m_frame);
    row->addWidget(m_indicator, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_message->setWordWrap(true);
    texts->addWidget(m_message);
    m_bar->setFixedHeight(6);
    texts->addWidget(m_bar);
    texts->addWidget(m_percent);
    row->addLayout(texts, 1);
    connect(&theme, &ThemeManager::appearanceChanged, m_bar, qOverload<>(&QWidget::update));
    apply();
}

void AIProgressView::setRecord(const AIProgressData &data)
{
    m_data = data;
    apply();
}

// On a track 200 wide, 0.25 gives 50, 1.5 gives 300 and a record without progress gives 0. NaN
// gives 0 too, since std::max returns its first argument when the comparison fails.
qreal AIProgressView::fillWidth(qreal trackWidth) const
{
    // Not clamped above (150 % reaches past the track); a negative fraction draws no fill.
    return m_data.progress ? std::max(0.0, trackWidth * *m_data.progress) : 0.0;
}

void AIProgressView::apply()
{
    using S = AIProgressData::ProgressStatus;
    m_message->setText(m_data.message);
    m_frame->setStyle(bannerStyle(progressRole(m_data.status), 0.08, 0.3));
    const bool hasProgress = m_data.progress.has_value();
    switch (m_data.status) {
    case S::running:
        // A known fraction shows turning arrows beside the bar; without one there is no bar, and
        // the spinner alone shows that work goes on.
        m_indicator->setMode(hasProgress ? ProgressIndicator::Mode::arrows : ProgressIndicator::Mode::spinner);
        break;
    case S::completed:
        m_indicator->setMode(ProgressIndicator::Mode::completed);
        break;
    case S::failed:
        m_indicator->setMode(ProgressIndicator::Mode::failed);
        break;
    }
    // The bar and the percentage depend on the fraction, not on the status: a failed record with
    // 0.4 still shows 40%, and a completed one without a fraction shows neither.
    m_bar->setVisible(hasProgress);
    m_percent->setVisible(hasProgress);
    m_percent->setText(hasProgress ? progressPercentText(*m_data.progress) : QString());
    // A new fraction or status can leave the bar's size unchanged, so the repaint is asked for
    // explicitly.
    m_bar->update();
}

} // namespace Pemrox
