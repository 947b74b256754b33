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

namespace {

// A screen vttest drew and the byte offset where it stands complete.
struct VttestScreen
{
    qsizetype offset = 0;
    QString title;
    QStringList rows;
};

// The screens of NAME.screens: "@ OFFSET TITLE", then the rows.
std::vector<VttestScreen> readScreens(const QString &name)
{
    std::vector<VttestScreen> screens;
    const QStringList lines = QString::fromUtf8(readFixture(name + u".screens"_qs)).split(u'\n');
    for (const QString &line : lines) {
        if (line.startsWith(u"@ "_qs)) {
            const qsizetype space = line.indexOf(u' ', 2);
            screens.push_back({line.mid(2, space - 2).toLongLong(), line.mid(space + 1), {}});
        } else if (!screens.empty() && screens.back().rows.size() < 24) {
            screens.back().rows.push_back(line);
        }
    }
    return screens;
}

// vttest's own bold, underline and inverse (blink is not shown) of a stretch of a row.
struct Rendition
{
    qsizetype offset;
    int row;
    int column;
    int length;
    bool bold;
    bool underline;
    bool inverse;
};

AnsiAttributes attributesAt(const AttributedText &row, int column)
{
    for (const AttributedRun &run : row.runs) {
        if (column >= run.start && column < run.start + run.length)
            return run.attributes;
    }
    return {};
}

class VttestScreens : public ::testing::TestWithParam<int>
{
};

// vttest's cursor-movement and screen-feature menus as recorded on a
// pseudo-terminal (tests/shell/data/record-vttest-streams.py), each screen
// against what vttest describes on it and xterm draws; the 132-column run
// keeps only the screens drawn at 132 columns (this model does not change
// its width). The light background of DECSCNM is not modelled: text only.
TEST_P(VttestScreens, ScreensEqualXterm)
{
    const int columns = GetParam();
    const QString name = u"vttest-"_qs + QString::number(columns);
    const QByteArray stream = readFixture(name + u".stream"_qs);
    const std::vector<VttestScreen> screens = readScreens(name);
    ASSERT_FALSE(stream.isEmpty());
    ASSERT_FALSE(screens.empty());
    const Rendition renditions[] = {
        // Graphic rendition: vanilla, bold, underline, bold underline, blink shown plain, negative.
        {31898, 3, 0, 7, false, false, false},   {31898, 3, 39, 4, true, false, false},
        {31898, 5, 5, 9, false, true, false},    {31898, 5, 44, 14, true, true, false},
        {31898, 7, 0, 5, false, false, false},   {31898, 11, 0, 8, false, false, true},
        {31898, 17, 44, 29, true, true, true},
        // Save and restore cursor: the ten of each flavour keep its rendition across the restore.
        {33290, 9, 11, 10, false, false, false}, {33290, 9, 23, 10, true, false, false},
        {33290, 11, 35, 10, false, true, false}, {33290, 15, 59, 10, false, false, true},
        {33290, 0, 0, 5, false, false, false},
    };
    TerminalBuffer buffer;
    buffer.resize(24, columns);
    qsizetype at = 0;
    for (const VttestScreen &screen : screens) {
        // In reads of 4 KiB, as the pseudo-terminal hands them over.
        while (at < screen.offset) {
            const qsizetype length = std::min<qsizetype>(4096, screen.offset - at);
            buffer.processBytes(QByteArrayView(stream).sliced(at, length));
            at += length;
        }
        ASSERT_EQ(screen.rows.size(), 24) << screen.title.toStdString();
        for (int row = 0; row < 24; ++row)
            EXPECT_EQ(buffer.screenRowText(row), screen.rows[row]) << screen.title.toStdString() << ", row " << row;
        for (const Rendition &r : renditions) {
            if (r.offset != screen.offset || columns != 80)
                continue;
            const AttributedText row = buffer.screenRow(r.row);
            for (int column = r.column; column < r.column + r.length; ++column) {
                const AnsiAttributes a = attributesAt(row, column);
                EXPECT_EQ(a.isBold, r.bold) << screen.title.toStdString() << ' ' << r.row << ':' << column;
                EXPECT_EQ(a.isUnderline, r.underline) << screen.title.toStdString() << ' ' << r.row << ':' << column;
                EXPECT_EQ(a.isInverse, r.inverse) << screen.title.toStdString() << ' ' << r.row << ':' << column;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Vttest, VttestScreens, ::testing::Values(80, 132),
                         [](const auto &info) { return std::to_string(info.param) + "Columns"; });

} // namespace
