/*
 * Adds a name to the .hidden list beside an item, or takes it out, by reading the whole list,
 * changing it in memory and replacing the file. Each failure returns a message with exit code 1
 * before the old list is replaced. Asking for the state an item already has succeeds without
 * writing.
 */
#include "commands/HiddenList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Pemrox {

namespace {

HiddenListResult failed(const QString &reason)
{
    return {{u"✗ Failed to change visibility: "_qs + reason + u'\n'}, 1};
}

} // namespace

HiddenListResult setPathHidden(const QString &path, bool hidden)
{
    const QFileInfo item(path);
    // exists() follows links, so a broken link needs the second test to be accepted.
    if (!item.exists() && !item.isSymLink())
        return {{u"✗ File not found: "_qs + path + u'\n'}, 1};
    const QString name = item.fileName();
    const QString folder = item.absolutePath();
    if (name.isEmpty() || item.isRoot())
        return failed(u"the root folder has no folder to list it in"_qs);
    if (name.contains(u'\n') || name.contains(u'\r'))
        return failed(u"the name holds a line break, which a .hidden list cannot hold"_qs);

    const QString listPath = folder + u"/.hidden"_qs;
    QStringList lines;
    bool endsWithBreak = true;
    QFile existing(listPath);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            return failed(existing.errorString());
        const QString text = QString::fromUtf8(existing.readAll());
        endsWithBreak = text.isEmpty() || text.endsWith(u'\n');
        lines = text.split(u'\n');
        // The text "a\nb\n" splits into "a", "b" and an empty piece, which is no line of the list
        // and would come back as a blank one.
        if (endsWithBreak && !lines.isEmpty())
            lines.removeLast();
    }
    const bool listed = lines.contains(name);
    if (hidden && !listed)
        lines << name;
    else if (!hidden)
        lines.removeAll(name);

    if (hidden != listed) {
        QSaveFile file(listPath);
        if (!file.open(QIODevice::WriteOnly))
            return failed(file.errorString());
        QByteArray text = lines.join(u'\n').toUtf8();
        // Taking out the last name leaves an empty file, not one with a blank line.
        if (!lines.isEmpty())
            text += '\n';
        if (file.write(text) != text.size() || !file.commit())
            return failed(file.errorString());
    }
    const QString state = hidden ? u"hidden"_qs : u"visible"_qs;
    const QString note = hidden ? u"ℹ️  Listed in %1: file managers hide it, ls still shows it.\n"_qs.arg(listPath)
                                : u"ℹ️  No longer listed in %1.\n"_qs.arg(listPath);
    return {{u"✓ "_qs + name + u" is now "_qs + state + u'\n', note}, 0};
}

} // namespace Pemrox
