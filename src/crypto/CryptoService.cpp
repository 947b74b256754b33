/*
 * Encrypts a file or folder into one container beside it, and opens such a container again,
 * holding only a few buffers of file data at a time. Encrypting derives the key, lists a folder's
 * entries, and pushes header, records and file bytes through ContainerWriter, which commits the
 * file after the tag. Decrypting tries V2 and then V1 on the first plaintext bytes, and pulls the
 * rest through DecryptingSource. A folder is decrypted twice, once to check it and once to write
 * it. Errors leave as thrown CryptoErrors, and output is committed only after the tag is written
 * or verified.
 */
#include "crypto/CryptoService.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "crypto/ChunkStream.h"
#include "crypto/OpenFolders.h"

#include "platform/FolderEntries.h"
#include "platform/PathText.h"
#include "platform/SafeFiles.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <vector>

namespace Pemrox {

using namespace Crypto;
using Kind = CryptoError::Kind;

namespace {

constexpr qint64 chunkSize = 1024 * 1024;
// The buffers that go round between the reading, cipher and writing threads.
constexpr qint64 ioChunkSize = 1024 * 1024;
constexpr int ioDepth = 4;
// Marker, length field and the longest name read back.
constexpr qint64 headerPrefixLength = 16 + 4 + maximumNameLength;

// Takes the positive error number. readSome() and openRegularFile() report theirs negated, hence
// the minus signs at the calls.
[[noreturn]] void failPlatform(int error, const QString &path)
{
    fail(Kind::platform, fileErrorText(error, path));
}

// Relaxed order is enough, as the flag announces no other data. Callers poll it between chunks and
// entries, so a cancel unwinds by exception through the destructors.
void checkCancel(const std::atomic_bool *cancel)
{
    if (cancel && cancel->load(std::memory_order_relaxed))
        fail(Kind::cancelled);
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? u"/"_qs : path.left(slash);
}

// Closes a descriptor when it goes out of scope.
struct FileHandle
{
    int fd = -1;
    ~FileHandle() { closeFile(fd); }
};

void report(const CryptoService::ProgressHandler &progress, qint64 total, qint64 done, const QString &current,
            double fraction, CryptoProgress::Status status)
{
    if (progress)
        progress(CryptoProgress{total, done, current, fraction, status});
}

// Seals plaintext into a new container file: salt, nonce, ciphertext, tag.
// The cipher writes into buffers that a thread of their own writes out.
class ContainerWriter
{
public:
    // Draws a fresh nonce and sets up the cipher before the file is opened, so a failure there
    // leaves nothing on disk. The salt and the nonce go out unencrypted at the front, where
    // opening has to read them before it has a key or a cipher.
    ContainerWriter(const QString &containerPath, const Key &key, QByteArrayView salt)
        : m_path(containerPath)
    {
        unsigned char nonce[nonceLength];
        if (!randomBytes(nonce, nonceLength))
            fail(Kind::encryptionFailed, u"the system's random source failed"_qs);
        m_gcm.emplace(GcmStream::Direction::seal, key, QByteArrayView(reinterpret_cast<char *>(nonce), nonceLength));
        if (!m_gcm->isValid())
            fail(Kind::encryptionFailed, u"AES encryption failed"_qs);
        if (const int error = m_file.open(folderOf(containerPath), lastPathComponent(containerPath), 0666))
            failPlatform(error, containerPath);
        m_out.emplace([this](const char *data, qint64 size) { return m_file.write(data, size); }, ioChunkSize,
                      ioDepth);
        writeRaw(salt.data(), salt.size());
        writeRaw(reinterpret_cast<char *>(nonce), nonceLength);
    }

    void seal(const char *data, qint64 size)
    {
        while (size > 0) {
            qint64 n = 0;
            // room() sets n to the space in the current buffer, and the bytes count as written
            // only with advance(); a failure between the two adds nothing to the output.
            char *to = room(n);
            n = qMin(n, size);
            if (!m_gcm->update(data, n, to))
                fail(Kind::encryptionFailed, u"AES encryption failed"_qs);
            m_out->advance(n);
            data += n;
            size -= n;
        }
    }
    void seal(const QByteArray &bytes) { seal(bytes.constData(), bytes.size()); }

    // Reads up to size bytes of fd straight into the output and seals them
    // there; the bytes read, 0 at the end.
    qint64 sealRead(int fd, const QString &path, qint64 size)
    {
        qint64 n = 0;
        char *to = room(n);
        n = readSome(fd, to, qMin(n, size));
        if (n < 0)
            failPlatform(int(-n), path);
        // Encrypts in place: GCM output is as long as its input, so the bytes read become the
        // ciphertext without a copy.
        if (n > 0 && !m_gcm->update(to, n, to))
            fail(Kind::encryptionFailed, u"AES encryption failed"_qs);
        m_out->advance(n);
        return n;
    }

    // The order matters: the tag covers all the ciphertext and closes the container, finish()
    // brings the writer thread's errors out, and only then is the file committed.
    void commit()
    {
        const auto tag = m_gcm->finishSeal();
        if (!tag)
            fail(Kind::encryptionFailed, u"AES encryption failed"_qs);
        writeRaw(tag->constData(), tag->size());
        if (const int error = m_out->finish())
            failPlatform(error, m_path);
        if (const int error = m_file.commit())
            error == EEXIST ? fail(Kind::outputExists, m_path) : failPlatform(error, m_path);
    }

private:
    char *room(qint64 &size)
    {
        char *to = m_out->room(size);
        if (!to)
            failPlatform(m_out->finish(), m_path);
        return to;
    }
    void writeRaw(const char *data, qint64 size)
    {
        if (const int error = m_out->put(data, size))
            failPlatform(error, m_path);
    }

    QString m_path;
    NewFile m_file;
    std::optional<GcmStream> m_gcm;
    std::optional<WriteBehind> m_out; // dropped before the file
};

// Streams a file's bytes (at most limit when given) into the container. A
// small file is read straight into the output; a larger one is read ahead on
// a thread while the cipher works.
qint64 sealFileBytes(ContainerWriter &writer, int fd, const QString &path, std::optional<quint64> limit,
                     const std::atomic_bool *cancel)
{
    qint64 total = 0;
    // A limit of up to 2 MiB takes this way, and a limit of 0 reads nothing. n starts at 1 only to
    // enter the loop; it ends at the limit or at an early end of the file, so the caller can tell
    // a shortened file by the total.
    if (limit && *limit <= quint64(2 * chunkSize)) {
        for (qint64 n = 1; n > 0 && quint64(total) < *limit; total += n) {
            checkCancel(cancel);
            n = writer.sealRead(fd, path, qint64(*limit) - total);
        }
        return total;
    }
    ReadAhead ahead(fd, limit ? std::optional<qint64>(qint64(*limit)) : std::nullopt, ioChunkSize, ioDepth);
    for (;;) {
        checkCancel(cancel);
        const char *data = nullptr;
        const qint64 n = ahead.next(data, ioChunkSize);
        if (n < 0)
            failPlatform(int(-n), path);
        if (n == 0)
            break;
        writer.seal(data, n);
        total += n;
    }
    return total;
}

struct SealedEntry
{
    QString path; // relative
    QString absolutePath;
    bool isDirectory = false;
};

struct FolderContents
{
    std::vector<SealedEntry> entries;
    qint64 skippedLinks = 0;
    qint64 skippedSpecial = 0; // FIFOs, sockets, devices
};

// Everything below the folder, a folder before what it holds. Links, devices,
// sockets and pipes are counted and left out, and nothing is followed through
// a link. A name that is not valid UTF-8 cannot be stored: the folder is refused.
void collectEntries(const QString &folder, const QString &prefix, FolderContents &contents,
                    const std::atomic_bool *cancel)
{
    checkCancel(cancel);
    int error = 0;
    const auto items = readFolderEntries(QFile::encodeName(folder), error);
    if (!items)
        failPlatform(error, folder);
    for (const RawFolderEntry &item : *items) {
        const QString name = displayName(item.name);
        const QString relative = prefix + name;
        if (!isValidUtf8(item.name))
            fail(Kind::encryptionFailed,
                 relative + u": the name is not valid UTF-8, and the container stores UTF-8 names"_qs);
        const QString absolute = folder + u'/' + name;
        switch (item.kind) {
        case RawFolderEntry::Kind::folder:
            contents.entries.push_back({relative, absolute, true});
            // Goes one call deeper per nested level and keeps the paths relative to the top: a
            // file x in sub is stored as sub/x.
            collectEntries(absolute, relative + u'/', contents, cancel);
            break;
        case RawFolderEntry::Kind::file:
            contents.entries.push_back({relative, absolute, false});
            break;
        case RawFolderEntry::Kind::link:
            ++contents.skippedLinks;
            break;
        case RawFolderEntry::Kind::special:
            ++contents.skippedSpecial;
            break;
        }
    }
}

// One link and three special files give " (skipped 1 link and 3 special files)"; without any the
// text is empty, so it can be appended as it is.
QString skippedText(const FolderContents &contents)
{
    QStringList parts;
    if (contents.skippedLinks > 0)
        parts << (contents.skippedLinks == 1 ? u"1 link"_qs : u"%1 links"_qs.arg(contents.skippedLinks));
    if (contents.skippedSpecial > 0)
        parts << (contents.skippedSpecial == 1 ? u"1 special file"_qs
                                               : u"%1 special files"_qs.arg(contents.skippedSpecial));
    return parts.isEmpty() ? QString() : u" (skipped "_qs + parts.join(u" and "_qs) + u')';
}

// The plaintext of a container, decrypted chunk by chunk as a thread reads
// the container ahead.
class DecryptingSource final : public PlaintextSource
{
public:
    // The caller must have made sure that the container holds at least a nonce and a tag after
    // boxOffset, or the remaining length goes negative. A V2 container of 1000 bytes leaves 1000 -
    // 16 - 12 - 16 = 956 bytes of ciphertext.
    DecryptingSource(int fd, const QString &path, qint64 containerLength, qint64 boxOffset, const Key &key,
                     const std::atomic_bool *cancel)
        : m_fd(fd)
        , m_path(path)
        , m_cancel(cancel)
    {
        m_remaining = containerLength - boxOffset - nonceLength - tagLength;
        char nonce[nonceLength];
        seek(boxOffset);
        readRaw(nonce, nonceLength);
        m_gcm.emplace(GcmStream::Direction::open, key, QByteArrayView(nonce, nonceLength));
        // Starts after the nonce has been read, because the thread goes on from the descriptor's
        // position. The limit stops it at the end of the ciphertext, so the tag stays unread for
        // verify().
        m_ahead.emplace(fd, m_remaining, ioChunkSize, ioDepth);
    }

    // Gives plaintext that the tag has not confirmed yet, and possibly less than asked. A caller
    // may act on it only in ways it can undo until verify() says true.
    qint64 read(char *data, qint64 size) override
    {
        checkCancel(m_cancel);
        qint64 n = qMin(size, m_remaining);
        if (n <= 0)
            return 0;
        const char *from = nullptr;
        n = m_ahead->next(from, n);
        if (n < 0)
            failPlatform(int(-n), m_path);
        if (n == 0) // the container shrank while it was read
            fail(Kind::invalidPassword);
        if (!m_gcm->update(from, n, data))
            fail(Kind::invalidPassword);
        m_remaining -= n;
        return n;
    }

    // Reads what is left and checks the tag.
    bool verify()
    {
        // GCM checks the tag against the whole ciphertext, so what the caller left unread is
        // decrypted into a scratch buffer first.
        if (m_remaining > 0) {
            std::unique_ptr<char[]> scratch(new char[size_t(ioChunkSize)]);
            while (read(scratch.get(), ioChunkSize) > 0) {
            }
        }
        // The thread and readRaw() share one descriptor, so the thread has to be out of the way
        // before the tag is read from where it stopped.
        m_ahead->stop();
        char tag[tagLength];
        readRaw(tag, tagLength);
        return m_gcm->finishOpen(QByteArrayView(tag, tagLength));
    }

private:
    void seek(qint64 offset)
    {
        if (const int error = seekFile(m_fd, offset))
            failPlatform(error, m_path);
    }
    void readRaw(char *data, qint64 size)
    {
        while (size > 0) {
            const qint64 n = readSome(m_fd, data, size);
            if (n < 0)
                failPlatform(int(-n), m_path);
            if (n == 0) // the container shrank while it was read
                fail(Kind::invalidPassword);
            data += n;
            size -= n;
        }
    }

    int m_fd;
    QString m_path;
    const std::atomic_bool *m_cancel;
    qint64 m_remaining = 0;
    std::optional<GcmStream> m_gcm;
    std::optional<ReadAhead> m_ahead;
};

// The rest of a prefix already read, then the stream it came from.
class PrefixedSource final : public PlaintextSource
{
public:
    PrefixedSource(QByteArrayView rest, PlaintextSource &stream)
        : m_rest(rest)
        , m_stream(&stream)
    {
    }
    qint64 read(char *data, qint64 size) override
    {
        // A read never spans the prefix and the stream; it returns the shorter piece, and
        // readExactly() asks again for the rest.
        if (m_at < m_rest.size()) {
            const qint64 n = qMin(size, qint64(m_rest.size()) - m_at);
            std::memcpy(data, m_rest.data() + m_at, size_t(n));
            m_at += n;
            return n;
        }
        return m_stream->read(data, size);
    }

private:
    QByteArrayView m_rest;
    PlaintextSource *m_stream;
    qint64 m_at = 0;
};

// A container that opened with one of the two versions.
struct OpenedContainer
{
    Version version = Version::v2;
    Key key{};
    qint64 boxOffset = 0;
    std::unique_ptr<DecryptingSource> source; // positioned after prefix
    QByteArray prefix;
    qint64 plaintextLength = 0;
};

// A key that gives a known marker is the right one (the tag is checked at the
// end); markerFound is called with the plaintext's first 16 bytes then.
std::optional<OpenedContainer> tryVersion(Version version, const Key &key, int fd, const QString &path,
                                          qint64 length, const std::atomic_bool *cancel,
                                          const std::function<void(QByteArrayView)> &markerFound)
{
    OpenedContainer opened;
    opened.version = version;
    opened.key = key;
    opened.boxOffset = version == Version::v2 ? saltLength : 0;
    opened.plaintextLength = length - opened.boxOffset - nonceLength - tagLength;
    opened.source = std::make_unique<DecryptingSource>(fd, path, length, opened.boxOffset, key, cancel);
    // Takes at most 16 + 4 + 4096 = 4116 bytes, enough for any header that can be accepted; a
    // shorter plaintext is taken whole. These bytes are gone from the source after this, so
    // whoever goes on reading must use prefix first.
    opened.prefix.resize(qsizetype(qMin(headerPrefixLength, opened.plaintextLength)));
    opened.source->readExactly(opened.prefix.data(), opened.prefix.size());
    const auto marker = markerOf(opened.prefix);
    if (marker && markerFound)
        markerFound(QByteArrayView(opened.prefix).first(std::min<qsizetype>(16, opened.prefix.size())));
    // A V1 marker under the V2 key scheme, or the other way round, counts as no match. Returning
    // destroys the source, so the next attempt can seek in the same descriptor.
    if (!marker || marker->second != version)
        return std::nullopt;
    return opened;
}

} // namespace

QString expandTilde(const QString &path)
{
    if (path == u"~"_qs || path.startsWith(u"~/"_qs))
        return QDir::homePath() + path.mid(1);
    return path;
}

void CryptoService::writeLog(const QString &line) const
{
    if (log) {
        log(line);
        return;
    }
    printDiagnostic(lcCrypto, line);
}

// Settles the name, the source and the output path before the costly key derivation, and lists or
// opens the source before the container is created. Failures throw, so the result is filled in
// only after commit() has gone through.
CryptoResult CryptoService::encrypt(const QString &path, const QString &password, const ProgressHandler &progress,
                                    const std::atomic_bool *cancel) const
{
    sweepAbandonedFolders();
    // cleanPath drops a trailing slash, so /a/docs/ is named docs and its container becomes
    // /a/docs.pemrox beside it, not inside it.
    const QString source = QDir::cleanPath(expandTilde(path));
    const QString name = lastPathComponent(source);
    report(progress, 1, 0, name, 0.0, CryptoProgress::Status::preparing);
    const QFileInfo info(source);
    if (!info.exists())
        fail(Kind::fileNotFound);
    const bool isDirectory = info.isDir();
    // What is sealed must open again: the stored name is one path component.
    if (name.isEmpty() || name.toUtf8().size() > qsizetype(maximumNameLength))
        fail(Kind::encryptionFailed, u"the item has no name that can be stored"_qs);
    const QString containerPath = source + u'.' + QString::fromLatin1(fileExtension.data(), qsizetype(fileExtension.size()));
    if (pathTaken(containerPath))
        fail(Kind::outputExists, containerPath);
    const QString fileHash = computeFileHash(source, isDirectory);

    unsigned char salt[saltLength];
    // A new salt per container makes the same password give another key each time.
    if (!randomBytes(salt, saltLength))
        fail(Kind::encryptionFailed, u"the system's random source failed"_qs);
    const QByteArrayView saltBytes(reinterpret_cast<char *>(salt), saltLength);
    const auto key = deriveKey(password.toUtf8(), saltBytes);
    if (!key)
        fail(Kind::encryptionFailed, u"key derivation failed"_qs);
    checkCancel(cancel);
    report(progress, 1, 0, name, 0.1, CryptoProgress::Status::encrypting);

    FolderContents contents;
    if (isDirectory) {
        // The whole list is needed first, since the record count stands before the records in the
        // container.
        collectEntries(source, QString(), contents, cancel);
        const std::vector<SealedEntry> &entries = contents.entries;
        // The count field has 32 bits; a larger number would be cut and the records past it lost.
        if (entries.size() > 0xffffffffull)
            fail(Kind::encryptionFailed, u"the folder holds too many items"_qs);
        ContainerWriter writer(containerPath, *key, saltBytes);
        QByteArray head = plaintextHeader(true, name);
        appendU32(head, quint32(entries.size()));
        writer.seal(head);
        const auto count = qint64(entries.size());
        for (qint64 i = 0; i < count; ++i) {
            checkCancel(cancel);
            const SealedEntry &entry = entries[size_t(i)];
            const QByteArray entryPath = entry.path.toUtf8();
            if (entryPath.size() > qsizetype(maximumPathLength))
                fail(Kind::encryptionFailed, entry.path.left(200) + u"…: the path is too long"_qs);
            QByteArray record;
            appendU32(record, quint32(entryPath.size()));
            record += entryPath;
            record += char(entry.isDirectory ? 1 : 0);
            if (entry.isDirectory) {
                writer.seal(record);
            } else {
                FileHandle file;
                qint64 size = 0;
                file.fd = openRegularFile(entry.absolutePath, true, size);
                if (file.fd < 0)
                    failPlatform(-file.fd, entry.absolutePath);
                // The length goes in ahead of the bytes, so exactly this many must follow.
                appendU64(record, quint64(size));
                writer.seal(record);
                // A file that shrank since it was opened would shift the records after it, so the
                // whole run fails. One that grew is sealed up to the size seen at opening.
                if (sealFileBytes(writer, file.fd, entry.absolutePath, quint64(size), cancel) != size)
                    fail(Kind::encryptionFailed, entry.path + u" changed while it was read"_qs);
            }
            // Entries move the fraction from 0.1 to 0.8: the second of four gives 2 * 0.7 / 4 +
            // 0.1 = 0.45.
            report(progress, count, i + 1, entry.path, double(i + 1) * 0.7 / double(qMax<qint64>(count, 1)) + 0.1,
                   CryptoProgress::Status::processing);
        }
        report(progress, count, count, name, 0.85, CryptoProgress::Status::encrypting);
        writer.commit();
        report(progress, 1, 1, name, 0.95, CryptoProgress::Status::finalizing);
    } else {
        FileHandle file;
        qint64 size = 0;
        file.fd = openRegularFile(source, false, size);
        if (file.fd < 0)
            failPlatform(-file.fd, source);
        ContainerWriter writer(containerPath, *key, saltBytes);
        writer.seal(plaintextHeader(false, name));
        // No limit: the plaintext of a single file has no length field and its payload runs to the
        // end, so a size change while reading does no harm to the format.
        sealFileBytes(writer, file.fd, source, std::nullopt, cancel);
        writer.commit();
        report(progress, 1, 1, name, 0.9, CryptoProgress::Status::encrypting);
        report(progress, 1, 1, name, 0.95, CryptoProgress::Status::finalizing);
    }
    // Has a salt of its own and derives a second time. A failure gives no hint and doesn't undo
    // the encryption.
    const auto hint = passwordVerificationDigest(password);
    report(progress, 1, 1, name, 1.0, CryptoProgress::Status::finalizing);

    CryptoResult result;
    result.message = u"Encrypted successfully"_qs + skippedText(contents);
    result.outputPath = containerPath;
    result.isEncrypt = true;
    result.isFolder = isDirectory;
    result.originalName = name;
    result.fileHash = fileHash;
    result.passwordHint = hint;
    return result;
}

// Finds the version, parses the header, checks a folder in a first pass, then writes the output
// beside the container and commits it once the tag has verified. Once a key has given a marker,
// the tag decides between two errors: if it doesn't verify, the result is invalidPassword even
// when the framing looks malformed too, and invalidFormat is left for an intact container with bad
// framing.
CryptoResult CryptoService::decrypt(const QString &path, const QString &password, const ProgressHandler &progress,
                                    const std::atomic_bool *cancel) const
{
    sweepAbandonedFolders();
    const QString containerPath = QDir::cleanPath(expandTilde(path));
    const QString containerName = lastPathComponent(containerPath);
    report(progress, 1, 0, containerName, 0.0, CryptoProgress::Status::preparing);
    const QFileInfo info(containerPath);
    if (!info.exists())
        fail(Kind::fileNotFound);
    if (info.suffix() != QLatin1StringView(fileExtension.data(), qsizetype(fileExtension.size())))
        fail(Kind::invalidFormat);
    report(progress, 1, 0, containerName, 0.1, CryptoProgress::Status::decrypting);

    FileHandle container;
    qint64 length = 0;
    container.fd = openRegularFile(containerPath, false, length);
    if (container.fd < 0)
        failPlatform(-container.fd, containerPath);
    if (length < minimumContainerLength) {
        writeLog(u"🔐 [Crypto] File too small: %1 bytes"_qs.arg(length));
        fail(Kind::invalidFormat);
    }
    writeLog(u"🔐 [Crypto] Attempting decryption, file size: %1 bytes"_qs.arg(length));

    // Each version is tried on the plaintext's first bytes: only the right key
    // gives a marker; the tag is checked once everything has been read.
    const QByteArray passwordBytes = password.toUtf8();
    std::optional<OpenedContainer> opened;
    const auto markerLog = [this](const QString &name) {
        // A file marker has 14 bytes, so the 16 shown include half of the length field. With a
        // name of 200 bytes that is c8 00, which is not UTF-8, and the line is left out.
        return [this, name](QByteArrayView first) {
            if (QUtf8StringView(first.data(), first.size()).isValidUtf8())
                writeLog(u"🔐 [Crypto] %1 decrypted, marker found: '%2'"_qs.arg(name, QString::fromUtf8(first)));
        };
    };
    writeLog(u"🔐 [Crypto] Trying V2 format (PBKDF2 with salt)..."_qs);
    // V2 needs 16 + 12 + 16 = 44 bytes, V1 further down 28. A container of 20 bytes is tried as
    // neither and ends as invalidPassword.
    if (length - saltLength >= nonceLength + tagLength) {
        char salt[saltLength];
        if (readSome(container.fd, salt, saltLength) != saltLength)
            failPlatform(EIO, containerPath);
        const QByteArrayView saltBytes(salt, saltLength);
        const auto key = keyDerivation ? keyDerivation(passwordBytes, saltBytes) : deriveKey(passwordBytes, saltBytes);
        if (!key)
            fail(Kind::decryptionFailed, u"key derivation failed"_qs);
        opened = tryVersion(Version::v2, *key, container.fd, containerPath, length, cancel, markerLog(u"V2"_qs));
    }
    if (opened) {
        writeLog(u"🔐 [Crypto] ✅ V2 format matched!"_qs);
    } else {
        writeLog(u"🔐 [Crypto] V2 decryption failed (AES-GCM auth failed)"_qs);
        writeLog(u"🔐 [Crypto] Trying V1 format (SHA256)..."_qs);
        if (length >= nonceLength + tagLength)
            opened = tryVersion(Version::v1, legacyKey(passwordBytes), container.fd, containerPath, length, cancel,
                                markerLog(u"V1"_qs));
        if (opened) {
            writeLog(u"🔐 [Crypto] ✅ V1 format matched!"_qs);
        } else {
            writeLog(u"🔐 [Crypto] V1 decryption failed (AES-GCM auth failed)"_qs);
            writeLog(u"🔐 [Crypto] ❌ Both V1 and V2 failed - invalid password or corrupted file"_qs);
            fail(Kind::invalidPassword);
        }
    }

    PlaintextHeader header;
    try {
        header = parsePlaintextHeader(opened->prefix, opened->plaintextLength);
    } catch (const CryptoError &) {
        // A damaged container is a wrong password; a sound one that is malformed is not.
        if (!opened->source->verify())
            fail(Kind::invalidPassword);
        throw;
    }
    if (header.isFolder) {
        // A first pass checks the tag and every record before anything is written.
        PrefixedSource whole(QByteArrayView(opened->prefix).sliced(header.payloadOffset), *opened->source);
        // Bad framing is only noted at first, because damage can cause it too and the tag has to
        // decide which error is right. Cancelling and read errors go straight on.
        bool sound = true;
        try {
            FolderPayloadReader reader(whole);
            while (const auto record = reader.next()) {
                if (!record->isDirectory)
                    reader.content(record->size, [](const char *, qint64) {});
            }
        } catch (const CryptoError &error) {
            if (error.kind != Kind::invalidFormat)
                throw;
            sound = false;
        }
        // Also reads bytes left after the last record, as the tag covers them.
        if (!opened->source->verify())
            fail(Kind::invalidPassword);
        if (!sound)
            fail(Kind::invalidFormat);
    }
    // What comes out is named after the container the user chose (its name
    // without the extension), never by the name stored inside it: a container
    // cannot make itself a ".zshenv" or any other name the user did not see.
    const QString outputName = containerName.chopped(qsizetype(fileExtension.size()) + 1);
    // Six letters and the dot are gone by now: notes.txt.pemrox gives notes.txt, which passes. The
    // container names .pemrox and ...pemrox leave nothing and .., which are refused.
    if (outputName.isEmpty() || outputName == u"."_qs || outputName == u".."_qs)
        fail(Kind::decryptionFailed, u"the container's name leaves no name for what it holds"_qs);
    report(progress, 1, 0, containerName, 0.3, CryptoProgress::Status::decrypting);
    report(progress, 1, 0, outputName, 0.5, CryptoProgress::Status::decrypting);

    const QString folder = folderOf(containerPath);
    const QString outputPath = folder + u'/' + outputName;
    if (pathTaken(outputPath))
        fail(Kind::outputExists, outputPath);

    if (header.isFolder) {
        const OpenFolderRecord openFolder(folder); // so that a later /crypto can sweep it up after a kill
        NewFolder output;
        if (const int error = output.open(folder, outputName))
            failPlatform(error, outputPath);
        // The first pass used up its stream, so a new one seeks back to the nonce. verify() has
        // stopped the old read-ahead thread, which leaves the descriptor to this one.
        DecryptingSource stream(container.fd, containerPath, length, opened->boxOffset, opened->key, cancel);
        // The stream is decrypted front to back and the tag covers the header, so the header is
        // read and dropped rather than jumped over.
        QByteArray skipped(qsizetype(header.payloadOffset), Qt::Uninitialized);
        stream.readExactly(skipped.data(), skipped.size());
        FolderPayloadReader reader(stream);
        const qint64 count = reader.count();
        qint64 index = 0;
        while (const auto record = reader.next()) {
            ++index;
            if (record->isDirectory) {
                if (const int error = makePrivatePath(output.path(), record->path))
                    failPlatform(error, outputPath + u'/' + record->path);
            } else {
                FileHandle file;
                file.fd = createPrivateFile(output.path(), record->path);
                if (file.fd < 0)
                    failPlatform(-file.fd, outputPath + u'/' + record->path);
                reader.content(record->size, [&](const char *data, qint64 size) {
                    if (const int error = writeAll(file.fd, data, size))
                        failPlatform(error, outputPath + u'/' + record->path);
                });
            }
            report(progress, count, index, record->path, double(index) * 0.4 / double(count) + 0.5,
                   CryptoProgress::Status::processing);
        }
        // Checked again because the file can have changed since the first pass, and these are the
        // bytes that were written.
        if (!stream.verify())
            fail(Kind::invalidPassword);
        if (const int error = output.commit())
            error == EEXIST || error == ENOTEMPTY ? fail(Kind::outputExists, outputPath)
                                                  : failPlatform(error, outputPath);
        report(progress, 1, 1, outputName, 1.0, CryptoProgress::Status::finalizing);
    } else {
        // Declared before out, so that the writer is destroyed first; its callback still uses
        // output.
        NewFile output;
        if (const int error = output.open(folder, outputName, 0600))
            failPlatform(error, outputPath);
        // Decrypted straight into the buffers a thread writes out.
        WriteBehind out([&](const char *data, qint64 size) { return output.write(data, size); }, ioChunkSize,
                        ioDepth);
        const auto room = [&](qint64 &size) {
            char *to = out.room(size);
            if (!to)
                failPlatform(out.finish(), outputPath);
            return to;
        };
        // These bytes have been decrypted already and the source won't give them again. With 956
        // bytes of plaintext and a.txt as the name, rest holds 956 - 23 = 933 bytes and the loop
        // below finds nothing more.
        const QByteArrayView rest = QByteArrayView(opened->prefix).sliced(header.payloadOffset);
        if (const int error = out.put(rest.data(), rest.size()))
            failPlatform(error, outputPath);
        // n goes in as a dummy, comes back from room() as the free space and from read() as the
        // bytes decrypted; 0 ends the loop.
        for (qint64 n = 1; n > 0;) {
            char *to = room(n);
            n = opened->source->read(to, n);
            out.advance(n);
        }
        // Must come before commit(): until now the plaintext is unconfirmed, and a throw here
        // abandons the output.
        if (!opened->source->verify())
            fail(Kind::invalidPassword);
        if (const int error = out.finish())
            failPlatform(error, outputPath);
        if (const int error = output.commit())
            error == EEXIST ? fail(Kind::outputExists, outputPath) : failPlatform(error, outputPath);
        report(progress, 1, 1, outputName, 0.9, CryptoProgress::Status::decrypting);
        report(progress, 1, 1, outputName, 1.0, CryptoProgress::Status::finalizing);
    }

    CryptoResult result;
    result.message = u"Decrypted successfully"_qs;
    result.outputPath = outputPath;
    result.isEncrypt = false;
    result.isFolder = header.isFolder;
    result.originalName = header.name;
    return result;
}

// Makes a quick fingerprint rather than a hash of the content. A folder /a/docs with three direct
// entries hashes the text /a/docs_3; a file hashes its first 1024 bytes followed by its size in
// decimal, so a change further in that keeps the size gives the same value.
QString CryptoService::computeFileHash(const QString &path, bool isDirectory)
{
    if (isDirectory) {
        const auto count = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                QDir::NoSort)
                               .size();
        return QString::fromLatin1(sha256((path + u'_' + QString::number(count)).toUtf8()).toHex());
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return newUuidText();
    const qint64 size = file.size();
    QByteArray head = file.read(1024);
    head += QByteArray::number(size);
    return QString::fromLatin1(sha256(head).toHex());
}

// Gives a way to test a password later without keeping it: the first 16 of 32 derived bytes, under
// a salt that belongs to this text alone and not to the container. The parts are joined with $,
// which neither hex nor a number contains.
std::optional<QString> CryptoService::passwordVerificationDigest(const QString &password)
{
    unsigned char salt[saltLength];
    if (!randomBytes(salt, saltLength))
        return std::nullopt;
    const QByteArray saltBytes(reinterpret_cast<char *>(salt), saltLength);
    const auto key = deriveKey(password.toUtf8(), saltBytes);
    if (!key)
        return std::nullopt;
    const QByteArray digest(reinterpret_cast<const char *>(key->data()), 16);
    return u"pbkdf2-sha256$%1$%2$%3"_qs.arg(pbkdf2Rounds)
        .arg(QString::fromLatin1(saltBytes.toHex()), QString::fromLatin1(digest.toHex()));
}

bool CryptoService::checkPasswordDigest(const QString &digest, const QString &password)
{
    const QStringList parts = digest.split(u'$');
    // deriveKey() always uses pbkdf2Rounds, so a text with another count could not be reproduced.
    // toInt() gives 0 for something that isn't a number, which is refused too.
    if (parts.size() != 4 || parts.at(0) != u"pbkdf2-sha256"_qs || parts.at(1).toInt() != pbkdf2Rounds)
        return false;
    const auto key = deriveKey(password.toUtf8(), QByteArray::fromHex(parts.at(2).toLatin1()));
    return key && QByteArray(reinterpret_cast<const char *>(key->data()), 16).toHex() == parts.at(3).toLatin1();
}

} // namespace Pemrox
