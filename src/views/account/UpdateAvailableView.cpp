/*
 * Draws the transcript card that announces a newer version, with the running and offered versions,
 * the release notes and a hint to type /update. The constructor builds the widget tree once;
 * afterwards applyData() fills in the record and applyTheme() the colours that the labels do not
 * take from the theme themselves. The first show starts a pulse of limited length, in which a
 * ticker redraws the icon and fades the sparkles until the time is up. paintEvent() draws the
 * shadow, ground, shaded bands and outline beneath the child widgets, so its geometry has to agree
 * with the constructor's layout.
 */
#include "views/account/UpdateAvailableView.h"

#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"
#include "session/PayloadRecords.h"
#include "views/kit/CardFrame.h"
#include "views/kit/ClampedText.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SymbolView.h"
#include "views/transcript/CardActions.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <cmath>

namespace Pemrox {

namespace {

// Alpha 0, so the command chip shows its indigo tint and no second colour.
const QColor clearBlack(0, 0, 0, 0);

// Smooth curve from 0 to 1 that is flat at both ends: 0.25 gives 0.0625 x 2.5 = 0.156, 0.5 gives
// 0.5 and 0.75 gives 0.844. Input outside 0 to 1 is clamped, since the polynomial would turn back
// there.
double easeInOut(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

} // namespace

// An empty clock falls back to wallClockSeconds; passing one lets the caller control the time the
// pulse sees. The paint callbacks made here outlive the constructor, so they capture values or
// this and test m_themeManager before use.
UpdateAvailableView::UpdateAvailableView(const UpdateAvailableData &data, ThemeManager &themeManager,
                                         bool reduceMotion, AnimationClock clock, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_themeManager(&themeManager)
    , m_reduceMotion(reduceMotion)
    , m_clock(clock ? std::move(clock) : AnimationClock(wallClockSeconds))
    , m_ticker(new FrameTicker(this, [this] { tickPulse(); }, 33))
{
    // Stays off until showEvent() starts the pulse, so a card that is never shown causes no ticks.
    m_ticker->setEnabled(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *stack = new QVBoxLayout(this);
    // paintEvent() removes the same 8 and 6 px to find the card's rectangle; the two have to
    // change together, or the content no longer sits inside the painted card.
    stack->setContentsMargins(8, 6, 8, 6);
    stack->setSpacing(0);

    // Header: the pulsing icon, title and badge, subtitle, sparkles.
    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 12, 14, 12);
    headerRow->setSpacing(12);
    m_icon = new PaintedBox(
        [this](QPainter &p, const QRectF &r) {
            const QPointF centre = r.center();
            // Read at paint time, so tickPulse() only has to call update() on the icon for the
            // glow to move on.
            const qreal glow = 22 * glowScale();
            p.setPen(Qt::NoPen);
            p.setOpacity(glowOpacity());
            p.setBrush(withOpacity(indigo, 0.3));
            p.drawEllipse(centre, glow, glow);
            // Back to full opacity, or the disc and the arrow would fade along with the glow.
            p.setOpacity(1);
            const QRectF disc(centre.x() - 18, centre.y() - 18, 36, 36);
            QLinearGradient gradient(disc.topLeft(), disc.bottomRight());
            gradient.setColorAt(0, indigo);
            gradient.setColorAt(1, m_themeManager ? m_themeManager->successColor() : indigo);
            p.setBrush(gradient);
            p.drawEllipse(disc);
            const QSize symbol(18, 18);
            // The device pixel ratio is passed so that the symbol stays sharp on scaled displays.
            p.drawPixmap(QPointF(centre.x() - 9, centre.y() - 9),
                         IconMap::pixmap(u"arrow.down.circle.fill", Qt::white, symbol, devicePixelRatioF()));
        },
        header);
    // Room for the glow at its largest (44 x 1.15).
    m_icon->setFixedSize(52, 52);
    headerRow->addWidget(m_icon);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    const CardColor text = CardColor::role(ThemeColorRole::text);
    const CardColor muted = CardColor::role(ThemeColorRole::muted);
    m_title = new CardLabel(themeManager, u"New Update Available!"_qs, text, cardFont(14, QFont::Bold), header);
    titleRow->addWidget(m_title);
    const QFont badgeFont = cardFont(8, QFont::Bold);
    m_badge = new PaintedBox(
        [this, badgeFont](QPainter &p, const QRectF &r) {
            QPainterPath capsule;
            // A corner radius of half the height makes the ends full half circles.
            capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
            p.fillPath(capsule, m_themeManager ? m_themeManager->successColor() : indigo);
            p.setPen(Qt::white);
            p.setFont(badgeFont);
            p.drawText(r, Qt::AlignCenter, u"NEW"_qs);
        },
        header);
    const QFontMetrics badgeMetrics(badgeFont);
    // Sized from the font's own metrics, with 6 px of room on the left and right and 2 px above
    // and below, so the text fits whatever font is in use.
    m_badge->setFixedSize(badgeMetrics.horizontalAdvance(u"NEW"_qs) + 12, badgeMetrics.height() + 4);
    titleRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    titles->addLayout(titleRow);
    m_subtitle = new CardLabel(themeManager, u"A newer version of Pemrox is ready to download"_qs, muted, cardFont(11),
                               header);
    titles->addWidget(m_subtitle);
    headerRow->addLayout(titles, 1);
    m_sparkles = new SymbolView(u"sparkles"_qs, 16, header);
    m_sparkles->setColor(indigo);
    headerRow->addWidget(m_sparkles);
    stack->addWidget(header);

    // Makes a new line on each call, as a widget can have only one place in the layout.
    auto divider = [this] {
        auto *line = new PaintedBox([](QPainter &p, const QRectF &r) { p.fillRect(r, withOpacity(indigo, 0.3)); }, this);
        line->setFixedHeight(1);
        return line;
    };
    stack->addWidget(divider());

    // Versions: running -> offered. The band's shade is painted by the card.
    m_versions = new QWidget(this);
    auto *versionsRow = new QHBoxLayout(m_versions);
    versionsRow->setContentsMargins(14, 10, 14, 10);
    versionsRow->setSpacing(16);
    // Captures by reference and is therefore for use inside this constructor only. It hands the
    // symbol and both labels back through the out pointers, which applyData() and applyTheme() use
    // later. The version label starts out empty.
    auto makePill = [&](const QString &symbol, const QString &label, bool latest, SymbolView **symbolOut,
                        CardLabel **labelOut, CardLabel **versionOut) {
        auto *pill = new PaintedBox(
            [this, latest](QPainter &p, const QRectF &r) {
                if (!m_themeManager)
                    return;
                const QColor base = latest ? m_themeManager->successColor() : m_themeManager->mutedColor();
                paintRoundedBox(p, r, 6, withOpacity(base, 0.1), withOpacity(base, 0.2));
            },
            m_versions);
        auto *row = new QHBoxLayout(pill);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(8);
        *symbolOut = new SymbolView(symbol, 14, pill);
        row->addWidget(*symbolOut);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        *labelOut = new CardLabel(themeManager, label.toUpper(), muted, cardFont(9, QFont::Medium), pill);
        *versionOut = new CardLabel(themeManager, {}, text, cardFont(13, QFont::DemiBold, true), pill);
        texts->addWidget(*labelOut);
        texts->addWidget(*versionOut);
        row->addLayout(texts);
        return pill;
    };
    m_currentPill = makePill(u"checkmark.circle"_qs, u"Current"_qs, false, &m_currentSymbol, &m_currentLabel,
                             &m_currentVersion);
    versionsRow->addWidget(m_currentPill);
    auto *arrow = new QHBoxLayout;
    arrow->setSpacing(4);
    // The dots grow stronger from left to right, leading the eye from the running version to the
    // offered one.
    for (const qreal opacity : {0.4, 0.6, 0.8}) {
        auto *dot = new PaintedBox(
            [opacity](QPainter &p, const QRectF &r) {
                p.setPen(Qt::NoPen);
                p.setBrush(withOpacity(indigo, opacity));
                p.drawEllipse(r);
            },
            m_versions);
        dot->setFixedSize(4, 4);
        m_dots.append(dot);
        arrow->addWidget(dot, 0, Qt::AlignVCenter);
    }
    m_chevron = new SymbolView(u"chevron.right"_qs, 10, m_versions);
    m_chevron->setColor(indigo);
    arrow->addWidget(m_chevron, 0, Qt::AlignVCenter);
    versionsRow->addLayout(arrow);
    m_latestPill = makePill(u"star.circle.fill"_qs, u"Latest"_qs, true, &m_latestSymbol, &m_latestLabel,
                            &m_latestVersion);
    versionsRow->addWidget(m_latestPill);
    versionsRow->addStretch(1);
    stack->addWidget(m_versions);

    // Release notes, two lines at most.
    auto *notes = new QWidget(this);
    auto *notesRow = new QHBoxLayout(notes);
    notesRow->setContentsMargins(14, 10, 14, 10);
    notesRow->setSpacing(10);
    notesRow->setAlignment(Qt::AlignTop);
    // The fixed width keeps the text column in place, and the stretch below holds the symbol at
    // the top when the notes take two lines.
    auto *symbolFrame = new QWidget(notes);
    symbolFrame->setFixedWidth(16);
    auto *symbolFrameLayout = new QVBoxLayout(symbolFrame);
    symbolFrameLayout->setContentsMargins(0, 1, 0, 0);
    m_notesSymbol = new SymbolView(u"doc.text"_qs, 12, symbolFrame);
    m_notesSymbol->setColor(indigo);
    symbolFrameLayout->addWidget(m_notesSymbol, 0, Qt::AlignHCenter | Qt::AlignTop);
    symbolFrameLayout->addStretch(1);
    notesRow->addWidget(symbolFrame);
    auto *notesColumn = new QVBoxLayout;
    notesColumn->setSpacing(4);
    m_notesLabel = new CardLabel(themeManager, u"What's New"_qs.toUpper(), muted, cardFont(10, QFont::DemiBold), notes);
    notesColumn->addWidget(m_notesLabel);
    m_notes = new ClampedText(2, notes);
    m_notes->setFont(cardFont(12));
    notesColumn->addWidget(m_notes);
    notesRow->addLayout(notesColumn, 1);
    stack->addWidget(notes);

    stack->addWidget(divider());

    // Hint: type /update, press return. The band's shade is painted by the card.
    m_hintRow = new QWidget(this);
    auto *footerRow = new QHBoxLayout(m_hintRow);
    footerRow->setContentsMargins(14, 10, 14, 10);
    footerRow->setSpacing(12);
    m_hint = new QWidget(m_hintRow);
    auto *hintRow = new QHBoxLayout(m_hint);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(6);
    m_hintSymbol = new SymbolView(u"terminal"_qs, 10, m_hint);
    m_hintSymbol->setColor(indigo);
    hintRow->addWidget(m_hintSymbol);
    // The order of appending matters: hintTexts() reads index 0 as the words before the command
    // and index 1 as those after it.
    m_hintTexts.append(new CardLabel(themeManager, u"Type"_qs, muted, cardFont(11), m_hint));
    hintRow->addWidget(m_hintTexts.back());
    m_commandChip = new PaintedBox(
        [](QPainter &p, const QRectF &r) { paintRoundedBox(p, r, 4, withOpacity(indigo, 0.15), clearBlack); }, m_hint);
    auto *chipRow = new QHBoxLayout(m_commandChip);
    chipRow->setContentsMargins(6, 2, 6, 2);
    m_command = new CardLabel(themeManager, u"/update"_qs, CardColor::fixed(indigo), cardFont(11, QFont::Bold, true),
                              m_commandChip);
    chipRow->addWidget(m_command);
    hintRow->addWidget(m_commandChip);
    m_hintTexts.append(new CardLabel(themeManager, u"to download and install"_qs, muted, cardFont(11), m_hint));
    hintRow->addWidget(m_hintTexts.back());
    footerRow->addWidget(m_hint);

    footerRow->addStretch(1);

    m_keyboardHint = new QWidget(m_hintRow);
    auto *keyboardRow = new QHBoxLayout(m_keyboardHint);
    keyboardRow->setContentsMargins(0, 0, 0, 0);
    keyboardRow->setSpacing(4);
    m_keyboardSymbol = new SymbolView(u"keyboard"_qs, 9, m_keyboardHint);
    keyboardRow->addWidget(m_keyboardSymbol);
    // The same 0.7 is applied to the keyboard symbol in applyTheme(), so change both to keep
    // symbol and text in one shade.
    m_keyboardText = new CardLabel(themeManager, u"Press ↩ to run"_qs, muted.withOpacity(0.7), cardFont(9),
                                   m_keyboardHint);
    keyboardRow->addWidget(m_keyboardText);
    footerRow->addWidget(m_keyboardHint);

    stack->addWidget(m_hintRow);

    connect(&themeManager, &ThemeManager::appearanceChanged, this, &UpdateAvailableView::applyTheme);

    // Both methods use the labels and symbols without a null check, so they have to come after the
    // whole tree is built.
    applyData();
    applyTheme();
}

UpdateAvailableView::~UpdateAvailableView() = default;

// Replaces the texts in place. The pulse is not started again, since m_hasStartedPulse is left as
// it was.
void UpdateAvailableView::setRecord(const UpdateAvailableData &data)
{
    m_data = data;
    applyData();
}

void UpdateAvailableView::applyData()
{
    // The prefix is added without looking at the value: "1.4.0" shows as "v1.4.0", and an empty
    // version as a lone "v".
    m_currentVersion->setText(u"v"_qs + m_data.currentVersion);
    m_latestVersion->setText(u"v"_qs + m_data.latestVersion);
    m_notes->setText(m_data.releaseNotes);
}

void UpdateAvailableView::applyTheme()
{
    if (!m_themeManager)
        return;
    const QColor muted = m_themeManager->mutedColor();
    m_currentSymbol->setColor(muted);
    m_latestSymbol->setColor(m_themeManager->successColor());
    m_notes->setColor(m_themeManager->textColor());
    m_keyboardSymbol->setColor(withOpacity(muted, 0.7));
    // Repaints the card and the child widgets lying on it, so the pills, the badge and the icon
    // pick up the new colours in their paint callbacks.
    update();
}

// Maps the time since the start to a phase from 0 to 1. Even runs, counted from 0, rise and odd
// runs fall: a quarter into run 0 gives 0.156, a quarter into run 1 gives easeInOut(0.75) = 0.844.
// After the last run the phase is held until pulseEndSeconds, then it is 0; negative times give 0
// as well.
double UpdateAvailableView::pulsePhase(double seconds)
{
    if (seconds < 0 || seconds >= pulseEndSeconds)
        return 0;
    const double runs = pulseCycles * pulseDuration;
    if (seconds >= runs)
        return pulseCycles % 2 == 1 ? 1.0 : 0.0; // held at the last run's end
    // Truncation works as rounding down here, because negative times have already returned.
    const int run = int(seconds / pulseDuration);
    const double within = (seconds - run * pulseDuration) / pulseDuration;
    return run % 2 == 0 ? easeInOut(within) : easeInOut(1 - within);
}

double UpdateAvailableView::currentPulse() const
{
    // m_pulseStart has a meaning only once the pulse has started, so the flag is tested before the
    // clock is read.
    if (m_reduceMotion || !m_hasStartedPulse)
        return 0;
    return pulsePhase(m_clock() - m_pulseStart);
}

void UpdateAvailableView::showEvent(QShowEvent *event)
{
    RecordCard::showEvent(event);
    // The pulse plays once in the life of the view: hiding and showing it again neither restarts
    // nor pauses it, as the phase comes from the clock. With reduced motion the flag stays false
    // and the ticker off.
    if (m_reduceMotion || m_hasStartedPulse)
        return;
    m_hasStartedPulse = true;
    m_pulseStart = m_clock();
    m_ticker->setEnabled(true);
}

void UpdateAvailableView::tickPulse()
{
    // The drawing below still happens on this last tick. pulsePhase() uses the same limit and
    // gives 0 from there on, so the card comes to rest in its plain state.
    if (m_clock() - m_pulseStart >= pulseEndSeconds)
        m_ticker->setEnabled(false);
    m_sparkles->setOpacity(sparklesOpacity());
    m_icon->update();
}

// True when the desktop has switched animations off. The first file that holds the key decides: if
// the gtk-4.0 file lacks it and the gtk-3.0 file says 0, the answer is true, but a 1 in the
// gtk-4.0 file ends the search. With no key in either file animations stay on.
bool UpdateAvailableView::systemReducesMotion()
{
    // GTK keeps the desktop's animation switch here (GNOME and KDE both write it).
    for (const char *version : {"gtk-4.0", "gtk-3.0"}) {
        const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/'
            + QLatin1String(version) + u"/settings.ini"_qs;
        if (!QFileInfo::exists(file))
            continue;
        const QSettings settings(file, QSettings::IniFormat);
        const QVariant value = settings.value(u"Settings/gtk-enable-animations"_qs);
        if (!value.isValid())
            continue;
        // Trimmed and put in lower case so that "False" counts too; a value other than false or 0
        // leaves animations on.
        const QString text = value.toString().trimmed().toLower();
        return text == u"false"_qs || text == u"0"_qs;
    }
    return false;
}

QString UpdateAvailableView::currentVersionText() const
{
    return m_currentVersion->text();
}

QString UpdateAvailableView::latestVersionText() const
{
    return m_latestVersion->text();
}

// Gives the lines as clamped for display, which can be less than the record's full release notes.
QStringList UpdateAvailableView::releaseNoteLines() const
{
    return m_notes->shownLines();
}

QStringList UpdateAvailableView::labelTexts() const
{
    return {m_title->text(), m_currentLabel->text(), m_latestLabel->text(), m_notesLabel->text()};
}

// In reading order, with the command between the two halves of the sentence.
QStringList UpdateAvailableView::hintTexts() const
{
    return {m_hintTexts[0]->text(), m_command->text(), m_hintTexts[1]->text(), m_keyboardText->text()};
}

void UpdateAvailableView::paintEvent(QPaintEvent *)
{
    if (!m_themeManager)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Has to match the margins of the outer layout in the constructor.
    const QRectF card = QRectF(rect()).marginsRemoved(QMarginsF(8, 6, 8, 6));
    const QColor success = m_themeManager->successColor();

    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);

    // Shadow: indigo at 0.2, blurred about 8 points, 4 points down; only
    // outside the card, whose ground is translucent.
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    painter.save();
    // The ground is translucent, so a shadow painted beneath the card would show through and
    // darken it.
    painter.setClipPath(outside.subtracted(shape));
    painter.setPen(Qt::NoPen);
    // Eight rounded rectangles, from 4 px larger on each side down to 0.5 px, imitate a blur. Each
    // adds an opacity of 0.025; where all eight overlap they build up to about 0.18, and the outer
    // edge has only one layer.
    for (int i = 8; i >= 1; --i) {
        QPainterPath layer;
        const QRectF r = card.translated(0, 4).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5);
        layer.addRoundedRect(r, 12 + i * 0.5, 12 + i * 0.5);
        painter.fillPath(layer, withOpacity(indigo, 0.2 / 8));
    }
    painter.restore();

    QLinearGradient fill(card.topLeft(), card.bottomRight());
    fill.setColorAt(0, withOpacity(indigo, 0.15));
    fill.setColorAt(1, withOpacity(success, 0.05));
    painter.save();
    // geometry() below is in the coordinates of the band's parent, so both bands have to stay
    // direct children of this view for their shade to land in the right place.
    painter.setClipPath(shape);
    painter.fillPath(shape, fill);
    // The shaded bands, clipped to the rounded card.
    for (const QWidget *band : {m_versions, m_hintRow})
        painter.fillRect(QRectF(band->geometry()), QColor(0, 0, 0, qRound(255 * 0.15)));
    painter.restore();

    QLinearGradient outline(card.topLeft(), card.bottomRight());
    outline.setColorAt(0, withOpacity(indigo, 0.5));
    outline.setColorAt(1, withOpacity(success, 0.3));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(outline), 1));
    // Moving the path in by half the pen width keeps the 1 px line within the card: at a left edge
    // of 8 it covers 8 to 9 and not 7.5 to 8.5.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// Ties the update record type to this view. The desktop's animation setting is read each time a
// card is made, so a later change affects new cards and not those already in the transcript.
CardRegistration registerAccountCards(CardRegistry &registry)
{
    return registry.registerRecordCard<EntryType::updateAvailableUI>(
        [](const UpdateAvailableData &data, CardActions &actions) -> CardView * {
            return new UpdateAvailableView(data, actions.themeManager(), UpdateAvailableView::systemReducesMotion());
        });
}

} // namespace Pemrox
