// The grep and find output readers on arbitrary text: no crash, no hang, and
// the records they give encode. With the pick's high bit set the first line
// is the command line the reader takes its shape from.
#include "session/RecordCodec.h"
#include "terminal/SearchCommands.h"

#include "FuzzInput.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

using namespace Pemrox;

// Qt warns about a name with a NUL in it on every such input; the warning is no finding.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto input = Fuzz::pickedText(data, size);
    if (!input)
        return 0;
    QString text = input->text;
    const bool ownCommand = input->pick & 0x80;
    QString command;
    if (ownCommand) {
        const qsizetype end = text.indexOf(u'\n');
        command = end < 0 ? text : text.left(end);
        text = end < 0 ? QString() : text.mid(end + 1);
    }
    switch (input->pick % 3) {
    case 0:
        if (!encodeRecord(parseGrepOutput(text, ownCommand ? command : u"grep -rn TODO ."_qs, u"/tmp/work"_qs)))
            std::abort();
        break;
    case 1:
        if (!encodeRecord(parseFindOutput(text, ownCommand ? command : u"find . -name '*.txt'"_qs, u"/tmp/work"_qs)))
            std::abort();
        break;
    default:
        (void)withoutEscapeSequences(text);
        (void)lsofRequest(ownCommand ? command : text);
        break;
    }
    return 0;
}
