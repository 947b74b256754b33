/*
 * Answers what brew packages are installed, found by a search or described in detail, by running
 * brew lines and caching what they yield. Cached or refused requests go through answer(), which
 * posts the handler to the event loop; the others go through runBrew and a parser. A search also
 * waits for the installed set, to mark its results. The three caches share one generation number:
 * a run begun before resetCaches still answers its caller but stores nothing. The category
 * suggestions come from a fixed table and run no command.
 */
#include "packages/BrewService.h"

#include "packages/BrewNames.h"
#include "packages/BrewParsers.h"
#include "packages/PackageRun.h"
#include "shell/ShellEnvironmentCache.h"
#include "shell/ShellQuote.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

namespace Pemrox {

namespace {

// One category of the table; the names stay packed in one literal and are split when packages() is
// called.
struct CategoryRows
{
    BrewCategory category;
    const char16_t *title;
    // Space-separated names; a name ending in "!" is a cask.
    const char16_t *rows;
};

// The market's suggestions, in the order shown.
const CategoryRows categoryTable[] = {
    {BrewCategory::development, u"Development",
     u"git node python go rust ruby openjdk maven gradle cmake llvm gcc php composer yarn pnpm deno bun swift kotlin "
     u"scala elixir erlang haskell-stack"},
    {BrewCategory::utilities, u"Utilities",
     u"htop wget curl tree jq ripgrep fzf bat fd eza tldr tmux neovim vim zsh fish starship zoxide dust procs bottom "
     u"hyperfine tokei sd"},
    {BrewCategory::media, u"Media",
     u"ffmpeg imagemagick yt-dlp mpv! vlc! handbrake! obs! audacity! gimp! inkscape! blender! krita! darktable! "
     u"shotcut! davinci-resolve! spotify! pocket-casts! iina! plex!"},
    {BrewCategory::databases, u"Databases",
     u"postgresql@16 mysql redis mongodb-community sqlite mariadb cassandra elasticsearch neo4j influxdb cockroach "
     u"dbeaver-community! tableplus! sequel-ace! mongodb-compass! pgadmin4! datagrip! redisinsight!"},
    {BrewCategory::networking, u"Networking",
     u"nmap wireshark! mtr netcat httpie ngrok! curl wget iperf3 tcpdump masscan telnet speedtest-cli doggo bandwhich "
     u"charles! proxyman! postman! insomnia!"},
    {BrewCategory::security, u"Security",
     u"gnupg openssl age sops bitwarden-cli 1password-cli pass keychain vault cosign trivy grype syft 1password! "
     u"bitwarden! keybase! gpg-suite! little-snitch! lulu!"},
    {BrewCategory::productivity, u"Productivity",
     u"visual-studio-code! sublime-text! iterm2! slack! discord! notion! obsidian! raycast! alfred! rectangle! "
     u"bartender! cleanmymac! appcleaner! the-unarchiver! zoom! microsoft-teams! todoist! fantastical! linear-linear! "
     u"figma! sketch! zed! cursor! warp!"},
    {BrewCategory::browsers, u"Browsers",
     u"google-chrome! firefox! brave-browser! arc! microsoft-edge! opera! vivaldi! tor-browser! chromium! orion! "
     u"safari-technology-preview! min! sigmaos! sidekick! zen-browser!"},
};

const CategoryRows &rowsOf(BrewCategory category)
{
    for (const auto &rows : categoryTable) {
        if (rows.category == category)
            return rows;
    }
    // A category without a row gets the first one, so the returned reference is valid in every
    // case.
    return categoryTable[0];
}

std::optional<QString> textValue(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// The value as a list of texts, or nothing when it is another kind.
std::optional<QStringList> textList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &item : value.toArray()) {
        // One item of another kind discards the whole list, so a caller never gets a partial one.
        if (!item.isString())
            return std::nullopt;
        list << item.toString();
    }
    return list;
}

} // namespace

QString brewPackageId(BrewPackageType type, const QString &name)
{
    // The type is part of the id, which keeps a formula and a cask of the same name apart.
    // packageInfo uses the id as its cache key.
    return enumQText(type) + u':' + name;
}

const std::array<BrewCategory, 8> &allBrewCategories()
{
    // A new category needs an entry here, a larger array size and a row in categoryTable; without
    // the row its title would come out as "Development".
    static const std::array<BrewCategory, 8> all{BrewCategory::development, BrewCategory::utilities,
                                                 BrewCategory::media,       BrewCategory::databases,
                                                 BrewCategory::networking,  BrewCategory::security,
                                                 BrewCategory::productivity, BrewCategory::browsers};
    return all;
}

QString brewCategoryTitle(BrewCategory category)
{
    return QString::fromUtf16(rowsOf(category).title);
}

std::optional<BrewCategory> brewCategoryFromTitle(const QString &title)
{
    for (const BrewCategory category : allBrewCategories()) {
        // The match is exact, case included: "media" does not find "Media".
        if (brewCategoryTitle(category) == title)
            return category;
    }
    return std::nullopt;
}

// A null cache means the shared one.
BrewService::BrewService(ShellEnvironmentCache *cache, QObject *parent)
    : QObject(parent)
    , m_cache(cache ? *cache : ShellEnvironmentCache::shared())
{
}

// The callbacks in runBrew hold their own share of this flag. Clearing it makes a late result
// return before it touches the destroyed service.
BrewService::~BrewService()
{
    *m_alive = false;
}

BrewService &BrewService::shared()
{
    // Never deleted, so callers may keep the reference for the life of the process.
    static auto *service = new BrewService;
    return *service;
}

// Delivers a value that is already known. The handler runs from the event loop, after the caller
// has returned, and is dropped if its context or the service is destroyed first.
template<class Handler, class Value>
void BrewService::answer(const QObject *context, Handler done, Value value)
{
    if (!done)
        return;
    // Remembered apart from the guard, because a null QPointer alone cannot tell "no context
    // given" from "context destroyed".
    const bool hasContext = context != nullptr;
    QPointer<const QObject> guard(context);
    QTimer::singleShot(0, this, [hasContext, guard, done = std::move(done), value = std::move(value)] {
        if (!hasContext || guard)
            done(value);
    });
}

// Hands on the output only for exit code 0; any other code arrives as none, so callers can tell a
// failed run from one that printed nothing.
void BrewService::runBrew(const QString &line, std::function<void(const std::optional<QString> &)> done)
{
    startShellLine(m_cache, line, std::nullopt, this, {}, [alive = m_alive, done = std::move(done)](const ProcessResult &result) {
        if (*alive)
            done(result.exitCode == 0 ? std::optional(result.output) : std::nullopt);
    });
}

void BrewService::installedPackages(const QObject *context, InstalledHandler done)
{
    // An empty set is a cached answer too; only an unset optional leads to a new listing.
    if (m_installed) {
        answer(context, std::move(done), *m_installed);
        return;
    }
    // Callers that arrive during a listing queue up here and share its result. Only the first,
    // which brings the size to 1, starts the commands.
    m_installedWaiters.push_back({QPointer<const QObject>(context), context != nullptr, std::move(done)});
    if (m_installedWaiters.size() > 1)
        return; // a listing is under way
    const std::uint64_t generation = m_generation;
    // The listings run one after the other, and the cask listing starts even when the formula
    // listing failed.
    runBrew(u"brew list --formula"_qs, [this, generation](const std::optional<QString> &formulae) {
        runBrew(u"brew list --cask"_qs, [this, generation, formulae](const std::optional<QString> &casks) {
            // One set for both kinds, so a formula and a cask of the same name become one entry.
            // Failed listings add nothing, and the waiters then get what is left, perhaps an empty
            // set.
            QSet<QString> names;
            for (const auto &output : {formulae, casks}) {
                if (output) {
                    for (const QString &name : splitOutputLines(*output))
                        names.insert(name);
                }
            }
            // Linux brew has no casks and may refuse the cask listing: the
            // formula listing decides whether the set is worth keeping.
            if (formulae && generation == m_generation)
                m_installed = names;
            // The queue is emptied before any handler runs, so a handler that calls
            // installedPackages again joins a new queue and does not change the list being walked.
            const auto waiters = std::exchange(m_installedWaiters, {});
            for (const Waiter &waiter : waiters) {
                if (waiter.done && (!waiter.hasContext || waiter.context))
                    waiter.done(names);
            }
        });
    });
}

void BrewService::search(const QString &query, const QObject *context, SearchHandler done)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        answer(context, std::move(done), QList<BrewSearchResult>());
        return;
    }
    // The trimmed text is the key, so " jq " and "jq" share one entry.
    if (const auto it = m_searches.constFind(trimmed); it != m_searches.cend()) {
        answer(context, std::move(done), *it);
        return;
    }
    const std::uint64_t generation = m_generation;
    QPointer<const QObject> guard(context);
    const bool hasContext = context != nullptr;
    // The query is free text, unlike a package name, so it is quoted rather than checked against
    // the name grammar.
    runBrew(u"brew search "_qs + shellQuote(trimmed),
            [this, generation, trimmed, guard, hasContext, done = std::move(done)](const std::optional<QString> &output) {
                // A failed search answers with an empty list and caches nothing, so the same query
                // runs again next time.
                if (!output) {
                    if (done && (!hasContext || guard))
                        done({});
                    return;
                }
                // No context is passed here, so the results are parsed and cached even when the
                // asker is gone; the guard is checked only before its handler is called.
                installedPackages(nullptr, [this, generation, trimmed, guard, hasContext, done, text = *output](
                                               const QSet<QString> &installed) {
                    const auto results = parseSearchOutput(text, installed);
                    if (generation == m_generation)
                        m_searches.insert(trimmed, results);
                    if (done && (!hasContext || guard))
                        done(results);
                });
            });
}

void BrewService::packageInfo(const QString &name, bool isCask, const QObject *context, DetailHandler done)
{
    // An invalid name is answered with none and never reaches a command line.
    if (!isValidBrewName(name)) {
        answer(context, std::move(done), std::optional<BrewPackageDetail>());
        return;
    }
    const QString key = brewPackageId(isCask ? BrewPackageType::cask : BrewPackageType::formula, name);
    if (const auto it = m_details.constFind(key); it != m_details.cend()) {
        answer(context, std::move(done), std::optional(*it));
        return;
    }
    const std::uint64_t generation = m_generation;
    QPointer<const QObject> guard(context);
    const bool hasContext = context != nullptr;
    const QString line = u"brew info --json=v2 "_qs + (isCask ? u"--cask "_qs : QString()) + shellQuote(name);
    runBrew(line, [this, generation, key, isCask, guard, hasContext, done = std::move(done)](
                      const std::optional<QString> &output) {
        // A failed run and unreadable JSON both give none. None is not cached, so a later request
        // tries again.
        const auto detail = output ? parseInfoJSON(*output, isCask) : std::nullopt;
        if (detail && generation == m_generation)
            m_details.insert(key, *detail);
        if (done && (!hasContext || guard))
            done(detail);
    });
}

QList<BrewSearchResult> BrewService::packages(BrewCategory category)
{
    QList<BrewSearchResult> results;
    for (const QString &row : QString::fromUtf16(rowsOf(category).rows).split(u' ', Qt::SkipEmptyParts)) {
        // "mpv!" gives the cask "mpv" and "git" the formula "git". The installed flag is not
        // looked up here and stays false.
        const bool cask = row.endsWith(u'!');
        results << BrewSearchResult{cask ? row.chopped(1) : row, cask ? BrewPackageType::cask : BrewPackageType::formula,
                                    false};
    }
    return results;
}

void BrewService::resetCaches()
{
    // Marks the runs under way as outdated: a search begun at generation 3 that ends after the
    // step to 4 still answers its caller but is not stored.
    ++m_generation;
    m_installed.reset();
    m_searches.clear();
    m_details.clear();
}

QList<BrewSearchResult> BrewService::parseSearchOutput(const QString &text, const QSet<QString> &installed)
{
    static const QRegularExpression whitespace(u"\\s"_qs);
    QList<BrewSearchResult> results;
    // Names before the first heading count as formulae; after that the type lasts until the next
    // heading of either kind.
    BrewPackageType type = BrewPackageType::formula;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line.contains(u"==> Formulae"))
            type = BrewPackageType::formula;
        else if (line.contains(u"==> Casks"))
            type = BrewPackageType::cask;
        else if (line.startsWith(u"==>") || line.startsWith(u"Warning:") || line.startsWith(u"No "))
            continue;
        else {
            // A line may hold several names in columns. Each is marked as installed only when the
            // set holds exactly the same text.
            for (const QString &name : line.split(whitespace, Qt::SkipEmptyParts))
                results << BrewSearchResult{name, type, installed.contains(name)};
        }
    }
    return results;
}

std::optional<BrewPackageDetail> BrewService::parseInfoJSON(const QString &text, bool isCask)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Malformed JSON gives a null document, which is not an object, so this test covers parse
    // errors too.
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue list = document.object().value(isCask ? u"casks"_qs : u"formulae"_qs);
    if (!list.isArray())
        return std::nullopt;
    const QJsonArray items = list.toArray();
    if (items.isEmpty())
        return std::nullopt;
    // Every item is checked although only the first is used: a list with anything but objects is
    // refused as a whole.
    for (const QJsonValue &item : items) {
        if (!item.isObject())
            return std::nullopt;
    }
    const QJsonObject first = items.first().toObject();
    return isCask ? parseCaskInfo(first) : parseFormulaInfo(first);
}

std::optional<BrewPackageDetail> BrewService::parseFormulaInfo(const QJsonObject &formula)
{
    const auto name = textValue(formula, u"name"_qs);
    if (!name)
        return std::nullopt;
    BrewPackageDetail detail;
    detail.name = *name;
    detail.type = BrewPackageType::formula;
    detail.description = textValue(formula, u"desc"_qs);
    detail.homepage = textValue(formula, u"homepage"_qs);
    detail.license = textValue(formula, u"license"_qs);
    // A missing stable version gives an empty text and does not reject the formula; only the name
    // is required.
    detail.version = textValue(formula.value(u"versions"_qs).toObject(), u"stable"_qs).value_or(QString());
    const QJsonValue installed = formula.value(u"installed"_qs);
    // A formula counts as installed when the list of its installs has entries and all of them are
    // objects; an empty list means not installed.
    bool installedObjects = installed.isArray() && !installed.toArray().isEmpty();
    for (const QJsonValue &item : installed.toArray())
        installedObjects = installedObjects && item.isObject();
    detail.isInstalled = installedObjects;
    detail.dependencies = textList(formula.value(u"dependencies"_qs)).value_or(QStringList());
    return detail;
}

std::optional<BrewPackageDetail> BrewService::parseCaskInfo(const QJsonObject &cask)
{
    const auto token = textValue(cask, u"token"_qs);
    if (!token)
        return std::nullopt;
    BrewPackageDetail detail;
    detail.name = *token;
    detail.type = BrewPackageType::cask;
    detail.description = textValue(cask, u"desc"_qs);
    detail.homepage = textValue(cask, u"homepage"_qs);
    detail.version = textValue(cask, u"version"_qs).value_or(QString());
    // For a cask the value is a single text rather than a list, so any text counts as installed,
    // and null or a missing key does not.
    detail.isInstalled = cask.value(u"installed"_qs).isString();
    detail.appName = caskAppName(cask);
    // The conflicts lie one level down, under "cask". A missing or different value at either level
    // ends as an empty list.
    detail.conflicts = textList(cask.value(u"conflicts_with"_qs).toObject().value(u"cask"_qs)).value_or(QStringList());
    return detail;
}

} // namespace Pemrox
