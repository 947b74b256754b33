/*
 * Draws one card from a progress record: the constructor builds the widgets once, and apply fills
 * them from m_data both then and on each setRecord. The static helpers turn the record into a
 * colour role, a symbol and a percentage text. The error text and the progress block share the
 * body, with one of them shown at a time.
 */
#include "views/packages/BrewProgressUI.h"

#include "views/ai/AIBannerViews.h"
#include "views/kit/CardFrame.h"
#include "views/packages/PackageCardParts.h"

#include <QVBoxLayout>

namespace Pemrox {

namespace {

CardFrameStyle progressStyle(ThemeColorRole role)
{
    CardFrameStyle style;
    style.fill = CardColor::role(ThemeColorRole::text, 0.04);
    style.outline = CardColor::role(role, 0.3);
    style.headerBand = CardColor::role(role, 0.1);
    return style;
}

} // namespace

// An error outranks completion, so a record with both takes the error role. The test is for
// presence, so an empty error string counts too.
ThemeColorRole BrewProgressUI::statusRole(const BrewProgressData &data)
{
    if (data.error)
        return ThemeColorRole::error;
    return data.isComplete ? ThemeColorRole::success : ThemeColorRole::accent;
}

// The match is exact and case-sensitive; any other command, such as "update", gets the circling
// arrows.
QString BrewProgressUI::operationSymbol(const QString &command)
{
    if (command == u"cleanup")
        return u"trash.circle.fill"_qs;
    if (command == u"upgrade")
        return u"arrow.up.circle.fill"_qs;
    return u"arrow.triangle.2.circlepath.circle.fill"_qs;
}

QString BrewProgressUI::percentText(double progress)
{
    return progress > 0 ? progressPercentText(progress) : QString();
}

BrewProgressUI::BrewProgressUI(const BrewProgressData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
    , m_frame(CardFrame::fill(this, theme, progressStyle(statusRole(data))))
    , m_header(new CardHeader(theme, operationSymbol(data.command), {}))
    , m_done(new CardLabel(theme, u"Done"_qs, CardColor::role(ThemeColorRole::success), cardFont(11, QFont::Medium)))
    , m_progress(new PackageProgressBlock(theme, {.statusFont = cardFont(12),
                                                  .statusColor = CardColor::role(ThemeColorRole::text),
                                                  .percentFont = monoCardFont(12, QFont::Bold),
                                                  .barHeight = 6,
                                                  .spacing = 6}))
    , m_error(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::error), cardFont(12)))
{
    m_header->addTrailing(m_done);
    m_frame->setHeader(m_header);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    column->addWidget(m_progress);
    m_error->setWordWrap(true);
    column->addWidget(m_error);
    m_frame->body()->addWidget(body);
    // The first record is applied without animation; later ones, through setRecord, ask for it.
    apply(false);
}

void BrewProgressUI::setRecord(const BrewProgressData &data)
{
    m_data = data;
    apply(true);
}

void BrewProgressUI::apply(bool animate)
{
    const ThemeColorRole role = statusRole(m_data);
    m_frame->setStyle(progressStyle(role));
    m_header->setSymbol(operationSymbol(m_data.command));
    m_header->setSymbolColor(CardColor::role(role));
    m_header->setTitle(u"brew "_qs + m_data.command);
    m_done->setVisible(m_data.isComplete);
    m_progress->setVisible(!m_data.error);
    m_error->setVisible(m_data.error.has_value());
    m_error->setText(m_data.error.value_or(QString()));
    // Progress of 0 yields an empty text, passed on as no percentage at all rather than a blank
    // one. The block is updated even while an error hides it, so it is current if a later record
    // has no error.
    const QString percent = percentText(m_data.progress);
    m_progress->setProgress(m_data.status, percent.isEmpty() ? std::nullopt : std::optional(percent), role,
                            m_data.progress, animate);
}

} // namespace Pemrox
