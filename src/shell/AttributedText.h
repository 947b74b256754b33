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

// A colour beyond the sixteen: an entry of the 256-colour palette (16-255;
// 0-15 are AnsiColor) or a 24-bit sRGB value (0xRRGGBB).
struct ExtendedColor final
{
    enum class Kind : std::uint8_t { indexed, rgb };
    Kind kind = Kind::indexed;
    std::uint32_t value = 0;

    friend bool operator==(const ExtendedColor &, const ExtendedColor &) = default;
};

// The display colour: the xterm colour cube and grey ramp for an index, the
// value itself for sRGB.
QColor extendedColorValue(const ExtendedColor &color);

// The styles in force at one point of a text with SGR sequences.
struct AnsiAttributes final
{
    std::optional<AnsiColor> foregroundColor;
    std::optional<AnsiColor> backgroundColor;
    bool isBold = false;
    bool isDim = false;
    bool isItalic = false;
    bool isUnderline = false;
    // At most one of foregroundColor and foregroundExtended is set; the same for the background.
    std::optional<ExtendedColor> foregroundExtended;
    std::optional<ExtendedColor> backgroundExtended;
    bool isInverse = false;       // foreground and background swapped
    bool isStrikethrough = false;
    bool isInvisible = false;     // drawn in the background colour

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
// replaces the bold font with the italic monospaced one. Extended colours
// give their own value; inverse swaps the two colours (a missing one being
// primaryTextColor, or backgroundColor for the background); invisible text
// takes the background colour.
struct RunStyle final
{
    enum class Font : std::uint8_t { viewFont, boldMonospaced, italicMonospaced };

    std::optional<QColor> foreground;
    std::optional<QColor> background;
    Font font = Font::viewFont;
    bool underline = false;
    bool strikethrough = false;
};

RunStyle runStyle(const AnsiAttributes &attributes, const QColor &primaryTextColor,
                  const QColor &backgroundColor = QColor());

} // namespace Pemrox
