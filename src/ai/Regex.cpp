/*
 * Runs ICU patterns over QString text with limits on time and backtracking. The constructor
 * compiles a pattern once; each query then makes a short-lived Clone that carries the limits and
 * the subject, so the compiled pattern itself is never given a text. The replace calls both go
 * through splice, which takes its matches from matchAll and copies the gaps between them. Failure
 * is told by the return value: nothing, false or the unchanged subject. A limit hit is also sent
 * to one sink that all instances share under a mutex.
 */
#include "ai/Regex.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include <unicode/uregex.h>

#include <cstdio>
#include <mutex>

namespace Pemrox {

namespace {

// Guards both the swap and the call of the sink. It is not recursive, so a sink must not set
// another sink or run a match that could itself hit a limit.
std::mutex sinkMutex;
std::function<void(const QString &)> &diagnosticSink()
{
    static std::function<void(const QString &)> sink = [](const QString &line) {
        printDiagnostic(lcAi, line);
    };
    return sink;
}

const UChar *utf16(const QString &text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

bool isLimit(UErrorCode status)
{
    // ICU counts both codes as failures, so a U_FAILURE test catches them too; this only picks out
    // the failures worth a diagnostic line.
    return status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW;
}

} // namespace

void setRegexDiagnosticSink(std::function<void(const QString &)> sink)
{
    std::lock_guard lock(sinkMutex);
    // An empty function is accepted and silences the diagnostics, since reportLimit tests the sink
    // before calling it.
    diagnosticSink() = std::move(sink);
}

// A clone of the compiled pattern with the limits set, on one subject.
struct Regex::Clone
{
    URegularExpression *re = nullptr;

    Clone(const URegularExpression *pattern, const QString &subject)
    {
        UErrorCode status = U_ZERO_ERROR;
        // The clone has its own match state and limits, which is what lets several threads use one
        // pattern at once.
        re = uregex_clone(pattern, &status);
        if (U_FAILURE(status)) {
            re = nullptr;
            return;
        }
        // ICU calls do nothing once status holds a failure, so one check after the three calls
        // covers them all.
        uregex_setTimeLimit(re, timeLimitSteps, &status);
        uregex_setStackLimit(re, stackLimitBytes, &status);
        // ICU keeps a pointer to these characters and makes no copy: the subject must outlive the
        // clone and stay unmodified.
        uregex_setText(re, utf16(subject), int32_t(subject.size()), &status);
        if (U_FAILURE(status)) {
            uregex_close(re);
            re = nullptr;
        }
    }
    ~Clone()
    {
        if (re)
            uregex_close(re);
    }
    Clone(const Clone &) = delete;
    Clone &operator=(const Clone &) = delete;

    Match current(int groupCount) const
    {
        Match match;
        // Group 0 is the whole match, so a pattern with 2 groups gives 3 ranges.
        match.groups.resize(groupCount + 1);
        for (int g = 0; g <= groupCount; ++g) {
            UErrorCode status = U_ZERO_ERROR;
            // For a group that took no part ICU gives -1 without an error, which is the mark
            // captured() looks for.
            match.groups[g].start = uregex_start(re, g, &status);
            match.groups[g].end = uregex_end(re, g, &status);
        }
        return match;
    }
};

QStringView Regex::Match::captured(const QString &subject, int group) const
{
    // value() gives a default Range, with start -1, for a group number out of bounds, so a bad
    // number reads like a group that did not take part.
    const Range &range = groups.value(group);
    if (range.start < 0)
        return {};
    // The view points into subject, which must be the string that was matched and must outlive the
    // view.
    return QStringView(subject).sliced(range.start, range.end - range.start);
}

Regex::Regex(QString name, QStringView pattern, Option option)
    : m_name(std::move(name))
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const uint32_t flags = option == Option::caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
    URegularExpression *re = uregex_open(reinterpret_cast<const UChar *>(pattern.utf16()), int32_t(pattern.size()),
                                         flags, &parseError, &status);
    if (U_FAILURE(status)) {
        // m_pattern stays null here, and each query tests that before it makes a clone.
        if (re)
            uregex_close(re);
        return;
    }
    m_pattern = re;
    m_groupCount = uregex_groupCount(re, &status);
}

Regex::~Regex()
{
    if (m_pattern)
        uregex_close(m_pattern);
}

Regex::Regex(Regex &&other) noexcept
    : m_name(std::move(other.m_name))
    , m_pattern(std::exchange(other.m_pattern, nullptr))
    , m_groupCount(other.m_groupCount)
{
}

Regex &Regex::operator=(Regex &&other) noexcept
{
    // Without this test a self-move would close the pattern and then go on holding the closed
    // pointer.
    if (this != &other) {
        if (m_pattern)
            uregex_close(m_pattern);
        m_name = std::move(other.m_name);
        m_pattern = std::exchange(other.m_pattern, nullptr);
        m_groupCount = other.m_groupCount;
    }
    return *this;
}

void Regex::reportLimit() const
{
    std::lock_guard lock(sinkMutex);
    if (diagnosticSink())
        diagnosticSink()(u"[Regex] Rule "_qs + m_name + u" hit the match limit; the text was left as it was"_qs);
}

std::optional<QList<Regex::Match>> Regex::matchAll(const QString &subject) const
{
    if (!m_pattern)
        return std::nullopt;
    Clone clone(m_pattern, subject);
    if (!clone.re)
        return std::nullopt;
    QList<Match> matches;
    qsizetype from = 0;
    // The end of the subject is included because an empty match can lie there: `x*` on "ab"
    // matches at 0, 1 and 2, then from becomes 3 and the loop ends.
    while (from <= subject.size()) {
        // Each find starts afresh, so the step limit applies to every match.
        UErrorCode status = U_ZERO_ERROR;
        const bool found = uregex_find(clone.re, int32_t(from), &status);
        if (U_FAILURE(status)) {
            if (isLimit(status))
                reportLimit();
            // Matches found so far are dropped too, so splice never replaces only the first part
            // of a text.
            return std::nullopt;
        }
        if (!found)
            break;
        Match match = clone.current(m_groupCount);
        from = match.end();
        // Without a step forward the same empty match would be found for ever. A surrogate pair
        // counts as two units, so the search does not resume in its middle.
        if (match.start() == match.end()) {
            // After an empty match the next search starts one character on.
            from += (from < subject.size() && subject.at(from).isHighSurrogate() && from + 1 < subject.size()) ? 2 : 1;
        }
        matches.append(std::move(match));
    }
    return matches;
}

bool Regex::contains(const QString &subject) const
{
    if (!m_pattern)
        return false;
    Clone clone(m_pattern, subject);
    if (!clone.re)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const bool found = uregex_find(clone.re, 0, &status);
    if (isLimit(status))
        reportLimit();
    return U_SUCCESS(status) && found;
}

bool Regex::matchesAt(const QString &subject, qsizetype from) const
{
    // from may equal the size, where a pattern that accepts empty text can still match.
    if (!m_pattern || from < 0 || from > subject.size())
        return false;
    Clone clone(m_pattern, subject);
    if (!clone.re)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    // The region makes `^` hold at from, and by ICU's default bounds a lookbehind cannot see the
    // text in front of it.
    uregex_setRegion(clone.re, int32_t(from), int32_t(subject.size()), &status);
    // -1 means start at the region's beginning; an index of 0 or more would reset the region. The
    // match need not reach the end of the subject.
    const bool found = uregex_lookingAt(clone.re, -1, &status);
    if (isLimit(status))
        reportLimit();
    return U_SUCCESS(status) && found;
}

std::optional<QString> Regex::expand(const QString &subject, const Match &match, QStringView replacement) const
{
    // ICU's template rules: a backslash takes the next character literally;
    // "$" takes the longest run of digits that still names a group.
    QString out;
    for (qsizetype i = 0; i < replacement.size();) {
        const QChar c = replacement[i];
        if (c == u'\\') {
            // A backslash at the very end has nothing to quote and is dropped.
            if (i + 1 < replacement.size())
                out += replacement[i + 1];
            i += 2;
            continue;
        }
        if (c != u'$') {
            out += c;
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        int group = 0;
        int digits = 0;
        while (j < replacement.size() && replacement[j].isDigit()) {
            const int next = group * 10 + replacement[j].digitValue();
            // With 2 groups, "$12" reads 1, then stops because 12 is above 2, giving group 1
            // followed by a literal "2". Stopping here also keeps the number from overflowing.
            if (next > m_groupCount)
                break;
            group = next;
            ++digits;
            ++j;
        }
        // Reached for a "$" at the end, before a non-digit, or before a number too high from its
        // first digit, such as "$3" with 2 groups.
        if (digits == 0)
            return std::nullopt;
        out += match.captured(subject, group);
        i = j;
    }
    return out;
}

QString Regex::replaceEach(const QString &subject, const std::function<QString(const Match &)> &make) const
{
    // The result is wrapped in an optional that is always filled, so only a failed match search
    // leaves the subject as it was.
    return splice(subject, [&](const Match &match) { return std::optional<QString>(make(match)); });
}

QString Regex::replaceAll(const QString &subject, QStringView replacement) const
{
    return splice(subject, [&](const Match &match) { return expand(subject, match, replacement); });
}

QString Regex::splice(const QString &subject, const std::function<std::optional<QString>(const Match &)> &make) const
{
    const auto matches = matchAll(subject);
    if (!matches || matches->isEmpty())
        return subject;
    QString out;
    out.reserve(subject.size());
    qsizetype copied = 0;
    for (const Match &match : *matches) {
        const auto replacement = make(match);
        // One bad template expansion gives up the whole replacement, including what is already in
        // out.
        if (!replacement)
            return subject;
        // copied is the end of the last match. Replacing `\d` by "#" in "a1b2" adds "a", "#", "b",
        // "#", with copied going from 0 to 2 to 4.
        out += QStringView(subject).sliced(copied, match.start() - copied);
        out += *replacement;
        copied = match.end();
    }
    out += QStringView(subject).sliced(copied);
    return out;
}

} // namespace Pemrox
