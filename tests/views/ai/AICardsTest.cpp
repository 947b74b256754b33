// The AI result cards built from fixture records, offscreen.

#include "views/ai/AIAudioPlayerView.h"
#include "views/ai/AIBannerViews.h"
#include "views/ai/AICards.h"
#include "views/ai/AICodeBlockView.h"
#include "views/ai/AIExecutionOutputView.h"
#include "views/ai/AIMarkdownView.h"
#include "views/ai/AIViewParts.h"
#include "views/ai/MarkdownBlockViews.h"
#include "views/kit/CardFrame.h"
#include "views/transcript/StyledTextView.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SectionReveal.h"
#include "views/kit/SymbolView.h"

#include "CardFixture.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <sstream>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Makes a record the way the app gets one, by decoding JSON; QJsonDocument escapes quotes and line
// feeds in the text. The id is the same for each call, so a second record given to a card stands
// for the same entry with new content. The result is dereferenced unchecked, which holds as long
// as these two fields are enough to decode.
AIMarkdownData markdown(const QString &text)
{
    const QJsonObject json{{u"id"_qs, u"M1"_qs}, {u"content"_qs, text}};
    return *decodeRecord<AIMarkdownData>(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
}

template<class Card>
void showAt(Card &card, int width = 520)
{
    // Cards whose height follows from their width are asked for it at this width; the others get
    // the height of their size hint. The events are then processed so that the layout and the
    // first paint have happened before a test looks.
    card.resize(width, card.hasHeightForWidth() ? card.heightForWidth(width) : card.sizeHint().height());
    card.show();
    QCoreApplication::processEvents();
}

// The rows of an image that hold ink of a colour far from the background.
int firstInkRow(const QImage &image, int left, int right, int bottom)
{
    // The pixel at the left end of the top row stands for the background, so it must be free of
    // ink. The differences of the three channels are added up, and a sum of 120 or less, such as
    // the faint edge of a smoothed glyph, does not count.
    const QColor background = image.pixelColor(left, 0);
    for (int y = 0; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                    + std::abs(c.blue() - background.blue())
                > 120)
                return y;
        }
    // No ink at all gives -1, which callers must rule out before comparing rows.
    return -1;
}

} // namespace

TEST(AICardsTest, RegistersEveryCardAndDecodesStrictly)
{
    CardRegistry registry;
    // The registrations are held in a local for the length of the test, and the audio card's are
    // added to the same list.
    CardRegistrations cards = registerAICards(registry);
    EXPECT_EQ(cards.size(), 12);
    cards += registerAudioCards(registry);
    for (const EntryType type : {EntryType::aiMarkdownUI, EntryType::aiCodeBlockUI, EntryType::aiExecutionOutputUI,
                                 EntryType::aiErrorUI, EntryType::aiCollapseUI, EntryType::aiNotificationUI,
                                 EntryType::aiProgressUI, EntryType::aiTableUI, EntryType::aiDiffUI, EntryType::aiJSONViewUI,
                                 EntryType::aiFileTreeUI, EntryType::aiImagePreviewUI,
                                 EntryType::aiAudioPlayerUI}) {
        const auto card = registry.card(type);
        ASSERT_TRUE(card);
        // The id is a number here and the other fields are absent, so no card type may accept it.
        // The missing failure text is what makes such a record show nothing.
        EXPECT_FALSE(card->decode(u"{\"id\":1}"_qs)) << "a record that does not decode shows nothing";
        EXPECT_FALSE(card->presentation.decodeFailureText);
    }
    const auto notification = registry.card(EntryType::aiNotificationUI);
    // The two records differ only in their type: an unknown kind rejects the whole record instead
    // of falling back to a default.
    EXPECT_FALSE(notification->decode(u"{\"id\":\"a\",\"title\":\"t\",\"body\":\"b\",\"type\":\"fatal\"}"_qs));
    EXPECT_TRUE(notification->decode(u"{\"id\":\"a\",\"title\":\"t\",\"body\":\"b\",\"type\":\"error\"}"_qs));
}

TEST(MarkdownCardTest, BlocksHeadingsListsAndInlineFormats)
{
    CardFixture f;
    // Eight blocks come out of this text, numbered from 0: two headings, a paragraph, a numbered
    // list, a bullet list, a quote, a rule and a code block. The indexes below rely on that order.
    AIMarkdownView card(markdown(u"# One\n\n#### Four **b**\n\nSome `x` and [docs](https://d.org).\n\n"
                                 "3. a\n7. b\n9. c\n\n- dot\n\n> quote\n\n---\n\n```\nplain\n```"_qs),
                        f.theme);
    showAt(card);
    MarkdownBlocksArea *area = card.blocks();
    ASSERT_EQ(area->count(), 8);
    const auto text = [&](int i) { return area->textBlock(i); };
    EXPECT_EQ(text(0)->baseFont(), cardFont(20, QFont::Bold));
    EXPECT_EQ(text(0)->padding().top(), 8);
    EXPECT_EQ(text(1)->baseFont(), cardFont(14, QFont::Bold));
    EXPECT_EQ(text(1)->padding().top(), 6);
    // The bold run inside the heading is 13 points, its markers included.
    const QColor accent = f.theme.accentColor();
    const auto headingFormats = text(1)->formats(0, accent);
    ASSERT_EQ(headingFormats.size(), 1);
    // The heading's text is "Four **b**" with its markers kept: the run starts after the five
    // characters of "Four " and covers the five of "**b**".
    EXPECT_EQ(headingFormats[0].start, 5);
    EXPECT_EQ(headingFormats[0].length, 5);
    EXPECT_EQ(headingFormats[0].format.font(), cardFont(13, QFont::Bold));

    const auto paragraph = text(2)->formats(0, accent);
    // One format is for the code span and one for the link, in text order. The link's covers its
    // whole source, brackets and address included.
    ASSERT_EQ(paragraph.size(), 2);
    EXPECT_EQ(paragraph[0].format.background().color(), codePanelColor);
    EXPECT_EQ(paragraph[0].format.foreground().color(), accent);
    EXPECT_EQ(paragraph[1].length, QString(u"[docs](https://d.org)"_qs).size());
    EXPECT_TRUE(paragraph[1].format.fontUnderline());

    QStringList markers;
    // The source counts 3, 7, 9, but the markers come from each item's place in the list.
    for (const auto &item : text(3)->items())
        markers << item.marker;
    EXPECT_EQ(markers, (QStringList{u"1."_qs, u"2."_qs, u"3."_qs})) << "renumbered in list order";
    EXPECT_EQ(text(4)->kind(), MarkdownBlock::Kind::bulletList);
    EXPECT_EQ(text(5)->kind(), MarkdownBlock::Kind::blockquote);
    EXPECT_EQ(text(6)->kind(), MarkdownBlock::Kind::horizontalRule);
    // Text and code blocks are fetched by separate calls; asking for text at the index of a code
    // block gives null.
    EXPECT_EQ(area->textBlock(7), nullptr);
    MarkdownCodeBlock *code = area->codeBlock(7);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->copyButton(), nullptr) << "no language, no bar and no copy";
    EXPECT_EQ(code->code(), u"plain"_qs);
    EXPECT_EQ(code->geometry(), area->blockRect(7));
    EXPECT_EQ(code->height(), code->sizeHint().height()) << "a code block's height is known before its view";
}

TEST(MarkdownCardTest, CopiesAndKeepsWhatIsKnownWhileStreaming)
{
    CardFixture f;
    AIMarkdownView card(markdown(u"# Title\n\nFirst part"_qs), f.theme);
    showAt(card);
    // Kept to compare addresses later: the same pointer after an update means the block was reused
    // and not built again.
    const MarkdownTextBlock *heading = card.blocks()->textBlock(0);

    card.copyButton()->click();
    EXPECT_EQ(f.clipboardText(), u"# Title\n\nFirst part"_qs);
    EXPECT_EQ(card.copyButton()->text(), u"Copied"_qs);

    // The next chunk: the heading keeps its lines, the paragraph and the code block are new.
    card.setRecord(markdown(u"# Title\n\nFirst part grows\n\n```swift\nlet a = 1\n```\n"_qs));
    EXPECT_EQ(card.blocks()->count(), 3);
    // The changed paragraph and the added code block make two; the untouched heading is not
    // counted.
    EXPECT_EQ(card.blocks()->changedByLastUpdate(), 2);
    EXPECT_EQ(card.blocks()->textBlock(0), heading);
    EXPECT_EQ(card.blocks()->textBlock(1)->items()[0].text, u"First part grows"_qs);
    EXPECT_EQ(card.copyButton()->text(), u"Copied"_qs) << "the copied state outlives the record";

    // The code block's own copy puts its code on the clipboard and changes no label.
    MarkdownCodeBlock *code = card.blocks()->codeBlock(2);
    // The block must exist before its button is asked for, and the button is there because the
    // fence names a language.
    ASSERT_TRUE(code && code->copyButton());
    EXPECT_EQ(code->badge()->text(), u"SWIFT"_qs);
    code->copyButton()->click();
    EXPECT_EQ(f.clipboardText(), u"let a = 1"_qs);
    EXPECT_EQ(code->copyButton()->text(), u"Copy"_qs);
    // More code in the same block: the view stays and shows it.
    card.setRecord(markdown(u"# Title\n\nFirst part grows\n\n```swift\nlet a = 1\nlet b = 2\n```\n"_qs));
    EXPECT_EQ(card.blocks()->codeBlock(2), code);
    EXPECT_EQ(code->code(), u"let a = 1\nlet b = 2"_qs);

    // Two presses 1.5 s apart: "Copy" again 2 s after the first.
    f.timer.advance(2000);
    EXPECT_EQ(card.copyButton()->text(), u"Copy"_qs);
    card.copyButton()->click();
    f.timer.advance(1500);
    card.copyButton()->click();
    // 1500 and 500 make 2000 milliseconds since the first of the two presses, but only 500 since
    // the second. The label is back already, so a second press does not start the wait anew.
    f.timer.advance(500);
    EXPECT_EQ(card.copyButton()->text(), u"Copy"_qs);
    EXPECT_EQ(f.clipboardText(), card.data().content.text());

    // A shorter reply drops the blocks that went.
    QPointer<MarkdownCodeBlock> gone = code;
    card.setRecord(markdown(u"# Title"_qs));
    EXPECT_EQ(card.blocks()->count(), 1);
    EXPECT_EQ(card.blocks()->textBlock(0), heading);
    EXPECT_FALSE(gone);
}

// Sections of every block kind; paragraphs long enough to wrap.
QString longReply(int sections)
{
    // Each section yields seven blocks: heading, paragraph, bullet list, numbered list, quote,
    // code and rule. Tests count on this, so 12 sections are 84 blocks and 300 are 2100; a block
    // added here changes those counts.
    QString text;
    for (int i = 0; i < sections; ++i) {
        text += u"## Step %1\n\nParagraph %1 with **bold** and `code` that runs on long enough to wrap at a "
                "narrow width, and\ncontinues on a second line.\n\n- one\n- two **b**\n\n1. first\n2. second\n\n"
                "> quoted %1\n\n```sh\necho %1\nls\n```\n\n---\n\n"_qs.arg(i);
    }
    return text;
}

// Runs the event loop until the area has measured its blocks, which it does in slices between
// events. The cap on turns ends the loop if measuring never finishes, and the assertion then
// reports it. That assertion leaves only this helper, not the test that called it.
void measureAll(MarkdownBlocksArea *area)
{
    for (int turn = 0; turn < 100'000 && !area->isMeasured(); ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(area->isMeasured());
}

// The text an area paints in a band of its rows, children left out.
QImage paintedBand(MarkdownBlocksArea *area, int top, int height)
{
    QImage image(area->width(), height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Empty render flags leave out DrawChildren and the window background, so code block widgets
    // do not appear and unpainted pixels stay transparent. The band's top left corner lands at the
    // image's origin.
    area->render(&image, QPoint(), QRegion(0, top, area->width(), height), QWidget::RenderFlags());
    return image;
}

TEST(MarkdownCardTest, StreamedReplyLaysOutAsTheWholeOne)
{
    CardFixture f;
    const QString text = longReply(12);
    AIMarkdownView whole(markdown(text), f.theme);
    showAt(whole, 460);
    AIMarkdownView streamed(markdown(QString()), f.theme);
    showAt(streamed, 460);
    // A step of 29 characters cuts the text in the middle of words, markers and fences. Blocks
    // therefore change their kind and extent while streaming, as an unclosed fence does when its
    // end arrives. The loop stops short of the full length, and the record set after it supplies
    // the rest.
    for (qsizetype end = 1; end < text.size(); end += 29) {
        streamed.setRecord(markdown(text.left(end)));
        streamed.blocks()->heightForWidth(300); // an estimate at another width, kept on as blocks change
        QCoreApplication::processEvents();
    }
    streamed.setRecord(markdown(text));
    MarkdownBlocksArea *a = whole.blocks();
    MarkdownBlocksArea *b = streamed.blocks();
    // Blocks not yet measured have estimated heights, so both areas must finish before their
    // rectangles are compared.
    measureAll(a);
    measureAll(b);
    EXPECT_EQ(b->heightForWidth(300), a->heightForWidth(300)) << "estimated at another width as the whole one is";
    ASSERT_EQ(a->count(), b->count());
    ASSERT_EQ(a->count(), 12 * 7);
    const QColor accent = f.theme.accentColor();
    for (qsizetype i = 0; i < a->count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a->block(i), b->block(i));
        EXPECT_EQ(a->blockRect(i), b->blockRect(i));
        if (a->block(i).kind() != MarkdownBlock::Kind::codeBlock) {
            // A block built on its own and laid out at the same width gives the height to expect.
            // Code blocks are left out because they are widgets and not MarkdownTextBlock objects.
            MarkdownTextBlock fresh(a->block(i));
            EXPECT_EQ(a->blockRect(i).height(), fresh.height(a->blockRect(i).width(), accent))
                << "measured as laid out";
        }
        // QRect's bottom is the last row inside it, so the next block starts one row further down.
        if (i > 0)
            EXPECT_EQ(a->blockRect(i).top(), a->blockRect(i - 1).bottom() + 1) << "stacked without gaps";
    }
    // The final 10 is the margin below the last block; the 1 again turns the last row into a
    // height.
    EXPECT_EQ(a->heightForWidth(a->width()), a->blockRect(a->count() - 1).bottom() + 1 + 10);
    EXPECT_EQ(a->heightForWidth(a->width()), b->heightForWidth(b->width()));
    // Bands at the start, in the middle and at the end are compared pixel by pixel, where equal
    // rectangles alone would not show a wrong text or format.
    for (const int top : {0, a->height() / 2, a->height() - 300})
        EXPECT_EQ(paintedBand(a, top, 300), paintedBand(b, top, 300)) << "painted the same at " << top;
}

namespace {

// The lines of one layout of a paragraph's whole text, laid out as a text
// block lays out one piece: the reference a grown block must match.
std::vector<MarkdownTextBlock::Line> freshLines(const MarkdownTextBlock &block, int width, const QColor &accent)
{
    // Lays out each item in one go, without pieces, and notes where each line lies. The wrap mode,
    // the spacings and the smallest width repeat what MarkdownTextBlock uses and must change
    // together with it, or the comparison fails for correct layouts.
    std::vector<MarkdownTextBlock::Line> lines;
    const qreal spacing = 4;
    qreal top = block.padding().top();
    for (std::size_t i = 0; i < block.items().size(); ++i) {
        // The gap stands between items, so none is added above the first.
        if (i > 0)
            top += 4;
        QTextLayout layout(block.items()[i].text, block.baseFont());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setFormats(block.formats(i, accent));
        layout.beginLayout();
        qreal y = 0;
        // createLine gives an invalid line once the text is used up. Spacing goes in ahead of each
        // line but the first, which leaves none below the last.
        for (bool first = true;; first = false) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            if (!first)
                y += spacing;
            // The width must be set before the height is read, since it decides where the line
            // breaks and so which text it holds.
            line.setLineWidth(std::max(20, width));
            line.setPosition(QPointF(0, y));
            y += line.height();
            // Positions inside a layout start at 0 for each item; moving the rectangle down by top
            // makes them positions in the block.
            lines.push_back({i, line.textStart(), line.textLength(), line.naturalTextRect().translated(0, top)});
        }
        layout.endLayout();
        // An item that produced no line still takes the height of one row of the font.
        top += layout.lineCount() ? y : QFontMetricsF(block.baseFont()).height();
    }
    return lines;
}

} // namespace

namespace Pemrox {
// GoogleTest finds PrintTo through the namespace of the printed type, which is why this overload
// stands in Pemrox. In its output, c-1 marks a run without an indexed foreground colour.
void PrintTo(const AttributedText &text, std::ostream *os)
{
    *os << '"' << text.text.toStdString() << "\" runs";
    for (const AttributedRun &run : text.runs)
        *os << " [" << run.start << "+" << run.length << " c" << (run.attributes.foregroundExtended ? int(run.attributes.foregroundExtended->value) : -1) << "]";
}
} // namespace Pemrox

namespace {

// firstDifference calls this one by name, so the unnamed namespace is enough for it.
void PrintTo(const MarkdownTextBlock::Line &line, std::ostream *os)
{
    *os << "item " << line.item << " [" << line.start << "+" << line.length << "] at " << line.rect.x() << ","
        << line.rect.y() << " " << line.rect.width() << "x" << line.rect.height();
}

// The first line where two layouts differ, or nothing.
std::string firstDifference(const std::vector<MarkdownTextBlock::Line> &a, const std::vector<MarkdownTextBlock::Line> &b)
{
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        // Both bounds are checked before the lines are compared, as either vector may have ended.
        if (i < a.size() && i < b.size() && a[i] == b[i])
            continue;
        std::ostringstream out;
        out << "line " << i << " of " << a.size() << "/" << b.size() << ": ";
        if (i < a.size())
            PrintTo(a[i], &out);
        out << " vs ";
        if (i < b.size())
            PrintTo(b[i], &out);
        return out.str();
    }
    return {};
}

// A long paragraph's text: words, inline formats closed near where they open,
// and now and then a long word.
QString longParagraph(int words)
{
    QString text;
    for (int i = 0; i < words; ++i) {
        // The first matching case wins. Word 0 divides by all three numbers and comes out bold,
        // word 74 is a code span, and word 97 is the long one that has to be broken inside.
        text += i % 41 == 0 ? u"**strong %1** "_qs.arg(i)
                : i % 37 == 0 ? u"`code %1` "_qs.arg(i)
                : i % 97 == 0 ? u"averyveryverylongwordwithoutanybreakopportunityatalluntilitends%1 "_qs.arg(i)
                              : u"word%1 "_qs.arg(i);
    }
    return text;
}

} // namespace

TEST(MarkdownCardTest, GrowingTextLaysOutItsTailAsAFreshLayoutDoes)
{
    CardFixture f;
    const QColor accent = f.theme.accentColor();
    const QString plain = longParagraph(5000);
    // An italic opened near the start and closed near the end gives early
    // text another look late: laid out again from there.
    QString reopened = longParagraph(3000);
    reopened.insert(40, u'*');
    // Placed at three quarters of the text. Until a prefix reaches this second star the first one
    // is an ordinary character; from then on everything between them changes its format.
    reopened.insert(reopened.size() * 3 / 4, u"* closed"_qs);
    const struct
    {
        const char *name;
        QString text;
        qsizetype step;
        // Tells whether the limit on newly laid out characters applies. It cannot for the format
        // closed late, where the layout restarts near the beginning.
        bool onlyTheTail;
    } cases[] = {
        {"a paragraph streamed", plain, 613, true},
        {"a paragraph streamed char by char past a piece", plain.left(9000), 1, true},
        {"an early format closed late", reopened, 1201, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case with step 1 starts 1200 characters before its end, at 7800 of 9000, since a
        // fresh layout for each prefix from the start would be slow. The others grow from a single
        // character.
        const qsizetype from = c.step == 1 ? c.text.size() - 1200 : 1;
        MarkdownTextBlock grown(MarkdownBlock::paragraph(c.text.left(from)));
        // The same block serves both widths. The second round meets it with the full text and
        // takes it back to one character, so shrinking and a change of width are covered too.
        for (const int width : {300, 700}) {
            grown.height(width, accent);
            qsizetype shown = from;
            for (qsizetype end = from; end <= c.text.size(); end += c.step) {
                grown.setBlock(MarkdownBlock::paragraph(c.text.left(end)));
                // Asking for the height is what lays out the new text; lines() and
                // lastLaidOutChars() below describe that layout, so it has to come first.
                const int height = grown.height(width, accent);
                MarkdownTextBlock fresh(MarkdownBlock::paragraph(c.text.left(end)));
                ASSERT_EQ(height, fresh.height(width, accent)) << end;
                // The height was compared with a fresh block, which may itself work in pieces. The
                // lines are compared with a layout that has none.
                ASSERT_EQ(firstDifference(grown.lines(), freshLines(fresh, width, accent)), "")
                    << "at " << end << " width " << width;
                if (c.onlyTheTail) {
                    // about one piece's cell and what came in, never a closing window on top
                    EXPECT_LE(grown.lastLaidOutChars(), 2 * MarkdownTextBlock::pieceChars + (end - shown)) << end;
                }
                shown = end;
                if (c.step == 1 && end > from + 300)
                    end += 7; // every prefix near the piece boundaries, fewer after
            }
            if (c.step == 1)
                break;
        }
    }
}

// A paragraph streamed by sentences is drawn pixel for pixel as a fresh
// block of the same text (the lines kept from the pieces it grew through).
TEST(MarkdownCardTest, GrowingTextIsDrawnAsAFreshBlockIs)
{
    CardFixture f;
    const QColor accent = f.theme.accentColor();
    const QString text = longParagraph(2500);
    // Asks the block for its height at this width before painting, which both sizes the image and
    // lays out the lines that paint draws. Both images have the same format and fill, so comparing
    // them compares the pixels.
    const auto drawn = [&](MarkdownTextBlock &block, int width) {
        QImage image(width, block.height(width, accent), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        block.paint(painter, QPointF(0, 0), width, f.theme);
        return image;
    };
    for (const int width : {300, 700}) {
        MarkdownTextBlock grown(MarkdownBlock::paragraph(text.left(1)));
        grown.height(width, accent);
        for (qsizetype end = 1; end < text.size(); end += 557) {
            grown.setBlock(MarkdownBlock::paragraph(text.left(end)));
            grown.height(width, accent);
        }
        // The loop ends below the full length; this last step brings the grown block to the same
        // text as the fresh one.
        grown.setBlock(MarkdownBlock::paragraph(text));
        MarkdownTextBlock fresh(MarkdownBlock::paragraph(text));
        EXPECT_TRUE(drawn(grown, width) == drawn(fresh, width)) << "width " << width;
    }
}

// A paragraph or quote growing by characters and by lines in a streamed
// reply holds the text a fresh block of it has.
TEST(MarkdownCardTest, GrowingParagraphsAndQuotesHoldTheirWholeText)
{
    CardFixture f;
    // Bold runs across a line break and the quote has two source lines, so lines are joined while
    // a format or a quote is still open. Without a code fence, each block is a text block at every
    // prefix.
    const QString text = u"A first line\nand a second **bold\nthird** line\n\n> quote one\n> quote two `code`\n\nend *x*"_qs;
    AIMarkdownView streamed(markdown(QString()), f.theme);
    showAt(streamed, 460);
    MarkdownBlocksArea *area = streamed.blocks();
    for (qsizetype end = 1; end <= text.size(); ++end) {
        streamed.setRecord(markdown(text.left(end)));
        for (qsizetype i = 0; i < area->count(); ++i) {
            const MarkdownTextBlock *shown = area->textBlock(i);
            ASSERT_TRUE(shown);
            const MarkdownTextBlock fresh(area->block(i));
            // The item counts must agree before the items are compared by index.
            ASSERT_EQ(shown->items().size(), fresh.items().size()) << end;
            for (std::size_t k = 0; k < fresh.items().size(); ++k)
                ASSERT_EQ(shown->items()[k].text, fresh.items()[k].text) << end << " block " << i;
        }
    }
}

TEST(MarkdownCardTest, GrowingCodeBlockMakesTheLinesAFreshOneHas)
{
    CardFixture f;
    QString code;
    for (int i = 0; i < 400; ++i)
        code += i % 50 == 0 ? u"\n"_qs : u"\tline %1 of the code, some longer than others %2\n"_qs.arg(i).arg(QString(i % 7 * 9, u'x'));
    MarkdownCodeBlock grown(f.theme, MarkdownBlock::codeBlock(u"sh"_qs, code.left(3)));
    // The first 400 characters arrive singly, which covers cuts after a tab and right after a line
    // feed. Later steps of 131 often bring several lines at once.
    for (qsizetype end = 3; end <= code.size(); end += end < 400 ? 1 : 131) {
        grown.setBlock(MarkdownBlock::codeBlock(u"sh"_qs, code.left(end)));
        MarkdownCodeBlock fresh(f.theme, MarkdownBlock::codeBlock(u"sh"_qs, code.left(end)));
        const StyledTextView *a = grown.codeView();
        const StyledTextView *b = fresh.codeView();
        // Equal counts first, because the loop below reads both lists at the same index.
        ASSERT_EQ(a->lineCount(), b->lineCount()) << end;
        for (qsizetype i = 0; i < a->lineCount(); ++i) {
            ASSERT_EQ(a->lines()[std::size_t(i)].text, b->lines()[std::size_t(i)].text) << end << " line " << i;
            ASSERT_EQ(a->lines()[std::size_t(i)].numbers, b->lines()[std::size_t(i)].numbers);
        }
        ASSERT_EQ(a->styledLines().text(), b->styledLines().text()) << end;
        // The widest line is tracked separately from the text, and the size hint is compared as
        // well, so a stale width would show here.
        ASSERT_EQ(a->styledLines().maxColumns(), b->styledLines().maxColumns()) << end;
        ASSERT_EQ(grown.sizeHint(), fresh.sizeHint()) << end;
    }
    // Code that changed before its last line is made again whole.
    grown.setBlock(MarkdownBlock::codeBlock(u"sh"_qs, u"other\ncode"_qs));
    EXPECT_EQ(grown.codeView()->lineCount(), 2);
    EXPECT_EQ(grown.codeView()->styledLines().text().text, u"other\ncode"_qs);
}

TEST(CodeLinesTest, EachColourKeepsItsOwnPaletteIndex)
{
    CardFixture f;
    StyledTextView view(f.theme);
    // Red comes twice on purpose: its second use must find index 0 again, and yellow after it gets
    // 3, not 4.
    const CardColor colours[] = {CardColor::fixed(Qt::red), CardColor::fixed(Qt::green), CardColor::fixed(Qt::blue),
                                 CardColor::fixed(Qt::red), CardColor::fixed(Qt::yellow)};
    std::vector<CodeLine> lines;
    for (const CardColor &colour : colours)
        lines.push_back(CodeLine{u"line"_qs, colour});
    view.setLines(lines);
    // One run a line, each naming its colour's place in order of first use.
    const auto &runs = view.styledLines().text().runs;
    ASSERT_EQ(runs.size(), std::size(colours));
    const std::uint32_t expected[] = {0, 1, 2, 0, 3};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // The value is optional; it has to be present before it is read.
        ASSERT_TRUE(runs[i].attributes.foregroundExtended);
        EXPECT_EQ(runs[i].attributes.foregroundExtended->value, expected[i]) << i;
    }
}

TEST(MarkdownCardTest, BlockTopsFollowEveryMeasuredHeight)
{
    // Tops are kept for groups of blocks: a height measured at either side
    // of a group's start moves every block below it.
    CardFixture f;
    QString text;
    // The repeats run from 0 to 56 with the paragraph's number, so the paragraphs wrap to
    // different numbers of rows.
    for (int i = 0; i < 300; ++i)
        text += u"Paragraph %1 %2\n\n"_qs.arg(i).arg(QString(u"wide words "_qs).repeated(i % 9 * 7));
    MarkdownBlocksArea area(f.theme);
    // The width has to be there before the document, as the block heights depend on it.
    area.resize(420, 100);
    area.setDocument(markdown(text).content);
    ASSERT_EQ(area.count(), 300);
    // The numbers lie next to 64, 128 and 192, at both ends and in between. Their mixed order
    // measures blocks above and below ones that were measured before.
    for (const qsizetype index : {63, 64, 127, 0, 128, 191, 299, 200, 1}) {
        SCOPED_TRACE(index);
        area.blockRect(0); // the tops summed before the block is measured
        const int estimated = area.blockRect(index).height();
        // Asking for the text block replaces its estimated height by the measured one, which must
        // move the tops already summed.
        ASSERT_TRUE(area.textBlock(index));
        if (index == 63)
            EXPECT_NE(area.blockRect(index).height(), estimated) << "the case needs a height that changes";
        EXPECT_EQ(area.blockRect(0).top(), 10);
        // Checking each neighbouring pair finds a group that was left behind: its first block
        // would no longer touch the one above.
        for (qsizetype i = 1; i < area.count(); ++i)
            ASSERT_EQ(area.blockRect(i).top(), area.blockRect(i - 1).bottom() + 1) << i;
        EXPECT_EQ(area.heightForWidth(420), area.blockRect(299).bottom() + 1 + 10);
    }
}

TEST(MarkdownCardTest, LongReplyLaysOutOnlyWhatIsOnScreen)
{
    CardFixture f;
    QScrollArea scroll;
    scroll.resize(620, 400);
    auto *card = new AIMarkdownView(markdown(longReply(300)), f.theme);
    // The scroll area takes ownership of the card, which is why it was created with new and is not
    // deleted here.
    scroll.setWidget(card);
    // A scroll area does not resize its widget by default, so the card is given its height by
    // hand, from estimates at this point.
    card->resize(600, card->heightForWidth(600));
    scroll.show();
    QCoreApplication::processEvents();
    MarkdownBlocksArea *area = card->blocks();
    ASSERT_EQ(area->count(), 300 * 7);
    // Checked after the first display and after each jump. The limits are the area's own numbers
    // of kept layouts and code views plus some slack, far below the 2100 blocks of the reply.
    const auto bounded = [&] {
        EXPECT_LE(area->laidOutCount(), MarkdownBlocksArea::keptLayouts + 40) << "lines kept near the screen only";
        EXPECT_LE(area->codeViewCount(), MarkdownBlocksArea::keptCodeViews + 10) << "code views near the screen only";
    };
    bounded();
    EXPECT_GT(area->laidOutCount(), 0) << "the first screen is laid out";

    // Measured in slices, the card's height comes to the blocks' own.
    measureAll(area);
    // Measuring has replaced the estimates, so the height is asked for and set again.
    card->resize(600, card->heightForWidth(600));
    // Starts with the 10 pixels above the first block and the 10 below the last.
    qint64 sum = 20;
    for (qsizetype i = 0; i < area->count(); ++i)
        sum += area->blockRect(i).height();
    EXPECT_EQ(area->heightForWidth(area->width()), sum);

    // Jumping through it keeps what is laid out near the screen.
    for (const int step : {1, 2, 3, 4}) {
        scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum() * step / 4);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        bounded();
    }
    // The code block on screen at the end has its view where the block is.
    const QPoint inArea = area->mapFrom(scroll.viewport(), QPoint(10, 200));
    // Walking up from the end, the first code block that starts above that edge is the last one on
    // screen. The break stops there, as blocks further up may have no view in place.
    for (qsizetype i = area->count() - 1; i >= 0; --i) {
        if (area->block(i).kind() == MarkdownBlock::Kind::codeBlock && area->blockRect(i).top() <= inArea.y() + 200) {
            MarkdownCodeBlock *code = area->codeBlock(i);
            EXPECT_TRUE(code->isVisible());
            EXPECT_EQ(code->geometry(), area->blockRect(i));
            break;
        }
    }
}

TEST(CodeBlockCardTest, HeaderCopyAndLineNumbers)
{
    CardFixture f;
    AICodeBlockData data{u"C"_qs, u"1\nlet x = 2\n"_qs, u"text"_qs, std::nullopt, true};
    AICodeBlockView card(data, f.theme);
    showAt(card);
    EXPECT_EQ(card.badge()->text(), u"TEXT"_qs);
    EXPECT_FALSE(card.fileName()->isVisible());
    // The code splits into "1", "let x = 2" and an empty third line, which is numbered 3.
    ASSERT_EQ(card.codeView()->lineCount(), 3) << "code ending in a line feed shows one more number";
    EXPECT_EQ(card.codeView()->lines()[2].numbers[0], 3);
    EXPECT_EQ(card.codeView()->gutterCount(), 1);

    card.copyButton()->click();
    EXPECT_EQ(f.clipboardText(), data.code);
    EXPECT_EQ(card.copyButton()->text(), u"Copied!"_qs);
    // 1500 and 500 milliseconds complete the 2 seconds of the first press; the press in between
    // does not extend them.
    f.timer.advance(1500);
    card.copyButton()->click();
    f.timer.advance(500);
    EXPECT_EQ(card.copyButton()->text(), u"Copy"_qs) << "2 s after the first press";

    // The number "1" and the code "1" stand on the same line.
    const QImage image = card.codeView()->viewport()->grab().toImage();
    const int textLeft = card.codeView()->textLeft();
    const int lineHeight = card.codeView()->lineHeight();
    // Only the first row of text is searched, once in the gutter's columns and once in the first
    // 12 pixels of the code. Both hold the digit 1, so their ink should begin at the same height,
    // give or take a pixel.
    const int numberTop = firstInkRow(image, 2, textLeft - 10, lineHeight);
    const int codeTop = firstInkRow(image, textLeft, textLeft + 12, lineHeight);
    ASSERT_GE(numberTop, 0);
    EXPECT_NEAR(numberTop, codeTop, 1);

    // A theme change repaints; a new record with the same code is not highlighted again.
    f.switchTheme(TerminalTheme::dracula);
    data.filename = u"main.swift"_qs;
    // Only the file name differs from the record before. The count of 1 is the highlighting done
    // for the first record.
    card.setRecord(data);
    EXPECT_EQ(card.highlightCount(), 1);
    EXPECT_TRUE(card.fileName()->isVisible());
    data.lineNumbers = false;
    data.language = QString();
    card.setRecord(data);
    EXPECT_EQ(card.codeView()->gutterCount(), 0);
    EXPECT_EQ(card.badge()->text(), QString());
}

TEST(ExecutionOutputCardTest, ParsedOnceCopiedRawAndWrapped)
{
    CardFixture f;
    // The red is never closed: it must not colour the start when drawn again.
    const QString output = u"plain start\n\x1b[31mred \x1b[1mbold\n"_qs + QString(300, u'w');
    // The second escape adds bold to the red still open, so the middle line has two runs. The
    // style is not reset by the line feed either, and the 300 letters carry it as one run.
    AIExecutionOutputView card({u"E"_qs, output, u"swift run"_qs}, f.theme);
    showAt(card, 400);
    EXPECT_EQ(card.commandLabel()->text(), u"• swift run"_qs);
    // Taken before the card is drawn, to have the parsed lines by themselves; after the two grabs
    // the view is asked again.
    const auto lines = card.outputView()->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].runs.empty());
    ASSERT_EQ(lines[1].runs.size(), 2u);
    EXPECT_EQ(lines[1].runs[0].color, CardColor::fixed(ansiColorValue(AnsiColor::red)));
    EXPECT_TRUE(lines[1].runs[1].bold);
    card.grab();
    card.grab();
    EXPECT_TRUE(card.outputView()->lines()[0].runs.empty()) << "drawing again changes nothing";
    EXPECT_EQ(lines[2].runs.size(), 1u);

    EXPECT_GT(card.outputView()->visualRowCount(), 3) << "the long line wraps";
    EXPECT_EQ(card.outputView()->verticalScrollBar()->maximum(), 0) << "the card grows, nothing scrolls";

    card.copyButton()->click();
    EXPECT_EQ(f.clipboardText(), output) << "escape sequences kept";
    EXPECT_EQ(card.copyButton()->text(), u"Copied"_qs);
    f.timer.advance(1500);
    card.copyButton()->click();
    f.timer.advance(500);
    EXPECT_EQ(card.copyButton()->text(), u"Copy"_qs);

    // An empty command is still a command and shows its bullet; the missing one below hides the
    // label. Empty output counts as one line.
    card.setRecord({u"E"_qs, QString(), u""_qs});
    EXPECT_EQ(card.commandLabel()->text(), u"• "_qs);
    EXPECT_EQ(card.outputView()->lineCount(), 1);
    card.setRecord({u"E"_qs, QString(), std::nullopt});
    EXPECT_FALSE(card.commandLabel()->isVisible());
}

TEST(ErrorCardTest, OpensAndClosesItsDetails)
{
    CardFixture f;
    // The first line is too wide for the card and the forty after it are too many for the details'
    // greatest height, so both directions are put to the test.
    const QString details = QString(u"line that is far wider than the card itself "_qs).repeated(6) + u"\n"_qs
        + QString(u"more\n"_qs).repeated(40);
    AIErrorView card({u"X"_qs, u"Code Execution Error"_qs, u"A summary that is much too long to fit "_qs.repeated(4),
                      details, Date(700000000)},
                     f.theme);
    showAt(card, 420);
    EXPECT_FALSE(card.isExpanded());
    EXPECT_FALSE(card.details()->isVisible());
    EXPECT_EQ(card.chevron()->symbol(), u"chevron.down"_qs);
    EXPECT_TRUE(card.summaryLabel()->shownText().endsWith(u"…"_qs));

    QTest::mouseClick(card.banner(), Qt::LeftButton);
    EXPECT_TRUE(card.isExpanded());
    EXPECT_EQ(card.chevron()->symbol(), u"chevron.up"_qs);
    // Jumps to the end of the opening animation; the events after it let the layout settle before
    // sizes are read.
    card.details()->finishAnimation();
    QCoreApplication::processEvents();
    EXPECT_TRUE(card.details()->isVisible());
    EXPECT_LE(card.detailsScroll()->height(), AIErrorView::maximumDetailsHeight);
    EXPECT_TRUE(card.detailsLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    for (const QString &text : card.shownTexts())
        EXPECT_FALSE(text.contains(u"700000000"_qs)) << "the timestamp is shown nowhere";

    // Fixed colours: a theme change leaves them.
    EXPECT_EQ(card.titleLabel()->palette().color(card.titleLabel()->foregroundRole()), AIErrorView::orange);
    const QColor before = card.chevron()->color();
    f.switchTheme(TerminalTheme::monokai);
    EXPECT_EQ(card.chevron()->color(), before);

    // Three clicks on open details give closed, open, closed, with no time for an animation to
    // finish between them. The state must follow the clicks and not the animation.
    QTest::mouseClick(card.banner(), Qt::LeftButton);
    QTest::mouseClick(card.banner(), Qt::LeftButton);
    QTest::mouseClick(card.banner(), Qt::LeftButton);
    EXPECT_FALSE(card.isExpanded());
    card.details()->finishAnimation();
    EXPECT_FALSE(card.details()->isVisible());
}

TEST(CollapseCardTest, TogglesItsOwnPanelAndKeepsItAcrossRecords)
{
    CardFixture f;
    AICollapseView first({u"A"_qs, u"Summary"_qs, u"Line one\nLine two"_qs}, f.theme);
    AICollapseView second({u"B"_qs, u"Other"_qs, QString()}, f.theme);
    showAt(first);
    showAt(second);
    EXPECT_FALSE(first.isExpanded());
    QTest::mouseClick(first.summaryRow(), Qt::LeftButton);
    EXPECT_TRUE(first.isExpanded());
    EXPECT_EQ(first.chevron()->symbol(), u"chevron.down"_qs);
    EXPECT_DOUBLE_EQ(first.panel()->motion().seconds, 0.3);
    EXPECT_EQ(first.panel()->motion().curve.type(), QEasingCurve::OutBack);
    EXPECT_FALSE(second.isExpanded()) << "each section on its own";
    first.panel()->finishAnimation();
    EXPECT_TRUE(first.panel()->isVisible());
    // The height limit used while opening has to be lifted at the end, or the longer content set
    // next would be cut off.
    EXPECT_EQ(first.panel()->maximumHeight(), QWIDGETSIZE_MAX) << "the content is never cut";

    // The same id with a longer text: the open state belongs to the view and survives the new
    // record.
    first.setRecord({u"A"_qs, u"Summary"_qs, u"Line one\nLine two\nLine three"_qs});
    EXPECT_TRUE(first.isExpanded());
    EXPECT_EQ(first.contentLabel()->text(), u"Line one\nLine two\nLine three"_qs);

    // An empty content still opens its panel.
    QTest::mouseClick(second.summaryRow(), Qt::LeftButton);
    second.panel()->finishAnimation();
    EXPECT_TRUE(second.panel()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return second.panel()->height() > 20; })) << "the card lays it out on a later turn";
}

TEST(NotificationCardTest, EachKindHasItsSymbolAndColour)
{
    using T = AINotificationData::NotificationType;
    const struct
    {
        T type;
        QString symbol;
        ThemeColorRole role;
    } kinds[] = {{T::info, u"info.circle.fill"_qs, ThemeColorRole::info},
                 {T::success, u"checkmark.circle.fill"_qs, ThemeColorRole::success},
                 {T::warning, u"exclamationmark.triangle.fill"_qs, ThemeColorRole::warning},
                 {T::error, u"xmark.circle.fill"_qs, ThemeColorRole::error}};
    CardFixture f;
    for (const auto &kind : kinds) {
        AINotificationView card({u"N"_qs, u"Title"_qs, u"Body"_qs, kind.type}, f.theme);
        EXPECT_EQ(card.symbol()->symbol(), kind.symbol);
        EXPECT_EQ(card.symbol()->color(), f.theme.color(kind.role));
        EXPECT_EQ(card.frame()->style().fill, CardColor::role(kind.role, 0.1));
        EXPECT_EQ(card.frame()->style().outline, CardColor::role(kind.role, 0.4));
        // An override of the role reaches the symbol, the fill and the outline.
        const QColor override(0x12, 0x34, 0x56);
        // Nothing is called on the card after the override. The symbol takes up the colour by
        // itself, and the frame keeps a role with an opacity that is resolved against the theme
        // when asked.
        f.theme.setColorOverride(f.theme.currentTheme(), kind.role, override);
        EXPECT_EQ(card.symbol()->color(), override);
        EXPECT_EQ(card.frame()->style().fill.resolve(f.theme), withOpacity(override, 0.1));
        EXPECT_EQ(card.frame()->style().outline.resolve(f.theme), withOpacity(override, 0.4));
        // The theme is shared by all four rounds, so the override is taken back before the next
        // card is built.
        f.theme.resetOverrides(f.theme.currentTheme());
    }
}

TEST(ProgressCardTest, PercentBarAndIndicator)
{
    using S = AIProgressData::ProgressStatus;
    // The fraction times 100 is cut towards zero: 45.6 gives 45 and 99.9 gives 99. For -0.001 the
    // result is 0 and must not carry a minus sign.
    EXPECT_EQ(progressPercentText(0.456), u"45%"_qs);
    EXPECT_EQ(progressPercentText(0.999), u"99%"_qs);
    EXPECT_EQ(progressPercentText(1.5), u"150%"_qs);
    EXPECT_EQ(progressPercentText(-0.001), u"0%"_qs);
    EXPECT_EQ(progressPercentText(1e20), u"1"_qs + QString(22, u'0') + u"%"_qs) << "beyond 64 bits, still digits";

    CardFixture f;
    AIProgressView running({u"P"_qs, u"Copying"_qs, 0.456, S::running}, f.theme);
    showAt(running);
    EXPECT_EQ(running.percentLabel()->text(), u"45%"_qs);
    // The bar uses the fraction itself, not the cut percentage: 0.456 of 200 is 91.2, where 45
    // percent would be 90.
    EXPECT_DOUBLE_EQ(running.fillWidth(200), 91.2);
    EXPECT_EQ(running.indicator()->mode(), ProgressIndicator::Mode::arrows);
    EXPECT_TRUE(running.indicator()->ticker()->isActive());
    running.hide();
    EXPECT_FALSE(running.indicator()->ticker()->isActive()) << "no turning while hidden";

    AIProgressView over({u"P"_qs, u"Over"_qs, 1.5, S::completed}, f.theme);
    EXPECT_EQ(over.percentLabel()->text(), u"150%"_qs);
    // 1.5 of 200 is 300, wider than the bar, in line with the label's 150%.
    EXPECT_DOUBLE_EQ(over.fillWidth(200), 300) << "not clamped";
    EXPECT_EQ(over.indicator()->mode(), ProgressIndicator::Mode::completed);
    EXPECT_EQ(over.frame()->style().fill, CardColor::role(ThemeColorRole::success, 0.08));

    AIProgressView spinner({u"P"_qs, u"Waiting"_qs, std::nullopt, S::running}, f.theme);
    // Shown first, since isVisible() is false for each child of a hidden card and would say
    // nothing about the bar and the label.
    showAt(spinner);
    // Without a fraction a running task gets the spinner; the arrows above needed one.
    EXPECT_EQ(spinner.indicator()->mode(), ProgressIndicator::Mode::spinner);
    EXPECT_FALSE(spinner.bar()->isVisible());
    EXPECT_FALSE(spinner.percentLabel()->isVisible());

    AIProgressView failed({u"P"_qs, u"Broke"_qs, -0.5, S::failed}, f.theme);
    EXPECT_EQ(failed.indicator()->mode(), ProgressIndicator::Mode::failed);
    EXPECT_EQ(failed.fillWidth(200), 0) << "a negative fraction draws no fill";
    EXPECT_FALSE(failed.indicator()->ticker()->isActive());
}
