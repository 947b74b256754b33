#pragma once

// A folder's entries by the bytes of their names, for readers that must see
// every entry: names that are not valid UTF-8 and links whose target is gone
// included. Nothing is followed through a link.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace Pemrox {

struct RawFolderEntry
{
    enum class Kind { file, folder, link, special }; // special: a FIFO, socket or device
    QByteArray name; // as the file system holds it
    Kind kind = Kind::special;
};

// The entries of the folder at path ("." and ".." left out), in the order the
// file system gives them; nothing and error set when the folder cannot be read.
std::optional<std::vector<RawFolderEntry>> readFolderEntries(const QByteArray &path, int &error);

bool isValidUtf8(QByteArrayView bytes);

// A name for display: the valid UTF-8 of it as it is, each byte that is not
// part of valid UTF-8 as U+FFFD.
QString displayName(QByteArrayView bytes);

} // namespace Pemrox
