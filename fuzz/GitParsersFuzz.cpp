// The git output readers on arbitrary text: no crash, no hang, and the
// records they give encode. The first byte picks the reader, so each one
// sees every shape of text.
#include "git/GitConflicts.h"
#include "git/GitDiffParser.h"
#include "git/GitListings.h"
#include "git/GitLogParser.h"
#include "git/GitRebase.h"
#include "git/GitStatusParser.h"
#include "git/GitTransfer.h"

#include <cstdint>
#include <cstdlib>

using namespace Pemrox;

// Feeds one input to one reader group. An abort reports a broken promise. Calls cast to void are
// there only to show that the reader returns.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // An empty input has no pick byte, and size - 1 would wrap around, since size is unsigned.
    if (size == 0)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    // The remainder decides the case, so 0x80 (128) goes to case 8. The high bit stays readable
    // within a case as a second choice.
    switch (data[0] % 10) {
    case 0: {
        const auto diffs = parseUnifiedDiff(text);
        for (const auto &diff : diffs) {
            // A diff that is returned must hold at least one hunk. An empty list of diffs passes.
            if (diff.hunks.isEmpty())
                std::abort();
        }
        if (!encodeRecord(gitDiffViewer(diffs, false)))
            std::abort();
        break;
    }
    case 1:
        for (const auto &commit : parseGitShowCommits(text)) {
            if (!encodeRecord(commit))
                std::abort();
        }
        break;
    case 2:
        // Text that gives no commit is a valid outcome. Only a commit that was read has to encode.
        if (const auto commit = parseGitCommitOutput(text); commit && !encodeRecord(*commit))
            std::abort();
        break;
    case 3: {
        const auto status = parseGitStatusPorcelain(text);
        // The comparison is true when flag and list disagree: conflicts claimed with an empty
        // list, or denied with a filled one.
        if (status.hasConflicts == status.conflicted.isEmpty() || !encodeRecord(status))
            std::abort();
        (void)porcelainChanges(text, true);
        (void)porcelainConflicts(text);
        break;
    }
    case 4: {
        // Without a closing marker no conflict closes: the text comes back unchanged.
        const auto chunks = parseConflictChunks(text);
        // The unchanged-text check applies only without this marker. Text that has one is still
        // parsed and must encode.
        const bool plain = !text.contains(u">>>>>>>");
        if ((plain && resolvedConflictText(GitConflictData{{}, chunks}) != text)
            || !encodeRecord(GitConflictData{{}, chunks}))
            std::abort();
        break;
    }
    case 5:
        if (!encodeRecord(GitStashData{parseGitStashList(text)}) || !encodeRecord(GitGraphData{parseGitGraph(text)})
            || !encodeRecord(GitBlameData{{}, parseGitBlame(text)})
            || !encodeRecord(GitRebaseEditorData{{}, parseRebaseCommits(text)}))
            std::abort();
        break;
    case 6: {
        // Pull, push and the file lists of the transfer and listing commands.
        const GitPullData pull = parseGitPullOutput(text, u"origin"_qs, u"main"_qs, data[0] & 0x80 ? 1 : 0);
        // Pick 136 has the high bit set and passes 1 to the reader, pick 6 passes 0. With 1 the
        // pull must not count as a success, whatever the text says.
        if ((data[0] & 0x80) && pull.success)
            std::abort();
        if (!encodeRecord(pull))
            std::abort();
        break;
    }
    case 7: {
        (void)parseAheadBehind(text);
        for (const GitPushCommit &commit : parsePushLog(text)) {
            if (!encodeRecord(commit))
                std::abort();
        }
        break;
    }
    case 8:
        for (const QString &file : parseGitFileList(text)) {
            if (file.isEmpty())
                std::abort();
        }
        break;
    // Only remainder 9 gets here. The second arguments are cut from the text itself, so they can
    // match what the reader finds in it, which a fixed string would hardly do.
    default:
        (void)parseGitLog(text, text.left(40));
        (void)parseGitBranches(text, text.left(10));
        break;
    }
    return 0;
}
