#pragma once

#include "session/PackageRecords.h"
#include "views/packages/PackageCardParts.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

namespace Pemrox {

class CardFrame;
class CardHeader;
class CardLabel;
class ElidedLabel;
class ProgressIndicator;
class SymbolView;

// The card of an installProgressUI entry: the package manager, the command
// line, the current phase with a percentage and a bar, a spinner while it
// runs, and the summary line. An install that ended shows "Done" when its
// exit code is 0 (or unknown) and "Failed" with a mark otherwise, its
// percentage and bar then in the error role. Display only.
class InstallProgressView final : public RecordCard<InstallProgressData>
{
    Q_OBJECT

public:
    InstallProgressView(const InstallProgressData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const InstallProgressData &data) override;
    const InstallProgressData &data() const { return m_data; }

    // An ended install whose exit code is known and not 0.
    static bool hasFailed(const InstallProgressData &data);

    CardHeader *header() const { return m_header; }
    ProgressIndicator *spinner() const { return m_spinner; }
    CardLabel *doneLabel() const { return m_done; }
    QWidget *failedBadge() const { return m_failed; }
    ElidedLabel *commandLabel() const { return m_command; }
    ElidedLabel *statusLabel() const { return m_progress->statusLabel(); }
    CardLabel *percentLabel() const { return m_progress->percentLabel(); }
    PackageProgressBar *bar() const { return m_progress->bar(); }
    CardLabel *summaryLabel() const { return m_summary; }

private:
    void apply(bool animate);

    InstallProgressData m_data;
    QPointer<ThemeManager> m_theme;
    CardFrame *m_frame;
    CardHeader *m_header;
    ProgressIndicator *m_spinner;
    CardLabel *m_done;
    QWidget *m_failed;
    ElidedLabel *m_command;
    PackageProgressBlock *m_progress;
    CardLabel *m_summary;
};

} // namespace Pemrox
