// Renders the command, output, error and terminal rows in two themes, and
// checks painted text against a reference rendering; with
// PEMROX_CARD_SHOTS=DIR the pictures are saved there as PNG files.
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/PTYOutputRow.h"
#include "views/transcript/StyledTextView.h"

#include "CardShots.h"
#include "TranscriptFixture.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

class Backdrop final : public QWidget
{
public:
    explicit Backdrop(ThemeManager &theme)
        : m_theme(theme)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_theme.backgroundColor()); }

private:
    ThemeManager &m_theme;
};

} // namespace

TEST(RowShotsTest, RowsRenderInTwoThemes)
{
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        TranscriptTab tab;
        tab.theme.setCurrentTheme(theme);
        QDir(tab.dir.path()).mkdir(u"pemrox"_qs);
        tab.vm->setCurrentPath(tab.dir.path() + u"/pemrox"_qs);

        auto done = HistoryEntry::make(EntryType::command, u"ls -la --color"_qs);
        done.path = QDir::homePath();
        done.exitCode = 0;
        done.completedAt = Date::now();
        auto failed = HistoryEntry::make(EntryType::command, u"make test"_qs);
        failed.exitCode = 2;
        failed.completedAt = Date::now();
        auto ai = HistoryEntry::make(EntryType::command, u"/ai why does the build fail on the test step"_qs);
        ai.agentName = u"GitAgent"_qs;
        const QList<HistoryEntry> entries = {
            done,
            HistoryEntry::make(EntryType::output, u"\x1b[1;34msrc\x1b[0m  \x1b[32mREADME.md\x1b[0m  CMakeLists.txt\n"_qs),
            HistoryEntry::make(EntryType::output, u"\x1b[31mred\x1b[0m \x1b[4munderlined\x1b[0m \x1b[2mdim\x1b[0m \x1b[3mitalic\x1b[0m\n"_qs),
            failed,
            HistoryEntry::make(EntryType::error, u"make: *** [test] Error 2\nsecond line of the error"_qs),
            ai,
            HistoryEntry::make(EntryType::command, u"top"_qs),
            HistoryEntry::make(EntryType::ptyOutput, u"\x1b[7m PID USER  %CPU COMMAND \x1b[0m\n 1   root  0.3  init\n 42  me   12.0  pemrox"_qs),
        };
        Backdrop backdrop(tab.theme);
        auto *layout = new QVBoxLayout(&backdrop);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->setSpacing(0);
        std::vector<HistoryEntryRow *> rows;
        for (const auto &entry : entries) {
            auto *row = new HistoryEntryRow(tab.append(entry), tab.model);
            layout->addWidget(row);
            rows.push_back(row);
        }
        static_cast<PTYOutputRow *>(rows.back()->content())->claimKeyboardFocus();
        layout->addStretch(1);
        backdrop.resize(640, backdrop.sizeHint().height());
        backdrop.show();
        const QImage image = saveCardShot(backdrop, u"rows-%1"_qs.arg(overrideKey(theme)));
        ASSERT_FALSE(image.isNull());
        for (const HistoryEntryRow *row : rows)
            EXPECT_NE(row->content(), nullptr) << entryTypeName(row->entry().type);
    }
}

// The box of a rich entry without a card, in two themes, recoloured in place.
TEST(RowShotsTest, FallbackCardInTwoThemes)
{
    TranscriptTab tab;
    const HistoryEntry &entry = tab.append(EntryType::gitStashUI, u"{\"stashes\": [{\"index\": 0, \"message\": \"WIP\"}]}"_qs);
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        tab.theme.setCurrentTheme(theme);
        Backdrop backdrop(tab.theme);
        auto *layout = new QVBoxLayout(&backdrop);
        layout->setContentsMargins(0, 8, 0, 8);
        auto *row = new HistoryEntryRow(entry, tab.model);
        layout->addWidget(row);
        backdrop.resize(480, backdrop.sizeHint().height());
        backdrop.show();
        ASSERT_EQ(row->shown(), HistoryEntryRow::Shown::fallback);
        const QImage image = saveCardShot(backdrop, u"fallback-%1"_qs.arg(overrideKey(theme)));
        ASSERT_FALSE(image.isNull());
        const auto *label = row->content()->findChild<QLabel *>();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), tab.theme.mutedColor());
    }
}

namespace {

// The same styled rows drawn the plain way: one QTextLayout per row with a
// format per run, on the view's background.
QImage referenceRendering(const StyledTextView &view, const QColor &background, const QColor &primary)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    const AttributedText &text = view.lines().text();
    const QRect contents = view.contentsRect();
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(8 * view.cellWidth());
    for (qint64 row = 0; row < view.rowCount(); ++row) {
        const auto [start, end] = view.rowRange(row);
        QTextLayout layout(text.text.sliced(start, end - start), view.textFont());
        layout.setTextOption(option);
        QList<QTextLayout::FormatRange> formats;
        for (const AttributedRun &run : text.runs) {
            const qsizetype from = std::max(run.start, start);
            const qsizetype to = std::min(run.start + run.length, end);
            if (to <= from)
                continue;
            const RunStyle style = runStyle(run.attributes, primary);
            QTextCharFormat format;
            format.setForeground(style.foreground.value_or(primary));
            if (style.background)
                format.setBackground(*style.background);
            format.setFontWeight(style.font == RunStyle::Font::boldMonospaced ? QFont::Bold : QFont::Normal);
            format.setFontItalic(style.font == RunStyle::Font::italicMonospaced);
            format.setFontUnderline(style.underline);
            formats.append({int(from - start), int(to - from), format});
        }
        layout.setFormats(formats);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        painter.setPen(primary);
        layout.draw(&painter, QPointF(contents.left(), contents.top() + row * view.lineHeight()));
    }
    return image;
}

// Pixels that differ clearly, as a share of all pixels.
double differingShare(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 1;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (d > 64)
                ++differing;
        }
    }
    return double(differing) / (double(a.width()) * a.height());
}

} // namespace

TEST(RowShotsTest, PaintedRowsMatchAReferenceRendering)
{
    const QString folder = qEnvironmentVariable("PEMROX_CARD_SHOTS");
    const QString content =
        u"\x1b[31mred\x1b[0m \x1b[32mgreen\x1b[0m \x1b[1;34mbold blue\x1b[0m \x1b[2mdim\x1b[0m \x1b[4munderlined\x1b[0m\n"
        "\x1b[43;30m on yellow \x1b[0m cafe\u0301 re\u0301sume\u0301 combining marks\n"
        "tab\tstops\tat\teight\n"
        "\n"
        "a long line that wraps at the width of the view and goes on past its end, twice over, to show the wrap\n"
        "wide at the end: \u4e2d\u6587\u5b57"_qs;
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        TranscriptTab tab;
        tab.theme.setCurrentTheme(theme);
        StyledTextView view;
        view.setContentsMargins(4, 4, 4, 4);
        view.setTextFont(tab.theme.currentTerminalFont());
        view.setPrimaryColor(tab.theme.textColor());
        view.setStyledText(AnsiParser().parseAnsi(content));
        view.resize(int(view.cellWidth() * 60) + 8, 100);
        view.resize(view.width(), view.heightForWidth(view.width()));
        ASSERT_EQ(view.rowCount(), 7) << "the long line takes two rows";

        QImage painted(view.size(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(tab.theme.backgroundColor());
        view.render(&painted, {}, {}, QWidget::DrawChildren);
        const QImage reference = referenceRendering(view, tab.theme.backgroundColor(), tab.theme.textColor());
        EXPECT_LT(differingShare(painted, reference), 0.01) << overrideKey(theme).toStdString();
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            EXPECT_TRUE(painted.save(folder + u"/styled-painted-%1.png"_qs.arg(overrideKey(theme))));
            EXPECT_TRUE(reference.save(folder + u"/styled-reference-%1.png"_qs.arg(overrideKey(theme))));
        }
    }
}
