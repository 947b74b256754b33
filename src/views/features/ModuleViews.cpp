#include "views/features/ModuleViews.h"

#include "tab/RecordingModule.h"
#include "platform/Modules.h"

#include <QLabel>

namespace Pemrox {

namespace {

// A card built by the card of the same type in a module's own registry.
template<EntryType Type>
CardRegistration forwardCard(CardRegistry &registry, std::function<CardRegistry *()> moduleCards)
{
    return registry.registerRecordCard<Type>(
        [moduleCards = std::move(moduleCards)](const PayloadRecordOf<Type> &record, CardActions &actions) -> CardView * {
            CardRegistry *cards = moduleCards();
            const auto card = cards ? cards->card(Type) : nullptr;
            return card ? card->create(CardRecord::make(record), actions) : nullptr;
        });
}

// A page built by the page of the same id in a module's own registry; the
// sidebar keeps the stand-in's title and symbol.
SettingsPageRegistration forwardPage(SettingsPageRegistry &registry, const QString &id,
                                     std::function<SettingsPageRegistry *(QString *error)> modulePages)
{
    const auto standIn = registry.page(id);
    if (!standIn)
        return {};
    SettingsPage page = *standIn;
    page.create = [id, modulePages = std::move(modulePages)](QWidget *parent) -> QWidget * {
        QString error;
        SettingsPageRegistry *pages = modulePages(&error);
        const auto page = pages ? pages->page(id) : nullptr;
        if (page)
            return page->create(parent);
        return new QLabel(u"This page is not available: "_qs + error, parent);
    };
    return registry.registerPage(std::move(page));
}

CardRegistry *recordingCards()
{
    const RecordingModule *module = recordingModule();
    return module ? &module->cards() : nullptr;
}

// The registry a card module gives through its symbol; null when the module
// does not open.
std::function<CardRegistry *()> cardsOfModule(const QString &module, const char *symbol)
{
    return [module, symbol]() -> CardRegistry * {
        const auto cards = moduleFunction<CardRegistry &()>(module, symbol);
        return cards ? &cards() : nullptr;
    };
}

} // namespace

CardRegistrations registerModuleCards(CardRegistry &registry)
{
    CardRegistrations cards;
    cards += forwardCard<EntryType::videoSavedUI>(registry, recordingCards);
    cards += forwardCard<EntryType::pdfViewerUI>(registry, cardsOfModule(u"pdf"_qs, "pemrox_pdf_cards"));
    cards += forwardCard<EntryType::aiAudioPlayerUI>(registry, cardsOfModule(u"audio"_qs, "pemrox_audio_cards"));
    return cards;
}

std::vector<SettingsPageRegistration> registerModuleSettingsPages(SettingsPageRegistry &registry)
{
    std::vector<SettingsPageRegistration> pages;
    pages.push_back(forwardPage(registry, u"screenRecord"_qs, [](QString *error) -> SettingsPageRegistry * {
        const RecordingModule *module = recordingModule(error);
        return module ? &module->settingsPages() : nullptr;
    }));
    return pages;
}

} // namespace Pemrox
