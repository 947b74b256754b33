#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace Pemrox {

namespace {

using Json = nlohmann::json;

Json toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        return value.toULongLong();
    case QMetaType::Float:
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QStringList: {
        Json array = Json::array();
        for (const auto &s : value.toStringList())
            array.push_back(s.toStdString());
        return array;
    }
    case QMetaType::QVariantList: {
        Json array = Json::array();
        for (const auto &v : value.toList())
            array.push_back(toJson(v));
        return array;
    }
    case QMetaType::QVariantMap: {
        Json object = Json::object();
        const auto map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object[it.key().toStdString()] = toJson(it.value());
        return object;
    }
    default:
        if (value.canConvert<QString>())
            return value.toString().toStdString();
        return nullptr;
    }
}

QVariant fromJson(const Json &json)
{
    switch (json.type()) {
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer:
        return QVariant::fromValue<qint64>(json.get<qint64>());
    case Json::value_t::number_unsigned:
        return QVariant::fromValue<qint64>(qint64(json.get<quint64>()));
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return QString::fromStdString(json.get<std::string>());
    case Json::value_t::array: {
        QVariantList list;
        for (const auto &e : json)
            list.push_back(fromJson(e));
        return list;
    }
    case Json::value_t::object: {
        QVariantMap map;
        for (auto it = json.begin(); it != json.end(); ++it)
            map.insert(QString::fromStdString(it.key()), fromJson(it.value()));
        return map;
    }
    default:
        return {};
    }
}

bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return true;
    default:
        return false;
    }
}

} // namespace

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(filePath)
{
    reload();
}

UserDefaults &UserDefaults::standard()
{
    static UserDefaults *instance = new UserDefaults(standardFilePath());
    return *instance;
}

QString UserDefaults::standardFilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + u"/.config"_qs;
    return base + u"/pemrox/settings.json"_qs;
}

void UserDefaults::reload()
{
    m_values.clear();
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("⚠️ Settings file %s cannot be read: %s\n", qPrintable(m_filePath), qPrintable(file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const Json json = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        // Keep the unreadable file for the user instead of overwriting it.
        const QString aside = m_filePath + u".unreadable-"_qs + QString::number(QDateTime::currentSecsSinceEpoch());
        QFile::rename(m_filePath, aside);
        std::printf("⚠️ Settings file was not valid JSON; kept it as %s and started with defaults\n", qPrintable(aside));
        std::fflush(stdout);
        return;
    }
    for (auto it = json.begin(); it != json.end(); ++it)
        m_values.insert(QString::fromStdString(it.key()), fromJson(it.value()));
}

bool UserDefaults::save() const
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    Json object = Json::object();
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        object[it.key().toStdString()] = toJson(it.value());
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        std::printf("⚠️ Settings could not be saved: %s\n", qPrintable(file.errorString()));
        return false;
    }
    const std::string text = object.dump(2);
    file.write(text.data(), qint64(text.size()));
    file.write("\n");
    if (!file.commit()) {
        std::printf("⚠️ Settings could not be saved: %s\n", qPrintable(file.errorString()));
        return false;
    }
    return true;
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    m_values.insert(key, value);
    save();
    Q_EMIT valueChanged(key);
}

void UserDefaults::remove(const QString &key)
{
    if (m_values.remove(key) == 0)
        return;
    save();
    Q_EMIT valueChanged(key);
}

bool UserDefaults::boolValue(const QString &key, bool fallback) const
{
    const auto v = m_values.value(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

qint64 UserDefaults::integerValue(const QString &key, qint64 fallback) const
{
    const auto v = m_values.value(key);
    return isInteger(v) ? v.toLongLong() : fallback;
}

double UserDefaults::doubleValue(const QString &key, double fallback) const
{
    const auto v = m_values.value(key);
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float || isInteger(v))
        return v.toDouble();
    return fallback;
}

QString UserDefaults::stringValue(const QString &key, const QString &fallback) const
{
    const auto v = m_values.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

QStringList UserDefaults::stringList(const QString &key, const QStringList &fallback) const
{
    const auto v = m_values.value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList)
        return fallback;
    QStringList result;
    for (const auto &e : v.toList()) {
        if (e.typeId() != QMetaType::QString)
            return fallback;
        result.push_back(e.toString());
    }
    return result;
}

QVariantList UserDefaults::list(const QString &key, const QVariantList &fallback) const
{
    const auto v = m_values.value(key);
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList)
        return v.toList();
    return fallback;
}

QVariantMap UserDefaults::map(const QString &key, const QVariantMap &fallback) const
{
    const auto v = m_values.value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : fallback;
}

} // namespace Pemrox
