#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace Pemrox {

// The typed key-value store of user preferences: one JSON file, rewritten
// atomically on every change. Booleans, integers, reals, texts, lists and maps
// keep their type across a restart. Secrets never go here.
//
// The app uses standard(), whose file is $XDG_CONFIG_HOME/pemrox/settings.json;
// tests make their own instance on a temporary file.
class UserDefaults final : public QObject
{
    Q_OBJECT

public:
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);

    static UserDefaults &standard();
    static QString standardFilePath();

    QString filePath() const { return m_filePath; }

    bool contains(const QString &key) const { return m_values.contains(key); }
    QVariant value(const QString &key) const { return m_values.value(key); }
    QStringList keys() const { return m_values.keys(); }

    // Stores the value and writes the file. An invalid QVariant removes the key.
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Typed reads: the stored value when it has the asked type, else the fallback.
    bool boolValue(const QString &key, bool fallback = false) const;
    qint64 integerValue(const QString &key, qint64 fallback = 0) const;
    double doubleValue(const QString &key, double fallback = 0) const;
    QString stringValue(const QString &key, const QString &fallback = {}) const;
    QStringList stringList(const QString &key, const QStringList &fallback = {}) const;
    QVariantList list(const QString &key, const QVariantList &fallback = {}) const;
    QVariantMap map(const QString &key, const QVariantMap &fallback = {}) const;

    // Reads the file again, dropping unsaved state.
    void reload();

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    bool save() const;

    QString m_filePath;
    QVariantMap m_values;
};

} // namespace Pemrox
