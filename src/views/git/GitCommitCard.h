#pragma once

#include "session/AIDiffRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QDateTime>
#include <QSet>

#include <functional>
#include <optional>

class QAbstractButton;

namespace Pemrox {

class AIDiffView;
class CardLabel;
class ElidedCardLabel;
class GitSymbolButton;

// git's default date form, "EEE MMM dd HH:mm:ss yyyy Z" with English names
// and a numeric zone ("Mon Jan 5 14:03:12 2026 +0100"; one or two day digits).
std::optional<QDateTime> parseGitDefaultDate(const QString &text);
// The date a commit card shows: how long ago a date of git's default form is
// from now (Unix seconds), abbreviated; any other text as it is.
QString commitDateText(const QString &date, double now);

// The card of a gitCommitUI entry: short hash, first message line and the
// statistics, author and relative date, a button that copies the full hash,
// and the changed files (the list open at first), each of which opens into
// its diff. A file's diff view is built the first time it is opened; opening
// one file leaves the others as they are.
class GitCommitCard final : public RecordCard<GitCommitData>
{
    Q_OBJECT

public:
    using Clock = std::function<double()>; // Unix seconds

    GitCommitCard(const GitCommitData &data, ThemeManager &theme, Clock clock = {}, QWidget *parent = nullptr);

    void setRecord(const GitCommitData &data) override;
    const GitCommitData &data() const { return m_data; }

    // The name and symbol of a changed file's row ("unknown" without a name).
    static QString fileName(const AIDiffData &diff);
    static QString fileSymbol(const QString &name);
    // Added and removed lines over every hunk.
    static std::pair<qsizetype, qsizetype> lineCounts(const AIDiffData &diff);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    const QSet<QString> &expandedFiles() const { return m_expandedFiles; }
    void toggleFile(const QString &id);

    CardLabel *hashLabel() const { return m_hash; }
    ElidedCardLabel *subjectLabel() const { return m_subject; }
    QWidget *statsBox() const { return m_stats; }
    QString statsText() const;
    CardLabel *authorLabel() const { return m_author; }
    CardLabel *dateLabel() const { return m_date; }
    GitSymbolButton *expandButton() const { return m_expand; }
    GitSymbolButton *copyButton() const { return m_copy; }
    QWidget *fileList() const { return m_fileList; }
    QList<QAbstractButton *> fileRows() const;
    // The diff view of a file once it was opened (null before).
    AIDiffView *diffView(const QString &id) const;

private:
    void build();
    void applyExpanded();

    struct File
    {
        QAbstractButton *row = nullptr;
        QWidget *holder = nullptr; // the diff view's place, with its leading padding
        AIDiffView *diff = nullptr;
    };

    GitCommitData m_data;
    ThemeManager &m_theme;
    Clock m_clock;
    bool m_expanded = true;
    QSet<QString> m_expandedFiles;
    QList<File> m_files;
    QWidget *m_content = nullptr;
    CardLabel *m_hash = nullptr;
    ElidedCardLabel *m_subject = nullptr;
    QWidget *m_stats = nullptr;
    CardLabel *m_author = nullptr;
    CardLabel *m_date = nullptr;
    GitSymbolButton *m_expand = nullptr;
    GitSymbolButton *m_copy = nullptr;
    QWidget *m_fileList = nullptr;
};

} // namespace Pemrox
