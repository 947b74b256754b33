#pragma once

// A tab for the transcript tests: a view model on a temporary folder, a theme
// manager on a private settings store, a card registry and the tab's
// transcript model, plus a card that records every record pushed into it.

#include "appearance/ThemeManager.h"
#include "platform/UserDefaults.h"
#include "session/PayloadRecords.h"
#include "terminal/TerminalViewModel.h"
#include "views/transcript/CardRegistry.h"
#include "views/transcript/TranscriptModel.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Pemrox::Test {

struct TranscriptTab
{
    QTemporaryDir dir;
    UserDefaults store{dir.path() + u"/defaults.json"_qs};
    ThemeManager theme{store};
    CardRegistry registry;
    std::unique_ptr<TerminalViewModel> vm = std::make_unique<TerminalViewModel>(ShellSession(dir.path()), &store);
    TranscriptModel model{*vm, theme, registry};

    // Appends an entry and returns it as stored.
    const HistoryEntry &append(EntryType type, const QString &content)
    {
        const auto index = vm->appendTypedEntry(type, content);
        return vm->session().history().at(index);
    }
    const HistoryEntry &append(HistoryEntry entry)
    {
        const auto index = vm->appendEntry(std::move(entry));
        return vm->session().history().at(index);
    }
};

// A card that keeps the record it was built with and every record pushed in later.
template<class R>
class RecordingCard final : public RecordCard<R>
{
public:
    explicit RecordingCard(const R &record) { records.push_back(record); }
    void setRecord(const R &record) override { records.push_back(record); }
    QSize sizeHint() const override { return {120, 20}; }

    std::vector<R> records;
    QString editedText; // state of the card's own
};

// Registers a recording card for every entry type whose record exists, with
// the presentation that presentationOf gives its type.
inline std::vector<CardRegistration> registerRecordingCards(
    CardRegistry &registry, const std::function<CardPresentation(EntryType)> &presentationOf = {})
{
    std::vector<CardRegistration> registrations;
    [&]<int... N>(std::integer_sequence<int, N...>) {
        (
            [&] {
                constexpr auto type = EntryType(N);
                if constexpr (HasPayloadRecord<type>) {
                    using R = PayloadRecordOf<type>;
                    registrations.push_back(registry.registerRecordCard<type>(
                        [](const R &record, CardActions &) { return new RecordingCard<R>(record); },
                        presentationOf ? presentationOf(type) : CardPresentation{}));
                }
            }(),
            ...);
    }(std::make_integer_sequence<int, HistoryEntry::entryTypeCount>{});
    return registrations;
}

// The JSON of a default record of a type with a record, or nothing.
inline std::optional<QString> defaultPayload(EntryType type)
{
    std::optional<QString> result;
    [&]<int... N>(std::integer_sequence<int, N...>) {
        (
            [&] {
                constexpr auto t = EntryType(N);
                if constexpr (HasPayloadRecord<t>) {
                    if (t == type)
                        result = encodeRecord(PayloadRecordOf<t>{});
                }
            }(),
            ...);
    }(std::make_integer_sequence<int, HistoryEntry::entryTypeCount>{});
    return result;
}

} // namespace Pemrox::Test
