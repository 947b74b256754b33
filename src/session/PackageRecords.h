#pragma once

// Payload records of the package cards: Homebrew progress, results and the
// installed list, npm/yarn/pip install progress, and the Node.js version list.
// The package services build and encode them into history entries; the
// transcript decodes them for their cards. NodeDistVersion, LTSValue and
// NodeReleaseSchedule are never stored: they are the shapes of the public
// Node.js release index and schedule that the version lister reads.
// The `id()` of a list row is its key for views; it is not written to JSON.

#include "session/RecordCodec.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <variant>

namespace Pemrox {

// An optional text in the room of one QString (std::optional<QString> takes
// a third more): absent is the null string; a present empty text is kept as
// a non-null empty one, so absent and empty stay apart. Read and written as
// std::optional<QString> is.
class OptionalText
{
public:
    using value_type = QString;

    OptionalText() = default;
    OptionalText(std::nullopt_t) {}
    OptionalText(const QString &text)
        : m_text(present(text))
    {
    }
    OptionalText(QString &&text)
        : m_text(present(std::move(text)))
    {
    }
    OptionalText(const std::optional<QString> &text)
        : m_text(text ? present(*text) : QString())
    {
    }

    bool has_value() const { return !m_text.isNull(); }
    explicit operator bool() const { return has_value(); }
    const QString &operator*() const { return m_text; }
    const QString *operator->() const { return &m_text; }
    const QString &value() const { return m_text; }
    QString value_or(const QString &fallback) const { return has_value() ? m_text : fallback; }
    void reset() { m_text = QString(); }
    std::optional<QString> toOptional() const { return has_value() ? std::optional(m_text) : std::nullopt; }

    friend bool operator==(const OptionalText &a, const OptionalText &b)
    {
        return a.has_value() == b.has_value() && a.m_text == b.m_text;
    }

private:
    static QString present(QString text)
    {
        if (text.isNull())
            return QString(u""_qs); // a literal's data: empty, not null
        return text;
    }

    QString m_text;
};
static_assert(sizeof(OptionalText) == sizeof(QString));

namespace Codecs {
template<>
struct OptionalValue<OptionalText>
{
    using type = QString;
};
template<>
inline constexpr bool isOptional<OptionalText> = true;
} // namespace Codecs

// One installed formula.
struct BrewInstalledPackage
{
    QString name;
    QString version;
    OptionalText description;
    OptionalText homepage;
    bool isOutdated = false;

    QString id() const { return name; }

    static constexpr auto fields()
    {
        return std::tuple{field("name", &BrewInstalledPackage::name),
                          field("version", &BrewInstalledPackage::version),
                          field("description", &BrewInstalledPackage::description),
                          field("homepage", &BrewInstalledPackage::homepage),
                          field("isOutdated", &BrewInstalledPackage::isOutdated)};
    }
    bool operator==(const BrewInstalledPackage &) const = default;
};

// One installed cask.
struct BrewInstalledCask
{
    QString name;
    QString version;
    OptionalText description;
    OptionalText appName;

    QString id() const { return name; }

    static constexpr auto fields()
    {
        return std::tuple{field("name", &BrewInstalledCask::name),
                          field("version", &BrewInstalledCask::version),
                          field("description", &BrewInstalledCask::description),
                          field("appName", &BrewInstalledCask::appName)};
    }
    bool operator==(const BrewInstalledCask &) const = default;
};

// The installed-package card; totalCount is the writer's count, never recomputed.
struct BrewListData
{
    QList<BrewInstalledPackage> packages;
    QList<BrewInstalledCask> casks;
    qint64 totalCount = 0;

    static constexpr auto fields()
    {
        return std::tuple{field("packages", &BrewListData::packages),
                          field("casks", &BrewListData::casks),
                          field("totalCount", &BrewListData::totalCount)};
    }
    bool operator==(const BrewListData &) const = default;
};

// A running Homebrew command; the entry's id ties its versions together.
struct BrewProgressData
{
    QString command;
    QString status;
    double progress = 0; // fraction done, 0 to 1
    bool isComplete = false;
    std::optional<QString> error;

    static constexpr auto fields()
    {
        return std::tuple{field("command", &BrewProgressData::command),
                          field("status", &BrewProgressData::status),
                          field("progress", &BrewProgressData::progress),
                          field("isComplete", &BrewProgressData::isComplete),
                          field("error", &BrewProgressData::error)};
    }
    bool operator==(const BrewProgressData &) const = default;
};

// One upgraded package.
struct BrewPackage
{
    QString name;
    QString oldVersion;
    QString newVersion;

    QString id() const { return name; }

    static constexpr auto fields()
    {
        return std::tuple{field("name", &BrewPackage::name),
                          field("oldVersion", &BrewPackage::oldVersion),
                          field("newVersion", &BrewPackage::newVersion)};
    }
    bool operator==(const BrewPackage &) const = default;
};

// The outcome of one Homebrew operation; every list is written, even when empty.
struct BrewResultData
{
    QString command;
    bool success = false;
    QString message;
    QStringList updatedFormulae;
    QStringList newFormulae;
    QStringList deletedFormulae;
    QList<BrewPackage> upgradedPackages;
    qint64 cleanedCount = 0;
    QString cleanedSpace;
    std::optional<QString> caveats;

    static constexpr auto fields()
    {
        return std::tuple{field("command", &BrewResultData::command),
                          field("success", &BrewResultData::success),
                          field("message", &BrewResultData::message),
                          field("updatedFormulae", &BrewResultData::updatedFormulae),
                          field("newFormulae", &BrewResultData::newFormulae),
                          field("deletedFormulae", &BrewResultData::deletedFormulae),
                          field("upgradedPackages", &BrewResultData::upgradedPackages),
                          field("cleanedCount", &BrewResultData::cleanedCount),
                          field("cleanedSpace", &BrewResultData::cleanedSpace),
                          field("caveats", &BrewResultData::caveats)};
    }
    bool operator==(const BrewResultData &) const = default;
};

// Progress of an npm, yarn or pip install.
struct InstallProgressData
{
    QString command;
    QString packageManager;
    QString status;
    std::optional<double> progress; // fraction done, 0 to 1
    bool isComplete = false;
    std::optional<QString> summary;
    std::optional<qint64> exitCode; // written when the install ended

    static constexpr auto fields()
    {
        return std::tuple{field("command", &InstallProgressData::command),
                          field("packageManager", &InstallProgressData::packageManager),
                          field("status", &InstallProgressData::status),
                          field("progress", &InstallProgressData::progress),
                          field("isComplete", &InstallProgressData::isComplete),
                          field("summary", &InstallProgressData::summary),
                          field("exitCode", &InstallProgressData::exitCode)};
    }
    bool operator==(const InstallProgressData &) const = default;
};

// One release of the Node.js version card.
struct NodeVersion
{
    QString version;
    bool isInstalled = false;
    bool isDefault = false;
    bool isCurrent = false;
    std::optional<QString> ltsName;

    QString id() const { return version; }

    static constexpr auto fields()
    {
        return std::tuple{field("version", &NodeVersion::version),
                          field("isInstalled", &NodeVersion::isInstalled),
                          field("isDefault", &NodeVersion::isDefault),
                          field("isCurrent", &NodeVersion::isCurrent),
                          field("ltsName", &NodeVersion::ltsName)};
    }
    bool operator==(const NodeVersion &) const = default;
};

// The Node.js version manager card.
struct NodeVersionData
{
    std::optional<QString> currentVersion;
    std::optional<QString> defaultVersion;
    QList<NodeVersion> versions;
    std::optional<QString> managerName;

    static constexpr auto fields()
    {
        return std::tuple{field("currentVersion", &NodeVersionData::currentVersion),
                          field("defaultVersion", &NodeVersionData::defaultVersion),
                          field("versions", &NodeVersionData::versions),
                          field("managerName", &NodeVersionData::managerName)};
    }
    bool operator==(const NodeVersionData &) const = default;
};

// The long-term-support marker of the release index: a boolean or a line name.
// Its JSON is the bare value; any other JSON value (null included) reads as false.
struct LTSValue
{
    enum class Kind { boolean, string };

    std::variant<bool, QString> value = false;

    static LTSValue boolean(bool flag) { return {flag}; }
    static LTSValue string(const QString &name) { return {name}; }

    Kind kind() const { return Kind(value.index()); }
    std::optional<bool> booleanValue() const;
    std::optional<QString> stringValue() const;

    bool operator==(const LTSValue &) const = default;
};

template<>
struct Codec<LTSValue>
{
    static constexpr bool acceptsNull = true;
    static bool encode(const LTSValue &value, Json &out);
    static bool decode(const Json &in, LTSValue &out, Codecs::Error &error);
};

// One element of the release index.
struct NodeDistVersion
{
    QString version;
    LTSValue lts;
    QStringList files;

    static constexpr auto fields()
    {
        return std::tuple{field("version", &NodeDistVersion::version),
                          field("lts", &NodeDistVersion::lts),
                          field("files", &NodeDistVersion::files)};
    }
    bool operator==(const NodeDistVersion &) const = default;
};

// One release line of the schedule (an object keyed by line name); dates stay text.
struct NodeReleaseSchedule
{
    QString start;
    QString end;
    std::optional<QString> lts;
    std::optional<QString> maintenance;
    std::optional<QString> codename;

    static constexpr auto fields()
    {
        return std::tuple{field("start", &NodeReleaseSchedule::start),
                          field("end", &NodeReleaseSchedule::end),
                          field("lts", &NodeReleaseSchedule::lts),
                          field("maintenance", &NodeReleaseSchedule::maintenance),
                          field("codename", &NodeReleaseSchedule::codename)};
    }
    bool operator==(const NodeReleaseSchedule &) const = default;
};

// The payload of the Homebrew market card; the router writes both fields absent.
struct BrewMarketData
{
    std::optional<QString> searchQuery;
    std::optional<QString> selectedCategory;

    static constexpr auto fields()
    {
        return std::tuple{field("searchQuery", &BrewMarketData::searchQuery),
                          field("selectedCategory", &BrewMarketData::selectedCategory)};
    }
    bool operator==(const BrewMarketData &) const = default;
};

} // namespace Pemrox
