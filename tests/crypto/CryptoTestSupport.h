#pragma once

#include "crypto/CryptoContainer.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Pemrox::Test {

// Runs the python reference implementation; its exit status (-1 when it did
// not run) and what it printed.
struct ReferenceRun
{
    int exitCode = -1;
    QString output;
};
ReferenceRun runReference(const QStringList &arguments);
// True when python3 with the cryptography package is there.
bool referenceAvailable();

// Writes a file, making its folder; the bytes as given.
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// Everything below a folder: relative path -> contents ("<dir>" for a folder,
// "<link>" for a symbolic link), with each entry's permission bits after a space
// when withModes is set.
QMap<QString, QByteArray> treeOf(const QString &folder, bool withModes = false);
// The names directly in a folder, sorted.
QStringList namesIn(const QString &folder);

// The kind of CryptoError the work throws; nothing when it throws none.
inline std::optional<CryptoError::Kind> failureOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const CryptoError &error) {
        return error.kind;
    }
    return std::nullopt;
}

} // namespace Pemrox::Test
