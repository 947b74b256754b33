#include "views/files/EditedFileText.h"

#include <algorithm>
#include <vector>

namespace Pemrox {

namespace {

constexpr QChar byteOrderMark(0xFEFF);

struct Line
{
    QStringView text;
    QStringView end; // empty for the last line
};

// The length of the line end at i, 0 when text[i] ends no line.
qsizetype lineEndAt(QStringView text, qsizetype i)
{
    switch (text[i].unicode()) {
    case u'\r':
        return i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
    case u'\n':
    case 0x2029:
    case 0xFDD0:
    case 0xFDD1:
        return 1;
    default:
        return 0;
    }
}

std::vector<Line> fileLines(QStringView text)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (const qsizetype length = lineEndAt(text, i)) {
            lines.push_back({text.sliced(start, i - start), text.sliced(i, length)});
            i += length - 1;
            start = i + 1;
        }
    }
    lines.push_back({text.sliced(start), {}});
    return lines;
}

std::vector<QStringView> editorLines(QStringView text)
{
    std::vector<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype end; (end = text.indexOf(u'\n', start)) >= 0; start = end + 1)
        lines.push_back(text.sliced(start, end - start));
    lines.push_back(text.sliced(start));
    return lines;
}

QStringView withoutMark(QStringView text)
{
    return text.startsWith(byteOrderMark) ? text.sliced(1) : text;
}

// Myers' shortest edit script between a[a0, a1) and b[b0, b1): for each line of
// b the index of the equal line of a, or -1. Gives up (nothing matched) past
// maxEdits, so a rewrite of the whole file stays quick.
std::vector<qsizetype> matchLines(const std::vector<Line> &a, qsizetype a0, qsizetype a1,
                                  const std::vector<QStringView> &b, qsizetype b0, qsizetype b1)
{
    std::vector<qsizetype> match(std::size_t(b1 - b0), -1);
    const qsizetype n = a1 - a0, m = b1 - b0;
    if (n == 0 || m == 0)
        return match;
    constexpr qsizetype maxEdits = 1000;
    const qsizetype limit = std::min(n + m, maxEdits);
    const qsizetype offset = limit + 1;
    std::vector<qsizetype> v(std::size_t(2 * limit + 3), 0);
    // Round d saves v[k] for k in [-d - 1, d + 1], as it was before the round.
    std::vector<std::vector<qsizetype>> trace;
    const auto goesDown = [](const auto &at, qsizetype k, qsizetype d) {
        return k == -d || (k != d && at(k - 1) < at(k + 1));
    };
    for (qsizetype d = 0; d <= limit; ++d) {
        trace.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
        const auto at = [&](qsizetype k) { return v[std::size_t(k + offset)]; };
        for (qsizetype k = -d; k <= d; k += 2) {
            qsizetype x = goesDown(at, k, d) ? at(k + 1) : at(k - 1) + 1;
            qsizetype y = x - k;
            while (x < n && y < m && a[std::size_t(a0 + x)].text == b[std::size_t(b0 + y)])
                ++x, ++y;
            v[std::size_t(k + offset)] = x;
            if (x < n || y < m)
                continue;
            // Walk back through the rounds, noting the equal lines of each diagonal.
            for (qsizetype back = d; back > 0; --back) {
                const std::vector<qsizetype> &saved = trace[std::size_t(back)];
                const auto was = [&](qsizetype kk) { return saved[std::size_t(kk + back + 1)]; };
                const qsizetype kNow = x - y;
                const qsizetype kBefore = goesDown(was, kNow, back) ? kNow + 1 : kNow - 1;
                const qsizetype px = was(kBefore), py = px - kBefore;
                while (x > px && y > py) {
                    --x, --y;
                    match[std::size_t(y)] = a0 + x;
                }
                x = px, y = py;
            }
            while (x > 0 && y > 0) {
                --x, --y;
                match[std::size_t(y)] = a0 + x;
            }
            return match;
        }
    }
    return match;
}

} // namespace

QString editorTextOf(QStringView fileText)
{
    const QStringView text = withoutMark(fileText);
    QString result;
    result.reserve(text.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (const qsizetype length = lineEndAt(text, i)) {
            result += text.sliced(start, i - start);
            result += u'\n';
            i += length - 1;
            start = i + 1;
        }
    }
    result += text.sliced(start);
    return result;
}

QString fileTextAfterEdit(QStringView fileText, QStringView edited)
{
    const bool marked = fileText.startsWith(byteOrderMark);
    const std::vector<Line> before = fileLines(withoutMark(fileText));
    const std::vector<QStringView> after = editorLines(edited);

    QStringView newEnd = u"\n";
    for (const Line &line : before) {
        if (line.end == u"\r\n" || line.end == u"\n" || line.end == u"\r") {
            newEnd = line.end;
            break;
        }
    }

    // Equal lines at both ends first, then the shortest edit in between.
    const auto n = qsizetype(before.size()), m = qsizetype(after.size());
    qsizetype head = 0;
    while (head < n && head < m && before[std::size_t(head)].text == after[std::size_t(head)])
        ++head;
    qsizetype tail = 0;
    while (tail < n - head && tail < m - head
           && before[std::size_t(n - 1 - tail)].text == after[std::size_t(m - 1 - tail)])
        ++tail;
    std::vector<qsizetype> match(std::size_t(m), -1);
    for (qsizetype i = 0; i < head; ++i)
        match[std::size_t(i)] = i;
    for (qsizetype i = 0; i < tail; ++i)
        match[std::size_t(m - 1 - i)] = n - 1 - i;
    const std::vector<qsizetype> middle = matchLines(before, head, n - tail, after, head, m - tail);
    std::copy(middle.begin(), middle.end(), match.begin() + head);

    QString result;
    result.reserve(fileText.size() + edited.size() - editorTextOf(fileText).size() + 16);
    if (marked)
        result += byteOrderMark;
    // A changed line takes the end of the line it replaced: the k-th new line
    // of a run between equal lines the end of the k-th old one there.
    std::vector<qsizetype> nextMatched(std::size_t(m) + 1, n); // the old line of the next equal line
    for (qsizetype j = m - 1; j >= 0; --j)
        nextMatched[std::size_t(j)] = match[std::size_t(j)] >= 0 ? match[std::size_t(j)] : nextMatched[std::size_t(j) + 1];
    qsizetype nextOld = 0;
    for (qsizetype j = 0; j < m; ++j) {
        const qsizetype i = match[std::size_t(j)];
        QStringView end;
        if (i >= 0) {
            end = before[std::size_t(i)].end;
            nextOld = i + 1;
        } else if (nextOld < nextMatched[std::size_t(j)]) {
            end = before[std::size_t(nextOld++)].end;
        }
        result += after[std::size_t(j)];
        if (j + 1 < m)
            result += end.isEmpty() ? newEnd : end;
    }
    return result;
}

} // namespace Pemrox
