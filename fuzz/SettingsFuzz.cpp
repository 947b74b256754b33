// The settings file and the build configuration on arbitrary bytes: no crash,
// no hang, nothing unbounded. A settings file that loads saves and loads again
// to the same values; a file that does not load is kept as it was found.
#include "account/Config.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace Pemrox;

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_settings";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir root;
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] % 2 == 0) {
        const QString path = root.path() + u"/settings.json"_qs;
        QFile::remove(path);
        // What an earlier input left beside it (a file set aside as unreadable).
        for (const QString &left : QDir(root.path()).entryList({u"settings.json.*"_qs}, QDir::Files | QDir::Hidden))
            QFile::remove(root.path() + u'/' + left);
        if (!writeBytes(path, bytes))
            std::abort();
        UserDefaults store(path);
        if (!store.isWritable()) {
            // Kept as found: nothing of it is lost.
            if (readBytes(path) != bytes)
                std::abort();
            return 0;
        }
        QVariantMap values;
        for (const QString &key : store.keys())
            values.insert(key, store.value(key));
        store.setValue(u"fuzzProbe"_qs, true);
        store.remove(u"fuzzProbe"_qs);
        UserDefaults again(path);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (again.value(it.key()) != it.value())
                std::abort();
        }
        return 0;
    }
    const QString path = root.path() + u"/pemrox.conf"_qs;
    if (!writeBytes(path, bytes))
        std::abort();
    qputenv("PEMROX_CONFIG_FILE", QFile::encodeName(path));
    for (const QString &key : {u"SUPABASE_URL"_qs, u"API_BASE_URL"_qs, u"LOGIN_URL"_qs, u"UPDATE_PUBLIC_KEY"_qs}) {
        if (const auto value = Config::rawConfigValue(key))
            (void)Config::sanitizedConfigURL(*value, u"https://example.invalid"_qs);
    }
    // The readers that never stop the program (configValue stops it on a missing key, by design).
    (void)Config::loginURL();
    return 0;
}
