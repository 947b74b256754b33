/*
 * Shows one clone from its start to its end in a framed card. The constructor builds the widgets
 * once, and apply() then writes the record into them. setRecord repeats only that second step, so
 * a progress update changes labels without rebuilding the card. A theme change runs applyTheme
 * alone, for the colours set here as plain values.
 */
#include "views/git/GitCloneCard.h"

#include "views/kit/CardFrame.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Pemrox {

GitCloneCard::GitCloneCard(const GitCloneData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
    , m_frame(CardFrame::fill(this, theme, transferFrameStyle(ThemeColorRole::accent)))
    , m_header(new CardHeader(theme, {}, u"git clone"_qs))
    , m_folder(new SymbolView(u"folder"_qs, 11))
    , m_destination(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), monoCardFont(11)))
    , m_url(new ElidedLabel({}, Qt::ElideMiddle))
    , m_progress(new TransferProgressView(theme))
{
    auto *folder = new QWidget;
    auto *folderRow = new QHBoxLayout(folder);
    folderRow->setContentsMargins(0, 0, 0, 0);
    folderRow->setSpacing(4);
    folderRow->addWidget(m_folder, 0, Qt::AlignVCenter);
    folderRow->addWidget(m_destination, 0, Qt::AlignVCenter);
    m_header->addTrailing(folder);
    m_frame->setHeader(m_header);

    QVBoxLayout *body = m_frame->body();
    body->setContentsMargins(12, 12, 12, 12);
    body->setSpacing(12);
    auto *repository = new QHBoxLayout;
    repository->setSpacing(6);
    repository->addWidget(new CardLabel(theme, u"Repository:"_qs, CardColor::role(ThemeColorRole::muted), cardFont(12)));
    m_url->setFont(monoCardFont(12, QFont::Medium));
    // Ignored makes the layout disregard the label's own width, so a long URL is shortened in the
    // middle instead of widening the card.
    m_url->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    repository->addWidget(m_url, 1);
    body->addLayout(repository);
    body->addWidget(m_progress);
    connect(&theme, &ThemeManager::appearanceChanged, this, &GitCloneCard::applyTheme);
    apply();
}

void GitCloneCard::setRecord(const GitCloneData &data)
{
    m_data = data;
    apply();
}

// Frame, header and progress view take their role from this one result, so they agree on the
// colour.
TransferLook GitCloneCard::look() const
{
    return transferLook(m_data.error.has_value(), m_data.isComplete, u"arrow.down.circle.fill"_qs);
}

void GitCloneCard::apply()
{
    const TransferLook look = this->look();
    m_frame->setStyle(transferFrameStyle(look.role));
    m_header->setSymbol(look.symbol);
    m_header->setSymbolColor(CardColor::role(look.role));
    m_destination->setText(m_data.destination);
    m_url->setText(m_data.url);
    // Keeps the full URL readable when the label shortens it.
    m_url->setToolTip(m_data.url);
    m_progress->setState(m_data.phase, m_data.progress, m_data.error, look.role);
    applyTheme();
}

void GitCloneCard::applyTheme()
{
    // The pointer turns null when the theme manager is destroyed; the last colours then stay.
    if (!m_theme)
        return;
    m_folder->setColor(m_theme->mutedColor());
    QPalette palette = m_url->palette();
    palette.setColor(QPalette::WindowText, m_theme->textColor());
    m_url->setPalette(palette);
}

} // namespace Pemrox
