// The scrollback store of the main screen: the published text of the
// lines that left the screen, rendered once as they leave and never moved,
// with each line's place, width and wrap. Private to src/shell.
#pragma once

#include "shell/TerminalBuffer.h"
#include "shell/TerminalRender.h"

#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

namespace Pemrox::TerminalInternal {

// The lines above the main screen as their published text, one after the
// other with the "\n" between them, in two strings (older and newer lines):
// rendered once, when they leave the screen, never moved, and published
// with a copy of each string. The oldest go first.
class Scrollback
{
public:
    qsizetype size() const { return m_count; }
    QStringView lineText(qsizetype line) const
    {
        const Entry &entry = at(line);
        return QStringView(m_texts[entry.text]).sliced(entry.offset, entry.length);
    }
    QStringView textOf(int which) const { return QStringView(m_texts[which]).first(m_used[which]); }
    // Where a line's text starts in the text it lies in (which).
    qsizetype offset(qsizetype line) const { return at(line).offset; }
    int which(qsizetype line) const { return at(line).text; }
    int columns(qsizetype line) const { return at(line).columns; }
    bool wrapped(qsizetype line) const { return at(line).wrapped; }
    // From the first line on, with the "\n" after the last one unless it
    // wrapped: the older lines' text, then the newer ones' (maybe empty).
    std::pair<QStringView, QStringView> text() const
    {
        if (m_count == 0)
            return {};
        const Entry &first = at(0);
        const QStringView from = textOf(first.text).sliced(first.offset);
        if (first.text == m_newer)
            return {from, QStringView()};
        return {from, textOf(m_newer)};
    }

    // Renders line into the newer text, the oldest line dropped when full.
    void push(const StyleTable &styles, const Line &line, qsizetype columns);
    void clear()
    {
        m_texts[0].resize(0);
        m_texts[1].resize(0);
        m_used[0] = m_used[1] = 0;
        m_head = 0;
        m_count = 0;
    }

private:
    struct Entry
    {
        qsizetype offset;
        qsizetype length;
        int columns;
        bool wrapped;
        std::uint8_t text; // which of m_texts
    };
    static constexpr std::size_t capacity = 8192; // a power of two above maxLines
    static constexpr std::size_t mask = capacity - 1;
    static_assert(capacity > std::size_t(TerminalBuffer::maxLines));

    const Entry &at(qsizetype line) const { return m_entries[(m_head + std::size_t(line)) & mask]; }

    // Two texts: the older lines (those dropped, then those kept) and the newer ones;
    // the first m_used units of each hold them.
    QString m_texts[2];
    qsizetype m_used[2] = {0, 0};
    RenderChoice m_choice;
    int m_newer = 0;
    std::vector<Entry> m_entries = std::vector<Entry>(capacity);
    std::size_t m_head = 0;
    qsizetype m_count = 0;
};

} // namespace Pemrox::TerminalInternal
