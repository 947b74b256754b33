/*
 * Draws a running encryption or decryption as a card and keeps it moving. The constructor builds
 * the parts once; apply() then brings them in line with m_data, and setRecord() replaces m_data
 * and calls apply() again. The painted parts hold no copy of the record: their lambdas read m_data
 * and the animation values at paint time, so an update() is enough to refresh them. Two
 * animations, one for the icon and one for the bar's shine, are set up in the constructor but
 * started by the first showEvent(). The symbol and title helpers also serve the result card.
 */
#include "views/crypto/CryptoCards.h"

#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"
#include "views/kit/CardFrame.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SymbolView.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QVBoxLayout>

#include <cmath>

namespace Pemrox {

namespace {

// A null theme, which is what the QPointer gives once the manager is destroyed, yields plain gray
// without the opacity.
QColor roleColor(const ThemeManager *theme, ThemeColorRole role, qreal opacity = 1)
{
    return theme ? withOpacity(theme->color(role), opacity) : QColor(Qt::gray);
}

// A label that shortens its text in the middle, in a theme colour.
ElidedLabel *elided(ThemeManager &theme, CardFrame *frame, const QFont &font, ThemeColorRole role, QWidget *parent)
{
    auto *label = new ElidedLabel(QString(), Qt::ElideMiddle, parent);
    label->setFont(font);
    // The lambda keeps a QPointer because it may outlive the theme manager, and the label is the
    // connection's context, so the connection ends with the label. It is called once by hand for
    // the first colour; later calls come from themeChanged.
    const auto recolour = [label, theme = QPointer<ThemeManager>(&theme), role] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, roleColor(theme, role));
        label->setPalette(palette);
    };
    recolour();
    QObject::connect(frame, &CardFrame::themeChanged, label, recolour);
    return label;
}

// A small capsule of a symbol and a caption.
PaintedBox *badge(std::function<std::tuple<QString, QString, QColor, QColor>()> look, QWidget *parent)
{
    // look is called at each paint rather than once here, so a new record or theme colour shows
    // after a plain update().
    auto *box = new PaintedBox(
        [look](QPainter &p, const QRectF &r) {
            const auto [symbol, caption, colour, background] = look();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(background);
            p.drawPath(continuousRoundedRect(r, 4));
            const QSize side(10, 10);
            p.drawPixmap(QPointF(r.left() + 6, r.center().y() - 5), IconMap::pixmap(symbol, colour, side, p.device()->devicePixelRatioF()));
            p.setPen(colour);
            p.setFont(cardFont(10, QFont::Medium));
            p.drawText(r.adjusted(6 + 10 + 4, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, caption);
        },
        parent);
    return box;
}

// Repeats the paint geometry of badge(): 6 margin, 10 symbol, 4 gap, the caption, 6 margin. A
// caption 30 wide gives a box of 56 with the text starting at 20. The two have to change together,
// or captions are cut off.
void sizeBadge(PaintedBox *box, const QString &caption)
{
    const QFontMetrics metrics(cardFont(10, QFont::Medium));
    box->setFixedSize(6 + 10 + 4 + metrics.horizontalAdvance(caption) + 6, qMax(10, metrics.height()) + 6);
}

} // namespace

QString cryptoOperationSymbol(bool isEncrypt, bool isFolder)
{
    if (isEncrypt)
        return isFolder ? u"folder.fill.badge.gearshape"_qs : u"lock.shield.fill"_qs;
    return isFolder ? u"folder.fill"_qs : u"lock.open.fill"_qs;
}

QString cryptoOperationTitle(bool isEncrypt, bool isFolder)
{
    return (isFolder ? u"Folder "_qs : u"File "_qs) + (isEncrypt ? u"Encryption"_qs : u"Decryption"_qs);
}

CryptoProgressCard::CryptoProgressCard(const CryptoProgressData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // tint() reads m_data, already set by the initialiser list. The frame comes first because
    // later parts are placed in it or listen to its themeChanged.
    m_frame = CardFrame::fill(this, theme, CardFrameStyle::tinted(tint()));

    // Header: the swinging icon, title and file name, the percentage.
    auto *header = new QWidget(m_frame);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 10, 12, 10);
    m_icon = new PaintedBox(
        [this](QPainter &p, const QRectF &r) {
            const qreal phase = m_swing.currentValue().toReal(); // 0 at rest (-5°), 1 swung (+5°, 1.1x)
            const qreal scale = 1.0 + 0.1 * phase;
            const qreal angle = -5 + 10 * phase;
            p.setRenderHint(QPainter::Antialiasing);
            const QPointF centre = r.center();
            p.setPen(Qt::NoPen);
            p.setBrush(roleColor(m_theme, tint(), 0.2));
            // At phase 1 the radius is 17.6, which still fits the 36 by 36 widget, whose half is
            // 18.
            p.drawEllipse(centre, 16 * scale, 16 * scale);
            // With the origin moved to the centre, the rotation turns the symbol about its own
            // middle, and (-8, -8) centres its 16 by 16 pixmap there.
            p.translate(centre);
            p.rotate(angle);
            p.drawPixmap(QPointF(-8, -8), IconMap::pixmap(cryptoOperationSymbol(m_data.isEncrypt, m_data.isFolder),
                                                          roleColor(m_theme, tint()), QSize(16, 16),
                                                          devicePixelRatioF()));
        },
        header);
    m_icon->setFixedSize(36, 36);
    headerRow->addWidget(m_icon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new CardLabel(theme, QString(), CardColor::role(ThemeColorRole::text), cardFont(14, QFont::DemiBold),
                            header);
    titles->addWidget(m_title);
    m_fileName = elided(theme, m_frame, monoCardFont(11), ThemeColorRole::muted, header);
    titles->addWidget(m_fileName);
    headerRow->addLayout(titles, 1);
    m_percent = new PaintedBox(
        [this](QPainter &p, const QRectF &r) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(roleColor(m_theme, tint(), 0.15));
            p.drawPath(continuousRoundedRect(r, 6));
            p.setPen(roleColor(m_theme, tint()));
            p.setFont(monoCardFont(14, QFont::Bold));
            p.drawText(r, Qt::AlignCenter, percentText());
        },
        header);
    // The box is sized for 100%, the longest text percentText() gives, so the header does not
    // shift as the number grows.
    const QFontMetrics percentMetrics(monoCardFont(14, QFont::Bold));
    m_percent->setFixedSize(percentMetrics.horizontalAdvance(u"100%"_qs) + 16, percentMetrics.height() + 8);
    headerRow->addWidget(m_percent);
    m_frame->setHeader(header);

    auto *divider = new PaintedBox([](QPainter &p, const QRectF &r) { p.fillRect(r, withOpacity(Qt::white, 0.1)); },
                                   m_frame);
    divider->setFixedHeight(1);
    m_frame->body()->addWidget(divider);

    auto *body = new QWidget(m_frame);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    auto *progressBlock = new QVBoxLayout;
    progressBlock->setSpacing(6);
    auto *statusRow = new QHBoxLayout;
    m_status = new CardLabel(theme, QString(), CardColor::role(ThemeColorRole::text), cardFont(11, QFont::Medium), body);
    statusRow->addWidget(m_status);
    statusRow->addStretch(1);
    m_count = new CardLabel(theme, QString(), CardColor::role(ThemeColorRole::muted), monoCardFont(10), body);
    statusRow->addWidget(m_count);
    progressBlock->addLayout(statusRow);
    m_bar = new PaintedBox(
        [this](QPainter &p, const QRectF &r) {
            p.setRenderHint(QPainter::Antialiasing);
            const qreal width = r.width();
            // A NaN would pass through std::clamp unchanged, so anything not finite counts as 0;
            // infinity too gives an empty bar, not a full one. percentText() treats progress the
            // same way.
            const qreal fraction = std::isfinite(m_data.progress) ? std::clamp(m_data.progress, 0.0, 1.0) : 0.0;
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(Qt::white, 0.1));
            p.drawPath(continuousRoundedRect(r, 4));
            const QRectF fill(r.left(), r.top(), width * fraction, r.height());
            if (fill.width() > 0) {
                QLinearGradient gradient(fill.topLeft(), fill.topRight());
                gradient.setColorAt(0, roleColor(m_theme, tint(), 0.8));
                gradient.setColorAt(1, roleColor(m_theme, tint()));
                p.setBrush(gradient);
                p.drawPath(continuousRoundedRect(fill, 4));
            }
            // There is no shine at 0, at 1 or outside that range, nor for a NaN, whose comparisons
            // are false.
            if (!showsShine())
                return;
            // The shine sweeps from -40 to the fill's end, seen only inside the fill.
            const qreal sweep = m_sweep.currentValue().toReal();
            // With a width of 400 and a progress of 0.5 the fill is 200 wide and x runs from -40
            // to 180, so at the end half of the 40 wide strip lies past the fill. Before the first
            // show x stays at -40, just left of the bar.
            const qreal x = m_pulsing ? -40 + (width * fraction - 20 + 40) * sweep : -40;
            const QRectF shine(r.left() + x, r.top(), 40, r.height());
            QLinearGradient gloss(shine.topLeft(), shine.topRight());
            gloss.setColorAt(0, withOpacity(Qt::white, 0));
            gloss.setColorAt(0.5, withOpacity(Qt::white, 0.3));
            gloss.setColorAt(1, withOpacity(Qt::white, 0));
            // The clip cuts the strip to the rounded shape of the fill. It is set only now, so
            // that the track and the fill are drawn without it.
            p.setClipPath(continuousRoundedRect(fill, 4));
            p.fillRect(shine, gloss);
        },
        body);
    m_bar->setFixedHeight(8);
    progressBlock->addWidget(m_bar);
    column->addLayout(progressBlock);

    m_currentRow = new QWidget(body);
    auto *currentLayout = new QHBoxLayout(m_currentRow);
    currentLayout->setContentsMargins(0, 0, 0, 0);
    currentLayout->setSpacing(6);
    auto *docSymbol = new SymbolView(u"doc"_qs, 10, m_currentRow);
    const auto recolourDoc = [docSymbol, this] { docSymbol->setColor(roleColor(m_theme, ThemeColorRole::muted)); };
    recolourDoc();
    connect(m_frame, &CardFrame::themeChanged, docSymbol, recolourDoc);
    currentLayout->addWidget(docSymbol);
    m_currentFile = elided(theme, m_frame, monoCardFont(10), ThemeColorRole::muted, m_currentRow);
    currentLayout->addWidget(m_currentFile, 1);
    column->addWidget(m_currentRow);

    auto *badges = new QHBoxLayout;
    badges->setSpacing(8);
    // The captions of both badges are written again in badgeTexts(), which apply() uses to size
    // the boxes, so a change here needs the same change there.
    m_kindBadge = badge(
        [this] {
            return std::tuple{m_data.isFolder ? u"folder.fill"_qs : u"doc.fill"_qs,
                              m_data.isFolder ? u"Folder"_qs : u"File"_qs, roleColor(m_theme, ThemeColorRole::muted),
                              withOpacity(Qt::white, 0.05)};
        },
        body);
    m_operationBadge = badge(
        [this] {
            return std::tuple{m_data.isEncrypt ? u"lock.fill"_qs : u"lock.open.fill"_qs,
                              m_data.isEncrypt ? u"Encrypt"_qs : u"Decrypt"_qs, roleColor(m_theme, tint()),
                              roleColor(m_theme, tint(), 0.1)};
        },
        body);
    badges->addWidget(m_kindBadge);
    badges->addWidget(m_operationBadge);
    badges->addStretch(1);
    column->addLayout(badges);
    m_frame->body()->addWidget(body);

    // The icon swings back and forth every 0.8 s; the shine sweeps every 1.5 s.
    m_swing.setStartValue(0.0);
    m_swing.setEndValue(1.0);
    m_swing.setDuration(800);
    m_swing.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_swing, &QVariantAnimation::valueChanged, m_icon, qOverload<>(&QWidget::update));
    // The swing is a single run that turns round when it ends; a plain forward loop would jump
    // from 1 back to 0. Starting a backward animation begins at its end value, so the icon goes
    // from 0 to 1 and back in 1.6 s.
    connect(&m_swing, &QVariantAnimation::finished, this, [this] {
        m_swing.setDirection(m_swing.direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                 : QAbstractAnimation::Forward);
        m_swing.start();
    });
    m_sweep.setStartValue(0.0);
    m_sweep.setEndValue(1.0);
    m_sweep.setDuration(1500);
    m_sweep.setLoopCount(-1);
    connect(&m_sweep, &QVariantAnimation::valueChanged, m_bar, qOverload<>(&QWidget::update));

    // Has to come last, since it touches the labels, boxes and badges made above.
    apply();
}

ThemeColorRole CryptoProgressCard::tint() const
{
    return m_data.isEncrypt ? ThemeColorRole::purple : ThemeColorRole::info;
}

QString CryptoProgressCard::titleText() const
{
    return cryptoOperationTitle(m_data.isEncrypt, m_data.isFolder) + u" in Progress"_qs;
}

// The fraction is cut off, not rounded, so 0.996 reads 99% and not 100%.
QString CryptoProgressCard::percentText() const
{
    const double percent = std::isfinite(m_data.progress) ? std::clamp(m_data.progress, 0.0, 1.0) * 100 : 0;
    return QString::number(qint64(std::trunc(percent))) + u'%';
}

QString CryptoProgressCard::statusText() const
{
    return m_data.statusText();
}

// A total of 0 or 1 gives an empty text, on which apply() hides the label.
QString CryptoProgressCard::countText() const
{
    if (m_data.totalFiles < 2)
        return {};
    return u"%1/%2 files"_qs.arg(m_data.processedFiles).arg(m_data.totalFiles);
}

QString CryptoProgressCard::currentFileText() const
{
    return m_data.isFolder ? m_data.currentFile : QString();
}

QStringList CryptoProgressCard::badgeTexts() const
{
    return {m_data.isFolder ? u"Folder"_qs : u"File"_qs, m_data.isEncrypt ? u"Encrypt"_qs : u"Decrypt"_qs};
}

void CryptoProgressCard::setRecord(const CryptoProgressData &data)
{
    m_data = data;
    apply();
}

// Has to run after each change of m_data. Labels hold their own text and are given it here, while
// painted boxes only need an update(). The badges are also resized, since "Folder" takes more room
// than "File".
void CryptoProgressCard::apply()
{
    m_frame->setStyle(CardFrameStyle::tinted(tint()));
    m_title->setText(titleText());
    m_fileName->setText(m_data.fileName);
    m_fileName->setToolTip(m_data.fileName);
    m_status->setText(statusText());
    m_count->setText(countText());
    m_count->setVisible(!countText().isEmpty());
    m_currentFile->setText(currentFileText());
    m_currentRow->setVisible(!currentFileText().isEmpty());
    sizeBadge(m_kindBadge, badgeTexts().at(0));
    sizeBadge(m_operationBadge, badgeTexts().at(1));
    m_percent->update();
    m_bar->update();
    m_icon->update();
    m_kindBadge->update();
    m_operationBadge->update();
}

// m_pulsing is set once and not cleared, so hiding the card and showing it again does not restart
// the animations. It also lets the shine leave its resting place left of the bar.
void CryptoProgressCard::showEvent(QShowEvent *event)
{
    RecordCard::showEvent(event);
    if (m_pulsing)
        return;
    m_pulsing = true;
    m_swing.start();
    m_sweep.start();
}

} // namespace Pemrox
