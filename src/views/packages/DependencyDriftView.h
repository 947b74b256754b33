#pragma once

#include "session/DriftRecords.h"
#include "views/kit/CardStyle.h"
#include "views/transcript/CardRegistry.h"

#include <QFont>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>

#include <functional>

class QAbstractButton;
class QVBoxLayout;

namespace Pemrox {

class CardFrame;
class CardLabel;
class LazyListView;
class SectionReveal;

// The card of a dependencyDriftUI entry: the scan while it runs, the
// all-clear banner, the outdated packages grouped by dependency kind (open
// or closed per kind), or the bulk update package by package. "Quick Update
// All" hands the card's entry and record to onQuickUpdate.
class DependencyDriftView final : public RecordCard<DependencyDriftData>
{
    Q_OBJECT

public:
    using QuickUpdate = std::function<void(const QString &entryId, const DependencyDriftData &data)>;

    DependencyDriftView(const DependencyDriftData &data, ThemeManager &theme, QuickUpdate onQuickUpdate = {},
                        QWidget *parent = nullptr);

    void setRecord(const DependencyDriftData &data) override;
    const DependencyDriftData &data() const { return m_data; }

    // stopped: the check ended before its report (its error text instead of the bar).
    enum class Panel { scanning, update, clean, sections, stopped };
    static Panel panelOf(const DependencyDriftData &data);
    // Kinds in code-point order, each with its items in record order.
    static QList<std::pair<QString, QList<DependencyDriftItem>>> groupItemsByUpdateType(const QList<DependencyDriftItem> &items);
    // "devDependencies" → "Devdependencies".
    static QString sectionTitle(const QString &kind);
    static ThemeColorRole statusColor(DependencyUpdateStatus status);

    // Flips one section at once; its rows then open or close over 0.2 s.
    void toggleSection(const QString &kind);
    bool isExpanded(const QString &kind) const { return m_expanded.contains(kind); }
    Panel panel() const { return panelOf(m_data); }
    QAbstractButton *quickUpdateButton() const { return m_quickUpdate; }
    QAbstractButton *sectionButton(const QString &kind) const { return m_sectionButtons.value(kind); }
    // Its body is the section's LazyListView: only the rows on screen are painted.
    SectionReveal *sectionBody(const QString &kind) const { return m_sectionBodies.value(kind); }
    LazyListView *updateRows() const { return m_updateRows; }
    CardLabel *summaryLabel() const { return m_summary; }
    // Every text the body shows, in order (for tests).
    QStringList shownTexts() const;

private:
    // One symbol or text of a painted row; the stretching text takes the room the others leave.
    struct RowPart
    {
        QString symbol; // empty: a text
        int side = 0;
        QString text;
        QFont font;
        CardColor color;
        bool stretch = false;
    };
    using RowParts = std::function<QList<RowPart>(qsizetype row)>;

    void rebuild();
    LazyListView *paintedRows(qsizetype count, int partsHeight, QMargins margins, int spacing, RowParts parts);

    DependencyDriftData m_data;
    QPointer<ThemeManager> m_theme;
    QuickUpdate m_onQuickUpdate;
    QSet<QString> m_expanded{QStringLiteral("dependencies"), QStringLiteral("devDependencies"),
                             QStringLiteral("scanning")};
    CardFrame *m_frame;
    CardLabel *m_summary;
    QWidget *m_body = nullptr;
    QAbstractButton *m_quickUpdate = nullptr;
    QMap<QString, QAbstractButton *> m_sectionButtons;
    QMap<QString, SectionReveal *> m_sectionBodies;
    LazyListView *m_updateRows = nullptr;
    QHash<const LazyListView *, RowParts> m_rowParts;
};

} // namespace Pemrox
