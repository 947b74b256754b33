#pragma once

#include "appearance/ThemeManager.h"
#include "session/HistoryEntry.h"
#include "session/PayloadRecords.h"
#include "session/RecordCodec.h"
#include "session/RecordSlices.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Pemrox {

class CardActions;

// A decoded payload record of any type, shared without copying. Empty for a
// card that reads no payload.
class CardRecord final
{
public:
    CardRecord() = default;

    template<class R>
    static CardRecord make(R record)
    {
        CardRecord result;
        result.m_value = std::make_shared<const R>(std::move(record));
        result.m_type = &typeid(R);
        return result;
    }

    // The record when it is an R, else null.
    template<class R>
    const R *as() const
    {
        return m_type && *m_type == typeid(R) ? static_cast<const R *>(m_value.get()) : nullptr;
    }
    bool isEmpty() const { return !m_value; }

private:
    std::shared_ptr<const void> m_value;
    const std::type_info *m_type = nullptr;
};

// A result card. The row keeps the card while its entry changes and pushes
// each new record in, so what the user did in the card (edited text, a
// search, open sections) stays. Cards derive from RecordCard<R>.
class CardView : public QWidget
{
public:
    using QWidget::QWidget;

    // The id of the entry the card shows; set by the row before the card is
    // shown (a card that rewrites its own entry, as progress cards do, uses it).
    QString entryId() const { return m_entryId; }
    void setEntryId(const QString &id) { m_entryId = id; }

    // A newer record of the card's entry (the row calls it).
    virtual void applyRecord(const CardRecord &record) = 0;
    // The record the card shows grew: the same record with more items at
    // the ends of its lists, as a long record comes in slices (the row calls
    // it). A card that can take only the new items overrides it.
    virtual void applyGrownRecord(const CardRecord &record) { applyRecord(record); }

private:
    QString m_entryId;
};

// The base of a card of record R: the row hands newer records to setRecord
// already typed.
template<class R>
class RecordCard : public CardView
{
public:
    using Record = R;
    using CardView::CardView;

    virtual void setRecord(const R &record) = 0;
    // The record shown, grown by items at the ends of its lists.
    virtual void setGrownRecord(const R &record) { setRecord(record); }

    void applyRecord(const CardRecord &record) final
    {
        if (const R *typed = record.as<R>())
            setRecord(*typed);
    }
    void applyGrownRecord(const CardRecord &record) final
    {
        if (const R *typed = record.as<R>())
            setGrownRecord(*typed);
    }
};

// How a row shows an entry type besides its card, given at registration.
struct CardPresentation
{
    // Shown when the content does not decode; none: the row shows nothing.
    std::optional<QString> decodeFailureText;
    // The failure text's colour: a theme role, or the platform's red when none.
    std::optional<ThemeColorRole> failureRole;
    // The failure text's size in points; none: the row's font.
    std::optional<qreal> failurePointSize;
    // The card is framed to the full width of the row. Every card takes the
    // row's width (less its margins) unless it sets a maximum of its own.
    bool fullWidth = false;
    // A fixed card height; none: the card's own.
    std::optional<int> fixedHeight;
};

// Content text -> record, or nothing when the content does not decode. May
// run on a worker thread for a large content: it must touch nothing shared.
using CardDecoder = std::function<std::optional<CardRecord>(const QString &content)>;
// A long content in slices: deliver(record, last) gets the record with its
// first items, then the record grown by more items at each call, and last
// the whole record (last = true); or nothing (and last) when the content
// does not decode. deliver returns false when the record is no longer
// wanted; the decoder then stops. Runs on a worker: it must touch nothing shared.
using CardSliceSink = std::function<bool(std::optional<CardRecord> record, bool last)>;
using CardSliceDecoder = std::function<void(const EntryText &content, const CardSliceSink &deliver)>;
// Record + the tab's callbacks -> a new card (the row takes ownership).
using CardFactory = std::function<CardView *(const CardRecord &record, CardActions &actions)>;

// Reads a payload with the record's own codec (its field list fixes every date form).
// A long one shares equal short texts, as a decode in slices does.
template<class R>
std::optional<R> decodeEntryPayload(const QString &content)
{
    std::optional<Codecs::SharedStrings> shared;
    if (content.size() >= Codecs::SharedStrings::worthFrom)
        shared.emplace();
    return decodeRecord<R>(content);
}

// The same in slices (see CardSliceDecoder), each record made into a
// CardRecord by make (nothing: the content does not decode).
template<class R, class Make>
void decodeEntryPayloadInSlices(const EntryText &content, const CardSliceSink &deliver, Make make)
{
    decodeRecordInSlices<R>(content, SliceSizes{}, [&](std::optional<R> record, bool last) {
        std::optional<CardRecord> made;
        if (record)
            made = make(std::move(*record));
        const bool decoded = made.has_value();
        return deliver(std::move(made), last || !decoded) && decoded; // nothing more after a failure
    });
}

class CardRegistry;

// Keeps one card registration alive; destroying it unregisters the card.
// Move-only; a feature holds it as a member, so what it registers lives as
// long as the feature.
class CardRegistration final
{
public:
    CardRegistration() = default;
    CardRegistration(CardRegistration &&other) noexcept { *this = std::move(other); }
    CardRegistration &operator=(CardRegistration &&other) noexcept;
    CardRegistration(const CardRegistration &) = delete;
    CardRegistration &operator=(const CardRegistration &) = delete;
    ~CardRegistration() { reset(); }

    void reset();
    bool isActive() const { return m_registry && m_serial != 0; }

private:
    friend class CardRegistry;
    CardRegistration(CardRegistry *registry, EntryType type, quint64 serial);

    QPointer<CardRegistry> m_registry;
    EntryType m_type = EntryType::output;
    quint64 m_serial = 0;
};

// The registrations of a feature that registers many types, kept and
// dropped together.
class CardRegistrations final
{
public:
    CardRegistrations() = default;
    CardRegistrations(CardRegistrations &&) noexcept = default;
    CardRegistrations &operator=(CardRegistrations &&) noexcept = default;

    CardRegistrations &add(CardRegistration registration);
    CardRegistrations &add(CardRegistrations group);
    CardRegistrations &operator+=(CardRegistration registration) { return add(std::move(registration)); }
    CardRegistrations &operator+=(CardRegistrations group) { return add(std::move(group)); }
    qsizetype size() const { return qsizetype(m_registrations.size()); }
    bool isEmpty() const { return m_registrations.empty(); }
    void reset() { m_registrations.clear(); }

private:
    std::vector<CardRegistration> m_registrations;
};

// The cards of the rich entry types, keyed by entry type. Owned by the app and
// handed to every tab's transcript; features register their decoder, card
// factory and presentation here, and the rows ask for them. The newest
// registration of a type wins; when it goes, the one before it shows again.
// Main thread only (decoders excepted, see CardDecoder).
class CardRegistry final : public QObject
{
    Q_OBJECT

public:
    struct Card
    {
        CardDecoder decode; // empty: the card reads no payload
        CardFactory create;
        CardPresentation presentation;
        // Decodes a long content in slices; empty: it is decoded whole.
        CardSliceDecoder decodeSlices;
    };

    explicit CardRegistry(QObject *parent = nullptr);

    [[nodiscard]] CardRegistration registerCard(EntryType type, CardDecoder decoder, CardFactory factory,
                                                CardPresentation presentation = {});
    [[nodiscard]] CardRegistration registerCard(EntryType type, Card card);

    // A card of a type's own record (PayloadRecord<Type>): decoded with the
    // record's codec and handed to the factory typed.
    // Factory: CardView *(const R &, CardActions &).
    template<EntryType Type, class Factory>
    [[nodiscard]] CardRegistration registerRecordCard(Factory factory, CardPresentation presentation = {})
    {
        return registerCard(Type, recordCard<Type>(std::move(factory), std::move(presentation)));
    }

    // The same for a card that shows a long record as it comes: its
    // content is decoded in slices, which the card takes as grown records.
    template<EntryType Type, class Factory>
    [[nodiscard]] CardRegistration registerSlicedRecordCard(Factory factory, CardPresentation presentation = {})
    {
        using R = PayloadRecordOf<Type>;
        Card card = recordCard<Type>(std::move(factory), std::move(presentation));
        card.decodeSlices = [](const EntryText &content, const CardSliceSink &deliver) {
            decodeEntryPayloadInSlices<R>(content, deliver, [](R record) { return CardRecord::make(std::move(record)); });
        };
        return registerCard(Type, std::move(card));
    }

    // The current card of a type, or null. Holding the pointer keeps the
    // card's functions alive after it is unregistered.
    std::shared_ptr<const Card> card(EntryType type) const;
    bool isRegistered(EntryType type) const { return card(type) != nullptr; }

Q_SIGNALS:
    // The card of a type came, went or was replaced.
    void cardsChanged(Pemrox::EntryType type);

private:
    friend class CardRegistration;
    void unregister(EntryType type, quint64 serial);

    template<EntryType Type, class Factory>
    static Card recordCard(Factory factory, CardPresentation presentation)
    {
        using R = PayloadRecordOf<Type>;
        return Card{[](const QString &content) -> std::optional<CardRecord> {
                        auto record = decodeEntryPayload<R>(content);
                        if (!record)
                            return std::nullopt;
                        return CardRecord::make(std::move(*record));
                    },
                    [factory = std::move(factory)](const CardRecord &record, CardActions &actions) -> CardView * {
                        const R *typed = record.as<R>();
                        return typed ? factory(*typed, actions) : nullptr;
                    },
                    std::move(presentation),
                    {}};
    }

    quint64 m_nextSerial = 1;
    std::array<std::vector<std::pair<quint64, std::shared_ptr<const Card>>>, HistoryEntry::entryTypeCount> m_cards;
};

} // namespace Pemrox
