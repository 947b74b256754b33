#pragma once

#include <QDeadlineTimer>
#include <QFont>
#include <QHash>
#include <QRawFont>

#include <array>
#include <bitset>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Pemrox {

class FontJoins;

// The glyphs of single characters in one font (fallback fonts included), for
// text drawn cell by cell without shaping it again. A character qualifies when
// it is of a script that shapes letter by letter and maps to one glyph on its
// own. Where the font's ligatures or contextual forms change two neighbours
// (found against every printable ASCII character on both sides), the pair is
// joined and must be shaped together. Finding the pairs takes long, so it is
// done once per font and process on a worker thread; until a character's
// pairs are known it is left to shaping.
class CellGlyphs
{
public:
    struct Glyph
    {
        // Into rawFont(); below zero: the character needs shaping.
        qint32 font = -1;
        quint32 index = 0;
        // Beyond ASCII: the glyph changes, or changes one, next to some ASCII character.
        bool joins = false;
        // Its pairs are not known yet.
        bool pending = false;
        bool drawable() const { return font >= 0; }
    };

    CellGlyphs();
    ~CellGlyphs();
    // The glyphs of a font shared by every view of it (on the GUI thread);
    // with common, the pairs of the characters beyond ASCII that terminals
    // show most are looked for ahead.
    static std::shared_ptr<CellGlyphs> of(const QFont &font, bool common = false);
    // The faces cells are drawn in: regular (without kerning), bold, italic.
    static std::array<QFont, 3> faces(const QFont &font);
    // Starts looking for the pairs of a terminal font's faces, ahead of the
    // first view that draws with it (on the GUI thread).
    static void prepare(const QFont &font);
    void setFont(const QFont &font);
    const QFont &font() const { return m_font; }
    Glyph glyph(char32_t character);
    // Whether these two characters side by side must be shaped together.
    bool joined(char32_t left, char32_t right);
    // Whether text shaped together that ends with left goes on to right:
    // joined, or both punctuation that joins something (ligatures of three
    // or more, such as <!--, hold pairs that join nothing alone).
    bool continues(char32_t left, char32_t right);
    const QRawFont &rawFont(qint32 font) const { return m_rawFonts[std::size_t(font)]; }

    // Waits until the pairs asked for so far are known.
    static void finishLookUps();

    // Looks up the glyphs of printable ASCII ahead of the first paint, until
    // the deadline, once the pairs are known: nullopt while they are not,
    // else whether every one is known.
    std::optional<bool> lookUpAsciiAhead(const QDeadlineTimer &deadline);

private:
    Glyph lookUp(char32_t character);
    bool asciiJoinsKnown();
    // The font of ASCII text, once its pairs are known.
    qint32 primaryFont();

    QFont m_font;
    std::shared_ptr<FontJoins> m_joins;
    bool m_asciiJoinsKnown = false;
    qint32 m_primaryFont = -1;
    std::array<Glyph, 128> m_ascii{};
    std::array<bool, 128> m_asciiKnown{};
    // [left][right]: the pair must be shaped together.
    std::array<std::bitset<128>, 128> m_asciiJoins{};
    // Joined to some other character.
    std::bitset<128> m_asciiJoiners;
    QHash<char32_t, Glyph> m_others;
    std::vector<QRawFont> m_rawFonts;
};

} // namespace Pemrox
