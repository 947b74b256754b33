#include "appearance/CellGlyphs.h"

#include "platform/AfterStart.h"
#include "platform/MemoryRelease.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QGlyphRun>
#include <QSet>
#include <QTextLayout>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace Pemrox {

namespace {

struct Shaped
{
    QRawFont font;
    quint32 index;
    qreal x;
};

// The glyphs of a line of text, left to right.
std::vector<Shaped> shape(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::vector<Shaped> glyphs;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i)
            glyphs.push_back({run.rawFont(), indexes[i], positions[i].x()});
    }
    std::stable_sort(glyphs.begin(), glyphs.end(), [](const Shaped &a, const Shaped &b) { return a.x < b.x; });
    return glyphs;
}

// Scripts whose characters take the same glyph whatever stands next to them.
bool shapesAlone(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    case QChar::Other_PrivateUse:
        return true;
    default:
        break;
    }
    // Conjoining jamo build syllables together.
    if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xD7B0 && c <= 0xD7FF))
        return false;
    switch (QChar::script(c)) {
    case QChar::Script_Common:
    case QChar::Script_Latin:
    case QChar::Script_Greek:
    case QChar::Script_Cyrillic:
    case QChar::Script_Armenian:
    case QChar::Script_Georgian:
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
    case QChar::Script_Hangul:
    case QChar::Script_Yi:
    case QChar::Script_Braille:
        return true;
    default:
        return false;
    }
}

// The characters beyond ASCII that terminals show most.
constexpr std::pair<char32_t, char32_t> commonRanges[] = {
    {0xA0, 0x17F},    // Latin-1, Latin Extended-A
    {0x391, 0x3C9},   // Greek
    {0x401, 0x45F},   // Cyrillic
    {0x2010, 0x203A}, // dashes, quotes, bullets, ellipsis
    {0x2190, 0x21FF}, // arrows
    {0x2500, 0x25FF}, // box drawing, blocks, shapes
    {0x2713, 0x2718}, // check marks and crosses
};

// The pairs a character forms with the printable ASCII characters that
// change its glyph or theirs, before it and after it (all of them when that
// cannot be told).
struct Neighbours
{
    std::bitset<128> before;
    std::bitset<128> after;
};

// Partners from firstPartner on only.
Neighbours neighboursOf(char32_t character, const QFont &font, const std::vector<std::pair<QRawFont, quint32>> &partners,
                        char16_t firstPartner = 0x20)
{
    Neighbours changed;
    const QString alone = QString::fromUcs4(&character, 1);
    const std::vector<Shaped> own = shape(alone, font);
    // Every pair, both ways round, in one line: tabs keep the pairs apart, as
    // each is shaped on its own. A pair changes where a glyph or its place
    // differs from each shaped alone.
    QString probe;
    for (char16_t c = firstPartner; c < 0x7F; ++c)
        probe += alone + QChar(c) + u'\t' + QChar(c) + alone + u'\t';
    const std::vector<Shaped> together = shape(probe, font);
    const std::size_t first = firstPartner - 0x20;
    if (own.size() != 1 || together.size() != 4 * (partners.size() - first)) {
        changed.before.set();
        changed.after.set();
        return changed;
    }
    using GlyphOf = std::pair<QRawFont, quint32>;
    const GlyphOf ownGlyph(own.front().font, own.front().index);
    const auto same = [](const Shaped &first, const Shaped &second, const GlyphOf &a, const GlyphOf &b) {
        const qreal advance = a.first.advancesForGlyphIndexes(QList<quint32>{a.second}).value(0).x();
        return first.index == a.second && first.font == a.first && second.index == b.second
               && second.font == b.first && std::abs(second.x - first.x - advance) < 0.01;
    };
    for (std::size_t j = first; j < partners.size(); ++j) {
        const Shaped *pair = &together[4 * (j - first)];
        if (!same(pair[0], pair[1], ownGlyph, partners[j]))
            changed.after[0x20 + j] = true;
        if (!same(pair[2], pair[3], partners[j], ownGlyph))
            changed.before[0x20 + j] = true;
    }
    return changed;
}

// Set when the application ends: searches under way stop early.
std::atomic<bool> stopping = false;

void stopLookUps();

// A worker keeps a copy of each face it shaped with (the font file, its
// tables and their lookups: about half a MiB a face). Each font's look-ups
// have workers of their own, so that a worker holds one face, and a worker
// ends once idle for this long; the allocator then returns what it held.
constexpr int lookUpWorkerIdleMs = 500;

struct LookUpPools
{
    std::mutex mutex;
    QHash<QString, QThreadPool *> byFont; // never freed: a worker may outlast its font
};

LookUpPools &lookUpPools()
{
    static LookUpPools *pools = [] {
        // Done before the application's fonts go.
        qAddPostRoutine(stopLookUps);
        return new LookUpPools;
    }();
    return *pools;
}

QThreadPool &lookUpWorkers(const QFont &font)
{
    LookUpPools &pools = lookUpPools();
    const std::lock_guard lock(pools.mutex);
    QThreadPool *&workers = pools.byFont[font.key()];
    if (!workers) {
        workers = new QThreadPool;
        workers->setMaxThreadCount(2);
        workers->setExpiryTimeout(lookUpWorkerIdleMs);
    }
    return *workers;
}

void waitForLookUps(bool cancel)
{
    QList<QThreadPool *> all;
    {
        LookUpPools &pools = lookUpPools();
        const std::lock_guard lock(pools.mutex);
        all = pools.byFont.values();
    }
    for (QThreadPool *workers : all) {
        if (cancel)
            workers->clear();
        workers->waitForDone();
    }
}

void stopLookUps()
{
    stopping = true;
    waitForLookUps(true);
    stopping = false;
}

// Draws the glyphs terminals show most once, a slice at a time while the
// GUI thread is idle, so that the first paint finds them rasterised. The
// glyph caches are the GUI thread's own and keyed by the place of a glyph
// within a pixel, so each glyph is drawn where cells put it.
class GlyphWarmer
{
public:
    static void warm(const std::array<QFont, 3> &faces)
    {
        static GlyphWarmer *warmer = nullptr;
        if (!warmer) {
            warmer = new GlyphWarmer;
            qAddPostRoutine([] {
                delete warmer;
                warmer = nullptr;
            });
        }
        warmer->add(faces);
    }

private:
    struct Job
    {
        // Set: the ASCII glyphs of these cells are looked up (nothing drawn).
        std::shared_ptr<CellGlyphs> cells;
        QRawFont font;
        QList<quint32> glyphs;
        qreal x;
        qreal y;
        // Otherwise: characters shaped here first, fallback fonts included.
        QFont face;
        QString characters;
        qreal cellWidth = 0;
    };

    GlyphWarmer()
        : m_image(64, 32, QImage::Format_RGB32)
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { slice(); });
    }

    void add(const std::array<QFont, 3> &faces)
    {
        const QString key = faces[0].key();
        if (m_warmed.contains(key))
            return;
        m_warmed.insert(key);
        const qreal cellWidth = std::max<qreal>(1, QFontMetricsF(faces[0]).horizontalAdvance(u'M'));
        QString ascii;
        for (char16_t c = 0x21; c < 0x7F; ++c)
            ascii += QChar(c);
        QString lines;
        for (char16_t c = 0x2500; c < 0x25A0; ++c)
            lines += QChar(c);
        for (std::size_t face = 0; face < faces.size(); ++face) {
            const QRawFont font = QRawFont::fromFont(faces[face]);
            if (!font.isValid())
                continue;
            // The regular face's ASCII glyphs are looked up too: every screen
            // draws them. Bold and italic are shaped at their first use
            // (shaping them ahead holds half a MiB more for each process).
            if (face == 0)
                m_jobs.push_back({CellGlyphs::of(faces[face])});
            const qreal ascent = QFontMetricsF(faces[face]).ascent();
            QList<quint32> glyphs = font.glyphIndexesForString(face == 0 ? ascii + lines : ascii);
            glyphs.removeAll(0);
            // Cells stand at whole multiples of the cell width: a few of
            // them cover every fraction of a pixel glyphs are cached for.
            for (int column = 0; column < cellFractions; ++column) {
                for (qsizetype from = 0; from < glyphs.size(); from += 32)
                    m_jobs.push_back({{}, font, glyphs.mid(from, 32), column * cellWidth, ascent});
            }
        }
        // Beyond ASCII: the common characters, and one of each wide script
        // so that its fallback font is loaded.
        QString others;
        for (const auto &[from, to] : commonRanges) {
            for (char32_t c = from; c <= to; ++c) {
                if (shapesAlone(c) && (c < 0x2500 || c >= 0x25A0))
                    others += QString::fromUcs4(&c, 1);
            }
        }
        others += u"\u4e2d\u3042\u30a2\ud55c"_qs;
        const qreal ascent = QFontMetricsF(faces[0]).ascent();
        for (qsizetype from = 0; from < others.size(); from += 8)
            m_jobs.push_back({{}, {}, {}, 0, ascent, faces[0], others.mid(from, 8), cellWidth});
        if (!m_jobs.empty())
            m_timer.start();
    }

    void slice()
    {
        const QDeadlineTimer deadline(std::chrono::milliseconds(2));
        QPainter painter(&m_image);
        std::deque<Job> waiting;
        while (!m_jobs.empty() && !deadline.hasExpired()) {
            const Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            if (job.cells) {
                // Until the pairs are known the others go first; then a while.
                const std::optional<bool> done = job.cells->lookUpAsciiAhead(deadline);
                if (!done || !*done)
                    (done ? m_jobs : waiting).push_front(job);
                continue;
            }
            if (job.characters.isEmpty()) {
                draw(painter, job.font, job.glyphs, job.x, job.y);
                continue;
            }
            for (const Shaped &glyph : shape(job.characters, job.face)) {
                for (int column = 0; column < cellFractions; ++column)
                    draw(painter, glyph.font, {glyph.index}, column * job.cellWidth, job.y);
            }
        }
        if (m_jobs.empty() && !waiting.empty()) {
            m_jobs = std::move(waiting);
            m_timer.setInterval(waitForPairsMs);
            return;
        }
        m_jobs.insert(m_jobs.end(), waiting.begin(), waiting.end());
        m_timer.setInterval(0);
        if (m_jobs.empty())
            m_timer.stop();
    }

    // How often look-ups waiting for their font's pairs ask again.
    static constexpr int waitForPairsMs = 50;

    static void draw(QPainter &painter, const QRawFont &font, const QList<quint32> &glyphs, qreal x, qreal y)
    {
        QGlyphRun run;
        run.setRawFont(font);
        run.setGlyphIndexes(glyphs);
        run.setPositions(QList<QPointF>(glyphs.size(), QPointF(x, y)));
        painter.drawGlyphRun(QPointF(), run);
    }

    static constexpr int cellFractions = 4;
    QImage m_image;
    QTimer m_timer;
    std::deque<Job> m_jobs;
    QSet<QString> m_warmed;
};

} // namespace

// What the worker found for one font, shared by every CellGlyphs of it.
class FontJoins : public std::enable_shared_from_this<FontJoins>
{
public:
    explicit FontJoins(const QFont &font)
        : m_font(font)
    {
    }

    static std::shared_ptr<FontJoins> of(const QFont &font)
    {
        static std::mutex mutex;
        static QHash<QString, std::shared_ptr<FontJoins>> fonts;
        const std::lock_guard lock(mutex);
        if (fonts.isEmpty()) {
            qAddPostRoutine([] {
                stopLookUps();
                const std::lock_guard lock(mutex);
                fonts.clear();
            });
        }
        const QString key = font.key();
        std::shared_ptr<FontJoins> joins = fonts.value(key);
        if (!joins) {
            joins = std::make_shared<FontJoins>(font);
            fonts.insert(key, joins);
        }
        return joins;
    }

    // Starts looking for the ASCII pairs, once.
    void start()
    {
        {
            const std::lock_guard lock(m_mutex);
            if (std::exchange(m_started, true))
                return;
        }
        findAscii();
    }

    // The ASCII pairs, once known; starts looking for them otherwise.
    bool ascii(std::array<std::bitset<128>, 128> &joins, std::bitset<128> &joiners)
    {
        start();
        const std::lock_guard lock(m_mutex);
        if (!m_asciiKnown)
            return false;
        joins = m_asciiJoins;
        joiners = m_asciiJoiners;
        return true;
    }

    // Whether a character beyond ASCII joins some ASCII character, once known;
    // asks for it otherwise.
    std::optional<bool> joins(char32_t character)
    {
        const std::lock_guard lock(m_mutex);
        if (m_asciiKnown && m_noSubstitutions)
            return false;
        const auto found = m_others.constFind(character);
        if (found != m_others.cend())
            return *found;
        if (!m_asked.contains(character)) {
            m_asked.insert(character);
            find([this, character](const auto &partners) {
                const Neighbours changed = neighboursOf(character, m_font, partners);
                const std::lock_guard lock(m_mutex);
                m_others.insert(character, changed.before.any() || changed.after.any());
            });
        }
        return std::nullopt;
    }

    // Looks for the characters beyond ASCII that terminals show most, ahead of their use.
    void findCommon()
    {
        {
            const std::lock_guard lock(m_mutex);
            if (std::exchange(m_commonAsked, true))
                return;
        }
        find([this](const auto &partners) {
            const QRawFont primary = QRawFont::fromFont(m_font);
            if (primary.fontTable("GSUB").isEmpty())
                return;
            for (const auto &[from, to] : commonRanges) {
                for (char32_t c = from; c <= to && !stopping; ++c) {
                    if (!primary.supportsCharacter(c) || !shapesAlone(c))
                        continue;
                    {
                        const std::lock_guard lock(m_mutex);
                        if (m_asked.contains(c))
                            continue;
                        m_asked.insert(c);
                    }
                    const Neighbours changed = neighboursOf(c, m_font, partners);
                    const std::lock_guard lock(m_mutex);
                    m_others.insert(c, changed.before.any() || changed.after.any());
                }
            }
        });
    }

private:
    // In two parts of about the same work, for both workers.
    void findAscii()
    {
        for (const auto &[from, to] : {std::pair<char32_t, char32_t>(0x20, 0x3C), {0x3C, 0x7F}}) {
            find([this, from = from, to = to](const auto &partners) {
                std::array<std::bitset<128>, 128> joins{};
                std::bitset<128> joiners;
                // Without substitutions no pair changes.
                const bool none = QRawFont::fromFont(m_font).fontTable("GSUB").isEmpty();
                for (char32_t c = from; c < to && !none && !stopping; ++c) {
                    // The pairs with the characters before it were found with them.
                    const Neighbours changed = neighboursOf(c, m_font, partners, char16_t(c));
                    for (std::size_t other = 0; other < 128; ++other) {
                        if (changed.after[other])
                            joins[c][other] = true;
                        if (changed.before[other])
                            joins[other][c] = true;
                        if (changed.after[other] || changed.before[other])
                            joiners[other] = joiners[c] = true;
                    }
                }
                const std::lock_guard lock(m_mutex);
                for (std::size_t c = 0; c < 128; ++c)
                    m_asciiJoins[c] |= joins[c];
                m_asciiJoiners |= joiners;
                m_noSubstitutions = none;
                m_asciiKnown = ++m_asciiParts == 2;
            });
        }
    }

    // Runs a search on the worker, with the printable ASCII characters'
    // glyphs each shaped alone.
    void find(std::function<void(const std::vector<std::pair<QRawFont, quint32>> &)> search)
    {
        static std::atomic<int> pending = 0;
        ++pending;
        // Not before the first window is up.
        afterStart([font = m_font, search = std::move(search), self = weak_from_this()]() mutable {
            lookUpWorkers(font).start([font = std::move(font), search = std::move(search), self = std::move(self)] {
                const struct Done
                {
                    ~Done()
                    {
                        if (--pending == 0)
                            trimAllocatorAfter(lookUpWorkerIdleMs + 250);
                    }
                } done;
                const std::shared_ptr<FontJoins> joins = self.lock();
                if (!joins)
                    return;
                // Behind the threads that draw and read output.
                setpriority(PRIO_PROCESS, id_t(gettid()), 10);
                std::vector<std::pair<QRawFont, quint32>> partners;
                for (char16_t c = 0x20; c < 0x7F; ++c) {
                    const std::vector<Shaped> partner = shape(QString(QChar(c)), font);
                    partners.push_back(partner.size() == 1 ? std::pair(partner.front().font, partner.front().index)
                                                           : std::pair(QRawFont(), quint32(0)));
                }
                search(partners);
            });
        });
    }

    const QFont m_font;
    std::mutex m_mutex;
    bool m_started = false;
    bool m_asciiKnown = false;
    int m_asciiParts = 0;
    bool m_noSubstitutions = false;
    std::array<std::bitset<128>, 128> m_asciiJoins{};
    std::bitset<128> m_asciiJoiners;
    QHash<char32_t, bool> m_others;
    QSet<char32_t> m_asked;
    bool m_commonAsked = false;
};

CellGlyphs::CellGlyphs() = default;
CellGlyphs::~CellGlyphs() = default;

void CellGlyphs::finishLookUps()
{
    waitForLookUps(false);
}

void CellGlyphs::setFont(const QFont &font)
{
    m_font = font;
    m_joins = FontJoins::of(font);
    m_primaryFont = -1;
    m_asciiJoinsKnown = false;
    m_ascii = {};
    m_asciiKnown = {};
    m_asciiJoins = {};
    m_asciiJoiners = {};
    m_others.clear();
    m_rawFonts.clear();
}

bool CellGlyphs::asciiJoinsKnown()
{
    if (!m_asciiJoinsKnown)
        m_asciiJoinsKnown = m_joins->ascii(m_asciiJoins, m_asciiJoiners);
    return m_asciiJoinsKnown;
}

std::optional<bool> CellGlyphs::lookUpAsciiAhead(const QDeadlineTimer &deadline)
{
    if (!asciiJoinsKnown())
        return std::nullopt;
    for (char32_t c = 0x20; c < 0x7F; ++c) {
        if (m_asciiKnown[c])
            continue;
        if (deadline.hasExpired())
            return false;
        m_asciiKnown[c] = true;
        m_ascii[c] = lookUp(c);
    }
    return true;
}

CellGlyphs::Glyph CellGlyphs::glyph(char32_t character)
{
    if (character < 128) {
        if (!asciiJoinsKnown())
            return {};
        if (!m_asciiKnown[character]) {
            m_asciiKnown[character] = true;
            m_ascii[character] = lookUp(character);
        }
        return m_ascii[character];
    }
    auto found = m_others.find(character);
    if (found == m_others.end()) {
        Glyph glyph = lookUp(character);
        // Text is shaped a font at a time: a glyph of a fallback font joins
        // no ASCII character of the font's own; nor does the missing glyph.
        if (glyph.pending && primaryFont() >= 0 && (glyph.font != primaryFont() || glyph.index == 0))
            glyph.pending = false;
        found = m_others.insert(character, glyph);
    }
    if (found->pending) {
        const std::optional<bool> joins = m_joins->joins(character);
        if (!joins)
            return {}; // drawn alone once known
        found->joins = *joins;
        found->pending = false;
    }
    return *found;
}

std::shared_ptr<CellGlyphs> CellGlyphs::of(const QFont &font, bool common)
{
    static QHash<QString, std::shared_ptr<CellGlyphs>> fonts;
    if (fonts.isEmpty())
        qAddPostRoutine([] { fonts.clear(); }); // fonts go with the application
    std::shared_ptr<CellGlyphs> &glyphs = fonts[font.key()];
    if (!glyphs) {
        glyphs = std::make_shared<CellGlyphs>();
        glyphs->setFont(font);
    }
    if (common && glyphs->m_joins) {
        glyphs->m_joins->start();
        glyphs->m_joins->findCommon();
    }
    return glyphs;
}

std::array<QFont, 3> CellGlyphs::faces(const QFont &font)
{
    QFont plain = font;
    plain.setKerning(false);
    QFont bold = plain;
    bold.setBold(true);
    QFont italic = plain;
    italic.setItalic(true);
    return {plain, bold, italic};
}

void CellGlyphs::prepare(const QFont &font)
{
    const std::array<QFont, 3> all = faces(font);
    for (const QFont &face : all)
        of(face)->m_joins->start();
    of(all[0], true); // after the ASCII pairs of every face
    // The faces load for the warmer once the first window is up, on a later turn.
    afterStart([all] { QTimer::singleShot(0, QCoreApplication::instance(), [all] { GlyphWarmer::warm(all); }); });
}

qint32 CellGlyphs::primaryFont()
{
    if (m_primaryFont < 0)
        m_primaryFont = glyph(U' ').font;
    return m_primaryFont;
}

bool CellGlyphs::joined(char32_t left, char32_t right)
{
    if (!asciiJoinsKnown())
        return false;
    if (left < 128 && right < 128)
        return m_asciiJoins[left][right];
    return (left >= 128 && glyph(left).joins) || (right >= 128 && glyph(right).joins);
}

bool CellGlyphs::continues(char32_t left, char32_t right)
{
    if (joined(left, right))
        return true;
    const auto punctuation = [](char32_t c) { return c > 0x20 && c < 0x7F && !QChar::isLetterOrNumber(c); };
    return punctuation(left) && punctuation(right) && m_asciiJoiners[left] && m_asciiJoiners[right];
}

CellGlyphs::Glyph CellGlyphs::lookUp(char32_t character)
{
    if (character < 0x20 || character == 0x7F || !shapesAlone(character))
        return {};
    const std::vector<Shaped> glyphs = shape(QString::fromUcs4(&character, 1), m_font);
    if (glyphs.size() != 1)
        return {};
    const Shaped &own = glyphs.front();
    const auto known = std::find(m_rawFonts.begin(), m_rawFonts.end(), own.font);
    const qint32 font = qint32(known - m_rawFonts.begin());
    if (known == m_rawFonts.end())
        m_rawFonts.push_back(own.font);
    // Beyond ASCII it waits for its pairs.
    return {font, own.index, false, character >= 128};
}

} // namespace Pemrox
