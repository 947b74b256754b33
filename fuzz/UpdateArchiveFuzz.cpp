// The update manifest reader and the archive unpacker on arbitrary bytes: no
// crash, no hang; a manifest that reads writes back to the same text, and
// nothing an archive holds lands outside the target folder.
#include "account/UpdateArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace Pemrox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] % 2 == 0) {
        const auto parsed = UpdateArchive::parseManifest(bytes);
        if (const auto *manifest = std::get_if<UpdateArchive::Manifest>(&parsed)) {
            const auto again = UpdateArchive::parseManifest(UpdateArchive::manifestText(*manifest));
            const auto *second = std::get_if<UpdateArchive::Manifest>(&again);
            if (!second || second->version != manifest->version || second->sha256 != manifest->sha256
                || second->fileName != manifest->fileName)
                std::abort();
        }
        return 0;
    }
    static QTemporaryDir root;
    const QString archive = root.path() + u"/update.tar"_qs;
    const QString target = root.path() + u"/into"_qs;
    const QString outside = root.path() + u"/outside"_qs;
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    QFile file(archive);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    UpdateArchive::ExtractLimits limits;
    limits.maxTotalBytes = 8 << 20;
    limits.maxEntries = 2000;
    (void)UpdateArchive::extract(archive, target, limits);
    // A link may point anywhere, but nothing may be written through one.
    if (QFileInfo::exists(outside))
        std::abort();
    QDir(target).removeRecursively();
    return 0;
}
