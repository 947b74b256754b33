// Byte streams of real programs at 120 x 40 against tmux's screen of the same
// run (recorded by tests/shell/data/record-terminal-streams.sh).
#include "shell/TerminalBuffer.h"

#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

QByteArray readFixture(const QString &name)
{
    QFile file(Pemrox::Test::fixturePath(u"shell/data/terminal/"_qs + name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

class ReferenceScreens : public ::testing::TestWithParam<const char *>
{
};

TEST_P(ReferenceScreens, FinalScreenEqualsTmux)
{
    const QString name = QString::fromLatin1(GetParam());
    const QByteArray stream = readFixture(name + u".stream"_qs);
    const QByteArray screen = readFixture(name + u".screen"_qs);
    ASSERT_FALSE(stream.isEmpty());
    ASSERT_FALSE(screen.isEmpty());
    QStringList expected = QString::fromUtf8(screen).split(u'\n');
    if (expected.size() > TerminalBuffer::defaultRows && expected.back().isEmpty())
        expected.removeLast();
    ASSERT_EQ(expected.size(), TerminalBuffer::defaultRows);

    // In reads of 4 KiB, as the pseudo-terminal hands them over, cut anywhere.
    TerminalBuffer buffer;
    for (qsizetype at = 0; at < stream.size(); at += 4096)
        buffer.processBytes(QByteArrayView(stream).sliced(at, std::min<qsizetype>(4096, stream.size() - at)));
    for (int row = 0; row < TerminalBuffer::defaultRows; ++row)
        EXPECT_EQ(buffer.screenRowText(row), expected[row]) << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(Programs, ReferenceScreens,
                         ::testing::Values("vim", "less", "top", "htop", "man", "gitlog", "bash", "python"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
