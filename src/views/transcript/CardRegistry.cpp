/*
 * Keeps a stack of cards for each entry type, and rows get the one on top. registerCard pushes a
 * card under a fresh serial and returns a move-only handle. Resetting or destroying the handle
 * looks that serial up again and takes the card out, wherever in the stack it lies. cardsChanged
 * is sent only when the top of a stack changes.
 */
#include "views/transcript/CardRegistry.h"

namespace Pemrox {

CardRegistration::CardRegistration(CardRegistry *registry, EntryType type, quint64 serial)
    : m_registry(registry)
    , m_type(type)
    , m_serial(serial)
{
}

CardRegistration &CardRegistration::operator=(CardRegistration &&other) noexcept
{
    if (this != &other) {
        // Gives up the registration held so far before taking the other's. The source is left with
        // serial 0, so its destructor unregisters nothing.
        reset();
        m_registry = std::exchange(other.m_registry, nullptr);
        m_type = other.m_type;
        m_serial = std::exchange(other.m_serial, 0);
    }
    return *this;
}

void CardRegistration::reset()
{
    // The weak pointer turns null when the registry goes first, so a handle may outlive it.
    if (m_registry && m_serial != 0)
        m_registry->unregister(m_type, m_serial);
    m_registry = nullptr;
    m_serial = 0;
}

CardRegistrations &CardRegistrations::add(CardRegistration registration)
{
    if (registration.isActive())
        m_registrations.push_back(std::move(registration));
    return *this;
}

CardRegistrations &CardRegistrations::add(CardRegistrations group)
{
    for (CardRegistration &registration : group.m_registrations)
        m_registrations.push_back(std::move(registration));
    group.m_registrations.clear();
    return *this;
}

CardRegistry::CardRegistry(QObject *parent)
    : QObject(parent)
{
}

CardRegistration CardRegistry::registerCard(EntryType type, CardDecoder decoder, CardFactory factory,
                                           CardPresentation presentation)
{
    return registerCard(type, Card{std::move(decoder), std::move(factory), std::move(presentation), {}});
}

CardRegistration CardRegistry::registerCard(EntryType type, Card card)
{
    if (!card.create)
        return {};
    const quint64 serial = m_nextSerial++;
    m_cards[std::size_t(type)].emplace_back(serial, std::make_shared<const Card>(std::move(card)));
    Q_EMIT cardsChanged(type);
    return CardRegistration(this, type, serial);
}

std::shared_ptr<const CardRegistry::Card> CardRegistry::card(EntryType type) const
{
    const auto &stack = m_cards[std::size_t(type)];
    return stack.empty() ? nullptr : stack.back().second;
}

void CardRegistry::unregister(EntryType type, quint64 serial)
{
    auto &stack = m_cards[std::size_t(type)];
    for (auto it = stack.begin(); it != stack.end(); ++it) {
        if (it->first == serial) {
            // Must be read before erase, which invalidates the iterator. With serials 1, 2 and 3,
            // removing 2 is silent, while removing 3 brings 1 or 2 back and signals.
            const bool wasCurrent = std::next(it) == stack.end();
            stack.erase(it);
            if (wasCurrent)
                Q_EMIT cardsChanged(type);
            return;
        }
    }
}

} // namespace Pemrox
