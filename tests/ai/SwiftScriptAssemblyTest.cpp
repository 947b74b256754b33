/*
 * Checks how a complete Swift script is put together from a library of helper sections and the
 * user's code. The section tests read a built script back by its MARK lines and compare them with
 * the sections the code should pull in. Others cover imports, a helper defined in two sections,
 * and whole scripts compared with stored files, both through the library and through the scriptctl
 * program. The last ones hold scriptctl's permission answers and the helper declarations to exact
 * text.
 */
#include "ai/SwiftCodeNormalizer.h"
#include "ai/SwiftScriptAssembly.h"

#include "TestSupport.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// The position in this list is the section number: the first test compares entry i with library
// section i, and marks() picks entries by the same numbers. A new, moved or renamed section needs
// the same change here, and the number lists below follow these positions.
const QStringList markLines = {
    u"// MARK: - Common Variables (pre-defined for AI code)"_qs,
    u"// MARK: - AI Tool Helpers"_qs,
    u"// MARK: - UI Display Functions"_qs,
    u"// MARK: - Shell Commands"_qs,
    u"// MARK: - File Organization"_qs,
    u"// MARK: - System Info"_qs,
    u"// MARK: - Image Helpers"_qs,
    u"// MARK: - PDF Operations"_qs,
    u"// MARK: - Browser Automation (Chrome-based browsers via the remote debugging protocol)"_qs,
    u"// MARK: - Text Translation (using web service)"_qs,
};

// The sections of a script, by the MARK lines it holds, in script order.
QStringList sectionsIn(const QString &script)
{
    // Compares whole lines, so a MARK text quoted within a longer line does not count. The "User
    // Code" line is not in the list and is not reported.
    QStringList found;
    for (QStringView line : QStringView(script).split(u'\n')) {
        if (markLines.contains(line))
            found.append(line.toString());
    }
    return found;
}

// Builds an expected list from section numbers, which must be valid positions in markLines. The
// result is compared as an ordered list, so the numbers must be given in script order.
QStringList marks(std::initializer_list<int> indexes)
{
    QStringList list;
    for (int i : indexes)
        list.append(markLines[i]);
    return list;
}

// Uses EXPECT_TRUE because GoogleTest's ASSERT macros return without a value and so cannot stand
// in a function that returns one. If the file does not open, the text is empty.
QString readFixture(const QString &name)
{
    QFile file(Test::fixturePath(u"ai/data/"_qs + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Runs the real program with the input on its standard input and returns the bytes of its standard
// output, without decoding them, so that a comparison sees every byte.
QByteArray scriptctl(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(QStringLiteral(SCRIPTCTL_PATH), arguments);
    process.write(input);
    // Signals the end of the input once the pending bytes are written. Without it, a program that
    // reads to the end of its input would wait until the time limit of 60 seconds, given below in
    // milliseconds.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    return process.readAllStandardOutput();
}

} // namespace

TEST(ScriptAssembly, EmbeddedSectionsOpenWithTheirMarkLines)
{
    const ScriptLibrary &library = ScriptLibrary::embedded();
    // The closing line break matters as much as the opening MARK line: with it, text placed behind
    // a section starts on a line of its own, and sectionsIn() finds only MARK lines that stand
    // alone.
    for (std::size_t i = 0; i < librarySectionCount; ++i) {
        EXPECT_TRUE(library.sections[i].startsWith(markLines[qsizetype(i)] + u'\n')) << i;
        EXPECT_TRUE(library.sections[i].endsWith(u'\n')) << i;
    }
}

// Sections 0 to 2 appear in every case, whatever the code holds. The others are added by names
// found in the text, not by parsing it: "browser" inside a URL is enough, and so is "now(" at the
// end of Date.now(). Case counts, so Shell and FindFiles add nothing.
TEST(ScriptAssembly, SectionsByTrigger)
{
    struct Case
    {
        const char *name;
        QString code;
        QStringList sections;
    };
    // One name can bring in several sections. A browser call adds the shell section 3 to its own
    // 8, resizeImage adds 4 to 6, and findLargestFiles adds 3, 4 and 5. The last case names the
    // triggers in mixed order and still expects rising numbers, so the library sets the order, not
    // the code.
    const Case cases[] = {
        {"only displayTable", u"displayTable(headers: h, rows: r)"_qs, marks({0, 1, 2})},
        {"browser call", u"browserNavigate(to: u)"_qs, marks({0, 1, 2, 3, 8})},
        {"browser in a URL", u"let u = \"https://x.org/browser/help\""_qs, marks({0, 1, 2, 3, 8})},
        {"organizeByDate", u"organizeByDate(in: p)"_qs, marks({0, 1, 2, 4})},
        {"organizeByExtension", u"organizeByExtension(in: p)"_qs, marks({0, 1, 2, 4})},
        {"now( ending a longer name", u"let t = Date.now()"_qs, marks({0, 1, 2, 3})},
        {"case-sensitive", u"Shell(\"x\"); FindFiles(x)"_qs, marks({0, 1, 2})},
        {"findLargestFiles", u"findLargestFiles(in: p)"_qs, marks({0, 1, 2, 3, 4, 5})},
        {"resizeImage", u"resizeImage(p, width: 1)"_qs, marks({0, 1, 2, 4, 6})},
        {"pdf and text", u"wrapText(t) imagesToPDF(images: i)"_qs, marks({0, 1, 2, 7, 9})},
        {"all seven, any order",
         u"textStats(t)\nbrowserClick(s)\npdfInfo(p)\nflipImage(i)\ngetFileSize(p)\nmoveFiles(a)\nshell(c)"_qs,
         marks({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sectionsIn(buildSwiftScript(c.code)), c.sections) << c.name;
}

// Covers both ends of a script: the imports at the top and the user's code, which must be the very
// last text.
TEST(ScriptAssembly, ImportsAndUserCode)
{
    const QString plain = buildSwiftScript(u"print(1)"_qs);
    EXPECT_TRUE(plain.startsWith(u"import Foundation\n#if canImport(FoundationNetworking)\n"
                                 u"import FoundationNetworking\n#endif\n// MARK: - Common Variables"_qs));
    EXPECT_TRUE(plain.endsWith(u"\n\n// MARK: - User Code\nprint(1)"_qs));
    // These Apple framework names must not occur anywhere in a plain script, not even in a
    // helper's body, since the check looks at the whole text and not just at the imports.
    for (const char16_t *platformOnly : {u"AppKit", u"Vision", u"PDFKit", u"CoreImage", u"UniformTypeIdentifiers"})
        EXPECT_FALSE(plain.contains(QStringView(platformOnly))) << QString::fromUtf16(platformOnly).toStdString();

    const QString code = u"import Foundation\nprint(1)"_qs;
    const QString own = buildSwiftScript(code);
    // The one match is the user's own import, so the assembly must leave out its own line. "import
    // FoundationNetworking" is not counted, because the pattern wants the line break right after
    // "Foundation".
    EXPECT_EQ(own.count(u"import Foundation\n"_qs), 1);
    EXPECT_TRUE(own.startsWith(u"#if canImport(FoundationNetworking)\n"_qs));
    EXPECT_TRUE(own.endsWith(u"// MARK: - User Code\n"_qs + code));

    // The user code is the normalized code, nothing wrapped around it.
    const QString damaged = u"let a = 1; let b = 2"_qs;
    EXPECT_TRUE(buildSwiftScript(damaged).endsWith(u"// MARK: - User Code\n"_qs + normalizeSwiftCode(damaged)));
}

// Swift rejects two identical functions at the top level, so when two chosen sections both define
// formatBytes, one copy has to go. A small library made here, not the embedded one, makes it plain
// which copy is left.
TEST(ScriptAssembly, FormatBytesDefinedOnce)
{
    ScriptLibrary library;
    for (std::size_t i = 0; i < librarySectionCount; ++i)
        library.sections[i] = markLines[qsizetype(i)] + u'\n';
    // The two bodies differ on purpose: this one returns the text with " B", the one below holds
    // "TB", so a search for either tells which definition was kept. The second also has a nested
    // block and stands between two other functions, so cutting it at the first closing brace would
    // leave a remainder behind.
    library.sections[std::size_t(LibrarySection::systemInfo)] +=
        u"func formatBytes(_ bytes: Int64) -> String {\n    return \"\\(bytes) B\"\n}\n"_qs;
    library.sections[std::size_t(LibrarySection::imageHelpers)] +=
        u"func resizeImage() {}\nfunc formatBytes(_ bytes: Int64) -> String {\n    if bytes < 1024 {\n"
        u"        return \"TB\"\n    }\n    return \"\"\n}\nfunc cropImage() {}\n"_qs;

    // getFileSize brings in the System Info section and resizeImage the image section, so both
    // definitions would meet in this script.
    const QString both = buildSwiftScript(u"getFileSize(p); resizeImage(p)"_qs, library);
    EXPECT_EQ(both.count(u"func formatBytes("_qs), 1);
    EXPECT_TRUE(both.contains(u"return \"\\(bytes) B\""_qs)) << "System Info's definition stays";
    EXPECT_FALSE(both.contains(u"TB"_qs));
    // The two neighbours must follow each other directly, which shows that the whole function
    // went, with its line break, and nothing more.
    EXPECT_TRUE(both.contains(u"func resizeImage() {}\nfunc cropImage() {}\n"_qs));

    // Without System Info the image section's copy is the only one, and removing it would leave
    // its callers without a definition.
    const QString imagesOnly = buildSwiftScript(u"resizeImage(p)"_qs, library);
    EXPECT_TRUE(imagesOnly.contains(u"TB"_qs));
}

// Fixture scripts and their normalized text and assembled script, byte for
// byte, through the library and through scriptctl. Regenerate a golden with
//   build/bin/scriptctl --normalize < NAME.swift > NAME.normalized.swift
//   build/bin/scriptctl < NAME.swift > NAME.script.swift
// and read the difference before committing it.
TEST(ScriptAssembly, Goldens)
{
    // Each name stands for three files: the input, its normalized text and its full script. A new
    // name needs all three, or readFixture() reports the one that does not open.
    for (const QString &name : {u"damaged-one-liner"_qs, u"triple-quotes"_qs, u"browser-narration"_qs,
                               u"literal-table"_qs, u"all-sections"_qs}) {
        const QString code = readFixture(name + u".swift"_qs);
        const QString normalized = readFixture(name + u".normalized.swift"_qs);
        const QString script = readFixture(name + u".script.swift"_qs);
        EXPECT_EQ(normalizeSwiftCode(code).toStdString(), normalized.toStdString()) << name.toStdString();
        EXPECT_EQ(buildSwiftScript(code).toStdString(), script.toStdString()) << name.toStdString();
        EXPECT_EQ(scriptctl({u"--normalize"_qs}, code.toUtf8()), normalized.toUtf8()) << name.toStdString();
        EXPECT_EQ(scriptctl({}, code.toUtf8()), script.toUtf8()) << name.toStdString();
    }
}

TEST(Scriptctl, ChecksUnderTheCurrentSettings)
{
    // The test's private settings store holds no toggles: the defaults apply.
    EXPECT_EQ(scriptctl({u"--check"_qs}, "print(1)\n"), QByteArray("allowed\n"));
    EXPECT_EQ(scriptctl({u"--check"_qs}, "URLSession.shared\n"),
              QByteArray("Permission denied: 'Network Access' is disabled. Code attempts to use URLSession.\n"));
    // Compares just the start of the answer, so the rest of the message may change without
    // breaking this check.
    EXPECT_TRUE(scriptctl({u"--check"_qs}, "shell(\"ls\")\n").startsWith("Permission denied: 'Execute Scripts'"));
}

// Generated code calls the always-included helpers by these exact names,
// labels and defaults, and each display function writes its own marker.
// (No Swift interpreter runs here, so the text is held to the interface.)
TEST(ScriptLibrary, AlwaysIncludedInterface)
{
    const ScriptLibrary &library = ScriptLibrary::embedded();
    struct Case
    {
        LibrarySection section;
        QString declaration;
        // Left empty for declarations that are checked without a marker of their own, such as
        // displayDiff, displayTree and the initializers.
        QString marker;
    };
    const Case cases[] = {
        {LibrarySection::uiDisplayFunctions,
         u"func displayTable(headers: [String], rows: [[String]], title: String? = nil) {"_qs, u"__UI_TABLE__:"_qs},
        {LibrarySection::uiDisplayFunctions, u"func notification(title: String, body: String) {"_qs,
         u"__UI_NOTIFICATION__:"_qs},
        {LibrarySection::uiDisplayFunctions, u"func displayJSON(json: String, title: String? = nil) {"_qs,
         u"__UI_JSON__:"_qs},
        {LibrarySection::uiDisplayFunctions, u"func displayFileTree(root: TreeNode, title: String? = nil) {"_qs,
         u"__UI_FILETREE__:"_qs},
        {LibrarySection::uiDisplayFunctions,
         u"func displayCode(code: String, language: String = \"swift\", filename: String? = nil) {"_qs,
         u"__UI_CODE__:"_qs},
        {LibrarySection::uiDisplayFunctions,
         u"func displayImage(path: String, title: String? = nil, caption: String? = nil) {"_qs, u"__UI_IMAGE__:"_qs},
        {LibrarySection::uiDisplayFunctions, u"func displayProgress(message: String, progress: Double? = nil) {"_qs,
         u"__UI_PROGRESS__:"_qs},
        {LibrarySection::uiDisplayFunctions, u"func collapse(content: String, summary: String) {"_qs,
         u"__UI_COLLAPSE__:"_qs},
        {LibrarySection::uiDisplayFunctions,
         u"func displayAudio(audioPath: String, title: String? = nil, artist: String? = nil) {"_qs,
         u"__UI_AUDIO__:"_qs},
        {LibrarySection::uiDisplayFunctions,
         u"func displayDiff(hunks: [DiffHunk], oldFile: String? = nil, newFile: String? = nil, title: String? = nil) {"_qs,
         {}},
        {LibrarySection::uiDisplayFunctions, u"func displayTree(path: String? = nil) {"_qs, {}},
        {LibrarySection::aiToolHelpers,
         u"init(name: String, isDirectory: Bool, children: [TreeNode] = [], size: Int64? = nil) {"_qs, {}},
        {LibrarySection::aiToolHelpers,
         u"init(type: String, content: String, oldLineNumber: Int? = nil, newLineNumber: Int? = nil) {"_qs, {}},
        {LibrarySection::aiToolHelpers, u"init(header: String, lines: [DiffLine]) {"_qs, {}},
    };
    for (const Case &c : cases) {
        const QString &text = library.text(c.section);
        const qsizetype at = text.indexOf(c.declaration);
        // Stops the test here, because the searches below start from this offset, and a negative
        // start would make Qt count from the end of the text.
        ASSERT_GE(at, 0) << c.declaration.toStdString();
        if (c.marker.isEmpty())
            continue;
        // The marker is written inside this function, before the next one starts.
        const qsizetype next = text.indexOf(u"\nfunc "_qs, at + 1);
        // The search includes the quotes, so the marker must be a complete string literal and not
        // part of a longer one. It has to come before the next top-level function; for the last
        // function there is none, next is -1 and the marker needs only to follow the declaration.
        const qsizetype marker = text.indexOf(u'"' + c.marker + u'"', at);
        EXPECT_TRUE(marker > at && (next < 0 || marker < next)) << c.marker.toStdString();
    }
    for (const char16_t *name : {u"fm", u"homePath", u"desktopPath", u"documentsPath", u"downloadsPath",
                                 u"currentPath", u"files", u"desktopFiles"}) {
        // The leading line break means the constant must start its line, not sit indented in a
        // function. Asking for a blank or a colon after the name keeps "files" from being
        // satisfied by a longer name that merely begins that way.
        const QString declaration = u"\nlet "_qs + QString::fromUtf16(name);
        const QString &text = library.text(LibrarySection::commonVariables);
        EXPECT_TRUE(text.contains(declaration + u' ') || text.contains(declaration + u':'))
            << QString::fromUtf16(name).toStdString();
    }
}
