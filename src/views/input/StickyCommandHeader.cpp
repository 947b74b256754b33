/*
 * Shows one command line over two animated layers that fill the whole header. setCommand()
 * prepares the text and skips unchanged lines, while applyTheme() sets fonts and colours at
 * construction and again on every appearance change. The badge and labels sit in a layout; the
 * animated layers and the bottom border lie outside it and follow the size in resizeEvent().
 */
#include "views/input/StickyCommandHeader.h"

#include "appearance/HorizontalWaveGradientView.h"
#include "appearance/ShimmerWaveView.h"
#include "appearance/StatusBadge.h"
#include "appearance/ThemeManager.h"
#include "terminal/SecretMask.h"
#include "views/kit/ElidedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace Pemrox {

StickyCommandHeader::StickyCommandHeader(ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_themeManager(themeManager)
    , m_wave(new HorizontalWaveGradientView(themeManager, std::nullopt, 0.25, this))
    , m_shimmer(new ShimmerWaveView(themeManager, std::nullopt, 100, this))
    , m_badge(new StatusBadge(StatusType::running, 10, themeManager, this))
    , m_arrow(new QLabel(QStringLiteral("➜"), this))
    , m_tilde(new QLabel(QStringLiteral("~"), this))
    , m_commandLabel(new ElidedLabel(QString(), Qt::ElideMiddle, this))
    , m_border(new QWidget(this))
{
    setObjectName(QStringLiteral("stickyCommandHeader"));
    // Both layers cover the whole header, so they must let the mouse through to it.
    m_wave->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_shimmer->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Stacking from the bottom is wave, shimmer, then badge and labels, so the animation never
    // covers the text.
    m_wave->lower();
    m_shimmer->stackUnder(m_badge);
    // Ignores the text's own width; otherwise a long command would widen the header instead of
    // being elided.
    m_commandLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_border->setAttribute(Qt::WA_StyledBackground, true);

    auto *inner = new QHBoxLayout;
    inner->setSpacing(8);
    inner->addWidget(m_arrow);
    inner->addWidget(m_tilde);
    inner->addWidget(m_commandLabel, 1);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 10, 8, 10);
    row->setSpacing(8);
    row->addWidget(m_badge);
    row->addLayout(inner, 1);

    connect(&m_themeManager, &ThemeManager::appearanceChanged, this, &StickyCommandHeader::applyTheme);
    applyTheme();
}

void StickyCommandHeader::setCommand(const QString &commandLine)
{
    // One line however the command was typed, and never a secret on screen.
    QString line = maskSecrets(commandLine);
    // Characters are swapped one for one, so a CR LF pair becomes two spaces.
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    // Compared after masking and flattening, since that is the form stored and shown.
    if (line == m_command)
        return;
    m_command = line;
    m_commandLabel->setText(line);
    // The tooltip gets the masked line as well, not the command as it came in.
    m_commandLabel->setToolTip(line);
}

void StickyCommandHeader::applyTheme()
{
    QFont font = m_themeManager.currentTerminalFont();
    QFont bold = font;
    bold.setBold(true);
    m_arrow->setFont(bold);
    m_tilde->setFont(font);
    m_commandLabel->setFont(font);
    const QColor accent = m_themeManager.accentColor();
    m_arrow->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(accent.name(QColor::HexArgb)));
    m_tilde->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(accent.name(QColor::HexArgb)));
    m_commandLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                      .arg(withOpacity(m_themeManager.textColor(), 0.7).name(QColor::HexArgb)));
    m_border->setStyleSheet(QStringLiteral("background: %1;")
                                .arg(withOpacity(m_themeManager.mutedColor(), 0.2).name(QColor::HexArgb)));
    // The background is painted by hand from the theme, so it needs its own repaint.
    update();
}

void StickyCommandHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_wave->setGeometry(rect());
    m_shimmer->setGeometry(rect());
    m_border->setGeometry(0, height() - 1, width(), 1);
    // Keeps the one-pixel line above the two layers that also reach the bottom edge.
    m_border->raise();
}

void StickyCommandHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(m_themeManager.backgroundColor(), 0.95));
}

} // namespace Pemrox
