// The helper library of generated scripts, parsed with tree-sitter-swift:
// every section alone and assembled scripts, their declared functions with
// labels and defaults, and how they start programs.

#include "ai/SwiftScriptAssembly.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <vector>

using namespace Pemrox;

namespace {

// One expected parameter as the parser should report it. Both fields hold Swift source text, so
// the test compares spelling and not meaning: a default written as 10.0 would not match "10".
struct Parameter
{
    // The argument label a caller writes, not the name used inside the function. "_" stands for an
    // unlabelled argument, so shell has "_" while createNote has "content" and "title".
    const char *label;
    // An empty optional means the caller must pass the argument. The text "nil" is something else:
    // a default whose source is the word nil. String defaults keep their quotes, so the format of
    // now is stored with the quote characters around yyyy-MM-dd HH:mm:ss.
    std::optional<const char *> defaultValue;
};

// One row of the table below: a function that generated code may call. Renaming a label or
// dropping a default in the library breaks scripts that already use it, so such a change has to be
// made here as well.
struct Signature
{
    // Looked up by name alone among the declared functions, so a row describes one declaration and
    // cannot tell overloads apart.
    const char *name;
    // Kept in declaration order, since the comparison goes by index. Swift also fixes the order of
    // labelled arguments, so swapping two labels is a real change for callers. An empty list means
    // the function takes no arguments.
    std::vector<Parameter> parameters;
};

// What generated code calls: names, argument labels and defaults.
const std::vector<Signature> signatures = {
    {"shell", {{"_", std::nullopt}}},
    {"listProcesses", {{"filter", "nil"}}},
    {"killProcess", {{"pid", std::nullopt}}},
    {"now", {{"format", "\"yyyy-MM-dd HH:mm:ss\""}}},
    {"timestamp", {}},
    {"createNote", {{"content", std::nullopt}, {"title", "nil"}}},
    {"screenshot", {{"name", "nil"}}},
    {"currentWiFi", {}},
    {"ipAddress", {}},
    {"emptyTrash", {}},
    {"copyToClipboard", {{"_", std::nullopt}}},
    {"pasteFromClipboard", {}},
    {"openURL", {{"_", std::nullopt}}},
    {"openFile", {{"_", std::nullopt}}},
    {"openApp", {{"_", std::nullopt}}},
    {"revealInFinder", {{"_", std::nullopt}}},
    {"findFiles", {{"matching", std::nullopt}, {"in", "nil"}, {"recursive", "false"}}},
    {"moveFiles", {{"matching", std::nullopt}, {"from", "nil"}, {"to", std::nullopt}}},
    {"copyFiles", {{"matching", std::nullopt}, {"from", "nil"}, {"to", std::nullopt}}},
    {"deleteFiles", {{"matching", std::nullopt}, {"in", "nil"}}},
    {"renameFiles", {{"matching", std::nullopt}, {"in", "nil"}, {"replacing", std::nullopt}, {"with", std::nullopt}}},
    {"organizeByExtension", {{"in", "nil"}}},
    {"organizeByDate", {{"in", "nil"}}},
    {"createZip", {{"files", std::nullopt}, {"output", std::nullopt}}},
    {"extractZip", {{"file", std::nullopt}, {"to", "nil"}}},
    {"searchInFiles", {{"query", std::nullopt}, {"in", "nil"}, {"extensions", "nil"}}},
    {"replaceInFile", {{"file", std::nullopt}, {"search", std::nullopt}, {"replace", std::nullopt}}},
    {"wordCount", {{"file", std::nullopt}}},
    {"setHidden", {{"_", std::nullopt}, {"hidden", std::nullopt}}},
    {"isHidden", {{"_", std::nullopt}}},
    {"systemInfo", {}},
    {"diskSpace", {{"path", "nil"}}},
    {"folderSize", {{"path", std::nullopt}}},
    {"fileHash", {{"_", std::nullopt}, {"algorithm", "\"sha256\""}}},
    {"base64Encode", {{"_", std::nullopt}}},
    {"base64Decode", {{"_", std::nullopt}}},
    {"urlEncode", {{"_", std::nullopt}}},
    {"urlDecode", {{"_", std::nullopt}}},
    {"readJSON", {{"file", std::nullopt}}},
    {"writeJSON", {{"_", std::nullopt}, {"to", std::nullopt}, {"prettyPrint", "true"}}},
    {"duplicateFile", {{"_", std::nullopt}, {"newName", "nil"}}},
    {"compareFiles", {{"_", std::nullopt}, {"_", std::nullopt}}},
    {"getFileInfo", {{"_", std::nullopt}}},
    {"getFileSize", {{"_", std::nullopt}}},
    {"formatBytes", {{"_", std::nullopt}}},
    {"cleanEmptyFolders", {{"in", std::nullopt}}},
    {"countFiles", {{"in", std::nullopt}, {"recursive", "false"}}},
    {"findDuplicates", {{"in", std::nullopt}}},
    {"touchFile", {{"_", std::nullopt}}},
    {"createSymlink", {{"from", std::nullopt}, {"to", std::nullopt}}},
    {"findLargestFiles", {{"in", std::nullopt}, {"count", "10"}}},
    {"findRecentFiles", {{"in", std::nullopt}, {"days", std::nullopt}}},
    {"flattenFolder", {{"_", std::nullopt}}},
    {"compressFolder", {{"_", std::nullopt}, {"output", "nil"}}},
    {"codeLinesCount", {{"in", std::nullopt}, {"extensions", "[\"swift\", \"ts\", \"js\", \"py\", \"go\", \"rs\"]"}}},
    {"splitFile", {{"_", std::nullopt}, {"chunkSize", "10000000"}}},
    {"mergeFiles", {{"_", std::nullopt}, {"output", std::nullopt}}},
    {"findTool", {{"_", std::nullopt}}},
    {"convertWithTool", {{"tool", std::nullopt}, {"args", std::nullopt}, {"input", std::nullopt}, {"output", std::nullopt}}},
    {"convertImage", {{"input", std::nullopt}, {"output", std::nullopt}, {"quality", "80"}}},
    {"convertImages", {{"in", std::nullopt}, {"to", std::nullopt}, {"quality", "80"}}},
    {"resizeImage", {{"input", std::nullopt}, {"output", std::nullopt}, {"width", std::nullopt}, {"height", std::nullopt}}},
    {"createThumbnail", {{"input", std::nullopt}, {"output", std::nullopt}, {"maxSize", "256"}}},
    {"rotateImage", {{"input", std::nullopt}, {"output", std::nullopt}, {"degrees", std::nullopt}}},
    {"cropImage", {{"input", std::nullopt}, {"output", std::nullopt}, {"x", std::nullopt}, {"y", std::nullopt}, {"width", std::nullopt}, {"height", std::nullopt}}},
    {"applyFilter", {{"input", std::nullopt}, {"output", std::nullopt}, {"filter", std::nullopt}, {"intensity", "1.0"}}},
    {"imageInfo", {{"path", std::nullopt}}},
    {"batchResize", {{"in", std::nullopt}, {"width", std::nullopt}, {"height", std::nullopt}, {"outputDir", "nil"}}},
    {"removeBackground", {{"input", std::nullopt}, {"output", std::nullopt}}},
    {"addWatermark", {{"input", std::nullopt}, {"output", std::nullopt}, {"text", std::nullopt}, {"position", "\"bottomRight\""}, {"fontSize", "24"}, {"opacity", "0.5"}}},
    {"combineImages", {{"images", std::nullopt}, {"output", std::nullopt}, {"horizontal", "true"}, {"spacing", "0"}}},
    {"flipImage", {{"input", std::nullopt}, {"output", std::nullopt}, {"horizontal", "true"}}},
    {"createPDF", {{"from", std::nullopt}, {"outputPath", std::nullopt}, {"title", "nil"}}},
    {"mergePDFs", {{"files", std::nullopt}, {"output", std::nullopt}}},
    {"pdfInfo", {{"path", std::nullopt}}},
    {"extractTextFromPDF", {{"path", std::nullopt}}},
    {"splitPDF", {{"path", std::nullopt}, {"pages", std::nullopt}, {"output", std::nullopt}}},
    {"pdfToImages", {{"path", std::nullopt}, {"outputDir", std::nullopt}, {"format", "\"png\""}}},
    {"imagesToPDF", {{"images", std::nullopt}, {"output", std::nullopt}}},
    {"translateText", {{"_", std::nullopt}, {"targetLanguage", std::nullopt}, {"sourceLanguage", "\"auto\""}}},
    {"translateTexts", {{"_", std::nullopt}, {"targetLanguage", std::nullopt}, {"sourceLanguage", "\"auto\""}}},
    {"translateFile", {{"_", std::nullopt}, {"outputPath", std::nullopt}, {"targetLanguage", std::nullopt}, {"sourceLanguage", "\"auto\""}}},
    {"textStats", {{"_", std::nullopt}}},
    {"showTextStats", {{"_", std::nullopt}, {"title", "nil"}}},
    {"extractKeywords", {{"_", std::nullopt}, {"count", "10"}}},
    {"summarizeText", {{"_", std::nullopt}, {"sentenceCount", "3"}}},
    {"regexReplace", {{"_", std::nullopt}, {"pattern", std::nullopt}, {"replacement", std::nullopt}}},
    {"regexFind", {{"_", std::nullopt}, {"pattern", std::nullopt}}},
    {"convertCase", {{"_", std::nullopt}, {"to", std::nullopt}}},
    {"removeDuplicateLines", {{"_", std::nullopt}}},
    {"sortLines", {{"_", std::nullopt}, {"by", "\"alphabetical\""}, {"descending", "false"}}},
    {"wrapText", {{"_", std::nullopt}, {"width", "80"}}},
    {"getBrowserAppName", {{"from", std::nullopt}}},
    {"browserExecuteJS", {{"_", std::nullopt}}},
    {"isBrowserRunning", {}},
    {"browserGetPIDs", {}},
    {"browserGetPID", {}},
    {"launchBrowser", {{"headless", "false"}, {"port", "9222"}}},
    {"browserNavigate", {{"to", std::nullopt}}},
    {"browserScreenshot", {{"output", "\"screenshot.png\""}}},
    {"browserGetURL", {}},
    {"browserGetTitle", {}},
    {"browserGetTabs", {}},
    {"browserSwitchTab", {{"index", std::nullopt}}},
    {"browserNewTab", {{"url", "\"about:blank\""}}},
    {"browserCloseTab", {}},
    {"browserClose", {}},
    {"browserResize", {{"width", std::nullopt}, {"height", std::nullopt}}},
    {"browserType", {{"text", std::nullopt}, {"selector", "nil"}}},
    {"browserPressKey", {{"_", std::nullopt}}},
    {"browserPressEnter", {}},
    {"browserPressEscape", {}},
    {"browserGetContent", {}},
    {"browserGetHTML", {}},
    {"browserClick", {{"selector", std::nullopt}}},
    {"browserFillForm", {{"selector", std::nullopt}, {"value", std::nullopt}}},
    {"browserSubmitForm", {{"selector", "\"form\""}}},
    {"browserSelect", {{"selector", std::nullopt}, {"value", std::nullopt}}},
    {"browserCheckbox", {{"selector", std::nullopt}, {"checked", std::nullopt}}},
    {"browserScroll", {{"x", "0"}, {"y", "0"}}},
    {"browserScrollTo", {{"selector", std::nullopt}}},
    {"browserScrollToBottom", {}},
    {"browserGetText", {{"selector", std::nullopt}}},
    {"browserGetAttribute", {{"selector", std::nullopt}, {"attribute", std::nullopt}}},
    {"browserSetAttribute", {{"selector", std::nullopt}, {"attribute", std::nullopt}, {"value", std::nullopt}}},
    {"browserGetLinks", {}},
    {"browserGetImages", {}},
    {"browserGetTexts", {{"selector", std::nullopt}}},
    {"browserSetLocalStorage", {{"key", std::nullopt}, {"value", std::nullopt}}},
    {"browserGetLocalStorage", {{"key", std::nullopt}}},
    {"browserClearLocalStorage", {}},
    {"browserGoBack", {}},
    {"browserGoForward", {}},
    {"browserRefresh", {}},
    {"browserInjectCSS", {{"_", std::nullopt}}},
    {"browserHighlight", {{"selector", std::nullopt}, {"color", "\"red\""}}},
    {"browserRemoveElement", {{"selector", std::nullopt}}},
    {"browserHideElement", {{"selector", std::nullopt}}},
    {"browserShowElement", {{"selector", std::nullopt}}},
    {"browserClickText", {{"text", std::nullopt}}},
    {"browserClosePopups", {}},
    {"browserElementExists", {{"selector", std::nullopt}}},
    {"browserElementCount", {{"selector", std::nullopt}}},
    {"browserHover", {{"selector", std::nullopt}}},
    {"browserDoubleClick", {{"selector", std::nullopt}}},
    {"browserRightClick", {{"selector", std::nullopt}}},
    {"browserClearInput", {{"selector", std::nullopt}}},
    {"browserFocus", {{"selector", std::nullopt}}},
    {"browserBlur", {{"selector", std::nullopt}}},
    {"browserGetInnerHTML", {{"selector", std::nullopt}}},
    {"browserSetInnerHTML", {{"selector", std::nullopt}, {"html", std::nullopt}}},
    {"browserWaitFor", {{"selector", "nil"}, {"timeout", "10"}}},
    {"browserWaitForLoad", {{"timeout", "30"}}},
    {"browserWaitForText", {{"text", std::nullopt}, {"timeout", "10"}}},
    {"browserWait", {{"_", std::nullopt}}},
    {"browserFillForms", {{"fields", std::nullopt}}},
    {"browserDismissCookies", {}},
    {"browserFindByText", {{"text", std::nullopt}, {"tag", "nil"}}},
    {"browserAutoHandle", {}},
    {"browserSmartClick", {{"description", std::nullopt}}},
    {"browserSmartFill", {{"description", std::nullopt}, {"value", std::nullopt}}},
    {"browserSmartSelect", {{"description", std::nullopt}, {"option", std::nullopt}}},
    {"browserAutoLogin", {{"username", std::nullopt}, {"password", std::nullopt}}},
    {"browserSearch", {{"query", std::nullopt}}},
    {"browserGetPageInfo", {}},
};

// Parses the files with the project's tree-sitter-swift (tests/ai/library).
QJsonArray parseSwift(const QStringList &files)
{
    // All files go to one node process, which saves starting the parser once per file. The result
    // is expected to hold one object per file, with the keys the tests read: file, errors,
    // shellCalls, processes and functions.
    QProcess node;
    // SWIFT_PARSER is a macro that must expand to a string literal, because QStringLiteral pastes
    // a prefix onto it. It comes first in the argument list, so node takes it as the program and
    // the paths after it as that program's arguments.
    node.start(QStringLiteral("node"), QStringList{QStringLiteral(SWIFT_PARSER)} + files);
    // The limit is in milliseconds, so two minutes for the whole batch. The checks here are EXPECT
    // and not ASSERT because ASSERT returns without a value, which does not compile in a function
    // that returns an array.
    EXPECT_TRUE(node.waitForFinished(120000)) << "node did not finish";
    // The parser's standard error becomes part of the failure message, so a missing module can be
    // seen in the test log without running node by hand.
    EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString()
                                  << "(scripts/install-deps.sh puts tree-sitter-swift in tests/ai/library)";
    // Output that is not a JSON array, including no output after a failed start, turns into an
    // empty array here. The callers therefore compare the size before they look at any element.
    return QJsonDocument::fromJson(node.readAllStandardOutput()).array();
}

// Returns the full path so that the caller can hand it to the parser. The directory is only
// borrowed and must outlive the use of the path, since QTemporaryDir deletes its contents when it
// is destroyed.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QString &text)
{
    const QString path = dir.filePath(name);
    // The file object is local on purpose: its destructor flushes and closes the file on return,
    // so node reads the complete text and not what happened to leave the buffer.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
    return path;
}

// Code that names one trigger of each optional section, and all of them.
const std::map<QString, QString> triggerCode = {
    {QStringLiteral("shell"), QStringLiteral("let listing = shell(\"ls -la\")\nprint(listing)\n")},
    {QStringLiteral("files"), QStringLiteral("let found = findFiles(matching: \"*.txt\", recursive: true)\nprint(found)\n")},
    {QStringLiteral("system"), QStringLiteral("print(systemInfo())\nprint(folderSize(path: \".\"))\n")},
    {QStringLiteral("image"), QStringLiteral("createThumbnail(input: \"a.png\", output: \"b.png\")\n")},
    {QStringLiteral("pdf"), QStringLiteral("createPDF(from: \"Hello\", outputPath: \"out.pdf\", title: \"T\")\n")},
    {QStringLiteral("browser"), QStringLiteral("launchBrowser(headless: true)\nbrowserNavigate(to: \"https://example.com\")\n")},
    {QStringLiteral("text"), QStringLiteral("print(translateText(\"Hallo\", targetLanguage: \"en\"))\n")},
    {QStringLiteral("all"), QStringLiteral("print(shell(\"ls\"), findFiles(matching: \"*\"), systemInfo())\n"
                                           "createThumbnail(input: \"a.png\", output: \"b.png\")\n"
                                           "createPDF(from: \"x\", outputPath: \"y.pdf\")\n"
                                           "launchBrowser()\nprint(wrapText(\"a b\", width: 1))\n")},
};

} // namespace

// Checks syntax and two rules about starting programs, first on each library section by itself and
// then on scripts assembled around user code. A section that parses alone can still break next to
// its neighbours, and an error in a section no trigger selects would not show in the scripts.
TEST(ScriptLibraryParse, SectionsAndAssembledScriptsParseWithoutErrors)
{
    // Has to stay alive until parseSwift returns, because node opens the files by path.
    QTemporaryDir dir;
    QStringList files;
    const ScriptLibrary &library = ScriptLibrary::embedded();
    // The index becomes the file name, so a failure that names section2.swift points to
    // library.sections[2].
    for (std::size_t i = 0; i < librarySectionCount; ++i)
        files << writeFile(dir, QStringLiteral("section%1.swift").arg(i), library.sections[i]);
    // The key names the script: "pdf" gives pdf.script.swift, built from code that calls
    // createPDF. The different suffix keeps section files and assembled scripts apart in the
    // messages.
    for (const auto &[name, code] : triggerCode)
        files << writeFile(dir, name + u".script.swift"_qs, buildSwiftScript(code));

    const QJsonArray parsed = parseSwift(files);
    // Stops the test when the parser returned nothing or skipped a file. Without it an empty array
    // would run the loop zero times and the test would pass without having checked anything.
    ASSERT_EQ(parsed.size(), files.size());
    for (const QJsonValue &value : parsed) {
        const QJsonObject file = value.toObject();
        // The temporary directory changes from run to run, so only the last part of the path goes
        // into the messages.
        const std::string name = QFileInfo(file.value(u"file").toString()).fileName().toStdString();
        // Each syntax error is a failure of its own and the loop goes on, so one run lists the
        // errors of all files with node type, line and text.
        for (const QJsonValue &error : file.value(u"errors").toArray())
            ADD_FAILURE() << name << ": " << error.toObject().value(u"type").toString().toStdString() << " at line "
                          << error.toObject().value(u"line").toInt() << ": "
                          << error.toObject().value(u"text").toString().toStdString();
        // Only shell() itself runs a shell line; no helper hands it built text.
        for (const QJsonValue &call : file.value(u"shellCalls").toArray()) {
            const QJsonObject c = call.toObject();
            // "in" carries the name of the enclosing function. A call at the top level of the
            // script has no such string, as with the listing = shell("ls -la") line of the shell
            // trigger.
            if (!c.value(u"in").isString())
                continue; // the user code's own call
            // A helper may pass shell() a fixed string only. Text put together from a path or
            // another argument would be read by the shell, where a space or a quote in a file name
            // changes the command.
            EXPECT_TRUE(c.value(u"plainLiteral").toBool())
                << name << ": shell() with built text in " << c.value(u"in").toString().toStdString();
        }
        // The counterpart for programs started directly: each Process has to set its arguments as
        // an array, which reaches the program as separate strings without a shell splitting them.
        for (const QJsonValue &process : file.value(u"processes").toArray())
            EXPECT_TRUE(process.toObject().value(u"hasArguments").toBool())
                << name << ": a Process without an arguments array in "
                << process.toObject().value(u"in").toString().toStdString();
    }
}

// Compares the signatures table with the functions of one assembled script. The comparison runs in
// one direction: a function in the script that has no row in the table is not reported, so a new
// public helper needs its own row to be covered.
TEST(ScriptLibraryParse, DeclaredFunctionsHaveTheirLabelsAndDefaults)
{
    QTemporaryDir dir;
    // The "all" code names a trigger of every optional section, so the script should contain every
    // helper in the table. With a narrower trigger, functions of the left-out sections would be
    // reported as not declared.
    const QString script = writeFile(dir, u"all.swift"_qs, buildSwiftScript(triggerCode.at(u"all"_qs)));
    const QJsonArray parsed = parseSwift({script});
    // The next statement indexes element 0, so this has to end the test when the parser gave no
    // result.
    ASSERT_EQ(parsed.size(), 1);
    std::map<QString, QJsonArray> declared;
    for (const QJsonValue &function : parsed[0].toObject().value(u"functions").toArray()) {
        const QString name = function.toObject().value(u"name").toString();
        // The first declaration of a name wins and later ones are ignored. An overload placed
        // before the one described in the table would therefore be the one compared.
        if (!declared.count(name))
            declared[name] = function.toObject().value(u"params").toArray();
    }
    for (const Signature &signature : signatures) {
        const auto found = declared.find(QString::fromUtf8(signature.name));
        // A missing function is recorded and the loop moves on, so a single run names all that are
        // missing.
        if (found == declared.end()) {
            ADD_FAILURE() << signature.name << " is not declared";
            continue;
        }
        const QJsonArray &params = found->second;
        // Fatal, unlike the missing-name case, because the loop below uses one index for both
        // lists. For moveFiles both must have three entries: matching, from and to.
        ASSERT_EQ(params.size(), qsizetype(signature.parameters.size())) << signature.name;
        for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
            const QJsonObject param = params[qsizetype(i)].toObject();
            EXPECT_EQ(param.value(u"label").toString().toStdString(), signature.parameters[i].label)
                << signature.name << " parameter " << i;
            const QJsonValue defaultValue = param.value(u"default");
            // The optional holds a pointer, and the star yields the C string that std::string then
            // compares by content. For browserWaitFor the expected defaults are nil for selector
            // and 10 for timeout. In the other branch the parser must write an explicit JSON null:
            // an absent key reads as undefined, for which isNull() is false.
            if (signature.parameters[i].defaultValue)
                EXPECT_EQ(defaultValue.toString().toStdString(), *signature.parameters[i].defaultValue)
                    << signature.name << " parameter " << i;
            else
                EXPECT_TRUE(defaultValue.isNull()) << signature.name << " parameter " << i << " has a default";
        }
    }
}

// Covers the step that turns a JSON object of browser scripts into Swift source, where text
// decoded from one language has to be escaped again for the other.
TEST(ScriptLibraryParse, TheBrowserTableBecomesOneSwiftDictionary)
{
    // The raw string leaves the backslashes to the JSON parser. It decodes \"q\\b\"\n to a quote,
    // q, one backslash, b, a quote and a line feed. The placeholder {S} has no special meaning at
    // this step.
    const QString table = browserScriptTable(R"({"click": "document.querySelector({S})?.click(); \"q\\b\"\n"})");
    EXPECT_EQ(table, u"let _browserScripts: [String: String] = [\n"
                     u"    \"click\": \"document.querySelector({S})?.click(); \\\"q\\\\b\\\"\\u{a}\",\n]\n"_qs);
}
