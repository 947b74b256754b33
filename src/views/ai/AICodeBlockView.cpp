/*
 * Builds a code card from a header (language, file name, copy button) and a scrolling code view,
 * and keeps it in step with its record. The constructor lays out the widgets once; after that
 * setRecord stores the new data and apply pushes it into them, rebuilding the highlighted lines
 * only when the code or the line number option differs.
 */
#include "views/ai/AICodeBlockView.h"

#include "views/ai/AIViewParts.h"
#include "views/ai/SyntaxHighlighter.h"
#include "views/kit/CardFrame.h"
#include "views/transcript/StyledTextView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Pemrox {

AICodeBlockView::AICodeBlockView(const AICodeBlockData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_badge(new LanguageBadge(theme, data.language))
    , m_fileName(new ElidedCardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), monoCardFont(11)))
    , m_copy(new CopyButton(theme, [this] { return m_data.code; }, CopyFeedback::Reset::everyPress))
    , m_code(new StyledTextView(theme))
{
    CardFrameStyle style;
    style.fill = CardColor::fixed(codePanelColor);
    style.outline = CardColor::role(ThemeColorRole::muted, 0.2);
    style.headerBand = CardColor::fixed(Qt::black, 0.3);
    CardFrame *frame = CardFrame::fill(this, theme, style);

    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->addWidget(m_badge);
    row->addWidget(m_fileName, 1);
    row->addStretch(0);
    tintCopyButton(m_copy, theme, CardColor::role(ThemeColorRole::success), CardColor::role(ThemeColorRole::muted));
    row->addWidget(m_copy);
    frame->setHeader(header);

    // The height limit becomes a count of lines: at a line height of 16, 400 / 16 allows 25 before
    // the view scrolls.
    m_code->setMaximumVisibleLines(maximumCodeHeight / m_code->lineHeight());
    m_code->viewport()->setAutoFillBackground(false); // on the code panel
    auto *codeBox = new QWidget;
    auto *codeLayout = new QVBoxLayout(codeBox);
    codeLayout->setContentsMargins(0, 4, 4, 4);
    codeLayout->addWidget(m_code);
    frame->body()->addWidget(codeBox);
    // m_data already equals the record here, so a comparison would find no change; true forces the
    // first highlighting.
    apply(true);
}

void AICodeBlockView::setRecord(const AICodeBlockData &data)
{
    // Must be worked out before m_data is overwritten, or both sides would be equal.
    const bool codeChanged = data.code != m_data.code || data.lineNumbers != m_data.lineNumbers;
    m_data = data;
    apply(codeChanged);
}

void AICodeBlockView::apply(bool codeChanged)
{
    m_badge->setLanguage(m_data.language);
    m_fileName->setText(m_data.filename.value_or(QString()));
    // A name that is present but empty keeps its label visible; only a missing one hides it.
    m_fileName->setVisible(m_data.filename.has_value());
    m_code->setGutterCount(m_data.lineNumbers ? 1 : 0);
    if (codeChanged) {
        ++m_highlights;
        m_code->setLines(highlightedCodeLines(m_data.code, m_data.lineNumbers));
    }
}

} // namespace Pemrox
