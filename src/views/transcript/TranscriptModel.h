#pragma once

#include "shell/AnsiParser.h"
#include "shell/GPUAcceleratedAnsiParser.h"
#include "views/transcript/CardActions.h"
#include "views/transcript/CardRegistry.h"
#include "views/transcript/OutputPositions.h"
#include "views/transcript/TextSelection.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>

#include <memory>
#include <optional>

namespace Pemrox {

class TerminalViewModel;
class ThemeManager;

// The transcript of one tab as a list model: one row per history entry of the
// tab's session. It follows the view model's entry signals (append, change,
// reset) at constant cost per entry, keeps the output-position flags, decodes
// each rich payload once per change of its entry, and owns what all rows of
// the tab share: the two ANSI parsers and the card actions. Rows and the list
// view read it; it never owns widgets. Main thread only.
class TranscriptModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { EntryIdRole = Qt::UserRole + 1, EntryTypeRole, PositionRole };

    // The card chosen for an entry and its decoded record. No card: the type
    // is not registered. A card without a record: the content did not decode
    // (or the card reads none, for which record holds an empty CardRecord).
    // pending: a content larger than offThreadDecodeSize is being decoded on
    // a worker; the entry's row gets a dataChanged when its record is ready.
    // A card that decodes in slices gets its record early: partial, the
    // record holds the first items and grows as the rest is decoded (a
    // dataChanged each time), until the whole record (or nothing, when a
    // later part does not decode).
    struct Payload
    {
        std::shared_ptr<const CardRegistry::Card> card;
        std::optional<CardRecord> record;
        bool pending = false;
        bool partial = false;
        // The worker decode the record comes from (0: none), and how many
        // of its steps it holds.
        quint64 decodeSerial = 0;
        quint64 step = 0;
    };
    // Contents from this many characters on decode off the main thread; for
    // a card that takes its record in slices, from a quarter of it (its
    // first items show about as soon as a small record decodes).
    static constexpr qsizetype defaultOffThreadDecodeSize = 256 * 1024;
    static constexpr qsizetype slicedDecodeShare = 4;

    TranscriptModel(TerminalViewModel &viewModel, ThemeManager &themeManager, CardRegistry &registry,
                    QObject *parent = nullptr);
    ~TranscriptModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    TerminalViewModel *viewModel() const { return m_viewModel.data(); }
    // The session's entries; empty once the tab is gone.
    const QList<HistoryEntry> &history() const;
    const HistoryEntry *entry(const QString &id) const;
    qsizetype indexOf(const QString &id) const;
    QString currentPath() const;

    ThemeManager &themeManager() const { return *m_themeManager; }
    CardRegistry &registry() const { return *m_registry; }
    AnsiParser &ansiParser() { return m_ansiParser; }
    GPUAcceleratedAnsiParser &gpuAnsiParser() { return *m_gpuAnsiParser; }
    CardActions &actions() { return m_actions; }

    OutputPosition outputPosition(const HistoryEntry &entry) const;
    bool isSessionRunning() const;
    // A program runs on the tab's pseudo-terminal.
    bool isPTYRunning() const;

    // Decodes on first use and again only after the entry or its card changed.
    Payload payload(const HistoryEntry &entry);
    // How many payloads were decoded so far.
    quint64 decodeCount() const { return m_decodeCount; }
    void setOffThreadDecodeSize(qsizetype characters) { m_offThreadDecodeSize = characters; }
    // Decodes that run on a worker now.
    int pendingDecodeCount() const { return m_pendingDecodes; }

    // The selection over the rows of the tab; its ends are entries and positions in their plain text.
    TextSelection &selection() { return m_selection; }
    // The plain text an entry shows: output without its escape sequences,
    // command lines and error texts; nothing for cards.
    QString plainText(const HistoryEntry &entry) const;
    // The text between two points of the selection, entries in order; pieces
    // of a stream of output are joined as printed, others go on a line of their own.
    QString textBetween(const TextSelection::Point &from, const TextSelection::Point &to) const;

    // One terminal row of the tab holds the keyboard (they all look focused).
    bool isPTYRowFocused() const { return m_ptyRowFocused; }
    void setPTYRowFocused(bool focused);

Q_SIGNALS:
    // The run state, the folder or the terminal program changed: rows that
    // show them refresh.
    void sessionStateChanged();
    void ptyRowFocusChanged(bool focused);

private:
    void entryAppended(qsizetype index);
    void entryChanged(qsizetype index);
    void entriesAboutToBeRemoved(qsizetype first, qsizetype count);
    void entriesRemoved(qsizetype first, qsizetype count);
    void historyReset();
    void cardsChanged(EntryType type);

    struct SliceChannel;
    // Tells a decode in slices to stop once its payload is gone.
    struct DecodeTicket;
    struct CachedPayload
    {
        EntryType type;
        Payload payload;
        std::shared_ptr<DecodeTicket> ticket;
    };
    void decodeOffThread(const HistoryEntry &entry, CachedPayload &cached);
    void decodeInSlices(const HistoryEntry &entry, CachedPayload &cached);
    void takeSlice(const QString &id, quint64 serial, SliceChannel &channel);
    template<class T>
    void releaseSoon(T records);

    QPointer<TerminalViewModel> m_viewModel;
    QPointer<ThemeManager> m_themeManager;
    QPointer<CardRegistry> m_registry;
    AnsiParser m_ansiParser;
    std::unique_ptr<GPUAcceleratedAnsiParser> m_gpuAnsiParser;
    CardActions m_actions;
    TextSelection m_selection;
    OutputPositions m_positions;
    QHash<QString, CachedPayload> m_payloads;
    int m_rowCount = 0;
    // The position flags of the rows while a block of them is being removed.
    QList<OutputPosition> m_positionsBeforeRemoval;
    bool m_removing = false;
    quint64 m_decodeCount = 0;
    quint64 m_nextDecodeSerial = 1;
    qsizetype m_offThreadDecodeSize = defaultOffThreadDecodeSize;
    int m_pendingDecodes = 0;
    bool m_ptyRowFocused = false;
};

} // namespace Pemrox
