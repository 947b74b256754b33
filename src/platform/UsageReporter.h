#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace Pemrox {

// Where the crash reports and usage events of the app go: configured once at
// launch, the user id follows the signed-in account, events carry a name and
// parameters. The app's reporter is a no-op: nothing leaves the machine. One
// shared instance (shared()); the launch sequence and the slash commands call it.
class UsageReporter
{
public:
    virtual ~UsageReporter() = default;

    static UsageReporter &shared();

    virtual void configure() = 0;
    virtual void setUserId(const std::optional<QString> &id) = 0;
    virtual void logEvent(const QString &name, const QVariantMap &parameters) = 0;
};

// The reporter that keeps nothing and sends nothing.
class NullUsageReporter final : public UsageReporter
{
public:
    void configure() override {}
    void setUserId(const std::optional<QString> &) override {}
    void logEvent(const QString &, const QVariantMap &) override {}
};

} // namespace Pemrox
