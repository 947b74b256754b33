#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace Pemrox {

class SettingsPageRegistry;

// One page of the settings window: its id, sidebar title and symbol, and the
// function that builds it (the window takes ownership of the widget).
struct SettingsPage
{
    QString id;
    QString title;
    QString symbol;
    std::function<QWidget *(QWidget *parent)> create;
};

// Keeps one page registration alive, like CardRegistration does for cards.
class SettingsPageRegistration final
{
public:
    SettingsPageRegistration() = default;
    SettingsPageRegistration(SettingsPageRegistration &&other) noexcept { *this = std::move(other); }
    SettingsPageRegistration &operator=(SettingsPageRegistration &&other) noexcept;
    SettingsPageRegistration(const SettingsPageRegistration &) = delete;
    SettingsPageRegistration &operator=(const SettingsPageRegistration &) = delete;
    ~SettingsPageRegistration() { reset(); }

    void reset();
    bool isActive() const { return m_registry && m_serial != 0; }

private:
    friend class SettingsPageRegistry;
    SettingsPageRegistration(SettingsPageRegistry *registry, quint64 serial);

    QPointer<SettingsPageRegistry> m_registry;
    quint64 m_serial = 0;
};

// The pages of the settings window, in the order they were first registered.
// A later registration of the same id replaces the page in its place; when
// it goes, the earlier one shows again. Main thread only.
class SettingsPageRegistry final : public QObject
{
    Q_OBJECT

public:
    explicit SettingsPageRegistry(QObject *parent = nullptr);

    // An empty id or no factory registers nothing (the handle is inactive).
    [[nodiscard]] SettingsPageRegistration registerPage(SettingsPage page);

    // The current pages, one per id, in sidebar order.
    std::vector<std::shared_ptr<const SettingsPage>> pages() const;
    std::shared_ptr<const SettingsPage> page(const QString &id) const;

Q_SIGNALS:
    void pagesChanged();

private:
    friend class SettingsPageRegistration;
    void unregister(quint64 serial);

    struct Entry
    {
        quint64 serial;
        std::shared_ptr<const SettingsPage> page;
    };
    quint64 m_nextSerial = 1;
    std::vector<QString> m_order;
    std::vector<Entry> m_entries;
};

} // namespace Pemrox
