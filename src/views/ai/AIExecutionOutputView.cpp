/*
 * Shows the output of a command as a card, with the terminal codes turned into styled lines. A
 * record comes in through the constructor or setRecord(); apply() parses its output into m_styled,
 * and styledLines() cuts that text at the line breaks into the lines the view draws. When only the
 * command differs, applyCommand() runs alone and the output is not parsed again.
 */
#include "views/ai/AIExecutionOutputView.h"

#include "shell/AnsiParser.h"
#include "views/ai/AIViewParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Pemrox {

// The copy button's callback reads m_data when it runs, so after setRecord() it gives the newest
// output, unparsed.
AIExecutionOutputView::AIExecutionOutputView(const AIExecutionOutputData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_command(new ElidedCardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(11)))
    , m_copy(new CopyButton(theme, [this] { return m_data.output; }, CopyFeedback::Reset::everyPress, u"Copied"_qs))
    , m_output(new StyledTextView(theme))
{
    CardFrame *frame = CardFrame::fill(this, theme);
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    auto *symbol = new SymbolView(u"terminal"_qs, 14);
    symbol->setColor(theme.accentColor());
    connect(&theme, &ThemeManager::appearanceChanged, symbol, [symbol, &theme] { symbol->setColor(theme.accentColor()); });
    row->addWidget(symbol);
    row->addWidget(new CardLabel(theme, u"Command Output"_qs, CardColor::role(ThemeColorRole::text),
                                 cardFont(12, QFont::DemiBold)));
    row->addWidget(m_command, 1);
    m_copy->setBackground(CardColor::fixed(Qt::white, 0.1));
    m_copy->setPadding({6, 3, 6, 3});
    tintCopyButton(m_copy, theme, CardColor::fixed(SystemColor::green), CardColor::role(ThemeColorRole::text));
    row->addWidget(m_copy);
    frame->setHeader(header);

    m_output->setWrapping(true);
    m_output->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_output->viewport()->setAutoFillBackground(false);
    auto *outputBox = new QWidget;
    auto *outputLayout = new QVBoxLayout(outputBox);
    outputLayout->setContentsMargins(4, 10, 4, 10);
    outputLayout->addWidget(m_output);
    frame->body()->addWidget(outputBox);
    apply();
}

void AIExecutionOutputView::setRecord(const AIExecutionOutputData &data)
{
    // Compared before m_data is overwritten; afterwards the two would be equal and new output
    // would stay unparsed.
    const bool outputChanged = data.output != m_data.output;
    m_data = data;
    if (outputChanged)
        apply();
    else
        applyCommand();
}

void AIExecutionOutputView::applyCommand()
{
    m_command->setText(m_data.command ? u"• "_qs + *m_data.command : QString());
    m_command->setVisible(m_data.command.has_value());
}

void AIExecutionOutputView::apply()
{
    applyCommand();
    m_styled = AnsiParser().parseAnsi(m_data.output);
    m_output->setLines(styledLines(m_styled));
}

// Walks lines and runs together, which needs the runs sorted by start. Run positions count from
// the start of the whole text and are cut to each line: in "ab\ncd" a run with start 1 and length
// 3 gives {1, 1} on the first line and {0, 1} on the second.
std::vector<CodeLine> AIExecutionOutputView::styledLines(const AttributedText &text)
{
    std::vector<CodeLine> lines;
    qsizetype lineStart = 0;
    std::size_t run = 0;
    const QString &all = text.text;
    while (true) {
        qsizetype end = all.indexOf(u'\n', lineStart);
        if (end < 0)
            end = all.size();
        CodeLine line;
        line.text = all.mid(lineStart, end - lineStart);
        // Passes over runs that end at or before this line. A run that crosses the line break is
        // kept for the next line, because the inner loop moves only r.
        while (run < text.runs.size() && text.runs[run].start + text.runs[run].length <= lineStart)
            ++run;
        for (std::size_t r = run; r < text.runs.size() && text.runs[r].start < end; ++r) {
            const AttributedRun &piece = text.runs[r];
            const AnsiAttributes &a = piece.attributes;
            if (a.isDefault())
                continue;
            const qsizetype start = std::max(piece.start, lineStart);
            const qsizetype stop = std::min(piece.start + piece.length, end);
            if (stop <= start)
                continue;
            CodeRun styled{start - lineStart, stop - start};
            styled.color = a.foregroundColor ? CardColor::fixed(ansiColorValue(*a.foregroundColor))
                                             : CardColor::role(ThemeColorRole::text);
            // Bold wins over dim: a run with both keeps its full colour.
            if (a.isDim && !a.isBold)
                styled.color = styled.color.withOpacity(0.6);
            if (a.backgroundColor)
                styled.background = CardColor::fixed(ansiColorValue(*a.backgroundColor));
            styled.bold = a.isBold;
            styled.italic = a.isItalic;
            styled.underline = a.isUnderline;
            line.runs.push_back(styled);
        }
        lines.push_back(std::move(line));
        // Tested after the push, so an empty text gives one empty line and a text ending in a line
        // break gives an empty last line.
        if (end == all.size())
            break;
        lineStart = end + 1;
    }
    return lines;
}

} // namespace Pemrox
