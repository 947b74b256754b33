// The AI result cards under long records.
// - A 10,000-line markdown reply: decode plus first paint; then the reply
//   streamed as growing records: the main-thread cost of one update (decode,
//   the card's update, layout and painting the part on screen) by length.
// - Execution output of 10,000 coloured lines: first paint and a scroll frame
//   of the transcript over it.
// - A 5,000-line code block: highlighting once, then a scroll frame.
#include "platform/UserDefaults.h"
#include "views/ai/AICodeBlockView.h"
#include "views/ai/AIExecutionOutputView.h"
#include "views/ai/AIMarkdownView.h"
#include "views/ai/SyntaxHighlighter.h"
#include "views/transcript/StyledTextView.h"

#include "BenchWidgets.h"

#include <QApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

constexpr int cardWidth = 720;
constexpr int screenHeight = 800;

// A reply of about `lines` lines: sections of heading, prose, lists, quote, code and rule.
QString reply(int lines)
{
    QString text;
    int count = 0;
    for (int i = 0; count < lines; ++i) {
        text += u"## Step %1\n\nSome **explanation** of the step with `code` that runs over a line and\n"
                "continues here with a [link](https://example.com/%1).\n\n"
                "- first point\n- second point\n\n1. one\n2. two\n\n> a quote\n\n"
                "```sh\necho hello %1\nls -la\n```\n\n---\n\n"_qs.arg(i);
        count += 21;
    }
    return text;
}

QString markdownJson(const QString &text)
{
    const QJsonObject json{{u"id"_qs, u"M"_qs}, {u"content"_qs, text}};
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

// Paints the bottom screenful of a widget, as the transcript shows a growing reply.
void paintBottom(QWidget &widget)
{
    static QImage image(cardWidth, screenHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const int top = std::max(0, widget.height() - screenHeight);
    widget.render(&painter, QPoint(0, -top), QRegion(0, top, widget.width(), screenHeight));
}

void layOut(QWidget &widget)
{
    widget.resize(cardWidth, widget.heightForWidth(cardWidth));
}

void markdownFirstPaint(benchmark::State &state)
{
    Themes themes;
    const QString json = markdownJson(reply(10'000));
    for (auto _ : state) {
        const auto record = decodeRecord<AIMarkdownData>(json);
        auto *card = new AIMarkdownView(*record, themes.theme);
        layOut(*card);
        card->show();
        paintBottom(*card);
        // What the event loop does next, before the card could go.
        QCoreApplication::sendPostedEvents();
        state.PauseTiming();
        delete card;
        state.ResumeTiming();
        state.counters["blocks"] = double(record->blocks.size());
    }
    state.counters["lines"] = 10'000;
}
BENCHMARK(markdownFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

// One streamed update at a length: the card holds the reply up to the last
// chunk (1,000 chunks make the 10,000-line reply) and takes the next record.
void markdownStreamedUpdate(benchmark::State &state)
{
    Themes themes;
    const int lines = int(state.range(0));
    const QString full = reply(10'000);
    const qsizetype chunk = full.size() / 1000;
    const qsizetype length = full.size() * lines / 10'000;
    const QString before = markdownJson(full.left(length - chunk));
    const QString after = markdownJson(full.left(length));
    AIMarkdownView card(*decodeRecord<AIMarkdownData>(before), themes.theme);
    card.show();
    layOut(card);
    paintBottom(card);
    for (auto _ : state) {
        state.PauseTiming();
        card.setRecord(*decodeRecord<AIMarkdownData>(before));
        layOut(card);
        state.ResumeTiming();
        card.setRecord(*decodeRecord<AIMarkdownData>(after));
        layOut(card);
        paintBottom(card);
    }
    state.counters["lines"] = lines;
    state.counters["kB"] = double(after.size()) / 1024;
}
BENCHMARK(markdownStreamedUpdate)->Arg(1000)->Arg(2500)->Arg(5000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The decode alone (JSON, trimming, block parse): the part of an update that
// grows with the whole reply rather than with the chunk.
void markdownDecode(benchmark::State &state)
{
    const QString json = markdownJson(reply(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeRecord<AIMarkdownData>(json));
    state.counters["lines"] = double(state.range(0));
}
BENCHMARK(markdownDecode)->Arg(1000)->Arg(10'000)->Unit(benchmark::kMillisecond);

QString colouredOutput(int lines)
{
    QString text;
    for (int i = 0; i < lines; ++i)
        text += u"\x1b[3%1m[%2]\x1b[0m compiled \x1b[1mmodule%2.swift\x1b[0m in %3 ms; a line long enough to wrap "
                "at the card's width when the card is narrow\n"_qs.arg(1 + i % 6).arg(i).arg(i % 97);
    return text;
}

// The card in a scroll area of one screen, as the transcript holds it.
struct Scroller
{
    explicit Scroller(QWidget *card)
    {
        area.setWidget(card);
        area.setWidgetResizable(true);
        area.resize(cardWidth + 20, screenHeight);
        area.show();
    }
    void frame(int step)
    {
        QScrollBar *bar = area.verticalScrollBar();
        bar->setValue(bar->value() + step > bar->maximum() ? 0 : bar->value() + step);
        benchmark::DoNotOptimize(area.viewport()->grab());
    }
    QScrollArea area;
};

void outputFirstPaint(benchmark::State &state)
{
    Themes themes;
    const AIExecutionOutputData data{u"E"_qs, colouredOutput(10'000), u"swift build"_qs};
    for (auto _ : state) {
        auto *card = new AIExecutionOutputView(data, themes.theme);
        Scroller scroller(card);
        benchmark::DoNotOptimize(scroller.area.viewport()->grab());
    }
    state.counters["lines"] = 10'000;
}
BENCHMARK(outputFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void outputScrollFrame(benchmark::State &state)
{
    Themes themes;
    auto *card = new AIExecutionOutputView({u"E"_qs, colouredOutput(10'000), u"swift build"_qs}, themes.theme);
    Scroller scroller(card);
    scroller.frame(0);
    for (auto _ : state)
        scroller.frame(120);
    state.counters["rows"] = double(card->outputView()->visualRowCount());
}
BENCHMARK(outputScrollFrame)->Unit(benchmark::kMillisecond);

QString longCode(int lines)
{
    QString code;
    for (int i = 0; i < lines; ++i)
        code += u"    if value%1 > 42 { return \"item %1\" } // check %1\n"_qs.arg(i);
    return code;
}

void codeHighlight(benchmark::State &state)
{
    const QString code = longCode(5000);
    for (auto _ : state)
        benchmark::DoNotOptimize(highlightedCodeLines(code, true));
    state.counters["lines"] = 5000;
}
BENCHMARK(codeHighlight)->Unit(benchmark::kMillisecond);

void codeScrollFrame(benchmark::State &state)
{
    Themes themes;
    AICodeBlockView card({u"C"_qs, longCode(5000), u"swift"_qs, std::nullopt, true}, themes.theme);
    card.resize(cardWidth, card.sizeHint().height());
    card.show();
    StyledTextView *view = card.codeView();
    QScrollBar *bar = view->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + 60 > bar->maximum() ? 0 : bar->value() + 60);
        benchmark::DoNotOptimize(view->viewport()->grab());
    }
}
BENCHMARK(codeScrollFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv, Platform::offscreen);
}
