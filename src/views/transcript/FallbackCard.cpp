/*
 * Draws a plain box that names an entry's type and shows the start of its content. The constructor
 * and setContent both pass the content through shortened, while the type label keeps the text it
 * was made with. Fonts and colours come from the theme manager, which is held weakly, so font
 * changes and painting stop once it is gone.
 */
#include "views/transcript/FallbackCard.h"

#include "appearance/ThemeManager.h"
#include "views/kit/CardFrame.h"
#include "views/kit/PaintedBox.h"

#include <QPainter>
#include <QVBoxLayout>

namespace Pemrox {

FallbackCard::FallbackCard(EntryType type, const QString &content, ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_themeManager(&themeManager)
{
    m_type = new CardLabel(themeManager, entryTypeQName(type), CardColor::role(ThemeColorRole::muted), {}, this);
    m_content = new CardLabel(themeManager, shortened(content), CardColor::role(ThemeColorRole::text, 0.7), {}, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(2);
    m_content->setWordWrap(true);
    layout->addWidget(m_type);
    layout->addWidget(m_content);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    applyFonts();
    connect(&themeManager, &ThemeManager::appearanceChanged, this, &FallbackCard::applyFonts);
}

// The terminal font at 11 points, bold for the type; follows the font setting.
void FallbackCard::applyFonts()
{
    if (!m_themeManager)
        return;
    // The label takes a copy of the font, so turning the same object bold afterwards leaves the
    // content label regular.
    QFont font = m_themeManager->currentTerminalFont();
    font.setPointSizeF(11);
    m_content->setFont(font);
    font.setBold(true);
    m_type->setFont(font);
    update();
}

QString FallbackCard::shortened(const QString &content)
{
    // Line breaks and runs of blanks become single spaces before the length is measured. A line of
    // 200 characters keeps its first 159 and gains the "…", which makes 160; one of exactly 160
    // stays whole.
    QString line = content.simplified();
    if (line.size() > shownCharacters)
        line = line.left(shownCharacters - 1) + u"…"_qs;
    return line;
}

void FallbackCard::setContent(const QString &content)
{
    m_content->setText(shortened(content));
}

QString FallbackCard::typeText() const
{
    return m_type->text();
}

QString FallbackCard::contentText() const
{
    return m_content->text();
}

void FallbackCard::paintEvent(QPaintEvent *)
{
    if (!m_themeManager)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedBox(painter, rect(), 6, withOpacity(m_themeManager->backgroundColor(), 0.3),
                    withOpacity(m_themeManager->mutedColor(), 0.35));
}

} // namespace Pemrox
