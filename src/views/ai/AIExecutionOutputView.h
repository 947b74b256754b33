#pragma once

#include "session/AIRecords.h"
#include "shell/AttributedText.h"
#include "views/transcript/StyledTextView.h"
#include "views/transcript/CardRegistry.h"

namespace Pemrox {

class CopyButton;
class ElidedCardLabel;

// The card of an aiExecutionOutputUI entry: "Command Output" with the command
// and a copy button for the raw output, then the output in its terminal
// colours, wrapped at the card's width and as tall as it needs. The output is
// parsed once per record, by a fresh parser from the default attributes, so
// drawing it again never changes it.
class AIExecutionOutputView final : public RecordCard<AIExecutionOutputData>
{
    Q_OBJECT

public:
    AIExecutionOutputView(const AIExecutionOutputData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const AIExecutionOutputData &data) override;
    const AIExecutionOutputData &data() const { return m_data; }
    const AttributedText &styledOutput() const { return m_styled; }
    ElidedCardLabel *commandLabel() const { return m_command; }
    CopyButton *copyButton() const { return m_copy; }
    StyledTextView *outputView() const { return m_output; }

    // The lines of styled text with each run's colours and style.
    static std::vector<CodeLine> styledLines(const AttributedText &text);

private:
    void apply();
    void applyCommand();

    AIExecutionOutputData m_data;
    AttributedText m_styled;
    ElidedCardLabel *m_command;
    CopyButton *m_copy;
    StyledTextView *m_output;
};

} // namespace Pemrox
