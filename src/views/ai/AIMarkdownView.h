#pragma once

#include "session/Markdown.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

namespace Pemrox {

class CardFrame;
class CopyButton;
class MarkdownBlocksArea;

// The card of an aiMarkdownUI entry: "AI Response" with a copy button for the
// whole text, then the reply's blocks. While a reply streams each newer
// record rebuilds only the blocks that changed.
class AIMarkdownView final : public RecordCard<AIMarkdownData>
{
    Q_OBJECT

public:
    AIMarkdownView(const AIMarkdownData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const AIMarkdownData &data) override;
    const AIMarkdownData &data() const { return m_data; }
    CopyButton *copyButton() const { return m_copy; }
    MarkdownBlocksArea *blocks() const { return m_blocks; }

private:
    AIMarkdownData m_data;
    CardFrame *m_frame;
    CopyButton *m_copy;
    MarkdownBlocksArea *m_blocks;
};

} // namespace Pemrox
