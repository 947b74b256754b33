// Opening a container file end to end on arbitrary bytes: the outer framing
// (salt, nonce, tag, both versions, lengths), then the plaintext of a
// container sealed with the right key, whole or damaged. No crash, no hang;
// a failure is one of the container's own errors; nothing but the one output
// named after the container appears beside it, and a failure leaves nothing.
// The first byte picks raw bytes (0), a sealed plaintext (1) or a sealed one
// cut or with one byte changed (2).
#include "crypto/CryptoService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace Pemrox;
using namespace Pemrox::Crypto;

namespace {

const QByteArray password = "fuzz password";
const QByteArray salt(saltLength, '\x5a');
const QByteArray nonce(nonceLength, '\x17');

// PBKDF2 once for the one salt the sealed inputs use; a cheap wrong key for the rest.
std::optional<Key> fuzzKey(QByteArrayView pw, QByteArrayView s)
{
    static const Key right = *deriveKey(password, salt);
    if (pw == password && s == salt)
        return right;
    Key key{};
    const QByteArray digest = sha256(pw.toByteArray() + s.toByteArray());
    std::copy(digest.cbegin(), digest.cbegin() + keyLength, key.begin());
    return key;
}

QByteArray sealed(QByteArrayView plaintext)
{
    GcmStream gcm(GcmStream::Direction::seal, *fuzzKey(password, salt), nonce);
    QByteArray box(plaintext.size(), Qt::Uninitialized);
    if (!gcm.update(plaintext.data(), plaintext.size(), box.data()))
        std::abort();
    const auto tag = gcm.finishSeal();
    if (!tag)
        std::abort();
    return salt + nonce + box + *tag;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir root;
    static const bool privateState = qputenv("XDG_STATE_HOME", QFile::encodeName(root.path()));
    (void)privateState;
    if (size < 2)
        return 0;
    const int mode = data[0] % 3;
    const QByteArrayView input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QByteArray container = mode == 0 ? input.toByteArray() : sealed(input);
    if (mode == 2) {
        // The last byte says how: cut up to 63 bytes off the end, or change one byte.
        const auto how = std::uint8_t(input.back());
        if (how & 0x40)
            container.chop(std::min<qsizetype>(container.size(), (how & 0x3f) + 1));
        else
            container[qsizetype(how) * 7919 % container.size()] ^= char(1 + (how & 0x3f));
    }

    const QString folder = root.path() + u"/work"_qs;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = folder + u"/x.pemrox"_qs;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(container) != container.size())
        std::abort();
    file.close();

    CryptoService service;
    service.log = [](const QString &) {};
    service.keyDerivation = fuzzKey;
    bool opened = false;
    try {
        const CryptoResult result = service.decrypt(path, QString::fromUtf8(password));
        opened = true;
        if (!result.outputPath || *result.outputPath != folder + u"/x"_qs)
            std::abort();
    } catch (const CryptoError &error) {
        using K = CryptoError::Kind;
        // platform: a sound container whose entries cannot be made (a file where a folder goes).
        if (error.kind != K::invalidFormat && error.kind != K::invalidPassword && error.kind != K::decryptionFailed
            && error.kind != K::platform)
            std::abort();
    }
    // A damaged container never opens; what is left is the container and, after an opening, its one output.
    if (mode == 2 && opened)
        std::abort();
    const QStringList left = entries(folder);
    if (left != (opened ? QStringList{u"x"_qs, u"x.pemrox"_qs} : QStringList{u"x.pemrox"_qs}))
        std::abort();
    return 0;
}
