// The reply marker parser on replies built from the input: no crash, and the
// reply cut into pieces anywhere gives the effects of the reply in one piece
// (hand-off names compared on their own: a hand-off after a finished block is
// read before it when both come in one piece).
#include "ai/ReplyMarkers.h"

#include <cstdint>
#include <cstdlib>

namespace {

using Pemrox::ReplyEffect;

struct Parsed
{
    QList<ReplyEffect> effects;
    QStringList agents;
};

Parsed parse(const QString &reply, const QList<qsizetype> &cuts)
{
    Pemrox::ReplyMarkerParser parser;
    QList<ReplyEffect> effects;
    qsizetype at = 0;
    for (const qsizetype cut : cuts) {
        effects += parser.append(QStringView(reply).mid(at, cut - at));
        at = cut;
    }
    effects += parser.append(QStringView(reply).sliced(at));
    effects += parser.finish();
    Parsed parsed;
    for (const ReplyEffect &effect : effects) {
        if (effect.kind == ReplyEffect::Kind::agentName)
            parsed.agents << effect.text;
        else
            parsed.effects << effect;
    }
    return parsed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString tokens[] = {
        u"__MARKDOWN_START__"_qs, u"__MARKDOWN_END__"_qs,   u"__SWIFT_CODE_START__"_qs, u"__SWIFT_CODE_END__"_qs,
        u"__APPLESCRIPT_START__"_qs, u"__APPLESCRIPT_END__"_qs, u"AGENT_HANDOFF: Agent\n"_qs, u"```swift\n"_qs,
        u"```"_qs, u"\n"_qs, u" "_qs, u"text"_qs, u"ü😀"_qs, u"_"_qs,
    };
    constexpr std::size_t tokenCount = sizeof(tokens) / sizeof(tokens[0]);
    // Bytes below 0xC0 pick tokens; the others cut the reply where it stands.
    QString reply;
    QList<qsizetype> cuts;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] >= 0xC0) {
            if (cuts.isEmpty() || cuts.last() != reply.size())
                cuts << reply.size();
        } else {
            reply += tokens[data[i] % tokenCount];
        }
    }
    if (!cuts.isEmpty() && cuts.last() == reply.size())
        cuts.removeLast();
    const Parsed whole = parse(reply, {});
    const Parsed pieces = parse(reply, cuts);
    if (whole.effects != pieces.effects || whole.agents != pieces.agents)
        std::abort();
    return 0;
}
