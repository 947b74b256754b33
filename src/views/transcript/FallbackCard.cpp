#include "views/transcript/FallbackCard.h"

#include "appearance/ThemeManager.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace Pemrox {

FallbackCard::FallbackCard(EntryType type, const QString &content, ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_themeManager(&themeManager)
    , m_type(new QLabel(entryTypeQName(type), this))
    , m_content(new QLabel(shortened(content), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(2);
    m_type->setTextFormat(Qt::PlainText);
    m_content->setTextFormat(Qt::PlainText);
    m_content->setWordWrap(true);
    layout->addWidget(m_type);
    layout->addWidget(m_content);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    applyTheme();
    connect(&themeManager, &ThemeManager::appearanceChanged, this, &FallbackCard::applyTheme);
}

QString FallbackCard::shortened(const QString &content)
{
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

void FallbackCard::applyTheme()
{
    if (!m_themeManager)
        return;
    QFont typeFont = m_themeManager->currentTerminalFont();
    typeFont.setPointSizeF(11);
    typeFont.setBold(true);
    QFont contentFont = m_themeManager->currentTerminalFont();
    contentFont.setPointSizeF(11);
    m_type->setFont(typeFont);
    m_content->setFont(contentFont);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, m_themeManager->mutedColor());
    m_type->setPalette(palette);
    palette.setColor(QPalette::WindowText, withOpacity(m_themeManager->textColor(), 0.7));
    m_content->setPalette(palette);
    update();
}

void FallbackCard::paintEvent(QPaintEvent *)
{
    if (!m_themeManager)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(path, withOpacity(m_themeManager->backgroundColor(), 0.3));
    painter.setPen(QPen(withOpacity(m_themeManager->mutedColor(), 0.35), 1));
    painter.drawPath(path);
}

} // namespace Pemrox
