#pragma once

#include "session/GitRecords.h"
#include "views/transcript/CardRegistry.h"

namespace Pemrox {

class CardLabel;
class GitSymbol;
class GitSymbolButton;
class PaintedText;
class StackedRows;

// The card of a gitGenericUI entry, the result of an everyday verb (add,
// reset, checkout, switch, merge, stash, clean, revert): the verb's icon in the
// status colour, the title and detail line, the output as a message and,
// where the verb touched files, a painted list with a status badge each that
// the chevron opens and closes (open at first).
class GitGenericCard final : public RecordCard<GitGenericCommandData>
{
    Q_OBJECT

public:
    GitGenericCard(const GitGenericCommandData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const GitGenericCommandData &data) override;
    // More files: only the count and the list's length change.
    void setGrownRecord(const GitGenericCommandData &data) override;
    const GitGenericCommandData &data() const { return m_data; }

    // The symbol of a verb ("terminal.fill" for any other word).
    static QString verbSymbol(const QString &commandType);
    // A file status badge's word and theme role.
    static QString statusWord(GitFileStatus status);
    static ThemeColorRole statusRole(GitFileStatus status);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    GitSymbol *verbIcon() const { return m_icon; }
    // The header's texts, painted by the header.
    PaintedText *titleLabel() const { return m_title; }
    PaintedText *detailLabel() const { return m_detail; }
    PaintedText *countLabel() const { return m_count; }
    GitSymbolButton *chevron() const { return m_chevron; }
    CardLabel *messageLabel() const { return m_message; }
    // The space above the message (4 with a file list, even an empty one; else 0).
    int messageTopPadding() const;
    // The files as painted rows, one a file in list order, under the divider.
    StackedRows *fileList() const { return m_files; }

private:
    void build();
    QString countText() const;
    void applyExpanded();
    void paintFileRow(QPainter &painter, qsizetype row, const QRect &rect) const;

    GitGenericCommandData m_data;
    ThemeManager &m_theme;
    bool m_expanded = true;
    GitSymbol *m_icon = nullptr;
    PaintedText *m_title = nullptr;
    PaintedText *m_detail = nullptr;
    PaintedText *m_count = nullptr;
    GitSymbolButton *m_chevron = nullptr;
    QWidget *m_messageBox = nullptr;
    CardLabel *m_message = nullptr;
    StackedRows *m_files = nullptr;
    QWidget *m_frame = nullptr;
};

} // namespace Pemrox
