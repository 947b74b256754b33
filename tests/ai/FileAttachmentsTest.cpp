/*
 * Checks how @ mentions in a message become attachments: which paths they resolve to, which files
 * qualify, how content and type are stored and how the message itself is tidied. SetUp() fills a
 * temporary folder with files on both sides of each rule, and the tests pass that folder as the
 * base for relative mentions. The reading is tested directly, then through the two functions that
 * only list paths, and last through the asynchronous collector, whose result arrives in a
 * callback.
 */
#include "ai/FileAttachments.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

class FileAttachmentsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        write(u"My Notes.txt"_qs, "notes");
        write(u"a.md"_qs, "# a");
        write(u"b.png"_qs, "png");
        write(u"pic.PNG"_qs, "PNG");
        // These two files sit on either side of the size limit: exactly the maximum is attached,
        // one byte more is left out.
        write(u"exact.bin"_qs, QByteArray(maxAttachmentFileBytes, 'e'));
        write(u"over.bin"_qs, QByteArray(maxAttachmentFileBytes + 1, 'o'));
        ASSERT_TRUE(QDir(dir.path()).mkdir(u"sub"_qs));
        // Opening a fifo for reading normally blocks until a writer appears, so code that opened
        // it before checking the file type would hang the test.
        ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath(u"fifo"_qs)).constData(), 0600), 0);
        QFile home(QDir::home().filePath(u"home-file.txt"_qs));
        ASSERT_TRUE(home.open(QIODevice::WriteOnly));
        home.write("home");
    }

    // A failed ASSERT leaves only this helper, so SetUp() goes on, but the failure is still
    // recorded for the test.
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QStringList namesOf(const QString &message)
    {
        QStringList names;
        for (const FileAttachment &file : readFileAttachments(message, dir.path()).attachments)
            names.append(file.name);
        return names;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(FileAttachmentsTest, MentionsResolveAndAttach)
{
    const PromptAttachments quoted = readFileAttachments(u"read @\"My Notes.txt\"  now "_qs, dir.path());
    // The mention stays in the message; the two spaces before "now" become one and the trailing
    // space goes.
    EXPECT_EQ(quoted.message, u"read @\"My Notes.txt\" now"_qs);
    ASSERT_EQ(quoted.attachments.size(), 1);
    // The size counts the 5 raw bytes of "notes", not the 8 characters of its Base64 form.
    EXPECT_EQ(quoted.attachments[0], (FileAttachment{u"My Notes.txt"_qs, u"text/plain"_qs, u"bm90ZXM="_qs, 5}));

    // A file mentioned twice is attached twice. In "@a.md then @b.png" the image comes first
    // although it is mentioned second, so callers can't rely on mention order here.
    const struct
    {
        QString message;
        QStringList names;
    } cases[] = {
        {u"see @a.md, thanks"_qs, {}}, // the comma belongs to the path
        {u"@a.md and @a.md"_qs, {u"a.md"_qs, u"a.md"_qs}},
        {u"@a.md then @b.png"_qs, {u"b.png"_qs, u"a.md"_qs}},
        {u"@exact.bin @over.bin"_qs, {u"exact.bin"_qs}},
        {u"@~/home-file.txt"_qs, {u"home-file.txt"_qs}},
        {u"@"_qs + dir.filePath(u"a.md"_qs), {u"a.md"_qs}},
        {u"@missing.txt @"_qs, {}},
        // Not regular files: left out at once, nothing waits on them.
        {u"@/dev/zero @fifo @sub @\"sub\""_qs, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(namesOf(c.message), c.names) << c.message.toStdString();

    const PromptAttachments exact = readFileAttachments(u"@exact.bin @pic.PNG"_qs, dir.path());
    ASSERT_EQ(exact.attachments.size(), 2);
    EXPECT_EQ(exact.attachments[0].type, u"image/png"_qs);
    EXPECT_EQ(exact.attachments[1].size, maxAttachmentFileBytes);
    EXPECT_EQ(QByteArray::fromBase64(exact.attachments[1].content.toLatin1()), QByteArray(maxAttachmentFileBytes, 'e'));

    const PromptAttachments plain = readFileAttachments(u" \t no   mentions  here\t "_qs, dir.path());
    EXPECT_EQ(plain.message, u"no mentions here"_qs);
    EXPECT_TRUE(plain.attachments.isEmpty());
}

TEST_F(FileAttachmentsTest, ListsWhatWouldBeAttached)
{
    // Resolving applies no file filter: the absolute path is kept as it is and the directory is
    // listed too.
    EXPECT_EQ(resolveMentionPaths(u"@a.md @/etc/x @\"sub\""_qs, dir.path()),
              (QStringList{dir.filePath(u"a.md"_qs), u"/etc/x"_qs, dir.filePath(u"sub"_qs)}));
    // This list applies the regular-file and size rules, and it keeps the order of the mentions.
    EXPECT_EQ(attachableMentionPaths(u"@a.md @fifo @over.bin @missing @b.png"_qs, dir.path()),
              (QStringList{dir.filePath(u"a.md"_qs), dir.filePath(u"b.png"_qs)}));
}

TEST_F(FileAttachmentsTest, CollectsOffTheMainThread)
{
    // An optional tells "not called yet" from a result without attachments. The callback writes to
    // it by reference, so the wait must succeed before the test's locals go.
    std::optional<PromptAttachments> collected;
    QObject receiver;
    collectFileAttachments(&receiver, u"@b.png @a.md"_qs, dir.path(), [&](PromptAttachments result) { collected = result; });
    ASSERT_TRUE(waitUntil([&] { return collected.has_value(); }));
    EXPECT_EQ(collected->attachments.size(), 2);
}

TEST(AttachmentMIMETypeTest, ByLowerCasedExtension)
{
    // Only the part after the last dot counts, so i.tar.gz is judged by "gz". No extension, an
    // empty one or an unknown one gives application/octet-stream.
    const std::pair<const char *, const char *> cases[] = {
        {"a.txt", "text/plain"},   {"b.SWIFT", "text/plain"},     {"c.cpp", "text/plain"},
        {"d.sh", "text/plain"},    {"e.png", "image/png"},        {"f.JPG", "image/jpeg"},
        {"g.jpeg", "image/jpeg"},  {"h.pdf", "application/pdf"},  {"Makefile", "application/octet-stream"},
        {"i.tar.gz", "application/octet-stream"}, {"j.", "application/octet-stream"},
    };
    for (const auto &[name, type] : cases)
        EXPECT_EQ(attachmentMIMEType(QString::fromLatin1(name)), QString::fromLatin1(type)) << name;
}
