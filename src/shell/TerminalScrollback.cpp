// The scrollback store: lines in, their published text out.
#include "shell/TerminalScrollback.h"

namespace Pemrox::TerminalInternal {

void Scrollback::push(const StyleTable &styles, const Line &line, qsizetype columns)
{
    if (m_count == TerminalBuffer::maxLines) {
        m_head = (m_head + 1) & mask;
        --m_count;
    }
    // Once the older text holds no line, the newer one becomes the older and
    // new lines go to the storage of the old: no text is ever moved.
    if (m_count == 0 || at(0).text == m_newer) {
        m_newer ^= 1;
        m_used[m_newer] = 0; // the storage stays, as room
    }
    // The texts' sizes are their room: no resize for each line.
    TextWriter writer(m_texts[m_newer], m_used[m_newer]);
    const qsizetype offset = writer.size();
    renderInto(writer, styles, line, columns, &m_choice);
    const qsizetype length = writer.size() - offset;
    if (!line.wrapped) {
        writer.need(1);
        writer.put(u'\n');
    }
    m_used[m_newer] = writer.size();
    m_entries[(m_head + std::size_t(m_count)) & mask] =
        Entry{offset, length, int(shownLength(line, columns)), line.wrapped, std::uint8_t(m_newer)};
    ++m_count;
}

} // namespace Pemrox::TerminalInternal
