#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <string>

namespace Pemrox {

// The typed key-value store of user preferences: one JSON file, rewritten
// atomically on every change. Booleans, integers, reals, texts, lists and maps
// keep their type across a restart. Secrets never go here.
//
// It holds the command history, so the file is written 0600 in a 0700 folder.
// Every save also writes the same text as the last good copy beside it
// (NAME.last-good). A file that is not JSON (or nested deeper than
// maxNestingDepth) is set aside under a unique name and the store starts from
// the last good copy, or empty without one; a file that exists but cannot be
// read, or cannot be set aside, is kept and never written in this run (the
// last good copy is still read). loadProblem() says what happened, for the
// window's notice. A save goes to a temporary file that is renamed over the
// old one; the temporaries of a save that was cut off are removed at the next
// start. Saves are written on a thread of their own (the newest values of a
// file, the others dropped), so a change never waits for the disk; a store
// made on the same file, flush(), the store's end and the process's exit wait
// for them.
//
// The app uses standard(), whose file is $XDG_CONFIG_HOME/pemrox/settings.json;
// tests make their own instance on a temporary file, and a tool that must not
// read the user's file hands its own store to setStandard() first.
class UserDefaults final : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxNestingDepth = 512;

    // The settings file could not be used at the last load.
    struct LoadProblem
    {
        QString setAsidePath;       // where the bad file went; empty when it was kept in place
        bool restoredLastGood = false; // the values are the last good copy's, else the defaults
        // The text the window shows once.
        QString description() const;
    };

    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    static UserDefaults &standard();
    // Makes store the one standard() returns, so shared objects made on
    // standard() use it too. False, and nothing changes, once standard() was used.
    static bool setStandard(UserDefaults &store);
    static QString standardFilePath();

    QString filePath() const { return m_filePath; }
    QString lastGoodFilePath() const { return m_filePath + u".last-good"_qs; }
    const std::optional<LoadProblem> &loadProblem() const { return m_loadProblem; }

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
    // Waits until every change made so far is in the file.
    void flush() const;

    // False when the file is kept as it was found and changes are not saved.
    bool isWritable() const { return m_writable; }

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    bool save() const;
    QString setAside();
    bool restoreLastGood();
    void removeCutOffSaves() const;

    QString m_filePath;
    QVariantMap m_values;
    bool m_writable = true;
    std::optional<LoadProblem> m_loadProblem;
};

} // namespace Pemrox
