// The plaintext framing and the folder records, read as opening reads them.
#include "CryptoTestSupport.h"
#include "crypto/CryptoContainer.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Crypto;
using Kind = CryptoError::Kind;
using Pemrox::Test::failureOf;

namespace {

// Goes through appendU32, which writes little-endian, so 5 becomes 05 00 00 00.
QByteArray u32(quint32 value)
{
    QByteArray out;
    appendU32(out, value);
    return out;
}

// Layout: path length in four bytes, path, kind byte, content size in eight bytes, content. The
// path "odd" with content "k" takes 4 + 3 + 1 + 8 + 1 = 17 bytes.
QByteArray fileRecord(const QByteArray &path, const QByteArray &content, char kind = 0)
{
    QByteArray out = u32(quint32(path.size())) + path + kind;
    appendU64(out, quint64(content.size()));
    return out + content;
}

// A folder record ends at its kind byte, 1, with no size and no content: "docs" takes 4 + 4 + 1 =
// 9 bytes.
QByteArray folderRecord(const QByteArray &path)
{
    return u32(quint32(path.size())) + path + char(1);
}

} // namespace

TEST(CryptoContainer, HeadersThatFramingAllowsParse)
{
    struct Case
    {
        const char *what;
        QByteArray plaintext;
        bool isFolder;
        Version version;
        QString name;
        // Counts bytes: marker, four length bytes, name. A file marker has 14, so "a" gives 14 + 4
        // + 1 = 19; été is three characters but five bytes, giving 23. A folder marker has 16, so
        // "d" gives 21.
        qint64 payloadOffset;
    };
    // 200 is written C8 00 00 00, and C8 opens a two-byte UTF-8 sequence that 00 cannot complete,
    // so this case fails if the header is decoded as text before the length is read as a number.
    const QByteArray longName(200, 'n'); // its length field is not valid UTF-8
    const Case cases[] = {
        {"empty file, one-byte name", "PEMROX_FILE_V2" + u32(1) + "a", false, Version::v2, u"a"_qs, 19},
        {"two-byte name with content", "PEMROX_FILE_V2" + u32(2) + "ab" + "xyz", false, Version::v2, u"ab"_qs, 20},
        {"unicode name", "PEMROX_FILE_V2" + u32(5) + "\xc3\xa9t\xc3\xa9", false, Version::v2, u"été"_qs, 23},
        {"folder", "PEMROX_FOLDER_V2" + u32(1) + "d" + u32(0), true, Version::v2, u"d"_qs, 21},
        {"legacy file", "PEMROX_FILE_V1" + u32(1) + "a" + "x", false, Version::v1, u"a"_qs, 19},
        {"legacy folder", "PEMROX_FOLDER_V1" + u32(1) + "d" + u32(0), true, Version::v1, u"d"_qs, 21},
        {"long name", "PEMROX_FILE_V2" + u32(200) + longName, false, Version::v2, QString::fromLatin1(longName), 218},
    };
    for (const Case &c : cases) {
        const PlaintextHeader header = checkPlaintext(c.plaintext);
        EXPECT_EQ(header.isFolder, c.isFolder) << c.what;
        EXPECT_EQ(header.version, c.version) << c.what;
        EXPECT_EQ(header.name, c.name) << c.what;
        EXPECT_EQ(header.payloadOffset, c.payloadOffset) << c.what;
    }
    // What the writer makes parses back.
    EXPECT_EQ(checkPlaintext(plaintextHeader(false, u"x"_qs)).name, u"x"_qs);
}

TEST(CryptoContainer, MalformedHeadersAreInvalidFormat)
{
    // The length 0xffffffff would be -1 as a signed 32-bit integer and could slip under a check
    // against the bytes left. The explicit size 3 keeps the zero byte, where a plain literal would
    // end.
    const std::pair<const char *, QByteArray> cases[] = {
        {"no marker", "PEMROX_FILE_V3" + u32(1) + "a"},
        {"marker only", "PEMROX_FILE_V2"},
        {"cut length field", "PEMROX_FILE_V2\x01"},
        {"name past the end", "PEMROX_FILE_V2" + u32(5) + "ab"},
        {"huge name length", "PEMROX_FILE_V2" + u32(0xffffffffu) + "ab"},
        {"empty name", "PEMROX_FILE_V2" + u32(0) + "data"},
        {"dot", "PEMROX_FILE_V2" + u32(1) + "."},
        {"dot dot", "PEMROX_FILE_V2" + u32(2) + ".."},
        {"slash", "PEMROX_FILE_V2" + u32(3) + "a/b"},
        {"zero byte", "PEMROX_FILE_V2" + u32(3) + QByteArray("a\0b", 3)},
        {"not UTF-8", "PEMROX_FILE_V2" + u32(2) + "\xff\xfe"},
        {"folder without count", "PEMROX_FOLDER_V2" + u32(1) + "d"},
    };
    for (const auto &[what, plaintext] : cases)
        EXPECT_EQ(failureOf([&] { checkPlaintext(plaintext); }), Kind::invalidFormat) << what;
}

TEST(CryptoContainer, FolderRecordsAreReadOneByOneAndUnsafePathsRefused)
{
    // Kept apart because FolderPayloadReader starts at the record count, while checkPlaintext also
    // needs the marker and name before it.
    const QByteArray head = "PEMROX_FOLDER_V2" + u32(1) + "d";
    const QByteArray payload = u32(4) + folderRecord("docs") + fileRecord("docs/a.txt", "hello")
                               + fileRecord("odd", "k", 7) + folderRecord("empty") + "trailing bytes are ignored";
    MemorySource source(payload);
    FolderPayloadReader reader(source);
    EXPECT_EQ(reader.count(), 4u);
    QStringList seen;
    // next() gives nothing after count() records, four here, so the trailing bytes are never taken
    // for a fifth.
    while (const auto record = reader.next()) {
        QByteArray content;
        // A file's content lies between its record and the next one, so it is read before next()
        // is called again. It may come in pieces, hence the append.
        if (!record->isDirectory)
            reader.content(record->size, [&](const char *data, qint64 size) { content.append(data, size); });
        seen << record->path + (record->isDirectory ? u"/"_qs : u"="_qs + QString::fromLatin1(content));
    }
    // A kind byte other than 1 is a file.
    EXPECT_EQ(seen, (QStringList{u"docs/"_qs, u"docs/a.txt=hello"_qs, u"odd=k"_qs, u"empty/"_qs}));
    EXPECT_EQ(checkPlaintext(head + payload).name, u"d"_qs);

    const std::pair<const char *, QByteArray> refused[] = {
        {"parent", "../x"},        {"inner parent", "a/../../x"}, {"absolute", "/etc/x"},
        {"zero byte", QByteArray("a\0b", 3)}, {"empty", ""},       {"not UTF-8", "\xc3"},
    };
    for (const auto &[what, path] : refused)
        EXPECT_EQ(failureOf([&] { checkPlaintext(head + u32(1) + fileRecord(path, "x")); }), Kind::invalidFormat)
            << what;
    // Three ways to end early: a count of 2 with one record, content one byte short of its size,
    // and a path length of 9 with two bytes left.
    for (const QByteArray &cut : {u32(2) + folderRecord("a"), u32(1) + fileRecord("a", "xyz").chopped(1),
                                 u32(1) + u32(9) + "ab"})
        EXPECT_EQ(failureOf([&] { checkPlaintext(head + cut); }), Kind::invalidFormat) << cut.toHex().constData();
    // Only a whole component of two dots climbs; dots that are part of a name are allowed.
    for (const char *fine : {"..a", "a..", "a/.hidden", "a/b/c.txt"})
        EXPECT_TRUE(isSafeEntryPath(QString::fromUtf8(fine))) << fine;
}

TEST(CryptoContainer, ErrorTexts)
{
    // outputExists, encryptionFailed, decryptionFailed and platform put a prefix before their
    // detail; the others here have a fixed sentence.
    const std::pair<CryptoError, QString> cases[] = {
        {{Kind::outputExists, u"/a/b.pemrox"_qs}, u"Output already exists: /a/b.pemrox"_qs},
        {{Kind::encryptionFailed, u"AES encryption failed"_qs}, u"Encryption failed: AES encryption failed"_qs},
        {{Kind::decryptionFailed, u"key derivation failed"_qs}, u"Decryption failed: key derivation failed"_qs},
        {{Kind::fileNotFound, {}}, u"File or folder not found"_qs},
        {{Kind::invalidPassword, {}}, u"Wrong password or damaged file"_qs},
        {{Kind::invalidFormat, {}}, u"Invalid .pemrox file format"_qs},
        {{Kind::folderCreationFailed, {}}, u"Failed to create output folder"_qs},
        {{Kind::platform, u"Permission denied: /x"_qs}, u"Error: Permission denied: /x"_qs},
    };
    for (const auto &[error, text] : cases)
        EXPECT_EQ(error.description(), text);
}
