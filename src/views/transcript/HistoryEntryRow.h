#pragma once

#include "appearance/StatusBadge.h"
#include "session/HistoryEntry.h"
#include "views/transcript/CardRegistry.h"
#include "views/transcript/TranscriptModel.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace Pemrox {

class StyledTextView;
class TranscriptModel;

// The view of one history entry: the row frame with the paddings of its type,
// the status badge of a command, and the content its type asks for: the
// command, output, error or terminal row, or, for a rich entry, the card that
// the card registry holds for the type (decoded once per change of the entry
// by the transcript model), the failure text of the card's presentation or
// nothing when the payload does not decode, and a plain fallback box when no
// card is registered. The
// row follows its entry in the model: a changed entry of the same kind is
// pushed into the existing content (a card keeps its own state). Built by the
// transcript list for the entries on screen.
class HistoryEntryRow final : public QWidget
{
    Q_OBJECT

public:
    // pending: a large payload is still being decoded off the main thread.
    enum class Shown { nothing, command, output, error, ptyOutput, card, failureText, fallback, pending };

    HistoryEntryRow(const HistoryEntry &entry, TranscriptModel &model, QWidget *parent = nullptr);
    ~HistoryEntryRow() override;

    const HistoryEntry &entry() const { return m_entry; }
    // Reads the entry, the flags and the run state again and updates the row.
    void refresh();
    // Shows another output entry in this output row's widgets instead of
    // building new ones; false (and nothing changed) when this row cannot.
    bool reuseFor(const HistoryEntry &entry);

    Shown shown() const { return m_shown; }
    QWidget *content() const { return m_content; }
    CardView *card() const;
    // The painted text of an output or terminal row; null for other rows.
    StyledTextView *textView() const;
    // The height the row will take at a width, worked out from the entry
    // alone (no widgets, no text layout) with the terminal font's cell, for
    // rows not laid out yet.
    static int estimatedHeight(const HistoryEntry &entry, qreal cellWidth, int lineHeight, int width);
    // The two halves of it for an output entry: the text columns at a width,
    // and the height of so many rows of text.
    static int outputColumns(qreal cellWidth, int width);
    static int outputHeight(qint64 rows, int lineHeight);
    QString failureText() const;
    StatusBadge *badge() const { return m_badge; }

    // Top and bottom padding by type, 10 at each side.
    static QMargins padding(EntryType type);
    // The badge of a command entry; none for every other entry.
    static std::optional<StatusType> badgeStatus(const HistoryEntry &entry);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void clearContent();
    void setContent(QWidget *content, Shown shown, Qt::Alignment alignment = Qt::AlignLeft);
    void buildRich();
    void noteShownStep(const TranscriptModel::Payload &payload);
    void updateBadge();
    void updateTextRow();
    void modelDataChanged(const QModelIndex &first, const QModelIndex &last);
    bool isSelectedWhole() const;

    HistoryEntry m_entry;
    QPointer<TranscriptModel> m_model;
    QHBoxLayout *m_layout;
    QVBoxLayout *m_contentLayout;
    StatusBadge *m_badge = nullptr;
    QWidget *m_content = nullptr;
    QHBoxLayout *m_cardBox = nullptr; // holds a card, at the row's width
    Shown m_shown = Shown::nothing;
    std::shared_ptr<const CardRegistry::Card> m_cardSource;
    bool m_followsOutput = false;
    bool m_recordPending = false; // a newer record of the shown card is being decoded
    // The decode and step of the record the card shows (see TranscriptModel::Payload).
    struct ShownStep
    {
        quint64 decode = 0;
        quint64 step = 0;
        bool partial = false;
    } m_shownStep;
    bool m_selectedWhole = false;
};

} // namespace Pemrox
