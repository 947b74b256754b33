#pragma once

#include "session/GitHistoryRecords.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QPainter;

namespace Pemrox {

class CardLabel;
class LazyListView;
class ThemeManager;

// The blame of one file as a table: per line the short hash, author and date
// in a 190-point gutter, the line number and the source text, painted as the
// rows come on screen. Clicking an author highlights that author's rows and
// dims the others (authors compare exactly: case and blanks count); clicking
// it again, or the filter badge in the header, clears the highlight. The
// filter repaints the rows, it does not rebuild them. Shown by the blame
// browser; no entry of its own.
class GitBlameTable final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int gutterWidth = 190;

    GitBlameTable(const GitBlameData &data, ThemeManager &theme, QWidget *parent = nullptr);

    const GitBlameData &data() const { return m_data; }

    const std::optional<QString> &selectedAuthor() const { return m_selectedAuthor; }
    // Selects the author, or clears the filter when it is the selected one.
    void toggleAuthor(const QString &author);
    void clearFilter();

    struct RowFlags
    {
        bool isSelectedAuthor = false;
        bool isDimmed = false;
    };
    RowFlags rowFlags(qsizetype row) const;

    // The author label's box in a row rectangle (where a click selects).
    static QRect authorRect(const QRect &rowRect);

    CardLabel *titleLabel() const { return m_title; }
    QWidget *filterBadge() const { return m_badge; }
    QString filterBadgeText() const;
    LazyListView *list() const { return m_list; }

Q_SIGNALS:
    void selectedAuthorChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setSelectedAuthor(std::optional<QString> author);
    void paintRow(QPainter &painter, qsizetype row, const QRect &rect) const;

    GitBlameData m_data;
    QPointer<ThemeManager> m_theme;
    std::optional<QString> m_selectedAuthor;
    CardLabel *m_title;
    QWidget *m_badge;
    CardLabel *m_badgeLabel;
    LazyListView *m_list;
};

} // namespace Pemrox
