/*
 * Chooses the symbol name shown for a file or folder by looking its name up in two constant
 * tables. Folders are matched by their whole name and files by the extension that pathExtension
 * extracts, both lower-cased first, so the table keys must be lower case. Names without a match
 * fall back to a general symbol.
 */
#include "terminal/FileIcons.h"

#include "platform/PathText.h"

#include <QHash>

#include <initializer_list>
#include <utility>

namespace Pemrox {

namespace {

using IconTable = QHash<QString, QString>;

// Each row lists several names that share one symbol, and each name becomes its own key. insert
// replaces an existing key, so a name repeated in a later row takes that row's symbol.
IconTable makeTable(std::initializer_list<std::pair<std::initializer_list<const char16_t *>, const char16_t *>> rows)
{
    IconTable table;
    for (const auto &[names, symbol] : rows) {
        for (const auto *name : names)
            table.insert(QString::fromUtf16(name), QString::fromUtf16(symbol));
    }
    return table;
}

const IconTable &folderIcons()
{
    // Built on the first call and not changed afterwards, so the returned reference stays valid
    // and later calls cost one lookup.
    static const IconTable table = makeTable({
        {{u".git"}, u"arrow.triangle.branch"},
        {{u"node_modules"}, u"shippingbox"},
        {{u"build", u"dist", u"output"}, u"hammer"},
        {{u"src", u"source"}, u"folder.badge.gearshape"},
        {{u"tests", u"test", u"__tests__"}, u"checkmark.circle"},
        {{u"docs", u"documentation"}, u"book"},
        {{u"assets", u"images", u"img"}, u"photo.on.rectangle"},
    });
    return table;
}

const IconTable &fileIcons()
{
    // Keys are extensions without their dot, in the form pathExtension returns them.
    static const IconTable table = makeTable({
        {{u"swift"}, u"swift"},
        {{u"py", u"js", u"jsx", u"ts", u"tsx"}, u"text.page"},
        {{u"json"}, u"curlybraces"},
        {{u"xml", u"plist"}, u"chevron.left.forwardslash.chevron.right"},
        {{u"yaml", u"yml"}, u"list.bullet.indent"},
        {{u"md", u"markdown"}, u"doc.richtext"},
        {{u"txt"}, u"doc.text"},
        {{u"pdf"}, u"doc.fill"},
        {{u"png", u"jpg", u"jpeg", u"gif", u"svg", u"webp", u"ico"}, u"photo"},
        {{u"mp3", u"wav", u"aac", u"m4a", u"flac"}, u"music.note"},
        {{u"mp4", u"mov", u"avi", u"mkv", u"webm"}, u"film"},
        {{u"zip", u"tar", u"gz", u"rar", u"7z"}, u"archivebox"},
        {{u"app"}, u"app"},
        {{u"dmg"}, u"externaldrive"},
        {{u"sh", u"bash", u"zsh"}, u"terminal"},
        {{u"html", u"htm"}, u"globe"},
        {{u"css", u"scss", u"sass"}, u"paintbrush"},
        {{u"lock"}, u"lock.fill"},
        {{u"gitignore", u"gitattributes"}, u"arrow.triangle.branch"},
        {{u"env"}, u"gearshape"},
        {{u"dockerfile"}, u"shippingbox"},
    });
    return table;
}

} // namespace

QString pathExtension(const QString &name)
{
    const QString last = lastPathComponent(name);
    // Searching the last component keeps a dot in a folder name out of it: "conf.d/Makefile" has
    // no dot left, giving -1, which the test below also rejects. "a.tar.gz" gives "gz".
    const auto dot = last.lastIndexOf(u'.');
    // A leading dot names a hidden file, not an extension; nor does a trailing one.
    if (dot <= 0 || dot == last.size() - 1)
        return {};
    return last.mid(dot + 1);
}

QString fileIconName(const QString &name, bool isDirectory)
{
    if (isDirectory)
        return folderIcons().value(name.toLower(), u"folder.fill"_qs);
    const auto found = fileIcons().constFind(pathExtension(name).toLower());
    if (found != fileIcons().constEnd())
        return found.value();
    // Reached with an unknown extension or none: ".zshrc" gets the gearshape, "Makefile" the plain
    // document. The test looks at the start of name itself, so a bare name is expected, not a
    // path.
    return name.startsWith(u'.') ? u"gearshape"_qs : u"doc"_qs;
}

} // namespace Pemrox
