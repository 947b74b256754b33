/*
 * Builds the card's widgets once in the constructor and afterwards only refills them. apply() is
 * the one place where the record reaches the widgets: the constructor calls it without animation,
 * and setRecord() stores the new record and calls it with animation. A single failure test picks
 * both the header mark and the colour of the percentage and bar, so the two cannot disagree.
 */
#include "views/packages/InstallProgressView.h"

#include "views/ai/AIBannerViews.h"
#include "views/kit/CardFrame.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/SymbolView.h"
#include "views/packages/BrewViewParts.h"
#include "views/packages/PackageCardParts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Pemrox {

// The exit code counts only once the install is complete: code 1 on a running install is not yet a
// failure.
bool InstallProgressView::hasFailed(const InstallProgressData &data)
{
    return data.isComplete && data.exitCode && *data.exitCode != 0;
}

InstallProgressView::InstallProgressView(const InstallProgressData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
    , m_frame(CardFrame::fill(this, theme))
    , m_header(new CardHeader(theme, u"square.and.arrow.down.fill"_qs, {}))
    , m_spinner(new ProgressIndicator(theme))
    , m_done(new CardLabel(theme, u"Done"_qs, CardColor::role(ThemeColorRole::success), cardFont(11, QFont::Bold)))
    , m_failed(new QWidget)
    , m_command(new ElidedLabel({}, Qt::ElideMiddle))
    , m_progress(new PackageProgressBlock(theme, {.statusFont = monoCardFont(12),
                                                  .statusColor = CardColor::role(ThemeColorRole::muted),
                                                  .percentFont = monoCardFont(11, QFont::Bold),
                                                  .barHeight = 4,
                                                  .spacing = 8}))
    , m_summary(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::accent, 0.8), monoCardFont(11)))
{
    m_spinner->setFixedSize(16, 16);
    m_spinner->setMode(ProgressIndicator::Mode::spinner);
    auto *failed = flatLayout<QHBoxLayout>(m_failed, 4);
    auto *mark = new SymbolView(u"exclamationmark.triangle.fill"_qs, 11);
    failed->addWidget(mark);
    failed->addWidget(new CardLabel(theme, u"Failed"_qs, CardColor::role(ThemeColorRole::error), cardFont(11, QFont::Bold)));
    // The mark is given an already resolved colour, so it has to be set again at each appearance
    // change. With the mark as context object, the connection ends when the mark is destroyed.
    const auto colourMark = [mark, guard = QPointer<ThemeManager>(&theme)] {
        if (guard)
            mark->setColor(guard->color(ThemeColorRole::error));
    };
    colourMark();
    connect(&theme, &ThemeManager::appearanceChanged, mark, colourMark);
    m_header->addTrailing(m_spinner);
    m_header->addTrailing(m_done);
    m_header->addTrailing(m_failed);
    m_frame->setHeader(m_header);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    m_command->setFont(monoCardFont(12));
    followCardColor(m_command, theme, CardColor::role(ThemeColorRole::text));
    column->addWidget(m_command);
    m_summary->setWordWrap(true);
    m_summary->setContentsMargins(0, 2, 0, 0);
    // The summary joins the block's own column, so it sits 10 below the bar (spacing 8 plus its
    // top margin 2) and not the body's 12.
    m_progress->column()->addWidget(m_summary);
    column->addWidget(m_progress);
    m_frame->body()->addWidget(body);
    apply(false);
}

void InstallProgressView::setRecord(const InstallProgressData &data)
{
    m_data = data;
    apply(true);
}

void InstallProgressView::apply(bool animate)
{
    const bool failed = hasFailed(m_data);
    const ThemeColorRole role = failed ? ThemeColorRole::error : ThemeColorRole::accent;
    m_header->setTitle(m_data.packageManager.toLower());
    m_spinner->setVisible(!m_data.isComplete);
    m_spinner->setMode(m_data.isComplete ? ProgressIndicator::Mode::completed : ProgressIndicator::Mode::spinner);
    // Exactly one of the three marks is visible: the spinner while running, then either this label
    // or the failed badge, since a failure implies completion.
    m_done->setVisible(m_data.isComplete && !failed);
    m_failed->setVisible(failed);
    m_command->setText(m_data.command);
    // Without a progress value the percentage is hidden and the bar is empty; a value of 0.4 fills
    // 40% of the track.
    m_progress->setProgress(m_data.status,
                            m_data.progress ? std::optional(progressPercentText(*m_data.progress)) : std::nullopt,
                            role, m_data.progress.value_or(0), animate);
    m_summary->setVisible(m_data.summary.has_value());
    m_summary->setText(m_data.summary.value_or(QString()));
}

} // namespace Pemrox
