/*
 * Builds the card shown once an encryption or decryption has ended, and registers it and the
 * progress card under their entry types. The constructor makes the parts that last and leaves the
 * title and message empty; rebuild() then fills them from m_data and makes the detail rows anew.
 * setRecord() takes the same path, so a later record is shown just as the first one is. Painting
 * and the button handlers read m_data when they run, not when they are set up.
 */
#include "views/crypto/CryptoCards.h"

#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"
#include "platform/DesktopServices.h"
#include "platform/PathText.h"
#include "session/PayloadRecords.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/DetailRows.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/ResultCardFrame.h"
#include "views/kit/SymbolView.h"
#include "views/transcript/CardActions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

// The card holds the theme in a QPointer, which turns null once the theme manager is destroyed;
// painting after that gets plain gray, without the opacity.
QColor roleColor(const ThemeManager *theme, ThemeColorRole role, qreal opacity = 1)
{
    return theme ? withOpacity(theme->color(role), opacity) : QColor(Qt::gray);
}

// The one source of the detail rows, used by rebuild(), detailRows() and detailIcons(), so what
// the last two report matches what is displayed. Encryption is tested before folder for the output
// icon, so an encrypted folder gets lock.doc.
QList<DetailRow> rowsOf(const CryptoResultData &data)
{
    QList<DetailRow> rows;
    rows.append({data.isFolder ? u"folder"_qs : u"doc"_qs, u"Original"_qs, data.originalName, ThemeColorRole::muted});
    const QString outputIcon = data.isEncrypt ? u"lock.doc"_qs
                               : data.isFolder ? u"folder.badge.checkmark"_qs
                                               : u"doc.badge.arrow.up"_qs;
    rows.append({outputIcon, u"Output"_qs, lastPathComponent(data.outputPath), ThemeColorRole::accent});
    rows.append({u"folder"_qs, u"Location"_qs, deletingLastPathComponent(data.outputPath), ThemeColorRole::muted});
    // This row needs both an encryption and a hash that is present. It shows the first 16
    // characters; a shorter hash stays whole but still gets the dots.
    if (data.isEncrypt && data.fileHash)
        rows.append({u"number"_qs, u"Hash"_qs, data.fileHash->left(16) + u"..."_qs, ThemeColorRole::muted});
    return rows;
}

} // namespace

// m_frame is read from m_result, so m_result has to stay declared before it in the class: members
// are initialised in declaration order.
CryptoResultCard::CryptoResultCard(const CryptoResultData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
    , m_result(new ResultCardFrame(
          this, theme, CardFrameStyle::tinted(data.isEncrypt ? ThemeColorRole::purple : ThemeColorRole::info),
          preferredWidth))
    , m_frame(m_result->frame())
{
    m_badge = new PaintedBox(
        [this](QPainter &p, const QRectF &r) {
            const ThemeColorRole status = m_data.success ? ThemeColorRole::success : ThemeColorRole::error;
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(roleColor(m_theme, status, 0.2));
            p.drawEllipse(r.center(), 16, 16);
            p.drawPixmap(QPointF(r.center().x() - 8, r.center().y() - 8),
                         IconMap::pixmap(cryptoOperationSymbol(m_data.isEncrypt, m_data.isFolder),
                                         roleColor(m_theme, status), QSize(16, 16), devicePixelRatioF()));
        });
    m_badge->setFixedSize(32, 32);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new CardLabel(theme, QString(), CardColor::role(ThemeColorRole::text), cardFont(14, QFont::DemiBold));
    m_message = new CardLabel(theme, QString(), CardColor::role(ThemeColorRole::muted), cardFont(11));
    titles->addWidget(m_title);
    titles->addWidget(m_message);
    m_result->setHeader(m_badge, titles);

    m_detailsBox = new QWidget(m_frame);
    m_details = new QVBoxLayout(m_detailsBox);
    m_details->setContentsMargins(12, 12, 12, 12);
    m_details->setSpacing(8);
    m_frame->body()->addWidget(m_detailsBox);

    auto *actions = new QWidget(m_frame);
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(12, 8, 12, 8);
    m_reveal = new CardButton(theme, u"folder"_qs, u"Show in Folder"_qs, actions);
    m_reveal->setForeground(CardColor::role(ThemeColorRole::accent));
    m_reveal->setBackground(CardColor::role(ThemeColorRole::accent, 0.1));
    m_reveal->setFont(cardFont(10, QFont::Medium));
    m_copy = new CardButton(theme, u"doc.on.doc"_qs, u"Copy Path"_qs, actions);
    m_copy->setForeground(CardColor::role(ThemeColorRole::muted));
    m_copy->setBackground(CardColor::fixed(Qt::white, 0.05));
    m_copy->setFont(cardFont(10, QFont::Medium));
    actionRow->addWidget(m_reveal);
    actionRow->addStretch(1);
    actionRow->addWidget(m_copy);
    m_frame->setFooter(actions);
    // Both handlers read m_data.outputPath at the click, so after setRecord() they act on the new
    // path without being connected again.
    connect(m_reveal, &QAbstractButton::clicked, this, [this] { DesktopServices::revealFile(m_data.outputPath); });
    connect(m_copy, &QAbstractButton::clicked, this, [this] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(m_data.outputPath);
    });

    rebuild();
}

void CryptoResultCard::setRecord(const CryptoResultData &data)
{
    m_data = data;
    rebuild();
}

QString CryptoResultCard::titleText() const
{
    return cryptoOperationTitle(m_data.isEncrypt, m_data.isFolder) + u" Complete"_qs;
}

bool CryptoResultCard::showsCheckmark() const
{
    return m_data.success && m_result->checkmarkDue();
}

bool CryptoResultCard::showsWarning() const
{
    return m_data.isEncrypt && m_data.success;
}

QList<std::pair<QString, QString>> CryptoResultCard::detailRows() const
{
    QList<std::pair<QString, QString>> rows;
    for (const DetailRow &row : rowsOf(m_data))
        rows.append({row.label, row.value});
    return rows;
}

QStringList CryptoResultCard::detailIcons() const
{
    QStringList icons;
    for (const DetailRow &row : rowsOf(m_data))
        icons << row.icon;
    return icons;
}

// Updates the lasting parts in place, then drops and remakes the contents of the details box,
// because their number varies: three rows for a decryption, up to four rows and a warning for an
// encryption.
void CryptoResultCard::rebuild()
{
    const ThemeColorRole tint = m_data.isEncrypt ? ThemeColorRole::purple : ThemeColorRole::info;
    m_frame->setStyle(CardFrameStyle::tinted(tint));
    m_title->setText(titleText());
    m_message->setText(m_data.message);
    m_result->checkmark()->setVisible(m_data.success);
    m_badge->update();

    // Deleting a layout item does not delete its widget, so the widget is deleted too; otherwise
    // old rows would stay in m_detailsBox beside the new ones.
    while (QLayoutItem *item = m_details->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    ThemeManager &theme = *m_theme;
    for (const DetailRow &row : rowsOf(m_data))
        m_details->addWidget(detailRow(theme, m_frame, row, {}, m_detailsBox));
    if (showsWarning()) {
        auto *warning = new PaintedBox(
            [this](QPainter &p, const QRectF &r) {
                // The box starts 4 below the top of its widget, which widens the gap to the rows
                // above from 8 to 12. The layout's top margin of 8 + 4 makes up for this, leaving
                // 8 inside the box.
                paintContinuousBox(p, r.adjusted(0, 4, 0, 0), 6, roleColor(m_theme, ThemeColorRole::warning, 0.1),
                                   roleColor(m_theme, ThemeColorRole::warning, 0.3));
            },
            m_detailsBox);
        auto *layout = new QHBoxLayout(warning);
        layout->setContentsMargins(8, 8 + 4, 8, 8);
        layout->setSpacing(8);
        auto *symbol = new SymbolView(u"exclamationmark.triangle.fill"_qs, 12, warning);
        const auto recolour = [symbol, this] { symbol->setColor(roleColor(m_theme, ThemeColorRole::warning)); };
        recolour();
        // The symbol is the connection's context, so deleting it in the next rebuild() also ends
        // the connection, and the lambda cannot reach a dead symbol.
        connect(m_frame, &CardFrame::themeChanged, symbol, recolour);
        layout->addWidget(symbol, 0, Qt::AlignTop);
        auto *text = new CardLabel(theme, warningText, CardColor::role(ThemeColorRole::warning, 0.9), cardFont(10),
                                   warning);
        text->setWordWrap(true);
        layout->addWidget(text, 1);
        m_details->addWidget(warning);
    }
    // The rows and the warning change the height, so the parent layout has to ask for the size
    // again.
    updateGeometry();
}

// The factories create their cards without a parent and take the theme from the actions they are
// given; both registrations go back joined in one value.
CardRegistrations registerCryptoCards(CardRegistry &registry)
{
    CardRegistrations cards;
    cards += registry.registerRecordCard<EntryType::cryptoProgressUI>(
        [](const CryptoProgressData &data, CardActions &actions) {
            return new CryptoProgressCard(data, actions.themeManager());
        });
    cards += registry.registerRecordCard<EntryType::cryptoResultUI>(
        [](const CryptoResultData &data, CardActions &actions) {
            return new CryptoResultCard(data, actions.themeManager());
        });
    return cards;
}

} // namespace Pemrox
