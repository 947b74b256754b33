/*
 * Shows a caption above a rounded box that holds an optional icon, a value and a lock symbol. The
 * constructor builds the children once, and their parents own them. Afterwards setValue replaces
 * only the text, while applyTheme recolours the children at the start and on each appearance
 * change.
 */
#include "views/kit/ReadOnlyField.h"

#include "appearance/ColorHex.h"
#include "appearance/ThemeManager.h"
#include "views/kit/CardStyle.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Pemrox {

ReadOnlyField::ReadOnlyField(const QString &label, const QString &value, std::optional<QString> icon,
                             ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_themeManager(&themeManager)
    , m_label(new QLabel(label, this))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(cardFont(14, QFont::Medium));
    stack->addWidget(m_label);

    auto *box = new PaintedBox(
        [](QPainter &p, const QRectF &r) {
            // These colours are fixed: applyTheme recolours what is in the box, not the box.
            QColor fill = ColorHex::fromHex(u"1a2332");
            paintRoundedBox(p, r, 8, withOpacity(fill, 0.5), withOpacity(Qt::white, 0.05));
        },
        this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    if (icon) {
        m_icon = new SymbolView(*icon, 14, box);
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
    }
    m_value = new QLabel(value, box);
    m_value->setTextFormat(Qt::PlainText);
    m_value->setTextInteractionFlags(Qt::NoTextInteraction);
    m_value->setWordWrap(true);
    m_value->setFont(cardFont(14));
    // The stretch of 1 gives the value all spare width, which pushes the lock to the far end of
    // the row.
    row->addWidget(m_value, 1);
    m_lock = new SymbolView(u"lock.fill"_qs, 10, box);
    row->addWidget(m_lock, 0, Qt::AlignVCenter);
    stack->addWidget(box);

    connect(&themeManager, &ThemeManager::appearanceChanged, this, &ReadOnlyField::applyTheme);
    // Comes last because applyTheme uses m_value and m_lock without a check; only m_icon may be
    // missing.
    applyTheme();
}

QString ReadOnlyField::label() const
{
    return m_label->text();
}

QString ReadOnlyField::value() const
{
    return m_value->text();
}

void ReadOnlyField::setValue(const QString &value)
{
    m_value->setText(value);
}

void ReadOnlyField::applyTheme()
{
    if (!m_themeManager)
        return;
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, m_themeManager->textColor());
    m_label->setPalette(palette);
    // The caption's palette is reused with one role changed, so the value differs from it only in
    // a fainter text colour.
    palette.setColor(QPalette::WindowText, withOpacity(m_themeManager->textColor(), 0.8));
    m_value->setPalette(palette);
    if (m_icon)
        m_icon->setColor(m_themeManager->mutedColor());
    m_lock->setColor(withOpacity(m_themeManager->mutedColor(), 0.5));
    update();
}

} // namespace Pemrox
