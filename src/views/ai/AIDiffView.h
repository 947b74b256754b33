#pragma once

#include "session/AIDiffRecords.h"
#include "views/transcript/StyledTextView.h"
#include "views/transcript/CardRegistry.h"

namespace Pemrox {

class CardButton;
class CardHeader;
class CardLabel;
class ThemeManager;

// The card of an aiDiffUI entry: the title with the totals of added and
// removed lines and a Unified/Split switch, the file row when both names are
// known, then the lines in the chosen layout: unified (hunk headers and lines
// in order) or split ("Original" with context and removed lines, "Modified"
// with context and added lines, side by side, scrolled together). Lines are
// painted as they come on screen; the layout stays when a newer record comes.
class AIDiffView final : public RecordCard<AIDiffData>
{
    Q_OBJECT

public:
    enum class ViewMode { unified, sideBySide };

    AIDiffView(const AIDiffData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const AIDiffData &data) override;
    const AIDiffData &data() const { return m_data; }

    ViewMode viewMode() const { return m_mode; }
    void setViewMode(ViewMode mode);
    qsizetype additions() const { return m_additions; }
    qsizetype deletions() const { return m_deletions; }

    CardHeader *header() const { return m_header; }
    CardLabel *additionsLabel() const { return m_plus; }
    CardLabel *deletionsLabel() const { return m_minus; }
    CardButton *unifiedButton() const { return m_unifiedButton; }
    CardButton *splitButton() const { return m_splitButton; }
    QWidget *fileRow() const { return m_fileRow; }
    CardLabel *oldFileLabel() const { return m_oldFile; }
    CardLabel *newFileLabel() const { return m_newFile; }
    StyledTextView *unifiedView() const { return m_unified; }
    StyledTextView *originalView() const { return m_original; }
    StyledTextView *modifiedView() const { return m_modified; }
    QWidget *splitBody() const { return m_split; }

    // The longest the body is before it scrolls.
    static constexpr int maximumBodyHeight = 400;

private:
    void applyRecord();
    void applyMode();

    AIDiffData m_data;
    ViewMode m_mode = ViewMode::unified;
    qsizetype m_additions = 0;
    qsizetype m_deletions = 0;
    CardHeader *m_header;
    CardLabel *m_plus;
    CardLabel *m_minus;
    CardButton *m_unifiedButton;
    CardButton *m_splitButton;
    QWidget *m_fileRow;
    CardLabel *m_oldFile;
    CardLabel *m_newFile;
    StyledTextView *m_unified;
    QWidget *m_split;
    StyledTextView *m_original;
    StyledTextView *m_modified;
};

} // namespace Pemrox
