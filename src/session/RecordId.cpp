/*
 * Keeps an id in the bytes of one UuidText: either the UUID itself or a pointer to a heap QString
 * that the id owns. m_isUuid tells which, and a null pointer stands for the empty id. Text that
 * reads as a UUID is stored as one, so two ids of different forms are unequal without comparing
 * texts. Copies duplicate the QString, while moves hand over the pointer.
 */
#include "session/RecordId.h"

#include <QHashFunctions>

#include <cstring>
#include <utility>

namespace Pemrox {

static_assert(sizeof(RecordId) <= sizeof(QString), "an id is no bigger than its text");
static_assert(sizeof(UuidText::bytes) >= sizeof(const QString *));

const QString *RecordId::textData() const
{
    const QString *text = nullptr;
    std::memcpy(&text, m_uuid.bytes.data(), sizeof text);
    return text;
}

// Neither frees an earlier text nor touches m_isUuid, so callers must have released or handed over
// the old pointer.
void RecordId::setTextData(const QString *text)
{
    m_uuid = {};
    std::memcpy(m_uuid.bytes.data(), &text, sizeof text);
}

QStringView RecordId::text() const
{
    const QString *text = textData();
    return text ? QStringView(*text) : QStringView();
}

RecordId::RecordId(const QString &text)
{
    if (const auto uuid = UuidText::read(QStringView(text))) {
        m_uuid = *uuid;
        m_isUuid = true;
    } else if (!text.isEmpty()) {
        setTextData(new QString(text));
    }
}

RecordId::RecordId(const UuidText &uuid) noexcept
    : m_uuid(uuid)
    , m_isUuid(true)
{
}

RecordId::RecordId(const RecordId &other)
    : m_uuid(other.m_uuid)
    , m_isUuid(other.m_isUuid)
{
    // The initializers copied the other id's pointer. Without a QString of its own here, both
    // destructors would delete the same one.
    if (!m_isUuid && other.textData())
        setTextData(new QString(*other.textData()));
}

RecordId::RecordId(RecordId &&other) noexcept
    : m_uuid(other.m_uuid)
    , m_isUuid(other.m_isUuid)
{
    // A moved-from text id becomes empty, as its pointer now belongs to this one; a moved-from
    // UUID keeps its value.
    if (!other.m_isUuid)
        other.setTextData(nullptr);
}

RecordId &RecordId::operator=(const RecordId &other)
{
    // The copy is made before this id is cleared, so a failed allocation leaves it unchanged.
    if (this != &other)
        *this = RecordId(other);
    return *this;
}

RecordId &RecordId::operator=(RecordId &&other) noexcept
{
    if (this != &other) {
        clear();
        m_uuid = other.m_uuid;
        m_isUuid = other.m_isUuid;
        if (!other.m_isUuid)
            other.setTextData(nullptr);
    }
    return *this;
}

RecordId::~RecordId()
{
    clear();
}

void RecordId::clear() noexcept
{
    if (!m_isUuid)
        delete textData();
    m_isUuid = false;
    setTextData(nullptr);
}

bool RecordId::isEmpty() const
{
    return !m_isUuid && text().isEmpty();
}

QString RecordId::toString() const
{
    if (m_isUuid)
        return m_uuid.toString();
    const QString *text = textData();
    return text ? *text : QString();
}

std::string RecordId::toStdString() const
{
    if (!m_isUuid)
        return text().toUtf8().toStdString();
    std::string text(size_t(UuidText::length), '\0');
    m_uuid.write(text.data());
    return text;
}

bool operator==(const RecordId &a, const RecordId &b)
{
    if (a.m_isUuid != b.m_isUuid)
        return false;
    if (a.m_isUuid)
        return a.m_uuid == b.m_uuid;
    return a.text() == b.text();
}

bool operator==(const RecordId &a, QStringView b)
{
    if (!a.m_isUuid)
        return a.text() == b;
    if (b.size() != UuidText::length)
        return false;
    // Writes the UUID into a stack buffer, so comparing allocates no QString.
    char16_t text[UuidText::length];
    a.m_uuid.write(text);
    return QStringView(text, UuidText::length) == b;
}

size_t qHash(const RecordId &id, size_t seed) noexcept
{
    if (!id.m_isUuid)
        return qHash(id.text(), seed);
    return qHashMulti(seed, qHashBits(id.m_uuid.bytes.data(), id.m_uuid.bytes.size()), id.m_uuid.upperDigits);
}

} // namespace Pemrox
