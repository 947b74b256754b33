#pragma once

#include "session/GitRecords.h"
#include "views/git/GitTransferCard.h"

namespace Pemrox {

class ElidedLabel;
class SymbolView;

// The card of a gitCloneUI entry, from the start of a clone to its end: the
// destination folder in the header, the repository (shortened in the
// middle), then the phase, percentage and bar, or the error in their place.
class GitCloneCard final : public RecordCard<GitCloneData>
{
    Q_OBJECT

public:
    GitCloneCard(const GitCloneData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const GitCloneData &data) override;
    const GitCloneData &data() const { return m_data; }
    TransferLook look() const;

    CardFrame *frame() const { return m_frame; }
    CardHeader *header() const { return m_header; }
    CardLabel *destinationLabel() const { return m_destination; }
    ElidedLabel *urlLabel() const { return m_url; }
    TransferProgressView *progress() const { return m_progress; }

private:
    void apply();
    void applyTheme();

    GitCloneData m_data;
    QPointer<ThemeManager> m_theme;
    CardFrame *m_frame;
    CardHeader *m_header;
    SymbolView *m_folder;
    CardLabel *m_destination;
    ElidedLabel *m_url;
    TransferProgressView *m_progress;
};

} // namespace Pemrox
