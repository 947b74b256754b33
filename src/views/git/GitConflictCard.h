#pragma once

#include "session/GitInteractiveRecords.h"
#include "views/kit/CardStyle.h"
#include "views/transcript/CardRegistry.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>

namespace Pemrox {

class CardLabel;
class GitTextButton;
class LazyWidgetList;

// What the rows of one conflict card share: the fonts and the height of a
// side's header band. The rows' colours are fixed or the palette's.
struct ConflictRowLook
{
    ConflictRowLook();

    QFont title = cardFont(10, QFont::Bold);
    QFont text = monoCardFont(12);
    int headerHeight = 0;
};

// One side of a conflict, painted: a blue band "Current Change (HEAD)" or a
// green one "Incoming Change" with its selection circle, then the side's
// lines on a tint of that colour, half as strong while the side is not kept.
// Marked, its outline turns red: the conflict still needs a choice. Only the
// circle takes clicks. The title is in the side's colour, the lines in the
// list's text colour (half strength while the side is not kept).
class ConflictChunkView final : public QWidget
{
    Q_OBJECT

public:
    ConflictChunkView(std::shared_ptr<const ConflictRowLook> look, const ConflictChunk &chunk,
                      QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setMarked(bool marked);
    bool isMarked() const { return m_marked; }
    QString title() const;
    QString text() const { return m_content; }
    // The circle's symbol: "checkmark.circle.fill" while kept, else "circle".
    QString symbol() const;
    // Where the circle is, in the view.
    QRect selectRect() const;
    bool isSelectDown() const { return m_down; }

    // The height of a side of that many lines.
    static int heightFor(const ConflictRowLook &look, qsizetype lines);

Q_SIGNALS:
    void selectPressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setOverSelect(bool over);

    std::shared_ptr<const ConflictRowLook> m_look;
    QString m_content;
    ConflictChunkType m_type;
    bool m_selected = false;
    bool m_marked = false;
    bool m_pressing = false; // a left press began on the circle
    bool m_down = false;     // ... and the pointer is still on it
    bool m_overSelect = false;
};

// The card of a gitConflictUI entry: "Resolve Conflict" and the file, the
// file's chunks in a 400-point scrolling list (text as it is, each side of a
// conflict as a ConflictChunkView; only the rows on screen are built, each
// one painted widget), then Cancel and "Save Resolved File".
// Save hands the data on only when every conflict has a kept side; else it
// says how many are still open, marks them and writes nothing. A long record
// shows as it comes in slices: a Save before the last one is taken once the
// whole file is in, and the choices made meanwhile stay.
class GitConflictCard final : public RecordCard<GitConflictData>
{
    Q_OBJECT

public:
    static constexpr int listHeight = 400;
    using Save = std::function<void(const GitConflictData &data)>;

    GitConflictCard(const GitConflictData &data, ThemeManager &theme, Save onSave, std::function<void()> onCancel = {},
                    QWidget *parent = nullptr);

    // The choices are the user's once the card shows them; a newer record is ignored.
    void setRecord(const GitConflictData &) override {}
    // More chunks of the record shown.
    void setGrownRecord(const GitConflictData &data) override;
    const GitConflictData &data() const { return m_data; }

    // Flips the side at a chunk index (what its circle does).
    void toggleChunk(qsizetype index);
    // The conflicts as runs of adjacent sides (chunk indexes), in file order.
    static QList<QList<qsizetype>> conflicts(const GitConflictData &data);

    // The side view of a chunk index while its row is on screen (null for
    // text chunks and rows scrolled away).
    ConflictChunkView *chunkView(qsizetype index) const;
    // The rows on screen, in order (a chunk's view or text).
    QList<QWidget *> rows() const;
    LazyWidgetList *listArea() const { return m_list; }
    CardLabel *statusLabel() const { return m_status; }
    GitTextButton *cancelButton() const { return m_cancel; }
    GitTextButton *saveButton() const { return m_save; }

private:
    void save();
    // The first chunk and the end of the conflict a side is in.
    std::pair<qsizetype, qsizetype> conflictAt(qsizetype index) const;
    bool isMarkedSide(qsizetype index) const;
    // Counts the conflicts with no side kept.
    void countOpen();
    // Marks the built sides from..to as they are now and says how many conflicts are open.
    void showOpen(qsizetype from, qsizetype to);
    QWidget *buildRow(qsizetype index);
    int rowHeight(qsizetype index);

    GitConflictData m_data;
    Save m_onSave;
    std::function<void()> m_onCancel;
    std::shared_ptr<const ConflictRowLook> m_look;
    bool m_showOpen = false;   // the open conflicts are marked and counted, since a Save
    qsizetype m_openCount = 0; // ... how many there are
    qsizetype m_firstOpen = -1;
    bool m_edited = false;     // m_data is the card's own copy
    bool m_saveWanted = false; // Save was pressed before the whole record was in
    QHash<quint64, int> m_heights; // a row's height by its kind and line count
    LazyWidgetList *m_list;
    CardLabel *m_status;
    GitTextButton *m_cancel;
    GitTextButton *m_save;
};

} // namespace Pemrox
