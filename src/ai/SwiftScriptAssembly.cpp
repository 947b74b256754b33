/*
 * Turns generated Swift code into one self-contained script. The code is first normalized, then
 * searched for the names of library helpers, and the sections that define or support those helpers
 * are put in front of it in enum order. The section texts come from a library loaded once from the
 * program's resources, or from one the caller passes in. Selection must follow normalization,
 * because the triggers are matched against the text that ends up in the script.
 */
#include "ai/SwiftScriptAssembly.h"

#include "ai/SwiftCodeNormalizer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <initializer_list>

namespace Pemrox {

namespace {

using Section = LibrarySection;

// Indexed by the value of LibrarySection, so the order here must be that of the enum. A swapped
// pair would still compile but load the wrong text under a section.
constexpr const char16_t *sectionFiles[librarySectionCount] = {
    u"common-variables.swift",  u"ai-tool-helpers.swift", u"ui-display-functions.swift", u"shell-commands.swift",
    u"file-organization.swift", u"system-info.swift",     u"image-helpers.swift",        u"pdf-operations.swift",
    u"browser-automation.swift", u"text-translation.swift",
};

// One optional section and the texts that select it. A single match is enough.
struct Triggers
{
    Section section;
    std::initializer_list<const char16_t *> texts;
};

// Triggers are plain, case-sensitive substrings. The opening parenthesis ties most of them to a
// call, while "organizeBy" covers a family of names and "browser" matches any mention.
// "textStats(" does not occur in "showTextStats(", whose T is a capital, so both are listed.
const Triggers triggerTable[] = {
    {Section::shellCommands,
     {u"shell(", u"openApp(", u"openFile(", u"openURL(", u"revealInFinder(", u"copyToClipboard(",
      u"pasteFromClipboard(", u"screenshot(", u"listProcesses(", u"killProcess(", u"now(", u"timestamp(",
      u"createNote(", u"currentWiFi(", u"ipAddress(", u"emptyTrash("}},
    {Section::fileOrganization,
     {u"findFiles(", u"moveFiles(", u"copyFiles(", u"deleteFiles(", u"renameFiles(", u"organizeBy", u"createZip(",
      u"extractZip(", u"searchInFiles(", u"replaceInFile(", u"wordCount(", u"setHidden(", u"isHidden("}},
    {Section::systemInfo,
     {u"systemInfo(", u"diskSpace(", u"folderSize(", u"fileHash(", u"base64Encode(", u"base64Decode(",
      u"urlEncode(", u"urlDecode(", u"readJSON(", u"writeJSON(", u"duplicateFile(", u"compareFiles(",
      u"getFileInfo(", u"getFileSize(", u"cleanEmptyFolders(", u"countFiles(", u"findDuplicates(", u"touchFile(",
      u"createSymlink(", u"findLargestFiles(", u"findRecentFiles(", u"flattenFolder(", u"compressFolder(",
      u"codeLinesCount(", u"splitFile(", u"mergeFiles("}},
    {Section::imageHelpers,
     {u"resizeImage(", u"cropImage(", u"convertImage(", u"convertImages(", u"createThumbnail(", u"rotateImage(",
      u"applyFilter(", u"imageInfo(", u"batchResize(", u"removeBackground(", u"addWatermark(", u"combineImages(",
      u"flipImage("}},
    {Section::pdfOperations,
     {u"createPDF(", u"mergePDFs(", u"extractTextFromPDF(", u"pdfToImages(", u"pdfInfo(", u"splitPDF(",
      u"imagesToPDF("}},
    {Section::browserAutomation, {u"launchBrowser(", u"browser"}},
    {Section::textTranslation,
     {u"translateText(", u"translateTexts(", u"translateFile(", u"textStats(", u"showTextStats(",
      u"extractKeywords(", u"summarizeText(", u"regexReplace(", u"regexFind(", u"convertCase(",
      u"removeDuplicateLines(", u"sortLines(", u"wrapText("}},
};

// Drops the definition of function `name` (from its "func name(" line to the
// brace that closes it) from a section: the one helper two sections define.
QString withoutFunction(const QString &section, QStringView name)
{
    QStringList lines = section.split(u'\n');
    const QString head = u"func "_qs + name.toString() + u'(';
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].trimmed().startsWith(head))
            continue;
        // Depth is 0 before the first brace as well as after the last, so opened tells the two
        // apart when the signature runs over several lines. For a body with one nested block the
        // depth goes 1, 2, 1, 0, and the function ends at that 0.
        int depth = 0;
        bool opened = false;
        for (qsizetype j = i; j < lines.size(); ++j) {
            for (QChar c : lines[j]) {
                if (c == u'{') {
                    ++depth;
                    opened = true;
                } else if (c == u'}') {
                    --depth;
                }
            }
            if (opened && depth <= 0) {
                // Whole lines go, from the signature to the closing brace inclusive: i = 4 and j =
                // 9 remove six lines.
                lines.remove(i, j - i + 1);
                return lines.join(u'\n');
            }
        }
        // Only the first definition is considered. If its braces never balance, the section is
        // returned unchanged.
        break;
    }
    return section;
}

// A Swift string literal of the text.
QString swiftLiteral(const QString &text)
{
    QString literal = u"\""_qs;
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            literal += u'\\' + QString(c);
        else if (c.unicode() < 0x20)
            literal += u"\\u{"_qs + QString::number(c.unicode(), 16) + u'}';
        else
            literal += c;
    }
    return literal + u'"';
}

} // namespace

QString browserScriptTable(const QByteArray &json)
{
    // QJsonObject iterates its keys in sorted order, so the same JSON gives the same Swift text. A
    // value that is not a string becomes an empty one.
    const QJsonObject table = QJsonDocument::fromJson(json).object();
    QString swift = u"let _browserScripts: [String: String] = [\n"_qs;
    for (auto it = table.begin(); it != table.end(); ++it)
        swift += u"    "_qs + swiftLiteral(it.key()) + u": "_qs + swiftLiteral(it.value().toString()) + u",\n"_qs;
    return swift + u"]\n"_qs;
}

QString withBrowserScripts(const QString &section, const QByteArray &json)
{
    // After the section's MARK line.
    const qsizetype end = section.indexOf(u'\n');
    // Without a line break there is no complete first line to insert after, so the section is left
    // as it is.
    if (end < 0)
        return section;
    return section.left(end + 1) + u'\n' + browserScriptTable(json) + section.mid(end + 1);
}

const ScriptLibrary &ScriptLibrary::embedded()
{
    // Built on the first call and shared from then on. Initialization of a function-local static
    // is thread-safe, and the library is const afterwards.
    static const ScriptLibrary library = [] {
        ScriptLibrary loaded;
        for (std::size_t i = 0; i < librarySectionCount; ++i) {
            QFile file(u":/script-library/"_qs + QString::fromUtf16(sectionFiles[i]));
            if (file.open(QIODevice::ReadOnly))
                loaded.sections[i] = QString::fromUtf8(file.readAll());
            // Keeps the next section from starting on the last line of this one. A resource that
            // cannot be opened leaves just a line break, so a script can still be assembled.
            if (!loaded.sections[i].endsWith(u'\n'))
                loaded.sections[i] += u'\n';
        }
        QFile scripts(u":/script-library/browser-javascript.json"_qs);
        if (scripts.open(QIODevice::ReadOnly)) {
            // Must come after the loop, which assigns the section text and would overwrite a table
            // inserted earlier.
            QString &browser = loaded.sections[std::size_t(Section::browserAutomation)];
            browser = withBrowserScripts(browser, scripts.readAll());
        }
        return loaded;
    }();
    return library;
}

std::array<bool, librarySectionCount> selectLibrarySections(const QString &normalizedCode)
{
    std::array<bool, librarySectionCount> wanted{};
    for (const Triggers &triggers : triggerTable) {
        for (const char16_t *trigger : triggers.texts) {
            if (normalizedCode.contains(QStringView(trigger))) {
                wanted[std::size_t(triggers.section)] = true;
                break;
            }
        }
    }
    // Returns a reference into wanted, so the same call both tests and sets a section.
    const auto in = [&](Section s) -> bool & { return wanted[std::size_t(s)]; };
    // Neither rule sets a section that the other one tests, so a single pass is enough. Code that
    // calls only "diskSpace(" selects system info here, and with it shell commands and file
    // organization.
    if (in(Section::browserAutomation) || in(Section::systemInfo))
        in(Section::shellCommands) = true;
    if (in(Section::systemInfo) || in(Section::imageHelpers))
        in(Section::fileOrganization) = true;
    for (Section always : {Section::commonVariables, Section::aiToolHelpers, Section::uiDisplayFunctions})
        in(always) = true;
    return wanted;
}

QString buildSwiftScript(const QString &code)
{
    return buildSwiftScript(code, ScriptLibrary::embedded());
}

QString buildSwiftScript(const QString &code, const ScriptLibrary &library)
{
    const QString normalized = normalizeSwiftCode(code);
    QString script;
    // An import already present in the code stays where it stands, below the library, and is not
    // repeated at the top.
    if (!normalized.contains(u"import Foundation"))
        script += u"import Foundation\n"_qs;
    // URLSession lives in FoundationNetworking on Linux.
    script += u"#if canImport(FoundationNetworking)\nimport FoundationNetworking\n#endif\n"_qs;

    const auto wanted = selectLibrarySections(normalized);
    // Both sections define formatBytes, and two identical definitions in one script would not
    // compile. When image helpers come without system info, their own copy has to stay.
    const bool bothFormatBytes = wanted[std::size_t(Section::systemInfo)] && wanted[std::size_t(Section::imageHelpers)];
    for (std::size_t i = 0; i < librarySectionCount; ++i) {
        if (!wanted[i])
            continue;
        // System Info's formatBytes stays: getFileInfo's "sizeFormatted" is written with it.
        if (bothFormatBytes && Section(i) == Section::imageHelpers)
            script += withoutFunction(library.sections[i], u"formatBytes");
        else
            script += library.sections[i];
    }
    script += u"\n// MARK: - User Code\n"_qs;
    script += normalized;
    return script;
}

} // namespace Pemrox
