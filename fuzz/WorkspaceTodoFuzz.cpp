// The workspace card's readers of rg, git blame, git status, du and git log
// output on arbitrary text: no crash, no hang; a TODO item has a file and a
// tag.
#include "packages/WorkspaceContext.h"

#include "FuzzInput.h"

#include <cstdint>
#include <cstdlib>

using namespace Pemrox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto input = Fuzz::pickedText(data, size);
    if (!input)
        return 0;
    const QString &text = input->text;
    switch (input->pick % 3) {
    case 0:
        for (const QString &line : text.split(u'\n')) {
            if (const auto item = parseTodoLine(line, u"/tmp/work"_qs); item && item->tag.isEmpty())
                std::abort();
            (void)todoTag(line);
        }
        break;
    case 1:
        (void)blameAuthor(text);
        (void)summarizeGitStatus(text, input->pick & 0x80 ? 128 : 0);
        break;
    default:
        (void)projectSizeFromDu(text);
        (void)lastCommitFromLog(text);
        break;
    }
    return 0;
}
