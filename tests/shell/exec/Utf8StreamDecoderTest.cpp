/*
 * Feeds Utf8StreamDecoder byte chunks cut at awkward places and checks that characters come out
 * whole, that invalid bytes turn into U+FFFD, and that finish flushes what is left. A separate
 * test compares SystemInfo with uname -m.
 */
#include "ExecTestSupport.h"

#include "platform/SystemInfo.h"
#include "shell/Utf8StreamDecoder.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace Pemrox;

TEST(Utf8StreamDecoderTest, EverySplitOfMultiByteCharactersDecodesWhole)
{
    const QString text = u"aé€😀z"_qs; // one, two, three and four bytes
    const QByteArray bytes = text.toUtf8();
    // Two cuts move over all 11 bytes. They may coincide or sit at either end, so empty chunks are
    // covered too.
    for (qsizetype first = 0; first <= bytes.size(); ++first) {
        for (qsizetype second = first; second <= bytes.size(); ++second) {
            Utf8StreamDecoder decoder;
            QString out = decoder.decode(bytes.left(first));
            out += decoder.decode(bytes.mid(first, second - first));
            out += decoder.decode(bytes.mid(second));
            EXPECT_FALSE(decoder.hasPendingBytes());
            EXPECT_EQ(out + decoder.finish(), text) << first << "," << second;
        }
    }
}

TEST(Utf8StreamDecoderTest, InvalidBytesBecomeReplacementCharacters)
{
    Utf8StreamDecoder decoder;
    // The literal is split because b is a hex digit and would otherwise join the \xff escape.
    EXPECT_EQ(decoder.decode("a\xff" "b"), u"a\uFFFDb"_qs);
    EXPECT_EQ(decoder.decode("\xe2\x82"), QString()); // held: may still complete
    // Accepts one or more replacement characters, so the test does not fix how many a broken
    // sequence yields.
    const auto replaced = [](const QString &text, const QString &rest) {
        return text.startsWith(QChar(0xFFFD)) && QString(text).remove(QChar(0xFFFD)) == rest;
    };
    EXPECT_TRUE(replaced(decoder.decode("x"), u"x"_qs)); // did not
    EXPECT_EQ(decoder.decode("\xf0\x9f"), QString());
    EXPECT_TRUE(replaced(decoder.finish(), QString())); // the stream ended inside a character
    // The first finish cleared the held bytes, so a second one has nothing to return.
    EXPECT_EQ(decoder.finish(), QString());
}

TEST(SystemInfoTest, MachineArchitectureIsUnamesMachineField)
{
    QProcess uname;
    uname.start(u"uname"_qs, {u"-m"_qs});
    ASSERT_TRUE(uname.waitForFinished());
    EXPECT_EQ(SystemInfo::machineArchitecture(), QString::fromUtf8(uname.readAllStandardOutput()).trimmed());
}
