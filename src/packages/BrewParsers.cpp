/*
 * Turns the text that brew prints into records, and the JSON of its info command into rows of
 * installed packages. For text, parseBrewOperationOutput picks a parser by operation word; each
 * starts from result() and scans the lines for brew's markers, such as "==>" headings or Cellar
 * paths. For JSON, parseBrewInfoJSON hands each object to the formula or cask parser, and the
 * latter asks caskAppName for the app. No state is kept between calls apart from constant
 * patterns, so a parser needs the whole output of a run at once.
 */
#include "packages/BrewParsers.h"

#include "platform/Blanks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace Pemrox {

namespace {

QStringList whitespacePieces(const QString &line)
{
    // The pattern matches one blank at a time; skipping empty parts makes a run of blanks act as
    // one separator.
    static const QRegularExpression whitespace(u"\\s"_qs);
    return line.split(whitespace, Qt::SkipEmptyParts);
}

// The first folder name after "Cellar/" in a line, if any.
std::optional<QString> cellarName(const QString &line)
{
    // For "/usr/local/Cellar/jq/1.7" the second piece is "jq/1.7", whose first folder is "jq".
    const QStringList pieces = line.split(u"Cellar/"_qs);
    if (pieces.size() < 2)
        return std::nullopt;
    const QStringList folders = pieces.at(1).split(u'/', Qt::SkipEmptyParts);
    if (folders.isEmpty())
        return std::nullopt;
    return folders.first();
}

std::optional<QString> textValue(const QJsonObject &object, const QString &key)
{
    // A missing key, a JSON null and a value of another kind all give none, so callers need no
    // separate checks.
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

BrewResultData result(const QString &command)
{
    BrewResultData data;
    data.command = command;
    return data;
}

} // namespace

QStringList splitOutputLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(u'\n')) {
        // Trimming also takes off a carriage return left before the line feed.
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    return lines;
}

BrewResultData parseBrewUpdateOutput(const QString &text)
{
    BrewResultData data = result(u"brew update"_qs);
    data.message = u"Homebrew updated successfully."_qs;
    // Points at the list of data that the current heading fills; null before the first known
    // heading and after an unknown one, so lines there are dropped.
    QStringList *section = nullptr;
    for (const QString &line : text.split(u'\n')) {
        // The three known headings must be tested before the bare "==>", which matches them as
        // well and would close the section. One line below a heading may hold several names.
        if (line.startsWith(u"==> New Formulae"))
            section = &data.newFormulae;
        else if (line.startsWith(u"==> Updated Formulae"))
            section = &data.updatedFormulae;
        else if (line.startsWith(u"==> Deleted Formulae"))
            section = &data.deletedFormulae;
        else if (line.startsWith(u"==>"))
            section = nullptr;
        else if (section && !line.trimmed().isEmpty())
            *section << whitespacePieces(line.trimmed());
    }
    return data;
}

BrewResultData parseBrewUpgradeOutput(const QString &text)
{
    // Captures name, old version and new version: "jq 1.6 -> 1.7" gives "jq", "1.6" and "1.7". The
    // anchor at the start rejects indented lines.
    static const QRegularExpression upgrade(u"^(\\S+)\\s+(\\S+)\\s+->\\s+(\\S+)"_qs);
    BrewResultData data = result(u"brew upgrade"_qs);
    for (const QString &line : text.split(u'\n')) {
        // A cheap test before the pattern: a usable line has at least four pieces, the name, two
        // versions and the arrow.
        if (!line.contains(u" -> ") || line.split(u' ').size() < 4)
            continue;
        const auto match = upgrade.match(line);
        if (match.hasMatch())
            data.upgradedPackages << BrewPackage{match.captured(1), match.captured(2), match.captured(3)};
    }
    data.message = data.upgradedPackages.isEmpty()
        ? u"No outdated packages."_qs
        : u"Upgraded %1 packages."_qs.arg(data.upgradedPackages.size());
    return data;
}

BrewResultData parseBrewCleanupOutput(const QString &text)
{
    BrewResultData data = result(u"brew cleanup"_qs);
    data.message = u"Cleanup complete."_qs;
    for (const QString &line : text.split(u'\n')) {
        if (!line.startsWith(u"Removing:"))
            continue;
        // "Removing: /cache/jq--1.7.tar.gz... (1MB)" becomes "jq--1.7.tar.gz (1MB)": the text
        // after the last slash without the dots, the size still attached.
        const QStringList pieces = line.split(u"Removing: "_qs);
        if (pieces.size() < 2)
            continue;
        QString item = pieces.at(1).trimmed().split(u'/').last();
        item.remove(u"..."_qs);
        data.deletedFormulae << item;
    }
    // Counts the removed items listed, one per accepted line, so an item printed twice counts
    // twice.
    data.cleanedCount = data.deletedFormulae.size();
    const QString freed = u"freed approximately "_qs;
    // The space is the text between two fixed phrases: "freed approximately 1.2GB of disk space"
    // gives "1.2GB". When either phrase is missing, cleanedSpace is left as it was.
    const qsizetype start = text.indexOf(freed);
    if (start >= 0) {
        const qsizetype from = start + freed.size();
        const qsizetype end = text.indexOf(u" of disk space"_qs, from);
        if (end >= 0)
            data.cleanedSpace = text.mid(from, end - from);
    }
    return data;
}

BrewResultData parseBrewInstallOutput(const QString &text)
{
    BrewResultData data = result(u"brew install"_qs);
    const QStringList lines = text.split(u'\n');
    bool inCaveats = false;
    QString caveats;
    for (const QString &line : lines) {
        // Only the summary heading ends the caveats. Other "==>" lines met inside them are kept as
        // caveat text, except a further caveats heading, which is dropped.
        if (line.startsWith(u"==> Summary")) {
            inCaveats = false;
        } else if (line.startsWith(u"🍺")) {
            // A line without a Cellar path names no formula here and adds nothing.
            if (const auto name = cellarName(line))
                data.newFormulae << *name;
        } else if (line.startsWith(u"==> Caveats")) {
            inCaveats = true;
        } else if (inCaveats) {
            caveats += line + u'\n';
        }
    }
    // Second pass, only when no Cellar path gave a name, so a package with both lines is not
    // listed twice. The third word is taken: "==> Installing jq" gives "jq".
    if (data.newFormulae.isEmpty()) {
        for (const QString &line : lines) {
            if (!line.startsWith(u"==> Installing "))
                continue;
            const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
            if (words.size() >= 3)
                data.newFormulae << words.at(2);
        }
    }
    // Without any caveat line the field keeps its default, so it is not set to an empty text.
    if (!caveats.isEmpty())
        data.caveats = caveats.trimmed();
    data.message = data.newFormulae.isEmpty() ? u"Installation complete."_qs
                                              : u"Installed "_qs + data.newFormulae.join(u", "_qs) + u'.';
    return data;
}

BrewResultData parseBrewUninstallOutput(const QString &text)
{
    BrewResultData data = result(u"brew uninstall"_qs);
    QStringList names;
    QStringList dependencies;
    bool autoremoving = false;
    for (const QString &line : text.split(u'\n')) {
        // The Cellar path is required because the name is read from it: "Uninstalling
        // /usr/local/Cellar/jq/1.7..." gives "jq".
        if (line.startsWith(u"Uninstalling ") && line.contains(u"Cellar/")) {
            if (const auto name = cellarName(line))
                names << *name;
        } else if (line.contains(u"==> Uninstalling Cask")) {
            const QStringList pieces = line.split(u"Uninstalling Cask "_qs);
            if (pieces.size() >= 2)
                names << pieces.at(1).trimmed();
        } else if (line.contains(u"Autoremoving")) {
            // Stays set to the end of the output; from here on, lines that no earlier branch takes
            // are read as names of dependencies, except empty lines and headings.
            autoremoving = true;
        } else if (autoremoving) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty() && !trimmed.startsWith(u"==>"))
                dependencies << trimmed;
        }
    }
    // The list holds the requested names first, then the dependencies, while cleanedCount covers
    // the dependencies alone. With "jq" and two dependencies the message is "Uninstalled jq. Also
    // removed 2 unused dependencies."
    data.deletedFormulae = names + dependencies;
    data.cleanedCount = dependencies.size();
    if (data.deletedFormulae.isEmpty())
        data.message = u"Uninstall complete."_qs;
    else if (dependencies.isEmpty())
        data.message = u"Uninstalled "_qs + names.join(u", "_qs) + u'.';
    else
        data.message = u"Uninstalled "_qs + names.join(u", "_qs) + u". Also removed "_qs
            + QString::number(dependencies.size()) + u" unused dependencies."_qs;
    return data;
}

BrewResultData parseBrewOperationOutput(const QString &operation, const QString &text)
{
    if (operation == u"update")
        return parseBrewUpdateOutput(text);
    if (operation == u"upgrade")
        return parseBrewUpgradeOutput(text);
    if (operation == u"install")
        return parseBrewInstallOutput(text);
    if (operation == u"uninstall")
        return parseBrewUninstallOutput(text);
    return parseBrewCleanupOutput(text);
}

std::optional<QString> brewPhaseStatus(const QString &chunk)
{
    if (!chunk.contains(u"==>"))
        return std::nullopt;
    for (const QString &line : chunk.split(u'\n')) {
        // The arrows may stand anywhere in the line, as a chunk of running output need not begin
        // at a line start.
        if (line.contains(u"==>")) {
            QString status = line;
            // "==> Pouring jq" becomes "Pouring jq"; arrows with no blank after them stay in the
            // status.
            status.remove(u"==> "_qs);
            return trimBlanks(status);
        }
    }
    return std::nullopt;
}

std::optional<QString> caskAppName(const QJsonObject &cask)
{
    const QJsonValue artifacts = cask.value(u"artifacts"_qs);
    if (!artifacts.isArray())
        return std::nullopt;
    const QJsonArray list = artifacts.toArray();
    // The whole list is checked before any entry is used, so one entry that is not an object gives
    // none even when a usable "app" comes earlier.
    for (const QJsonValue &artifact : list) {
        if (!artifact.isObject())
            return std::nullopt; // a list of objects only
    }
    for (const QJsonValue &artifact : list) {
        const QJsonObject object = artifact.toObject();
        if (object.isEmpty())
            continue;
        const QJsonValue app = object.value(u"app"_qs);
        if (!app.isArray())
            continue;
        const QJsonArray names = app.toArray();
        // Stays true for an empty list, which therefore passes the next test and ends the search
        // with none. A list mixing texts with objects is skipped and the next artifact is tried.
        bool allTexts = true;
        for (const QJsonValue &name : names)
            allTexts = allTexts && name.isString();
        if (!allTexts)
            continue;
        if (names.isEmpty())
            return std::nullopt;
        return names.first().toString();
    }
    return std::nullopt;
}

std::optional<BrewInstalledPackage> parseInstalledFormula(const QJsonObject &object)
{
    const auto name = textValue(object, u"name"_qs);
    if (!name)
        return std::nullopt;
    BrewInstalledPackage row;
    row.name = *name;
    const QJsonValue installed = object.value(u"installed"_qs);
    // Converting a value that is not an array gives an empty one, so the lookups below need no
    // guard.
    const QJsonArray installs = installed.toArray();
    const QJsonObject first = installs.isEmpty() ? QJsonObject() : installs.first().toObject();
    // The version of the first install wins over the stable version on offer. If neither is a
    // text, the version keeps its default and the row is still returned.
    if (installed.isArray() && !first.isEmpty() && first.value(u"version"_qs).isString())
        row.version = first.value(u"version"_qs).toString();
    else if (const auto stable = textValue(object.value(u"versions"_qs).toObject(), u"stable"_qs))
        row.version = *stable;
    row.description = textValue(object, u"desc"_qs);
    row.homepage = textValue(object, u"homepage"_qs);
    row.isOutdated = object.value(u"outdated"_qs).toBool(false);
    return row;
}

std::optional<BrewInstalledCask> parseInstalledCask(const QJsonObject &object)
{
    const auto token = textValue(object, u"token"_qs);
    if (!token)
        return std::nullopt;
    BrewInstalledCask row;
    row.name = *token;
    // Only the token is required; a cask without a version text gets an empty one.
    row.version = textValue(object, u"version"_qs).value_or(QString());
    row.description = textValue(object, u"desc"_qs);
    row.appName = caskAppName(object);
    return row;
}

std::pair<QList<BrewInstalledPackage>, QList<BrewInstalledCask>> parseBrewInfoJSON(const QString &text, QString *error)
{
    QList<BrewInstalledPackage> packages;
    QList<BrewInstalledCask> casks;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // The error text is set only for malformed JSON. Valid JSON that is not an object gives two
    // empty lists and leaves error untouched.
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return {};
    }
    if (!document.isObject())
        return {};
    const QJsonObject top = document.object();
    // All or nothing for each key: one item that is not an object empties that list, but the other
    // key is still read.
    const auto objects = [&](const QString &key) {
        QList<QJsonObject> list;
        const QJsonValue value = top.value(key);
        if (!value.isArray())
            return list;
        for (const QJsonValue &item : value.toArray()) {
            if (!item.isObject())
                return QList<QJsonObject>(); // a list of objects only
            list << item.toObject();
        }
        return list;
    };
    // A formula without a name is dropped alone and the remaining rows are kept.
    for (const QJsonObject &formula : objects(u"formulae"_qs)) {
        if (auto row = parseInstalledFormula(formula))
            packages << std::move(*row);
    }
    for (const QJsonObject &cask : objects(u"casks"_qs)) {
        if (auto row = parseInstalledCask(cask))
            casks << std::move(*row);
    }
    return {packages, casks};
}

} // namespace Pemrox
