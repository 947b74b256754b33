/*
 * Gives sealing and opening their shared pieces: keys from a password, AES-GCM over a stream in
 * chunks, and the byte framing of a plaintext in both directions. Opening goes from the marker to
 * the header and, for a folder, record after record out of a PlaintextSource, so one parser serves
 * bytes in memory and a stream being decrypted. Malformed framing ends in a thrown CryptoError,
 * while a libcrypto failure comes back as false or nothing and the caller picks the error.
 */
#include "crypto/CryptoContainer.h"

#include "platform/LibCrypto.h"

#include <QCryptographicHash>
#include <QList>
#include <QStringDecoder>

#include <climits>

namespace Pemrox::Crypto {

namespace {

QByteArrayView bytesOf(std::string_view text)
{
    return QByteArrayView(text.data(), qsizetype(text.size()));
}

// Puts the value together byte by byte, so the host's byte order and the pointer's alignment don't
// matter: 01 02 00 00 gives 1 + 2 * 256 = 513. The unsigned view keeps a byte such as 0xff from
// being sign-extended.
quint32 readU32(const char *data)
{
    const auto *b = reinterpret_cast<const unsigned char *>(data);
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

// The upper half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
quint64 readU64(const char *data)
{
    return quint64(readU32(data)) | quint64(readU32(data + 4)) << 32;
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of a state kept for a next
    // call. decode() converts lazily, so hasError() means something only after the text has been
    // assigned to a QString.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isSingleComponent(const QString &name)
{
    return !name.isEmpty() && name != u"."_qs && name != u".."_qs && !name.contains(u'/') && !name.contains(QChar(0));
}

} // namespace

QString CryptoError::description() const
{
    switch (kind) {
    case Kind::outputExists:
        return u"Output already exists: "_qs + detail;
    case Kind::encryptionFailed:
        return u"Encryption failed: "_qs + detail;
    case Kind::decryptionFailed:
        return u"Decryption failed: "_qs + detail;
    case Kind::fileNotFound:
        return u"File or folder not found"_qs;
    case Kind::invalidPassword:
        // A wrong key and a damaged container fail the same check.
        return u"Wrong password or damaged file"_qs;
    case Kind::invalidFormat:
        return u"Invalid .pemrox file format"_qs;
    case Kind::folderCreationFailed:
        return u"Failed to create output folder"_qs;
    case Kind::platform:
        return u"Error: "_qs + detail;
    case Kind::cancelled:
        return u"Cancelled"_qs;
    }
    return {};
}

void fail(CryptoError::Kind kind, const QString &detail)
{
    throw CryptoError{kind, detail};
}

bool randomBytes(unsigned char *data, int size)
{
    return LibCrypto::randomBytes(data, size);
}

std::optional<Key> deriveKey(QByteArrayView password, QByteArrayView salt)
{
    Key key{};
    if (!LibCrypto::pbkdf2Sha256(password, salt, pbkdf2Rounds, key.data(), keyLength))
        return std::nullopt;
    return key;
}

QByteArray sha256(QByteArrayView data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

Key legacyKey(QByteArrayView password)
{
    Key key{};
    const QByteArray digest = sha256(password);
    std::copy(digest.cbegin(), digest.cend(), key.begin());
    return key;
}

struct GcmStream::Context
{
    Context(Direction direction, const Key &key, QByteArrayView nonce)
        : direction(direction)
        , gcm(direction == Direction::seal, key.data(), nonce)
    {
    }
    Direction direction;
    LibCrypto::Gcm gcm;
};

GcmStream::GcmStream(Direction direction, const Key &key, QByteArrayView nonce)
{
    // A nonce of the wrong length leaves m_context null and m_valid false; update() and both
    // finish methods test m_valid before they touch the context.
    if (nonce.size() != nonceLength)
        return;
    m_context = std::make_unique<Context>(direction, key, nonce);
    m_valid = m_context->gcm.isValid();
}

// Defined here because the unique_ptr needs the complete Context to delete it.
GcmStream::~GcmStream() = default;

bool GcmStream::update(const char *in, qint64 size, char *out)
{
    if (!m_valid)
        return false;
    while (size > 0) {
        // The cipher call gets its size as int, so a long input goes in pieces of at most 1 GiB:
        // 2.5 GiB take three rounds.
        const int chunk = int(qMin<qint64>(size, 1 << 30));
        // A failure sticks, so no later call can finish a stream that has a gap in it.
        if (!m_context->gcm.update(in, chunk, out))
            return m_valid = false;
        in += chunk;
        out += chunk;
        size -= chunk;
    }
    return true;
}

std::optional<QByteArray> GcmStream::finishSeal()
{
    if (!m_valid || m_context->direction != Direction::seal)
        return std::nullopt;
    QByteArray tag(tagLength, Qt::Uninitialized);
    if (!m_context->gcm.finish(reinterpret_cast<unsigned char *>(tag.data()), tagLength))
        return std::nullopt;
    return tag;
}

bool GcmStream::finishOpen(QByteArrayView tag)
{
    if (!m_valid || m_context->direction != Direction::open || tag.size() != tagLength)
        return false;
    // finish() takes a writable pointer because sealing has it fill in the tag, so the const view
    // is copied first.
    QByteArray copy = tag.toByteArray();
    return m_context->gcm.finish(reinterpret_cast<unsigned char *>(copy.data()), tagLength);
}

std::optional<std::pair<bool, Version>> markerOf(QByteArrayView plaintext)
{
    if (plaintext.startsWith(bytesOf(folderMarker)))
        return std::pair{true, Version::v2};
    if (plaintext.startsWith(bytesOf(fileMarker)))
        return std::pair{false, Version::v2};
    if (plaintext.startsWith(bytesOf(legacyFolderMarker)))
        return std::pair{true, Version::v1};
    if (plaintext.startsWith(bytesOf(legacyFileMarker)))
        return std::pair{false, Version::v1};
    return std::nullopt;
}

PlaintextHeader parsePlaintextHeader(QByteArrayView prefix, qint64 plaintextLength)
{
    const auto marker = markerOf(prefix);
    if (!marker)
        fail(CryptoError::Kind::invalidFormat);
    PlaintextHeader header;
    header.isFolder = marker->first;
    header.version = marker->second;
    // The V2 sizes serve for V1 as well, since the markers differ only in their last digit: 16
    // bytes for a folder, 14 for a file.
    const qint64 m = qint64(header.isFolder ? folderMarker.size() : fileMarker.size());
    // What the framing needs: marker, the length field and the name it announces.
    if (plaintextLength < m + 4 || prefix.size() < m + 4)
        fail(CryptoError::Kind::invalidFormat);
    const quint32 length = readU32(prefix.data() + m);
    // The name must fit both the whole plaintext and the prefix at hand, which can be shorter. The
    // check before keeps the subtraction from going negative.
    if (length > maximumNameLength || qint64(length) > plaintextLength - m - 4 || m + 4 + qint64(length) > prefix.size())
        fail(CryptoError::Kind::invalidFormat);
    const auto name = strictUtf8(prefix.sliced(m + 4, length));
    if (!name || !isSingleComponent(*name))
        fail(CryptoError::Kind::invalidFormat);
    header.name = *name;
    // For a file named a.txt this is 14 + 4 + 5 = 23.
    header.payloadOffset = m + 4 + length;
    return header;
}

void appendU32(QByteArray &out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

void appendU64(QByteArray &out, quint64 value)
{
    for (int i = 0; i < 8; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

QByteArray plaintextHeader(bool isFolder, const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    QByteArray out = bytesOf(isFolder ? folderMarker : fileMarker).toByteArray();
    appendU32(out, quint32(utf8.size()));
    out += utf8;
    return out;
}

// Loops because read() may give less than asked; an end before the last byte means truncated
// framing.
void PlaintextSource::readExactly(char *data, qint64 size)
{
    while (size > 0) {
        const qint64 n = read(data, size);
        if (n <= 0)
            fail(CryptoError::Kind::invalidFormat);
        data += n;
        size -= n;
    }
}

qint64 MemorySource::read(char *data, qint64 size)
{
    const qint64 n = qMin(size, qint64(m_bytes.size()) - m_at);
    std::memcpy(data, m_bytes.data() + m_at, size_t(n));
    m_at += n;
    return n;
}

bool isSafeEntryPath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(QChar(0)))
        return false;
    for (const QStringView component : QStringView(path).split(u'/')) {
        // Compared as a whole component: a/../b is refused, notes..txt is not.
        if (component == u"..")
            return false;
    }
    return true;
}

// Reads the record count at once, so the source must already stand at the first payload byte.
FolderPayloadReader::FolderPayloadReader(PlaintextSource &source)
    : m_source(&source)
{
    char count[4];
    m_source->readExactly(count, 4);
    m_count = readU32(count);
}

std::optional<FolderRecord> FolderPayloadReader::next()
{
    if (m_read >= m_count)
        return std::nullopt;
    ++m_read;
    char field[8];
    m_source->readExactly(field, 4);
    const quint32 length = readU32(field);
    // Checked before the allocation, so a damaged length can't ask for gigabytes.
    if (length > maximumPathLength)
        fail(CryptoError::Kind::invalidFormat);
    QByteArray path(qsizetype(length), Qt::Uninitialized);
    m_source->readExactly(path.data(), length);
    const auto text = strictUtf8(path);
    if (!text || !isSafeEntryPath(*text))
        fail(CryptoError::Kind::invalidFormat);
    char kind = 0;
    m_source->readExactly(&kind, 1);
    FolderRecord record;
    record.path = *text;
    record.isDirectory = kind == 1;
    if (!record.isDirectory) {
        m_source->readExactly(field, 8);
        record.size = readU64(field);
    }
    return record;
}

PlaintextHeader checkPlaintext(QByteArrayView plaintext)
{
    PlaintextHeader header = parsePlaintextHeader(plaintext, plaintext.size());
    if (header.isFolder) {
        MemorySource source(plaintext.sliced(header.payloadOffset));
        FolderPayloadReader reader(source);
        while (const auto record = reader.next()) {
            // Content has to be read past even though nothing looks at it, or next() would take
            // file bytes for a record.
            if (!record->isDirectory)
                reader.content(record->size, [](const char *, qint64) {});
        }
    }
    return header;
}

} // namespace Pemrox::Crypto
