#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <string>
#include <utility>

namespace Pemrox {

// The text of a transcript entry, held as UTF-16 (a QString) or, when every
// character is Latin-1, as one byte a character: most program output is
// ASCII, and bytes halve what it costs to keep. Either form reads as the same
// text; the form is never part of what it means (equal texts compare equal).
// Implicitly shared like QString.
class EntryText final
{
public:
    EntryText() = default;
    EntryText(const QString &text)
        : m_wide(text)
    {
    }
    EntryText(QString &&text) noexcept
        : m_wide(std::move(text))
    {
    }
    EntryText(QLatin1StringView text);
    // UTF-8, as QString takes it.
    EntryText(const char *utf8)
        : m_wide(QString::fromUtf8(utf8))
    {
    }

    // The text in its compact form when all of it is Latin-1, else as UTF-16.
    static EntryText compact(QStringView text);
    static EntryText compact(const QString &text);
    EntryText compacted() const { return m_isLatin1 ? *this : compact(m_wide); }
    // Latin-1 bytes, taken as they are (shared, not copied).
    static EntryText fromLatin1(QByteArray latin1);

    bool isLatin1() const { return m_isLatin1; }
    qsizetype size() const { return m_isLatin1 ? m_latin1.size() : m_wide.size(); }
    qsizetype length() const { return size(); }
    bool isEmpty() const { return size() == 0; }

    QString toString() const;
    operator QString() const { return toString(); }
    // A view would point into a temporary copy of Latin-1 text: use visit.
    operator QStringView() const = delete;
    QByteArray toUtf8() const;
    QByteArray toLatin1() const;
    std::string toStdString() const;

    // Calls f with the text as a QLatin1StringView or a QStringView, without copying it.
    template <typename F>
    decltype(auto) visit(F &&f) const
    {
        return m_isLatin1 ? std::forward<F>(f)(QLatin1StringView(m_latin1)) : std::forward<F>(f)(QStringView(m_wide));
    }

    QChar at(qsizetype i) const { return m_isLatin1 ? QChar(uchar(m_latin1.at(i))) : m_wide.at(i); }
    bool startsWith(QStringView text, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    bool startsWith(QLatin1StringView text, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    bool startsWith(QChar c) const { return !isEmpty() && at(0) == c; }
    bool endsWith(QStringView text, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    bool endsWith(QLatin1StringView text, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    bool endsWith(QChar c) const { return !isEmpty() && at(size() - 1) == c; }
    bool contains(QStringView text, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    bool contains(QLatin1StringView text, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    bool contains(QChar c, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    qsizetype lastIndexOf(QChar c) const;
    qsizetype count(QChar c) const;
    QString mid(qsizetype position, qsizetype n = -1) const;
    QString left(qsizetype n) const { return mid(0, n); }

    // Appends text; Latin-1 text stays compact while all it gets is Latin-1 and
    // turns to UTF-16 on the first character that is not. Text that is empty
    // takes the form of what it gets. With a room limit, text that must move
    // (shared, or full) moves to room for twice what it needs, at most
    // roomLimit characters, and no more.
    void append(QStringView text, qsizetype roomLimit = 0);
    // Keeps the first keep characters and appends text: in place when not
    // shared, else one copy of what is kept.
    void replaceTail(qsizetype keep, QStringView text);
    // Gives back unused room.
    void squeeze();
    qsizetype capacity() const { return m_isLatin1 ? m_latin1.capacity() : m_wide.capacity(); }
    // Not shared with another copy: an append within capacity writes in place.
    bool isDetached() const { return m_isLatin1 ? m_latin1.isDetached() : m_wide.isDetached(); }
    bool isSharedWith(const EntryText &other) const;

    friend bool operator==(const EntryText &a, const EntryText &b) noexcept;
    friend bool operator==(const EntryText &a, QStringView b) noexcept;
    friend bool operator==(const EntryText &a, const QString &b) noexcept { return a == QStringView(b); }
    friend bool operator==(const EntryText &a, QLatin1StringView b) noexcept;
    friend bool operator==(const EntryText &a, const char *utf8) { return a == QString::fromUtf8(utf8); }

private:
    QString m_wide;
    QByteArray m_latin1;
    bool m_isLatin1 = false;
};

} // namespace Pemrox
