#pragma once

#include "session/WorkspaceRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QSet>

class QAbstractButton;
class QVBoxLayout;

namespace Pemrox {

class CardActions;
class CardLabel;
class SectionReveal;

// The card of a workspaceContextUI entry: size and file count, the folder
// and its last commit, and four sections (git status, recent files, marker
// comments, command history) that open and close by their headers. A click
// on a marker comment opens its file at its line.
class WorkspaceContextView final : public RecordCard<WorkspaceContextData>
{
    Q_OBJECT

public:
    static constexpr int fileRowLimit = 5;
    static constexpr int todoRowLimit = 6;
    static constexpr int commandRowLimit = 4;
    static constexpr int statusLineLimit = 3;

    WorkspaceContextView(const WorkspaceContextData &data, CardActions &actions, QWidget *parent = nullptr);

    void setRecord(const WorkspaceContextData &data) override;

    const WorkspaceContextData &data() const { return m_data; }
    // "git", "files", "todos", "commands"
    bool isSectionExpanded(const QString &key) const { return m_expanded.contains(key); }
    // Flips a section at once; its body then opens or closes over 0.2 s.
    void toggleSection(const QString &key);
    QAbstractButton *sectionHeader(const QString &key) const;
    SectionReveal *sectionBody(const QString &key) const { return m_sectionBodies.value(key); }
    // Every text shown now (visible labels, in layout order).
    QStringList shownTexts() const;
    // The marker comment rows, in order.
    QList<QAbstractButton *> todoRows() const { return m_todoRows; }
    // "1000000+ files" past the walk's cap.
    static QString fileCountText(qint64 totalFiles);
    static ThemeColorRole tagRole(const QString &tag);

private:
    void build();
    void refreshLayouts();

    WorkspaceContextData m_data;
    CardActions &m_actions;
    QSet<QString> m_expanded{u"git"_qs, u"files"_qs, u"todos"_qs, u"commands"_qs};
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QHash<QString, QAbstractButton *> m_headers;
    QHash<QString, SectionReveal *> m_sectionBodies;
    QList<QAbstractButton *> m_todoRows;
};

} // namespace Pemrox
