#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

struct URegularExpression;

namespace Pemrox {

// A regular expression in ICU's syntax and semantics, for the rule tables of
// the generated-code pipeline (written for ICU: `.` stops at CR and U+2028,
// `\s`/`\w`/`\b` are Unicode-aware, `$n` templates). The pattern is compiled
// once; every use works on its own clone, so a Regex can be shared across
// threads. Matching runs on the QString's UTF-16 directly: offsets are UTF-16
// units. Every match has a limit in engine steps (about a second) and on its
// backtracking stack; a rule whose match hits it reports one diagnostic line
// naming the rule and leaves the text as it was, like a rule that did not
// compile.
class Regex final
{
public:
    enum class Option { none, caseInsensitive };

    // One match: the ranges of group 0 (the whole match) and of each group;
    // a group that did not take part has start -1.
    struct Match
    {
        struct Range
        {
            qsizetype start = -1;
            qsizetype end = -1;
        };
        QList<Range> groups;

        qsizetype start() const { return groups[0].start; }
        qsizetype end() const { return groups[0].end; }
        QStringView captured(const QString &subject, int group = 0) const;
    };

    // name identifies the rule in diagnostics ("normalizer S12").
    Regex(QString name, QStringView pattern, Option option = Option::none);
    ~Regex();
    Regex(Regex &&) noexcept;
    Regex &operator=(Regex &&) noexcept;

    bool isValid() const { return m_pattern != nullptr; }
    const QString &name() const { return m_name; }
    int groupCount() const { return m_groupCount; }

    // Every non-overlapping match from the start; nothing when the pattern
    // did not compile or a match hit the limit.
    std::optional<QList<Match>> matchAll(const QString &subject) const;
    // Whether the pattern matches anywhere; false when invalid or limited.
    bool contains(const QString &subject) const;
    // Whether the pattern matches at `from`, with `^` anchored there.
    bool matchesAt(const QString &subject, qsizetype from) const;

    // Every match replaced by the template, `$n` and `\x` as ICU reads
    // them; the subject unchanged when invalid, limited or the template is bad.
    QString replaceAll(const QString &subject, QStringView replacement) const;
    // Every match replaced by what `make` returns for it; the subject unchanged
    // on failure.
    QString replaceEach(const QString &subject,
                        const std::function<QString(const Match &)> &make) const;

    // The limits of every match.
    static constexpr int timeLimitSteps = 1000;
    static constexpr int stackLimitBytes = 8 * 1024 * 1024;

private:
    struct Clone;
    std::optional<QString> expand(const QString &subject, const Match &match, QStringView replacement) const;
    QString splice(const QString &subject, const std::function<std::optional<QString>(const Match &)> &make) const;
    void reportLimit() const;

    QString m_name;
    URegularExpression *m_pattern = nullptr;
    int m_groupCount = 0;
};

// Where the one-line diagnostics of limited matches go (default: standard
// output). Tools that print results on standard output move them aside.
void setRegexDiagnosticSink(std::function<void(const QString &)> sink);

} // namespace Pemrox
