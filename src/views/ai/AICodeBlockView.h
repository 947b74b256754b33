#pragma once

#include "session/AIRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

namespace Pemrox {

class StyledTextView;
class CopyButton;
class ElidedCardLabel;
class LanguageBadge;

// The card of an aiCodeBlockUI entry: a dark panel with the language badge,
// the file name and a copy button, then the highlighted code with optional
// line numbers level with their lines, scrolling inside 400 points. The
// highlighting is computed once per code text; colours are resolved when
// painting, so a theme change only repaints.
class AICodeBlockView final : public RecordCard<AICodeBlockData>
{
    Q_OBJECT

public:
    static constexpr int maximumCodeHeight = 400;

    AICodeBlockView(const AICodeBlockData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const AICodeBlockData &data) override;
    const AICodeBlockData &data() const { return m_data; }
    LanguageBadge *badge() const { return m_badge; }
    ElidedCardLabel *fileName() const { return m_fileName; }
    CopyButton *copyButton() const { return m_copy; }
    StyledTextView *codeView() const { return m_code; }
    // How many times the code was highlighted (once per code text).
    int highlightCount() const { return m_highlights; }

private:
    void apply(bool codeChanged);

    AICodeBlockData m_data;
    LanguageBadge *m_badge;
    ElidedCardLabel *m_fileName;
    CopyButton *m_copy;
    StyledTextView *m_code;
    int m_highlights = 0;
};

} // namespace Pemrox
