/*
 * Holds the two-form text's conversions, queries and edits, with m_isLatin1 deciding which of
 * m_latin1 and m_wide is read. Most queries hand the live form to Qt's string routines through
 * visit, so a Latin-1 text is searched and compared without being widened first. The form can
 * change only while editing: append widens on the first character that does not fit, and
 * replaceTail trims the text, then leaves the new tail to append. Both forms count one unit per
 * UTF-16 unit, so sizes and positions mean the same in either.
 */
#include "session/EntryText.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Pemrox {

namespace {

// Latin-1 is the first 256 code points: each UTF-16 unit of such text is one byte.
void narrowInto(char *out, QStringView text)
{
    const char16_t *in = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    // 16 units at a time: every unit is below 256, so packing cannot saturate.
    for (; i + 16 <= n; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(low, high));
    }
#endif
    // Takes what the wide loop leaves: of 35 units it does the last 3, and without SSE2 all of
    // them.
    for (; i < n; ++i)
        out[i] = char(in[i]);
}

// Room for needed units when the text must move (shared, or full), as
// QString's own growth would give a shared text at least twice its room.
qsizetype roomFor(qsizetype needed, qsizetype roomLimit)
{
    // Never less than needed, even past the limit: needed 100 gives 200 with a limit of 1000, 150
    // with a limit of 150, and 100 with a limit of 80.
    return std::max(needed, std::min(roomLimit, 2 * needed));
}

} // namespace

EntryText::EntryText(QLatin1StringView text)
    : m_latin1(text.data(), text.size())
    , m_isLatin1(true)
{
}

EntryText EntryText::compact(QStringView text)
{
    // Must come before narrowing, since narrowInto does not check its units and would damage any
    // from 256 up.
    if (!QtPrivate::isLatin1(text))
        return EntryText(text.toString());
    EntryText made;
    made.m_isLatin1 = true;
    made.m_latin1.resize(text.size());
    narrowInto(made.m_latin1.data(), text);
    return made;
}

EntryText EntryText::compact(const QString &text)
{
    // Text that cannot be compact stays shared.
    return QtPrivate::isLatin1(text) ? compact(QStringView(text)) : EntryText(text);
}

EntryText EntryText::fromLatin1(QByteArray latin1)
{
    EntryText made;
    made.m_latin1 = std::move(latin1);
    made.m_isLatin1 = true;
    return made;
}

QString EntryText::toString() const
{
    return m_isLatin1 ? QString::fromLatin1(m_latin1) : m_wide;
}

QByteArray EntryText::toUtf8() const
{
    // UTF-8 spends two bytes on each character from 128 to 255, so the stored bytes can be
    // returned as they are only when all are ASCII.
    if (!m_isLatin1)
        return m_wide.toUtf8();
    // ASCII is its own UTF-8.
    return QtPrivate::isAscii(QLatin1StringView(m_latin1)) ? m_latin1 : QString::fromLatin1(m_latin1).toUtf8();
}

QByteArray EntryText::toLatin1() const
{
    return m_isLatin1 ? m_latin1 : m_wide.toLatin1();
}

std::string EntryText::toStdString() const
{
    const QByteArray utf8 = toUtf8();
    // Passing the size keeps any zero characters inside the text, where a plain C string would
    // stop at the first.
    return std::string(utf8.constData(), size_t(utf8.size()));
}

bool EntryText::startsWith(QStringView text, Qt::CaseSensitivity cs) const
{
    return visit([&](auto self) { return QtPrivate::startsWith(self, text, cs); });
}

bool EntryText::startsWith(QLatin1StringView text, Qt::CaseSensitivity cs) const
{
    return visit([&](auto self) { return QtPrivate::startsWith(self, text, cs); });
}

bool EntryText::endsWith(QStringView text, Qt::CaseSensitivity cs) const
{
    return visit([&](auto self) { return QtPrivate::endsWith(self, text, cs); });
}

bool EntryText::endsWith(QLatin1StringView text, Qt::CaseSensitivity cs) const
{
    return visit([&](auto self) { return QtPrivate::endsWith(self, text, cs); });
}

bool EntryText::contains(QStringView text, Qt::CaseSensitivity cs) const
{
    return visit([&](auto self) { return QtPrivate::findString(self, 0, text, cs) >= 0; });
}

bool EntryText::contains(QLatin1StringView text, Qt::CaseSensitivity cs) const
{
    return visit([&](auto self) { return QtPrivate::findString(self, 0, text, cs) >= 0; });
}

bool EntryText::contains(QChar c, Qt::CaseSensitivity cs) const
{
    return contains(QStringView(&c, 1), cs);
}

qsizetype EntryText::lastIndexOf(QChar c) const
{
    return visit([&](auto self) { return self.lastIndexOf(c); });
}

qsizetype EntryText::count(QChar c) const
{
    return visit([&](auto self) { return QtPrivate::count(self, c); });
}

QString EntryText::mid(qsizetype position, qsizetype n) const
{
    // Cuts the bytes before widening, so only the part asked for is converted.
    return m_isLatin1 ? QString::fromLatin1(m_latin1.mid(position, n)) : m_wide.mid(position, n);
}

void EntryText::append(QStringView text, qsizetype roomLimit)
{
    if (text.isEmpty())
        return;
    const bool latin1 = QtPrivate::isLatin1(text);
    // A default-made text is empty and wide; without this switch it would stay UTF-16 even if it
    // only ever got ASCII.
    if (isEmpty() && m_isLatin1 != latin1) {
        m_wide = {};
        m_latin1 = {};
        m_isLatin1 = latin1;
    }
    const qsizetype needed = size() + text.size();
    if (m_isLatin1 && latin1) {
        // Without a room limit this is skipped and growth is left to QByteArray. With one, 60
        // characters in a full buffer that get 40 more move to room for 200, if the limit allows.
        if (roomLimit > 0 && (!m_latin1.isDetached() || m_latin1.capacity() < needed)) {
            QByteArray moved;
            moved.reserve(roomFor(needed, roomLimit));
            moved.append(m_latin1);
            m_latin1 = std::move(moved);
        }
        // Taken before the resize, as it marks where the new bytes start.
        const qsizetype old = m_latin1.size();
        m_latin1.resize(needed);
        narrowInto(m_latin1.data() + old, text);
        return;
    }
    if (m_isLatin1) {
        // The first character past Latin-1: the whole text turns to UTF-16.
        QString wide;
        wide.reserve(roomLimit > 0 ? roomFor(needed, roomLimit) : needed);
        wide.append(QLatin1StringView(m_latin1));
        m_wide = std::move(wide);
        m_latin1 = {};
        m_isLatin1 = false;
    } else if (roomLimit > 0 && (!m_wide.isDetached() || m_wide.capacity() < needed)) {
        QString moved;
        moved.reserve(roomFor(needed, roomLimit));
        moved.append(m_wide);
        m_wide = std::move(moved);
    }
    // Reached by text that was already wide and by text widened just above; a Latin-1 addition is
    // stored as UTF-16 here too.
    m_wide.append(text);
}

void EntryText::replaceTail(qsizetype keep, QStringView text)
{
    // A negative keep drops everything, and one past the end makes this a plain append.
    keep = std::clamp<qsizetype>(keep, 0, size());
    // Truncating a shared text and then appending could allocate twice; here the kept part is
    // copied once, into room that already fits the new tail.
    if (!isDetached() && keep > 0) {
        const qsizetype needed = keep + text.size();
        // The new tail counts in choosing the form: if it is not Latin-1, the kept part is widened
        // during this one copy, and append has nothing left to convert.
        if (m_isLatin1 && QtPrivate::isLatin1(text)) {
            QByteArray kept;
            kept.reserve(needed);
            kept.append(m_latin1.constData(), keep);
            m_latin1 = std::move(kept);
        } else {
            QString kept;
            kept.reserve(needed);
            if (m_isLatin1)
                kept.append(QLatin1StringView(m_latin1.constData(), keep));
            else
                kept.append(QStringView(m_wide).first(keep));
            m_wide = std::move(kept);
            m_latin1 = {};
            m_isLatin1 = false;
        }
    } else if (m_isLatin1) {
        m_latin1.truncate(keep);
    } else {
        m_wide.truncate(keep);
    }
    // With "Copy 10%", a keep of 5 and "20%", the text is "Copy " by now and ends as "Copy 20%".
    append(text);
}

void EntryText::squeeze()
{
    if (m_isLatin1)
        m_latin1.squeeze();
    else
        m_wide.squeeze();
}

bool EntryText::isSharedWith(const EntryText &other) const
{
    // Different forms live in different buffers, and empty texts count as unshared.
    if (m_isLatin1 != other.m_isLatin1 || isEmpty())
        return false;
    return m_isLatin1 ? m_latin1.isSharedWith(other.m_latin1) : m_wide.isSharedWith(other.m_wide);
}

bool operator==(const EntryText &a, const EntryText &b) noexcept
{
    // Sizes are compared first, so characters are only compared between texts of equal length. The
    // nested visits pick the right comparison for each pairing of forms.
    return a.size() == b.size()
        && a.visit([&b](auto left) { return b.visit([left](auto right) { return QtPrivate::equalStrings(left, right); }); });
}

bool operator==(const EntryText &a, QStringView b) noexcept
{
    return a.size() == b.size() && a.visit([b](auto self) { return QtPrivate::equalStrings(self, b); });
}

bool operator==(const EntryText &a, QLatin1StringView b) noexcept
{
    return a.size() == b.size() && a.visit([b](auto self) { return QtPrivate::equalStrings(self, b); });
}

} // namespace Pemrox
