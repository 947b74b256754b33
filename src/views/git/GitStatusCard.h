#pragma once

#include "session/GitRecords.h"
#include "views/kit/CardStyle.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QVBoxLayout;

namespace Pemrox {

class CardHeader;
class CardLabel;
class GitBadge;
class PaintedText;
class StackedRows;

// What one row of the status card draws, left to right, 8 points apart: the
// letter in a 16-point column, the file symbol, the folder part with its "/"
// (empty: none), the name, and for a rename "←" and the old name struck through.
struct GitStatusRowLook
{
    QString letter;
    CardColor letterColor;
    QString symbol;
    CardColor symbolColor;
    QString folder;
    QString name;
    CardColor nameColor;
    bool mediumName = false;
    QString oldName;

    static GitStatusRowLook file(const GitFileChange &change);
    static GitStatusRowLook untracked(const QString &path);
    static GitStatusRowLook conflict(const QString &path);
};

// One section of the status card: its header (chevron, symbol, title and the
// row count) and its rows, painted as they come on screen, 20 points in. A
// collapsible section's header is a button; the conflict section has none
// and is always open.
class GitStatusSection final : public QWidget
{
    Q_OBJECT

public:
    using RowLook = std::function<GitStatusRowLook(qsizetype row)>;
    struct Spec
    {
        QString key; // empty: not collapsible (the conflict section)
        QString title;
        QString symbol;
        ThemeColorRole role = ThemeColorRole::muted;
        qsizetype count = 0;
        RowLook look;
    };

    GitStatusSection(ThemeManager &theme, Spec spec, bool open, QWidget *parent = nullptr);

    QString key() const { return m_spec.key; }
    QString title() const { return m_spec.title; }
    QString countText() const;
    // "chevron.down" open, "chevron.right" closed; empty for the conflict section.
    QString chevron() const;
    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    qsizetype rowCount() const { return m_spec.count; }
    // The rows drawn read the record at their index: only the count changes.
    void setRowCount(qsizetype count);
    GitStatusRowLook rowLook(qsizetype row) const { return m_spec.look(row); }
    StackedRows *rows() const { return m_rows; }
    QAbstractButton *headerButton() const { return m_button; }
    // Opening and closing ease the rows in and out over 0.2 s; this ends it now.
    void finishAnimation();

    static int rowHeight();

Q_SIGNALS:
    void headerClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintRow(QPainter &painter, qsizetype row, const QRect &rect) const;
    // The rows open and close in a reveal, made when they first do.
    void revealRows();

    QPointer<ThemeManager> m_theme;
    Spec m_spec;
    bool m_open;
    QAbstractButton *m_button = nullptr;
    QWidget *m_headerRow = nullptr;
    class PaintedSymbol *m_chevron = nullptr;
    class PaintedSymbol *m_symbol = nullptr;
    class PaintedText *m_titleText = nullptr;
    class PaintedText *m_countText = nullptr;
    StackedRows *m_rows;
    class SectionReveal *m_reveal = nullptr;
};

// A count in the card's header: its symbol and number, painted by the
// header's counts row.
struct GitStatusCount
{
    class PaintedSymbol *symbolPart = nullptr;
    class PaintedText *numberPart = nullptr;

    QString symbol() const;
    QString text() const;
};

// The card of a gitStatusUI entry: "git status" with the counts of staged,
// unstaged and untracked entries (each only above 0), the branch with its
// ahead and behind badges, then the staged, unstaged and untracked sections
// (each closable), the merge conflicts and, when no list has entries, the
// clean message. The open sections stay when a newer record comes.
class GitStatusCard final : public RecordCard<GitStatusData>
{
    Q_OBJECT

public:
    GitStatusCard(const GitStatusData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const GitStatusData &data) override;
    // More entries in the lists: the badges and sections shown count them.
    void setGrownRecord(const GitStatusData &data) override;
    QSize sizeHint() const override;
    const GitStatusData &data() const { return m_data; }

    const QStringList &expandedSections() const { return m_expanded; }
    void toggleSection(const QString &key);
    void finishAnimations();

    CardHeader *header() const { return m_header; }
    // The count labels shown in the header, in order.
    QList<GitStatusCount> headerCounts() const { return m_counts; }
    PaintedText *branchLabel() const { return m_branch; }
    GitBadge *aheadBadge() const { return m_ahead; }
    GitBadge *behindBadge() const { return m_behind; }
    // A section by key ("staged", "unstaged", "untracked", "conflicts"), or null when not shown.
    GitStatusSection *section(const QString &key) const;
    QWidget *cleanMessage() const { return m_clean; }

private:
    void rebuild();

    QPointer<ThemeManager> m_theme;
    GitStatusData m_data;
    QStringList m_expanded{u"staged"_qs, u"unstaged"_qs, u"untracked"_qs}; // a few keys: no hash
    CardHeader *m_header;
    class PartsWidget *m_countsBox;
    PartsWidget *m_bodyBox; // paints the branch's name
    QList<GitStatusCount> m_counts;
    PaintedText *m_branch = nullptr;
    GitBadge *m_ahead = nullptr;
    GitBadge *m_behind = nullptr;
    QList<GitStatusSection *> m_sections;
    QWidget *m_clean = nullptr;
};

} // namespace Pemrox
