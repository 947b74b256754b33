#pragma once

// The reader of the reply markers of the AI backend: a hand-off line, markdown
// blocks, Swift blocks and AppleScript blocks. The parser owns the reply
// buffer: append() takes each arriving piece and returns what became complete,
// in reply order, removing it from the buffer; an unfinished part waits for
// the next piece. Each marker search resumes where the previous search of the
// same kind left off, so a long reply costs linear time.

#include <QList>
#include <QString>

#include <array>

namespace Pemrox {

inline constexpr QStringView agentHandoffMarker = u"AGENT_HANDOFF:";
inline constexpr QStringView markdownStartMarker = u"__MARKDOWN_START__";
inline constexpr QStringView markdownEndMarker = u"__MARKDOWN_END__";
inline constexpr QStringView swiftStartMarker = u"__SWIFT_CODE_START__";
inline constexpr QStringView swiftEndMarker = u"__SWIFT_CODE_END__";
inline constexpr QStringView appleScriptStartMarker = u"__APPLESCRIPT_START__";
inline constexpr QStringView appleScriptEndMarker = u"__APPLESCRIPT_END__";

// The text without spaces and tabs at its ends (line breaks stay).
QString trimmedOfSpacesAndTabs(QStringView text);

struct ReplyEffect
{
    enum class Kind {
        agentName,     // text: the hand-off's agent (never empty)
        text,          // text: reply text to show (markdown and fenced blocks)
        markdownBlock, // text: a markdown block's text; then the open entry closes
        endMarkdown,   // the open markdown entry closes (a script block begins)
        swiftCode,     // text: trimmed Swift code to run (never empty)
        appleScript,   // text: trimmed AppleScript to run (never empty)
    };
    Kind kind;
    QString text;
    bool operator==(const ReplyEffect &) const = default;
};

class ReplyMarkerParser
{
public:
    // Appends the piece and returns the effects of every part now complete.
    QList<ReplyEffect> append(QStringView piece);
    // What has not been acted on.
    const QString &buffer() const { return m_buffer; }

    // The end of the stream: the effects of what is left (the text without its
    // markers, or an unfinished Swift block's code), and the buffer is emptied.
    QList<ReplyEffect> finish();

private:
    // No match of the search's marker starts in [from, resume); when found, one
    // starts at resume.
    struct Search
    {
        QStringView marker;
        qsizetype from = 0;
        qsizetype resume = 0;
        bool found = false;
    };
    enum Slot {
        handoff,
        lineFeedAfterHandoff,
        startsAfterHandoff0, // three slots, in block-start order
        startsAfterHandoff1,
        startsAfterHandoff2,
        starts0, // three slots, in block-start order
        starts1,
        starts2,
        blockEnd,
        slotCount
    };

    qsizetype find(Slot slot, QStringView marker, qsizetype from);
    // Removes [begin, end) of the buffer and keeps the searches true.
    void removeRange(qsizetype begin, qsizetype end);
    void parse(QList<ReplyEffect> &effects);

    QString m_buffer;
    std::array<Search, slotCount> m_searches{};
};

} // namespace Pemrox
