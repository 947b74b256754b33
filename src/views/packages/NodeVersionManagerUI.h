#pragma once

#include "session/PackageRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

#include <functional>

class QVBoxLayout;

namespace Pemrox {

class CardHeader;
class LazyListView;

// The card of a nodeVersionUI entry: the releases of "node ls" with the
// active, default and long-term-support markers, and per release the nvm
// lines it offers (install, make default, uninstall), handed to the tab as
// typed. Nothing to list, or no manager: a warning box and the current
// version alone. The card keeps no state: it shows the record as written.
// The rows are painted, buttons included: a list of any length costs the
// rows on screen.
class NodeVersionManagerUI final : public RecordCard<NodeVersionData>
{
    Q_OBJECT

public:
    // Hands a command line to the tab without a command entry.
    using Dispatch = std::function<void(const QString &line)>;

    NodeVersionManagerUI(const NodeVersionData &data, ThemeManager &theme, Dispatch dispatch = {},
                         QWidget *parent = nullptr);

    void setRecord(const NodeVersionData &data) override;
    const NodeVersionData &data() const { return m_data; }

    // The version as one shell word: as it is when it holds only ASCII
    // letters, digits, dots, hyphens and underscores, else single-quoted.
    static QString shellWord(const QString &version);
    // "nvm install " (or another prefix) and the version as one word.
    static QString commandLine(const QString &prefix, const QString &version) { return prefix + shellWord(version); }
    // The titles at a row's end, in order: "Install"; or "Default" unless it
    // is the default, then "Active" when current, else "Uninstall".
    static QStringList rowActions(const NodeVersion &version);
    // True when the warning stands in place of the list.
    static bool showsWarning(const NodeVersionData &data);
    static QString warningTitle(const NodeVersionData &data);

    CardHeader *header() const { return m_header; }
    // The current version beside the header's title, empty when none.
    QString headerVersion() const;
    bool isShowingWarning() const { return m_warning; }
    // The versions of the rows shown, in order (the warning's fallback row included).
    QStringList rowVersions() const;
    // The actions shown at the end of a row, in order.
    QStringList shownActions(const QString &version) const;
    // The badges of a row ("LTS: Iron", "DEFAULT").
    static QStringList badges(const NodeVersion &version);
    QStringList shownBadges(const QString &version) const;

    // A row as it is painted in its rectangle (list viewport coordinates).
    struct RowLayout
    {
        struct Part
        {
            QString text; // as drawn: shortened with "…" when the row is too narrow
            QRect rect;
        };
        QRect dot;
        Part version;
        QList<Part> badges;
        QList<Part> actions; // the buttons and the "Active" label, in order
        QList<qsizetype> buttons; // the actions that are buttons, by their place in actions
    };
    // The painted rows, an index into them, and a row's layout where it is now.
    LazyListView *list() const { return m_list; }
    qsizetype rowOf(const QString &version) const;
    RowLayout rowLayout(qsizetype row) const;
    // A row's button by title in the list's viewport, empty when it has none.
    QRect buttonRect(const QString &version, const QString &title) const;

private:
    void build();
    QWidget *makeWarning();
    RowLayout layoutRow(const NodeVersion &version, const QRect &rect) const;
    void paintRow(QPainter &painter, const NodeVersion &version, const QRect &rect, int hovered, bool down) const;
    void press(qsizetype row, int button);

    NodeVersionData m_data;
    QList<NodeVersion> m_shown; // the rows: the record's versions, or the warning's fallback row
    QPointer<ThemeManager> m_theme;
    Dispatch m_dispatch;
    CardHeader *m_header;
    QWidget *m_current;
    QWidget *m_warningBox = nullptr;
    QVBoxLayout *m_body;
    LazyListView *m_list;
    int m_contentHeight = 0;
    bool m_warning = false;
};

} // namespace Pemrox
