#pragma once

#include "session/GitRecords.h"
#include "views/kit/PaintedParts.h"
#include "views/transcript/CardRegistry.h"

namespace Pemrox {

class CardLabel;
class GitSymbolButton;
class PaintedText;
class StackedRows;

// The verb's symbol in its colour over a circle of it at 10 %, in a 20-point
// box, painted by the card's header.
class GitVerbIcon final : public PaintedPart
{
public:
    static constexpr int box = 20;

    GitVerbIcon(QWidget &owner, const QString &symbol, CardColor color);

    QString symbol() const { return m_symbol; }
    CardColor color() const { return m_color; }
    void paint(QPainter &painter, const ThemeManager &theme) const override;

    QSize sizeHint() const override { return {box, box}; }
    QSize minimumSize() const override { return sizeHint(); }
    QSize maximumSize() const override { return sizeHint(); }
    Qt::Orientations expandingDirections() const override { return {}; }
    // Centred in the room given, as a layout places a fixed widget.
    void setGeometry(const QRect &rect) override;
    QRect geometry() const override { return m_rect; }
    bool isEmpty() const override { return false; }

private:
    QPointer<QWidget> m_owner;
    QString m_symbol;
    CardColor m_color;
    QRect m_rect;
};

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

    const GitVerbIcon *verbIcon() const { return m_icon; }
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
    GitVerbIcon *m_icon = nullptr;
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
