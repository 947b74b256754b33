#pragma once

#include "session/GitTransferRecords.h"
#include "views/kit/CardStyle.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

namespace Pemrox {

class CardFrame;
class CardHeader;
class CardLabel;
class RemoteBranchView;

// The symbol and colour of a pulled file's change kind ("added", "deleted", ...; any case).
struct PullChangeLook
{
    QString symbol;
    ThemeColorRole role;
};
PullChangeLook pullChangeLook(const QString &changeType);

// The card of a gitPullUI entry: the outcome of a pull, git's message, the
// updated files with their counts, the summary box and, when nothing came,
// the up-to-date line. No actions.
class GitPullCard final : public RecordCard<GitPullData>
{
    Q_OBJECT

public:
    GitPullCard(const GitPullData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const GitPullData &data) override;
    const GitPullData &data() const { return m_data; }

    CardHeader *header() const { return m_header; }
    RemoteBranchView *names() const { return m_names; }
    // The texts shown now, top to bottom (for checks).
    QStringList shownTexts() const;

private:
    void rebuild();

    GitPullData m_data;
    QPointer<ThemeManager> m_theme;
    CardFrame *m_frame;
    CardHeader *m_header;
    RemoteBranchView *m_names;
    QWidget *m_content = nullptr;
};

} // namespace Pemrox
