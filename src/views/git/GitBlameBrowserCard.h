#pragma once

#include "session/GitHistoryRecords.h"
#include "session/GitInteractiveRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

#include <functional>
#include <optional>

class QLineEdit;
class QStackedWidget;

namespace Pemrox {

class CardLabel;
class GitBlameTable;
class LazyListView;
class ProgressIndicator;

// The card of a gitBlameBrowserUI entry: the tracked files with a search
// field on the left, the chosen file's blame on the right. The card runs
// nothing: it asks fetch for a file's blame, and only the answer for the
// file still selected when it arrives is shown (a late answer for a file the
// user has left is dropped). The initial file loads on first appearance.
class GitBlameBrowserCard final : public RecordCard<GitBlameBrowserData>
{
    Q_OBJECT

public:
    static constexpr int cardHeight = 500;
    static constexpr int filePaneWidth = 200;
    using Done = std::function<void(std::optional<GitBlameData>)>;
    // Fetches a file's blame; done runs later, and not once context is gone.
    using Fetch = std::function<void(QObject *context, const QString &file, Done done)>;

    GitBlameBrowserCard(const GitBlameBrowserData &data, ThemeManager &theme, Fetch fetch, QWidget *parent = nullptr);

    // The list and the selection are the user's; a newer record is ignored.
    void setRecord(const GitBlameBrowserData &) override {}
    const GitBlameBrowserData &data() const { return m_data; }

    // The paths that contain text, case-insensitively, in list order (all when empty).
    static QStringList filterFiles(const QStringList &files, const QString &text);

    // Shows a file's blame (fetching it), unless it is the selected one.
    void loadBlame(const QString &file);

    const std::optional<QString> &selectedFile() const { return m_selected; }
    const std::optional<GitBlameData> &blameData() const { return m_blame; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> hoverFile() const;
    const QStringList &filteredFiles() const { return m_filtered; }
    enum class Pane { placeholder, loading, showing };
    Pane pane() const;

    QLineEdit *searchField() const { return m_search; }
    LazyListView *fileList() const { return m_list; }
    GitBlameTable *blameTable() const { return m_table; }
    ProgressIndicator *spinner() const { return m_spinner; }
    CardLabel *placeholder() const { return m_placeholder; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setSearchText(const QString &text);
    void foldFiles();
    void showPane();

    GitBlameBrowserData m_data;
    QPointer<ThemeManager> m_theme;
    Fetch m_fetch;
    QStringList m_filtered;
    // The paths case-folded (made at the first search) and the last search's
    // folded text and hits, so typing on narrows the last hits only.
    QStringList m_folded;
    QString m_lastFolded;
    QList<qsizetype> m_hits;
    std::optional<QString> m_selected;
    std::optional<GitBlameData> m_blame;
    bool m_loading = false;
    bool m_hasLoadedInitial = false;
    quint64 m_serial = 0;
    QLineEdit *m_search;
    LazyListView *m_list;
    QStackedWidget *m_pane;
    ProgressIndicator *m_spinner;
    CardLabel *m_placeholder;
    GitBlameTable *m_table = nullptr;
};

} // namespace Pemrox
