/*
 * Keeps settings as a map in memory and mirrors that map to a JSON file. Loading parses the file
 * into the map; when that fails, the file is moved away or the store is barred from saving, and
 * the last good copy is tried. A change edits the map, hands a copy of the whole map to one
 * background thread shared by the stores, then emits valueChanged. The thread replaces the
 * settings file first and the last good copy second. flush() waits for that thread, and reload()
 * flushes before it reads so that it sees the newest values.
 */
#include "platform/UserDefaults.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Pemrox {

namespace {

using Json = nlohmann::json;

// Whole numbers go in as 64-bit integers and reals as doubles, so the kind survives the trip
// through text: the real 5.0 is dumped as "5.0", not "5", and is read back as a real. Lists and
// maps recurse.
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
    // A type with no case of its own is stored as its text and comes back as a string; one that
    // has no text form becomes null and comes back as an invalid QVariant.
    default:
        if (value.canConvert<QString>())
            return value.toString().toStdString();
        return nullptr;
    }
}

// The parser reports 5 as unsigned and -5 as signed; both become qint64, so callers see one
// integer type after a load. Arrays come back as QVariantList even when a QStringList was saved,
// which stringList() allows for.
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

// True when arrays and objects in the JSON text nest deeper than limit
// (brackets inside strings do not count).
bool nestsDeeperThan(const QByteArray &text, int limit)
{
    // One pass with a counter, no recursion, so the check itself is not limited by depth. It
    // bounds the recursion of fromJson(), which goes one call deeper per level. With limit 2,
    // "[[1]]" passes and the third bracket of "[[[1]]]" returns true.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is passed over, so the inner quote of "a\"[" does
            // not end the string and the bracket is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            // Surplus closing brackets take the count below zero; the parser rejects such text
            // afterwards.
            --depth;
        }
    }
    return false;
}

void warn(const QString &line)
{
    printDiagnostic(lcPlatform, line);
}

// The prefix of the temporary files a save of filePath writes: NAME.tmp-PID-RANDOM.
QString temporaryPrefix(const QString &filePath)
{
    // removeCutOffSaves() searches by this same prefix and expects the process id directly behind
    // it, so the name built in writeAtomically() and that search must change together.
    return QFileInfo(filePath).fileName() + u".tmp-"_qs;
}

// write() may take fewer bytes than offered: if it takes 6 of 10, the next call offers the last 4.
// An interrupted call is repeated; a result of 0 counts as failure, so the loop cannot spin
// without progress.
bool writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Several types count because a value set in this run keeps the type it was given, such as Int,
// while a loaded one is LongLong.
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

// The text under a temporary name in the folder, then renamed over path.
bool writeAtomically(const QString &filePath, const QString &path, const std::string &text)
{
    // The temporary lies in the target's folder because rename() works only within one file
    // system. Its prefix comes from filePath even when path is the last good copy, so one search
    // finds the leftovers of both.
    const QString temporary = QFileInfo(path).absolutePath() + u'/' + temporaryPrefix(filePath)
                              + QString::number(::getpid()) + u'-'
                              + QString::number(QRandomGenerator::global()->generate64(), 36);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // O_EXCL refuses a name that already exists, and 0600 holds from the file's creation, so there
    // is no moment when others could open it.
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        warn(u"⚠️ Settings could not be saved: %1"_qs.arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    // The bytes have to be on disk before the rename; otherwise a power cut could leave the final
    // name on an incomplete file.
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    // close() may change errno, so the cause of a failed write is kept here. A failed rename comes
    // after close(), and its errno is read directly.
    const int writeError = errno;
    ::close(fd);
    if (!written || ::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = written ? errno : writeError;
        ::unlink(temporaryName.constData());
        warn(u"⚠️ Settings could not be saved: %1"_qs.arg(QString::fromLocal8Bit(std::strerror(error))));
        return false;
    }
    return true;
}

// The values as the store's file and its last good copy.
bool writeSettings(const QString &filePath, const QVariantMap &values)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        warn(u"⚠️ Settings could not be saved: cannot create %1"_qs.arg(folder));
        return false;
    }
    // The command history is in here: only the user may list or read it.
    const QByteArray folderName = QFile::encodeName(folder);
    // The mode is touched only when group or others hold a bit, and only bits are taken away: 0755
    // becomes 0700, while 0500 stays as it is.
    struct stat folderInfo {};
    if (::stat(folderName.constData(), &folderInfo) == 0 && (folderInfo.st_mode & 077) != 0)
        ::chmod(folderName.constData(), folderInfo.st_mode & 0700);

    Json object = Json::object();
    for (auto it = values.begin(); it != values.end(); ++it)
        object[it.key().toStdString()] = toJson(it.value());
    // Both files get this one text. The copy is replaced only after the settings file was, so a
    // failure there leaves the earlier copy as it was.
    const std::string text = object.dump(2) + "\n";
    // A copy of its own, not a second name of the same file: a byte spoilt
    // in place in one of them leaves the other whole.
    return writeAtomically(filePath, filePath, text) && writeAtomically(filePath, filePath + u".last-good"_qs, text);
}


// Writes the stores' files on a thread of its own, so a change costs the
// thread that makes it nothing: of a file's values only the newest waiting
// ones are written, files in the order they first waited. Made on the first
// save and kept for the life of the process; what waits is written before
// the process exits.
class SettingsWriter
{
public:
    // The pointer is published before the exit handler is registered, because the handler reads
    // it. The writer is never deleted: its detached thread uses the members until the process
    // ends.
    static SettingsWriter &shared()
    {
        static SettingsWriter *writer = [] {
            auto *made = new SettingsWriter;
            instance.store(made);
            std::atexit([] { instance.load()->waitForAll(); });
            return made;
        }();
        return *writer;
    }
    // Null until the first save, so a flush before any change starts no thread.
    static SettingsWriter *existing() { return instance.load(); }

    // A waiting entry keeps its place and takes the newer values: saves of A, B and A again leave
    // A with its second values, then B. A file being written right now is no longer in m_waiting,
    // so a change to it queues a new entry.
    void schedule(const QString &filePath, const QVariantMap &values)
    {
        {
            const std::lock_guard lock(m_mutex);
            auto waiting = std::find_if(m_waiting.begin(), m_waiting.end(),
                                        [&](const Waiting &w) { return w.filePath == filePath; });
            if (waiting != m_waiting.end())
                waiting->values = values;
            else
                m_waiting.push_back({filePath, values});
        }
        // The writer thread and the waiting callers share this condition; waking just one could
        // pick a caller whose condition still fails and leave the writer asleep.
        m_changed.notify_all();
    }

    // Until the newest values given for filePath are on disk (or failed).
    void waitFor(const QString &filePath)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            // Both tests are needed: run() takes an entry off the queue before writing it, so
            // looking at the queue alone would end the wait in the middle of the write.
            return m_writing != filePath && std::none_of(m_waiting.begin(), m_waiting.end(), [&](const Waiting &w) {
                       return w.filePath == filePath;
                   });
        });
    }

    void waitForAll()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_writing.isNull() && m_waiting.empty(); });
    }

private:
    // One file's newest unsaved values; schedule() keeps at most one entry per path.
    struct Waiting
    {
        QString filePath;
        QVariantMap values;
    };

    SettingsWriter()
    {
        // Started in the constructor's body, when the members are already built. Nothing joins the
        // thread; waitForAll() at exit takes the place of that.
        std::thread([this] { run(); }).detach();
    }

    // Taking the entry and setting m_writing happen under one hold of the lock, so a waiter cannot
    // find the file in neither place. The lock is released for the disk work, which keeps
    // schedule() from waiting on it.
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return !m_waiting.empty(); });
            Waiting next = std::move(m_waiting.front());
            m_waiting.erase(m_waiting.begin());
            m_writing = next.filePath;
            lock.unlock();
            writeSettings(next.filePath, next.values);
            // Lets go of the written values while the lock is free, so that freeing a large map
            // holds nobody up.
            next = {};
            lock.lock();
            m_writing = QString();
            m_changed.notify_all();
        }
    }

    // Atomic because existing() and the exit handler read it without the mutex.
    static inline std::atomic<SettingsWriter *> instance = nullptr;
    // Guards m_waiting and m_writing.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Waiting> m_waiting;
    // The path being written, null while the thread is between files.
    QString m_writing;
};

} // namespace

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(filePath)
{
    reload();
}

namespace {

// Borrowed, not owned: the given store has to outlive every use of standard().
UserDefaults *givenStandard = nullptr;
std::atomic<bool> standardMade = false;

} // namespace

bool UserDefaults::setStandard(UserDefaults &store)
{
    if (standardMade)
        return false;
    givenStandard = &store;
    return true;
}

// A store made here is never destroyed, so its destructor does not flush at exit; the writer's
// exit handler covers its last changes.
UserDefaults &UserDefaults::standard()
{
    static UserDefaults *instance = [] {
        standardMade = true;
        return givenStandard ? givenStandard : new UserDefaults(standardFilePath());
    }();
    return *instance;
}

QString UserDefaults::standardFilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A variable that is set but empty counts as unset.
    if (base.isEmpty())
        base = QDir::homePath() + u"/.config"_qs;
    return base + u"/pemrox/settings.json"_qs;
}

namespace {

// The values of a settings text, or nothing when it is not a JSON object
// (or nests too deep).
std::optional<QVariantMap> parseSettings(const QByteArray &bytes)
{
    if (nestsDeeperThan(bytes, UserDefaults::maxNestingDepth))
        return std::nullopt;
    // The last two arguments mean no callback and no exceptions: bad text, an empty file included,
    // gives a discarded value.
    const Json json = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    QVariantMap values;
    for (auto it = json.begin(); it != json.end(); ++it)
        values.insert(QString::fromStdString(it.key()), fromJson(it.value()));
    return values;
}

} // namespace

QString UserDefaults::LoadProblem::description() const
{
    QString text = setAsidePath.isEmpty()
                       ? u"The settings file could not be read; it was left as it is and changes are not saved in this run."_qs
                       : u"The settings file could not be read; it was set aside as %1."_qs.arg(setAsidePath);
    text += restoredLastGood ? u" The last good settings were restored."_qs
                             : u" No earlier copy was found: the app started with default settings."_qs;
    return text;
}

void UserDefaults::reload()
{
    flush();
    m_values.clear();
    // Each load starts writable again, so a file repaired in the meantime can be saved to.
    m_writable = true;
    m_loadProblem.reset();
    removeCutOffSaves();
    QFile file(m_filePath);
    // A missing file means a plain start without values: no load problem is recorded and the last
    // good copy is not consulted.
    if (!QFileInfo(m_filePath).exists())
        return;
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // Catches a failed open as well as a read that broke off midway, whose partial bytes must not
    // be parsed as the settings.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        // Never overwrite what could not be read: it may hold everything the user set.
        m_writable = false;
        warn(u"⚠️ Settings file %1 cannot be read (%2); it is kept as it is and changes are not saved in this run"_qs
                 .arg(m_filePath, file.errorString()));
        // The empty path marks a file left in place and makes description() say that changes are
        // not saved.
        m_loadProblem = LoadProblem{{}, restoreLastGood()};
        return;
    }
    file.close();
    if (auto values = parseSettings(bytes)) {
        m_values = std::move(*values);
        return;
    }
    // The bad file has to be out of the way before the save() below, which would replace it. If
    // the move fails, setAside() clears m_writable and that save() does nothing.
    const QString aside = setAside();
    m_loadProblem = LoadProblem{aside, restoreLastGood()};
    if (m_loadProblem->restoredLastGood) {
        warn(u"⚠️ Restored the last good settings from %1"_qs.arg(lastGoodFilePath()));
        save(); // the settings file is whole again
    }
}

// The values of the last good copy, when it is whole JSON.
bool UserDefaults::restoreLastGood()
{
    QFile file(lastGoodFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    auto values = parseSettings(file.readAll());
    // m_values is assigned only after the text and the read both proved good, so a false result
    // leaves the map empty as reload() made it.
    if (!values || file.error() != QFileDevice::NoError)
        return false;
    m_values = std::move(*values);
    return true;
}

QString UserDefaults::setAside()
{
    // Keep the unreadable file for the user under a name no other file has.
    const QString base = m_filePath + u".unreadable-"_qs + QString::number(QDateTime::currentSecsSinceEpoch());
    // The first try has no counter, later ones end in -2 up to -100, for several bad files within
    // one second.
    for (int n = 1; n <= 100; ++n) {
        const QString aside = n == 1 ? base : base + u'-' + QString::number(n);
        const QFileInfo target(aside);
        // exists() follows links and is false for a dangling one, so links are tested separately.
        if (target.exists() || target.isSymLink())
            continue;
        // Qt's rename never replaces an existing file.
        if (QFile::rename(m_filePath, aside)) {
            warn(u"⚠️ Settings file was not valid JSON; kept it as %1"_qs.arg(aside));
            return aside;
        }
        // A name taken since the test above is worth another try; any other failure would hit the
        // next name too.
        if (QFileInfo(aside).exists())
            continue; // taken meanwhile
        break;
    }
    // Without this the next save would replace the file that could not be moved.
    m_writable = false;
    warn(u"⚠️ Settings file %1 is not valid JSON and could not be set aside; it is kept as it is and changes are "
         u"not saved in this run"_qs.arg(m_filePath));
    return {};
}

void UserDefaults::removeCutOffSaves() const
{
    const QFileInfo info(m_filePath);
    const QString prefix = temporaryPrefix(m_filePath);
    QDir folder = info.absoluteDir();
    const auto names = folder.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        // A save of a process that still runs is left alone.
        const qint64 pid = name.mid(prefix.size()).section(u'-', 0, 0).toLongLong();
        // For NAME.tmp-4711-k3x the id is 4711; text that is no number gives 0 and the file is
        // removed. Signal 0 only tests whether the process exists, and EPERM means it does but
        // belongs to another user. A name with our own id counts as a leftover, since reload() has
        // flushed by now.
        if (pid > 0 && pid != ::getpid() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM))
            continue;
        folder.remove(name);
    }
}

// True means handed to the writer, not written: a later disk failure shows up only as a warning.
bool UserDefaults::save() const
{
    if (!m_writable)
        return false;
    SettingsWriter::shared().schedule(m_filePath, m_values);
    return true;
}

void UserDefaults::flush() const
{
    if (SettingsWriter *writer = SettingsWriter::existing())
        writer->waitFor(m_filePath);
}

UserDefaults::~UserDefaults()
{
    flush();
}

// The signal comes after the map has changed, so a slot that reads the key gets the new value. It
// is emitted even when the value equals the old one or the store is not writable.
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
    // Removing an absent key neither saves nor signals.
    if (m_values.remove(key) == 0)
        return;
    save();
    Q_EMIT valueChanged(key);
}

// Like the other typed reads, this does not convert between unrelated types: a stored 1 or "true"
// gives the fallback. An absent key yields an invalid QVariant, which fails the type test in the
// same way.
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

// A stored integer is accepted as a real, so 3 reads as 3.0; integerValue() does not accept the
// reverse.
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

// A list set in this run is still a QStringList, a loaded one is a QVariantList. The latter is
// taken whole or not at all: ["a", 1] gives the fallback, not ["a"], while an empty list gives an
// empty result.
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
