/*
 * Keeps the settings pages as a stack of registrations, each known by a serial that its move-only
 * handle gives back to end it. A lookup takes the newest entry of an id, so ending that
 * registration uncovers the one below. The order of ids is kept apart from the entries.
 */
#include "views/kit/SettingsPageRegistry.h"

#include <algorithm>

namespace Pemrox {

SettingsPageRegistration::SettingsPageRegistration(SettingsPageRegistry *registry, quint64 serial)
    : m_registry(registry)
    , m_serial(serial)
{
}

SettingsPageRegistration &SettingsPageRegistration::operator=(SettingsPageRegistration &&other) noexcept
{
    if (this != &other) {
        // Ends the registration held so far, which would otherwise stay with no handle to remove
        // it.
        reset();
        m_registry = std::exchange(other.m_registry, nullptr);
        m_serial = std::exchange(other.m_serial, 0);
    }
    return *this;
}

void SettingsPageRegistration::reset()
{
    if (m_registry && m_serial != 0)
        m_registry->unregister(m_serial);
    m_registry = nullptr;
    m_serial = 0;
}

SettingsPageRegistry::SettingsPageRegistry(QObject *parent)
    : QObject(parent)
{
}

SettingsPageRegistration SettingsPageRegistry::registerPage(SettingsPage page)
{
    if (page.id.isEmpty() || !page.create)
        return {};
    // An id stays in m_order after its last entry is gone, so a page registered again returns to
    // its old place.
    if (std::find(m_order.begin(), m_order.end(), page.id) == m_order.end())
        m_order.push_back(page.id);
    const quint64 serial = m_nextSerial++;
    m_entries.push_back({serial, std::make_shared<const SettingsPage>(std::move(page))});
    Q_EMIT pagesChanged();
    return SettingsPageRegistration(this, serial);
}

std::shared_ptr<const SettingsPage> SettingsPageRegistry::page(const QString &id) const
{
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (it->page->id == id)
            return it->page;
    return nullptr;
}

std::vector<std::shared_ptr<const SettingsPage>> SettingsPageRegistry::pages() const
{
    std::vector<std::shared_ptr<const SettingsPage>> result;
    // Ids with no live registration are skipped.
    for (const QString &id : m_order)
        if (auto current = page(id))
            result.push_back(std::move(current));
    return result;
}

void SettingsPageRegistry::unregister(quint64 serial)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [serial](const Entry &e) { return e.serial == serial; });
    if (it == m_entries.end())
        return;
    // Removed before the signal, so that a listener calling pages() sees the new state.
    m_entries.erase(it);
    Q_EMIT pagesChanged();
}

} // namespace Pemrox
