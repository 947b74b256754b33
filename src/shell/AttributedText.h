#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace Pemrox {

// The sixteen terminal colours, in SGR order (30-37, then 90-97).
enum class AnsiColor : std::uint8_t {
    black,
    red,
    green,
    yellow,
    blue,
    magenta,
    cyan,
    white,
    brightBlack,
    brightRed,
    brightGreen,
    brightYellow,
    brightBlue,
    brightMagenta,
    brightCyan,
    brightWhite,
};

// The display colour of a terminal colour (sRGB).
QColor ansiColorValue(AnsiColor color);

// The styles in force at one point of a text with SGR sequences.
struct AnsiAttributes final
{
    std::optional<AnsiColor> foregroundColor;
    std::optional<AnsiColor> backgroundColor;
    bool isBold = false;
    bool isDim = false;
    bool isItalic = false;
    bool isUnderline = false;

    bool isDefault() const { return *this == AnsiAttributes{}; }
    friend bool operator==(const AnsiAttributes &, const AnsiAttributes &) = default;
};

// One stretch of AttributedText::text that carries the same attributes.
struct AttributedRun final
{
    qsizetype start = 0;
    qsizetype length = 0;
    AnsiAttributes attributes;

    friend bool operator==(const AttributedRun &, const AttributedRun &) = default;
};

// Text with its escape sequences removed and the styles they set, as runs.
// A plain model with no widgets: views turn each run into their own format
// (see runStyle). Runs cover the text from start to end, in order, with no
// gaps; neighbouring runs differ in their attributes.
struct AttributedText final
{
    QString text;
    std::vector<AttributedRun> runs;

    QStringView runText(std::size_t index) const
    {
        const AttributedRun &run = runs[index];
        return QStringView(text).mid(run.start, run.length);
    }

    // Appends text with the given attributes, extending the last run when
    // its attributes are the same.
    void append(QStringView piece, const AnsiAttributes &attributes);

    friend bool operator==(const AttributedText &, const AttributedText &) = default;
};

// How a view draws a run: the colours it sets and the font it picks. A bold
// run gets the bold monospaced body font; dim (ignored on bold text) fades the
// foreground, or the view's primary text colour, to opacity 0.6; italic
// replaces the bold font with the italic monospaced one.
struct RunStyle final
{
    enum class Font : std::uint8_t { viewFont, boldMonospaced, italicMonospaced };

    std::optional<QColor> foreground;
    std::optional<QColor> background;
    Font font = Font::viewFont;
    bool underline = false;
};

RunStyle runStyle(const AnsiAttributes &attributes, const QColor &primaryTextColor);

} // namespace Pemrox
