/*
 * Shows a Markdown record as blocks in a titled card frame, with a copy button that fetches the
 * record's text from m_data at the moment it is pressed.
 */
#include "views/ai/AIMarkdownView.h"

#include "views/ai/AIViewParts.h"
#include "views/ai/MarkdownBlockViews.h"
#include "views/kit/CardFrame.h"

#include <QVBoxLayout>

namespace Pemrox {

AIMarkdownView::AIMarkdownView(const AIMarkdownData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_frame(CardFrame::fill(this, theme))
    , m_copy(new CopyButton(theme, [this] { return m_data.content.text().toString(); }, CopyFeedback::Reset::everyPress, u"Copied"_qs))
    , m_blocks(new MarkdownBlocksArea(theme))
{
    auto *header = new CardHeader(theme, u"sparkles"_qs, u"AI Response"_qs);
    m_copy->setBackground(CardColor::fixed(Qt::white, 0.1));
    m_copy->setFont(cardFont(11));
    tintCopyButton(m_copy, theme, CardColor::fixed(SystemColor::green), CardColor::role(ThemeColorRole::text));
    header->addTrailing(m_copy);
    m_frame->setHeader(header);
    m_frame->body()->addWidget(m_blocks);
    m_blocks->setDocument(m_data.content);
}

void AIMarkdownView::setRecord(const AIMarkdownData &data)
{
    // Replaced first, because the blocks are set from m_data and the copy button reads it later:
    // the next press copies the new text without the button being touched.
    m_data = data;
    m_blocks->setDocument(m_data.content);
}

} // namespace Pemrox
