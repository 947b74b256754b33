#pragma once

// The id of an item of a record. Most are UUIDs in hyphenated form: those
// are kept as their 16 bytes and the case of each letter, so a long list of
// items holds no text per id; any other id is kept as the text it came as.
// Either way the id reads and writes back exactly as it came.

#include "platform/Uuid.h"

#include <QString>

#include <string>
#include <string_view>

namespace Pemrox {

class RecordId final
{
public:
    RecordId() noexcept = default;
    RecordId(const QString &text); // NOLINT: ids are built from texts everywhere
    explicit RecordId(const UuidText &uuid) noexcept;
    // A fresh UUID, upper case as newUuidText() writes one.
    static RecordId newUuid() { return RecordId(UuidText::fresh()); }

    RecordId(const RecordId &other);
    RecordId(RecordId &&other) noexcept;
    RecordId &operator=(const RecordId &other);
    RecordId &operator=(RecordId &&other) noexcept;
    ~RecordId();

    bool isEmpty() const;
    bool isUuid() const { return m_isUuid; }
    QString toString() const;
    explicit operator QString() const { return toString(); }
    std::string toStdString() const;

    friend bool operator==(const RecordId &a, const RecordId &b);
    friend bool operator==(const RecordId &a, QStringView b);
    friend bool operator==(const RecordId &a, const QString &b) { return a == QStringView(b); }
    friend size_t qHash(const RecordId &id, size_t seed) noexcept;

private:
    const QString *textData() const;
    void setTextData(const QString *text);
    void clear() noexcept;
    QStringView text() const;

    // A UUID's bytes and letters; for any other id the bytes hold the
    // pointer to its text (none for an empty id). 24 bytes in all, as a QString.
    UuidText m_uuid;
    bool m_isUuid = false;
};

} // namespace Pemrox
