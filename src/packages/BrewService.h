#pragma once

#include "session/RecordCodec.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

namespace Pemrox {

class ShellEnvironmentCache;

enum class BrewPackageType { formula, cask };

template<>
struct EnumTexts<BrewPackageType>
{
    static constexpr std::pair<BrewPackageType, std::string_view> cases[] = {
        {BrewPackageType::formula, "formula"},
        {BrewPackageType::cask, "cask"},
    };
};

// "formula:git", "cask:firefox": the key of a package in lists and caches.
QString brewPackageId(BrewPackageType type, const QString &name);

// One answer of "brew search" (or a built-in category row).
struct BrewSearchResult
{
    QString name;
    BrewPackageType type = BrewPackageType::formula;
    bool isInstalled = false; // in the installed set when the result was made

    QString id() const { return brewPackageId(type, name); }

    static constexpr auto fields()
    {
        return std::tuple{field("name", &BrewSearchResult::name), field("type", &BrewSearchResult::type),
                          field("isInstalled", &BrewSearchResult::isInstalled)};
    }
    bool operator==(const BrewSearchResult &) const = default;
};

// The details of one package as "brew info --json=v2" gives them.
struct BrewPackageDetail
{
    QString name;
    BrewPackageType type = BrewPackageType::formula;
    QString version; // empty when unknown
    std::optional<QString> description;
    std::optional<QString> homepage;
    std::optional<QString> license; // formulae only
    bool isInstalled = false;
    QStringList dependencies;       // formulae only
    std::optional<QString> appName; // casks only
    QStringList conflicts;          // casks only

    QString id() const { return brewPackageId(type, name); }

    static constexpr auto fields()
    {
        return std::tuple{field("name", &BrewPackageDetail::name),
                          field("type", &BrewPackageDetail::type),
                          field("version", &BrewPackageDetail::version),
                          field("description", &BrewPackageDetail::description),
                          field("homepage", &BrewPackageDetail::homepage),
                          field("license", &BrewPackageDetail::license),
                          field("isInstalled", &BrewPackageDetail::isInstalled),
                          field("dependencies", &BrewPackageDetail::dependencies),
                          field("appName", &BrewPackageDetail::appName),
                          field("conflicts", &BrewPackageDetail::conflicts)};
    }
    bool operator==(const BrewPackageDetail &) const = default;
};

// The categories of the market, in their order; the title is the text shown.
enum class BrewCategory { development, utilities, media, databases, networking, security, productivity, browsers };
const std::array<BrewCategory, 8> &allBrewCategories();
QString brewCategoryTitle(BrewCategory category);
std::optional<BrewCategory> brewCategoryFromTitle(const QString &title);

// The Homebrew questions of the market: the installed names, search answers,
// the details of one package and the built-in category lists. It runs brew
// through zsh as a tab's executor does (the Homebrew exports in front, no
// working folder), never in a tab, so nothing shows in a transcript.
//
// Only a run that exited 0 is parsed, and only what was parsed is cached: a
// missing or failing brew gives empty answers that are asked again next
// time. Answers stay cached until resetCaches(), which the install and
// uninstall runs of a tab call before they post "brewPackagesChanged"; a run
// that started before a reset answers its callers but caches nothing.
// Names that reach a brew line pass isValidBrewName and are quoted.
//
// Answers arrive on the main thread on a later turn of the event loop, only
// while context lives (a null context: always). Calls that ask for the
// installed set while it loads share one listing. Main thread only.
class BrewService final : public QObject
{
    Q_OBJECT

public:
    using InstalledHandler = std::function<void(const QSet<QString> &names)>;
    using SearchHandler = std::function<void(const QList<BrewSearchResult> &results)>;
    using DetailHandler = std::function<void(const std::optional<BrewPackageDetail> &detail)>;

    // On the shared login-shell environment unless a cache is given.
    explicit BrewService(ShellEnvironmentCache *cache = nullptr, QObject *parent = nullptr);
    ~BrewService() override;

    // The one instance of the app, created on first use.
    static BrewService &shared();

    // Installed formula and cask names ("brew list --formula", then "--cask").
    void installedPackages(const QObject *context, InstalledHandler done);
    // "brew search" for the trimmed query, marked against the installed set.
    // A blank query answers an empty list without running brew.
    void search(const QString &query, const QObject *context, SearchHandler done);
    // "brew info --json=v2 [--cask] name"; none when brew knows no such
    // package, the name fails the name check, or the output does not read.
    void packageInfo(const QString &name, bool isCask, const QObject *context, DetailHandler done);

    // The built-in rows of a category, none installed. Runs nothing.
    static QList<BrewSearchResult> packages(BrewCategory category);

    // Forgets every answer (the installed set, searches, details).
    void resetCaches();
    bool hasInstalledCache() const { return m_installed.has_value(); }

    // The parsers of the answers.
    static QList<BrewSearchResult> parseSearchOutput(const QString &text, const QSet<QString> &installed);
    static std::optional<BrewPackageDetail> parseInfoJSON(const QString &text, bool isCask);
    static std::optional<BrewPackageDetail> parseFormulaInfo(const QJsonObject &formula);
    static std::optional<BrewPackageDetail> parseCaskInfo(const QJsonObject &cask);

private:
    // Runs a composed brew line; done gets the standard output when it exited 0.
    void runBrew(const QString &line, std::function<void(const std::optional<QString> &output)> done);
    template<class Handler, class Value>
    void answer(const QObject *context, Handler done, Value value);

    ShellEnvironmentCache &m_cache;
    std::uint64_t m_generation = 0; // bumped by every reset
    std::optional<QSet<QString>> m_installed;
    QHash<QString, QList<BrewSearchResult>> m_searches;
    QHash<QString, BrewPackageDetail> m_details;
    struct Waiter
    {
        QPointer<const QObject> context;
        bool hasContext = false;
        InstalledHandler done;
    };
    QList<Waiter> m_installedWaiters; // while the installed set loads
    // False once the service goes: its runners, destroyed with it, answer nobody.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace Pemrox
