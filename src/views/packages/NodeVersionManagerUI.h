#pragma once

#include "session/PackageRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

#include <functional>

class QAbstractButton;
class QVBoxLayout;

namespace Pemrox {

class CardHeader;

// The card of a nodeVersionUI entry: the releases of "node ls" with the
// active, default and long-term-support markers, and per release the nvm
// lines it offers (install, make default, uninstall), handed to the tab as
// typed. Nothing to list, or no manager: a warning box and the current
// version alone. The card keeps no state: it shows the record as written.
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
    QStringList shownBadges(const QString &version) const;
    // A row's button by title, or null.
    QAbstractButton *button(const QString &version, const QString &title) const;

private:
    struct Row
    {
        QString version;
        QStringList actions;
        QStringList badges;
        QMap<QString, QPointer<QAbstractButton>> buttons;
    };

    void build();
    QWidget *makeRow(const NodeVersion &version);
    QWidget *makeWarning();

    NodeVersionData m_data;
    QPointer<ThemeManager> m_theme;
    Dispatch m_dispatch;
    CardHeader *m_header;
    QWidget *m_current;
    QVBoxLayout *m_body;
    QWidget *m_content = nullptr;
    bool m_warning = false;
    QList<Row> m_rows;
};

} // namespace Pemrox
