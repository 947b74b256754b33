// Renders the command, output, error and terminal rows in two themes, and
// checks painted text against a reference rendering; with
// PEMROX_CARD_SHOTS=DIR the pictures are saved there as PNG files.
#include "appearance/CellGlyphs.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/PTYOutputRow.h"
#include "views/transcript/StyledTextView.h"

#include "CardShots.h"
#include "TranscriptFixture.h"

#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// A parent for the rows that fills itself with the theme's background. The colour is read at each
// paint, so a theme set before the picture is taken shows in it.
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
    // Held by reference, so the theme manager must outlive the widget; the tests declare the tab
    // before the backdrop.
    ThemeManager &m_theme;
};

} // namespace

// The checks here are coarse: a picture came out and the rows have content. How the rows look is
// left to whoever opens the saved pictures.
TEST(RowShotsTest, RowsRenderInTwoThemes)
{
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        TranscriptTab tab;
        tab.theme.setCurrentTheme(theme);
        QDir(tab.dir.path()).mkdir(u"pemrox"_qs);
        tab.vm->setCurrentPath(tab.dir.path() + u"/pemrox"_qs);

        // Three command states follow: finished with exit code 0, finished with exit code 2, and
        // one for an agent that is given neither an exit code nor a completion time.
        auto done = HistoryEntry::make(EntryType::command, u"ls -la --color"_qs);
        done.path = QDir::homePath();
        done.exitCode = 0;
        done.completedAt = Date::now();
        auto failed = HistoryEntry::make(EntryType::command, u"make test"_qs);
        failed.exitCode = 2;
        failed.completedAt = Date::now();
        auto ai = HistoryEntry::make(EntryType::command, u"/ai why does the build fail on the test step"_qs);
        ai.agentName = u"GitAgent"_qs;
        // The ptyOutput entry has to stay last, because the cast further down takes the last row
        // for a terminal row.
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
            // The row is built from the entry that append returns, not from the local copy. Adding
            // it to the layout makes the backdrop its parent, so the vector holds plain pointers
            // that are valid while the backdrop lives.
            auto *row = new HistoryEntryRow(tab.append(entry), tab.model);
            layout->addWidget(row);
            rows.push_back(row);
        }
        // The cast is unchecked and rests on the order of the entries above.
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
    // The tab and its entry serve both themes, while the backdrop and the row are built anew in
    // each pass, after the theme is set.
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
        // Settles that the row chose its fallback before its content is searched for a label, so a
        // row that shows something else stops the test here.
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
    // The image takes the view's full size, margins included, so that it can be compared with the
    // painted one pixel by pixel.
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    const AttributedText &text = view.styledLines().text();
    const QRect contents = view.contentsRect();
    QTextOption option;
    // The view has already decided where rows break, and a second wrap here could drop text, since
    // one line is created per row. Tab stops sit eight cells apart, measured in the view's own
    // cell width.
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(8 * view.cellWidth());
    for (qint64 row = 0; row < view.rowCount(); ++row) {
        // The range is half open and counts in the whole text, as the runs do, so end - start is
        // the row's length.
        const auto [start, end] = view.rowRange(row);
        QTextLayout layout(text.text.sliced(start, end - start), view.textFont());
        layout.setTextOption(option);
        QList<QTextLayout::FormatRange> formats;
        for (const AttributedRun &run : text.runs) {
            // Clips the run to this row. A run at 3 of length 10 against a row from 8 to 20 gives
            // 8 to 13, which becomes a format at 0 of length 5. A run that ends before the row or
            // starts after it gives to <= from and is skipped.
            const qsizetype from = std::max(run.start, start);
            const qsizetype to = std::min(run.start + run.length, end);
            if (to <= from)
                continue;
            const RunStyle style = runStyle(run.attributes, primary);
            QTextCharFormat format;
            format.setForeground(style.foreground.value_or(primary));
            if (style.background)
                format.setBackground(*style.background);
            // Bold and italic are values of one font field, so a run gets one or the other here,
            // not both.
            format.setFontWeight(style.font == RunStyle::Font::boldMonospaced ? QFont::Bold : QFont::Normal);
            format.setFontItalic(style.font == RunStyle::Font::italicMonospaced);
            format.setFontUnderline(style.underline);
            formats.append({int(from - start), int(to - from), format});
        }
        layout.setFormats(formats);
        // QTextLayout wants its lines created between beginLayout and endLayout. The huge width
        // keeps the row on a single line.
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        // The pen colours the text that no run covers.
        painter.setPen(primary);
        layout.draw(&painter, QPointF(contents.left(), contents.top() + row * view.lineHeight()));
    }
    return image;
}

// Pixels that differ clearly, as a share of all pixels.
double differingShare(const QImage &a, const QImage &b)
{
    // Images of different size count as wholly different, which fails the caller's limit and keeps
    // the loops from reading outside the smaller one.
    if (a.size() != b.size())
        return 1;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // The channel that differs most decides, and alpha is ignored. Between (200, 200, 200)
            // and (200, 130, 200) the distance is 70, so the pixel counts; at 150 instead of 130
            // it is 50 and does not.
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
    // Six lines, the fourth of them empty. The fifth has 102 characters, so at about 60 columns it
    // takes two rows, which makes the seven rows asserted below.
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
        // Sixty cells plus the 4 pixel margins on both sides. The height of 100 is provisional:
        // the next line asks for the height that this width needs.
        view.resize(int(view.cellWidth() * 60) + 8, 100);
        view.resize(view.width(), view.heightForWidth(view.width()));
        ASSERT_EQ(view.rowCount(), 7) << "the long line takes two rows";

        QImage painted(view.size(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(tab.theme.backgroundColor());
        // Without DrawWindowBackground the widget leaves the filled background alone, so both
        // images start from the same colour.
        view.render(&painted, {}, {}, QWidget::DrawChildren);
        const QImage reference = referenceRendering(view, tab.theme.backgroundColor(), tab.theme.textColor());
        // Up to one pixel in a hundred may differ clearly, which leaves room for small differences
        // between the two ways of drawing.
        EXPECT_LT(differingShare(painted, reference), 0.01) << overrideKey(theme).toStdString();
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            EXPECT_TRUE(painted.save(folder + u"/styled-painted-%1.png"_qs.arg(overrideKey(theme))));
            EXPECT_TRUE(reference.save(folder + u"/styled-reference-%1.png"_qs.arg(overrideKey(theme))));
        }
    }
}

// Text drawn from cached glyphs, one to a cell, paints as the same text shaped
// span by span, in fonts with ligatures (the default) and without.
TEST(RowShotsTest, CellGlyphsPaintAsShapedSpans)
{
    // Each case must stay one line that fits in 70 columns, because its index is used as its row
    // number when the pictures are compared. Styles are reset at the end of their case so that
    // they do not reach the next one.
    const std::vector<std::pair<const char *, QString>> cases = {
        {"ASCII", u"ls -la && echo $HOME | grep x; [a] {b} (c) 0x1F www fi Tl `A` ~/src"_qs},
        {"Latin-1", u"caf\u00e9 na\u00efve \u00c0\u00c9\u00ce\u00d5\u00dc \u00df \u00f1 \u00bf\u00a1 \u00a3\u00a5"_qs},
        {"ligatures", u"a -> b => c != d <= e == f :: g // h ... i <!-- j A`"_qs},
        {"CJK wide", u"\u4e2d\u6587\u5b57 \u304b\u306a \ud55c\uae00 x"_qs},
        {"emoji", u"ok \U0001F600 \U0001F680 done \u2714\ufe0f \U0001F44D\U0001F3FD end"_qs},
        {"combining marks", u"cafe\u0301 n\u0303o a\u0308\u0301 x"_qs},
        {"complex scripts", u"thai \u0e20\u0e32\u0e29\u0e32 arabic \u0645\u0631\u062d\u0628\u0627"_qs},
        {"styles", u"\x1b[1mbold -> B\x1b[0m \x1b[3mitalic != I\x1b[0m \x1b[4munder\x1b[0m "
                   "\x1b[1;3;4;31mall\x1b[0m \x1b[2;42mdim\x1b[0m"_qs},
        {"box drawing and Greek", u"\u250c\u2500\u2510 \u03b1\u03b2\u03b3 \u2502 \u2500\u2500\u2500 \u03bb\u2192\u03bc"_qs},
        {"a character the font lacks", u"math \u2230"_qs},
    };
    QStringList lines;
    for (const auto &[name, text] : cases)
        lines << text;
    const AttributedText text = AnsiParser().parseAnsi(lines.join(u'\n'));

    TranscriptTab tab;
    std::vector<QFont> fonts = {tab.theme.currentTerminalFont()};
    if (QFontDatabase::hasFamily(u"DejaVu Sans Mono"_qs)) {
        QFont font(u"DejaVu Sans Mono"_qs);
        // The second font takes the default font's point size; where it is not installed, the
        // default font is tested alone.
        font.setPointSizeF(fonts.front().pointSizeF());
        fonts.push_back(font);
    }
    for (const QFont &font : fonts) {
        const auto paint = [&](bool cellGlyphs) {
            StyledTextView view;
            view.setContentsMargins(4, 4, 4, 4);
            view.setTextFont(font);
            view.setPrimaryColor(tab.theme.textColor());
            view.setCellGlyphs(cellGlyphs);
            view.setStyledText(text);
            view.resize(int(view.cellWidth() * 70) + 8, view.heightForWidth(int(view.cellWidth() * 70) + 8));
            QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
            // Once to find the glyphs, again to draw them.
            for (int pass = 0; pass < 2; ++pass) {
                // In the second pass this completes the look-ups that the first render asked for,
                // so the kept picture is drawn with the glyphs found.
                CellGlyphs::finishLookUps();
                // Clears the first pass; otherwise the smooth edges of the text would be blended
                // twice.
                image.fill(tab.theme.backgroundColor());
                view.render(&image, {}, {}, QWidget::DrawChildren);
            }
            // The line height goes out with the image because the view ends with the lambda.
            return std::pair(image, view.lineHeight());
        };
        const auto [glyphs, lineHeight] = paint(true);
        const auto [shaped, unused] = paint(false);
        ASSERT_EQ(glyphs.size(), shaped.size());
        for (std::size_t row = 0; row < cases.size(); ++row) {
            // The strip of one case: with a line height of 20, row 2 starts at 4 + 40 = 44.
            // Comparing strips lets a failure name its case. The match must be exact, with no
            // share of differing pixels allowed.
            const QRect band(0, 4 + int(row) * lineHeight, glyphs.width(), lineHeight);
            EXPECT_EQ(glyphs.copy(band), shaped.copy(band)) << font.family().toStdString() << ": " << cases[row].first;
        }
        if (const QString folder = qEnvironmentVariable("PEMROX_CARD_SHOTS"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            EXPECT_TRUE(glyphs.save(folder + u"/cell-glyphs-%1.png"_qs.arg(font.family())));
            EXPECT_TRUE(shaped.save(folder + u"/cell-glyphs-shaped-%1.png"_qs.arg(font.family())));
        }
    }
}

// Which characters skip shaping: not marks, complex scripts or pairs the
// font's ligatures change.
TEST(RowShotsTest, CellGlyphsLeaveToShapingWhatNeedsIt)
{
    QFont plain(u"DejaVu Sans Mono"_qs);
    QFont ligatures(u"JetBrains Mono"_qs);
    if (!QFontDatabase::hasFamily(plain.family()) || !QFontDatabase::hasFamily(ligatures.family()))
        GTEST_SKIP() << "needs DejaVu Sans Mono and JetBrains Mono";
    for (const QFont &font : {plain, ligatures}) {
        CellGlyphs glyphs;
        glyphs.setFont(font);
        // These lie outside ASCII and are requested once to start their look-up; the answer is
        // dropped, and the wait below comes before the real check.
        for (const char32_t c : {U'\u00e9', U'\u03b1', U'\u2500', U'\u4e2d'})
            glyphs.glyph(c); // found on the worker
        CellGlyphs::finishLookUps();
        for (const char32_t c : {U'a', U'Z', U'-', U'>', U'\u00e9', U'\u03b1', U'\u2500', U'\u4e2d'})
            EXPECT_TRUE(glyphs.glyph(c).drawable()) << font.family().toStdString() << " U+" << std::hex << unsigned(c);
        // In order: a combining accent, the zero width joiner, a Thai letter, an Arabic letter and
        // a leading Hangul jamo. Their shape or place depends on their neighbours, so a glyph per
        // cell cannot stand for them.
        for (const char32_t c : {U'\u0301', U'\u200d', U'\u0e20', U'\u0645', U'\u1100'})
            EXPECT_FALSE(glyphs.glyph(c).drawable()) << font.family().toStdString() << " U+" << std::hex << unsigned(c);
        // Ordinary pairs must stay unjoined in both fonts, also in the one with ligatures.
        EXPECT_FALSE(glyphs.joined(U'a', U'b'));
        EXPECT_FALSE(glyphs.joined(U'x', U'1'));
    }
    CellGlyphs glyphs;
    glyphs.setFont(ligatures);
    CellGlyphs::finishLookUps();
    // Joined pairs depend on the font, so these are asked after the font is set and its look-ups
    // are finished.
    EXPECT_TRUE(glyphs.joined(U'-', U'>'));
    EXPECT_TRUE(glyphs.joined(U'!', U'='));
    EXPECT_TRUE(glyphs.continues(U'!', U'-')) << "<!-- is one ligature";
    EXPECT_FALSE(glyphs.continues(U'a', U'-'));
    // The same object changes font here, so an answer kept from the ligature font would make the
    // last check fail.
    glyphs.setFont(plain);
    CellGlyphs::finishLookUps();
    EXPECT_FALSE(glyphs.joined(U'-', U'>'));
}
