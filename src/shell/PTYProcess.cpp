#include "shell/PTYProcess.h"

#include "platform/SystemInfo.h"
#include "shell/TerminalBuffer.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTimer>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace Pemrox {

namespace {

constexpr qsizetype readChunkSize = 65536;
// Reads taken from a terminal whose child has exited, before the completion.
constexpr int maxDrainReads = 64;

// One line in front of the command, so zsh's messages count the command's own
// lines; a missing command is reported as an interactive zsh reports it
// ("zsh: command not found: x", no line number) unless the profile has a
// handler of its own.
const QString profilePrelude =
    u"source ~/.zshenv 2>/dev/null; source ~/.zprofile 2>/dev/null; source ~/.zshrc 2>/dev/null; "
    u"(( $+functions[command_not_found_handler] )) || "
    u"functions[command_not_found_handler]='print -ru2 -- \"zsh: command not found: $1\"; return 127'; "_qs;

QMap<QString, QString> processEnvironment()
{
    QMap<QString, QString> map;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys())
        map.insert(name, system.value(name));
    return map;
}

// Argument and environment lists as the child needs them, built before the fork.
struct CStringList
{
    explicit CStringList(const QList<QByteArray> &items)
        : storage(items)
    {
        for (QByteArray &item : storage)
            pointers.push_back(item.data());
        pointers.push_back(nullptr);
    }
    QList<QByteArray> storage;
    std::vector<char *> pointers;
};

// Starts /bin/zsh on the terminal's slave side as the leader of a session of
// its own, the terminal its controlling one and its standard streams, nothing
// else the application holds open, and the signals a shell expects at their
// defaults. Spawned without copying the application's memory (a fork of a
// large process takes milliseconds). An error number, or 0.
int spawnChild(const char *slave, const char *workingDirectory, char *const *argv, char *const *envp, pid_t *pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int error = posix_spawn_file_actions_init(&actions))
        return error;
    if (int error = posix_spawnattr_init(&attributes)) {
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGPIPE})
        sigaddset(&defaults, sig);
    int error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (!error)
        error = posix_spawnattr_setsigmask(&attributes, &none);
    if (!error)
        error = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (!error && workingDirectory)
        error = posix_spawn_file_actions_addchdir_np(&actions, workingDirectory);
    // Opened by the new session's leader, the terminal becomes its controlling one.
    if (!error)
        error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slave, O_RDWR, 0);
    if (!error)
        error = posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    if (!error)
        error = posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    if (!error)
        error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!error)
        error = posix_spawn(pid, "/bin/zsh", &actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

} // namespace

PTYProcess::PTYProcess(QObject *parent)
    : QObject(parent)
    , m_batchFlushTimer(new QTimer(this))
{
    m_batchFlushTimer->setSingleShot(true);
    m_batchFlushTimer->setTimerType(Qt::PreciseTimer);
    connect(m_batchFlushTimer, &QTimer::timeout, this, &PTYProcess::postDelivery);
}

PTYProcess::~PTYProcess()
{
    closePTY();
}

QMap<QString, QString> PTYProcess::childEnvironment(const QMap<QString, QString> &inherited, const QString &architecture,
                                                    const std::optional<QMap<QString, QString>> &extra)
{
    QMap<QString, QString> environment = inherited;
    environment.insert(u"HOME"_qs, QDir::homePath());
    environment.insert(u"TERM"_qs, u"xterm-256color"_qs);
    environment.insert(u"COLORTERM"_qs, u"truecolor"_qs);
    environment.insert(u"LANG"_qs, u"en_US.UTF-8"_qs);
    environment.insert(u"CLICOLOR"_qs, u"1"_qs);
    environment.insert(u"FORCE_COLOR"_qs, u"1"_qs);
    const QString packageFolder = architecture == u"arm64" ? u"/opt/homebrew/bin"_qs : u"/usr/local/bin"_qs;
    QStringList path = {packageFolder, u"/usr/bin"_qs, u"/bin"_qs, u"/usr/sbin"_qs, u"/sbin"_qs,
                        inherited.value(u"PATH"_qs)};
    path.removeAll(QString());
    environment.insert(u"PATH"_qs, path.join(u':'));
    if (extra) {
        for (auto it = extra->cbegin(); it != extra->cend(); ++it)
            environment.insert(it.key(), it.value());
    }
    return environment;
}

void PTYProcess::startPTY(const QString &command, const std::optional<QString> &workingDirectory,
                          const std::optional<QMap<QString, QString>> &extraEnvironment, OutputHandler outputHandler,
                          CompletionHandler completionHandler)
{
    m_outputHandler = std::move(outputHandler);
    m_completionHandler = std::move(completionHandler);

    const auto environment =
        childEnvironment(processEnvironment(), SystemInfo::machineArchitecture(), extraEnvironment);
    QList<QByteArray> environmentStrings;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        environmentStrings.push_back((it.key() + u'=' + it.value()).toUtf8());
    QList<QByteArray> arguments = {QByteArrayLiteral("/bin/zsh"), QByteArrayLiteral("-c"), (profilePrelude + command).toUtf8()};
    const std::optional<QByteArray> folder =
        workingDirectory ? std::optional<QByteArray>(workingDirectory->toUtf8()) : std::nullopt;

    struct winsize size {};
    size.ws_row = m_rows;
    size.ws_col = m_columns;
    int master = -1;
    int slave = -1;
    char slaveName[64] = {};
    if (::openpty(&master, &slave, slaveName, nullptr, &size) != 0) {
        if (m_outputHandler)
            m_outputHandler(u"Error: Failed to create PTY\n"_qs);
        if (m_completionHandler)
            m_completionHandler(-1);
        return;
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    m_masterFD = master;
    m_isRunning = true;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    startReading();
    spawnAndWatch(slave, QByteArray(slaveName), folder, std::move(arguments), std::move(environmentStrings));
}

// The spawn waits until the child has started zsh (milliseconds on a busy
// machine): it is done on the thread that then waits for the child's exit.
// Keys written meanwhile wait in the terminal.
void PTYProcess::spawnAndWatch(int slave, QByteArray slaveName, std::optional<QByteArray> folder,
                               QList<QByteArray> arguments, QList<QByteArray> environment)
{
    QPointer<PTYProcess> self(this);
    std::thread([self, slave, slaveName = std::move(slaveName), folder = std::move(folder),
                 arguments = std::move(arguments), environment = std::move(environment)] {
        CStringList argv(arguments);
        CStringList envp(environment);
        pid_t pid = -1;
        int error = spawnChild(slaveName.constData(), folder ? folder->constData() : nullptr, argv.pointers.data(),
                               envp.pointers.data(), &pid);
        // A folder that cannot be entered leaves the inherited one.
        if (error != 0 && folder)
            error = spawnChild(slaveName.constData(), nullptr, argv.pointers.data(), envp.pointers.data(), &pid);
        // The child has its own; with this one closed the terminal ends when the program does.
        ::close(slave);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, pid, error] {
                if (self)
                    self->childStarted(error == 0 ? pid : -1);
            },
            Qt::QueuedConnection);
        if (error != 0)
            return;
        int status = 0;
        pid_t reaped = -1;
        do {
            reaped = ::waitpid(pid, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        // A wait that failed outright has no status to report: never call it a success.
        const std::int32_t code =
            reaped < 0 ? -1 : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, code] {
                if (self)
                    self->handleExit(code);
            },
            Qt::QueuedConnection);
    }).detach();
}

void PTYProcess::childStarted(pid_t pid)
{
    if (!m_reader)
        return;
    if (pid > 0) {
        m_childPID = pid;
        return;
    }
    const OutputHandler output = m_outputHandler;
    const CompletionHandler completion = m_completionHandler;
    closePTY();
    if (output)
        output(u"execve failed\n"_qs);
    if (completion)
        completion(127);
}

// Reads the terminal on its own thread into a buffer the main thread takes
// from. Pauses while the buffer is full; the main thread wakes it when it took
// some, and when it should stop.
class PTYProcess::Reader final
{
public:
    enum class Stop { none, drain, now };

    Reader(PTYProcess *owner, int fd)
        : m_owner(owner)
        , m_fd(fd)
        , m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        m_thread = std::thread([this] { run(); });
    }

    ~Reader() { stop(Stop::now); }

    // Waits for the thread; with drain it first reads what the terminal holds.
    void stop(Stop how)
    {
        if (!m_thread.joinable())
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_stop = how;
        }
        wake();
        m_thread.join();
        if (m_wake >= 0)
            ::close(m_wake);
        m_wake = -1;
    }

    // At most limit bytes of what was read; the rest stays for the next take.
    QByteArray take(qsizetype limit, bool *more)
    {
        QByteArray bytes;
        bool resume = false;
        {
            const std::lock_guard lock(m_mutex);
            if (m_pending.size() <= limit) {
                bytes.swap(m_pending);
            } else {
                bytes = m_pending.first(limit);
                m_pending.remove(0, limit);
            }
            *more = !m_pending.isEmpty();
            // Until something new comes, nothing is on its way to the main thread.
            if (!*more)
                m_posted = false;
            resume = m_paused && m_pending.size() < maxPendingBytes;
        }
        if (resume)
            wake();
        return bytes;
    }

private:
    void wake()
    {
        const quint64 one = 1;
        if (m_wake >= 0)
            (void)!::write(m_wake, &one, sizeof one);
    }

    // Appends what a read gave; tells the main thread when it waits for nothing.
    void append(const char *data, qsizetype length)
    {
        bool post = false;
        {
            const std::lock_guard lock(m_mutex);
            m_pending.append(data, length);
            post = !m_posted;
            m_posted = true;
        }
        if (post)
            QMetaObject::invokeMethod(m_owner, &PTYProcess::outputArrived, Qt::QueuedConnection);
    }

    // False at the end of the output (the terminal gone, or an error).
    bool readOnce(char *chunk, bool *wouldBlock)
    {
        const ssize_t length = ::read(m_fd, chunk, readChunkSize);
        *wouldBlock = length < 0 && (errno == EAGAIN || errno == EINTR);
        if (length > 0)
            append(chunk, length);
        return length > 0 || *wouldBlock;
    }

    void run()
    {
        std::vector<char> chunk(readChunkSize);
        bool wouldBlock = false;
        for (;;) {
            Stop stop = Stop::none;
            bool full = false;
            {
                const std::lock_guard lock(m_mutex);
                stop = m_stop;
                full = m_pending.size() >= maxPendingBytes;
                m_paused = full;
            }
            if (stop == Stop::now)
                return;
            if (stop == Stop::drain) {
                for (int i = 0; i < maxDrainReads && readOnce(chunk.data(), &wouldBlock) && !wouldBlock; ++i) {
                }
                return;
            }
            pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_fd, short(full ? 0 : POLLIN), 0}};
            // Without a wake-up descriptor the thread looks at m_stop now and then.
            if (::poll(fds, 2, m_wake < 0 ? 50 : -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[0].revents & POLLIN) {
                quint64 count = 0;
                (void)!::read(m_wake, &count, sizeof count);
            }
            if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && !readOnce(chunk.data(), &wouldBlock))
                return; // the end: the rest comes with the exit
        }
    }

    PTYProcess *m_owner;
    int m_fd;
    int m_wake;
    std::thread m_thread;
    std::mutex m_mutex;
    QByteArray m_pending;
    bool m_posted = false; // outputArrived is on its way, or the main thread still takes
    bool m_paused = false;
    Stop m_stop = Stop::none;
};

void PTYProcess::startReading()
{
    m_reader = std::make_unique<Reader>(this, m_masterFD);
}

void PTYProcess::stopReading(bool drain)
{
    if (m_reader)
        m_reader->stop(drain ? Reader::Stop::drain : Reader::Stop::now);
}

void PTYProcess::outputArrived()
{
    // Gathered for a while, unless a delivery is on its way.
    if (!m_batchFlushTimer->isActive() && !m_deliveryPosted)
        m_batchFlushTimer->start(batchIntervalMs);
}

void PTYProcess::postDelivery()
{
    m_batchFlushTimer->stop();
    if (m_deliveryPosted)
        return;
    // Handed over from the event loop, never from inside a timer.
    m_deliveryPosted = true;
    QMetaObject::invokeMethod(this, &PTYProcess::deliverReadyOutput, Qt::QueuedConnection);
}

void PTYProcess::deliver(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_byteOutputHandler) {
        m_byteOutputHandler(bytes);
        return;
    }
    const QString text = m_decoder.decode(bytes);
    if (!text.isEmpty() && m_outputHandler)
        m_outputHandler(text);
}

void PTYProcess::deliverReadyOutput()
{
    m_deliveryPosted = false;
    if (!m_reader)
        return;
    bool more = false;
    const QByteArray bytes = m_reader->take(deliverSliceBytes, &more);
    QPointer<PTYProcess> self(this);
    deliver(bytes);
    if (!self || !m_reader)
        return;
    if (more) {
        // The rest after a turn of the event loop: painting and keys go between.
        m_batchFlushTimer->start(0);
        return;
    }
    if (m_exitCode) {
        const CompletionHandler completion = std::move(m_completionHandler);
        const std::int32_t code = *m_exitCode;
        m_completionHandler = nullptr;
        closePTY();
        if (completion)
            completion(code);
    }
}

void PTYProcess::handleExit(std::int32_t exitCode)
{
    if (!m_reader)
        return;
    // The child has gone; what it wrote last may still sit in the terminal.
    stopReading(true);
    m_exitCode = exitCode;
    postDelivery();
}

void PTYProcess::closePTY()
{
    stopReading(false);
    m_batchFlushTimer->stop();
    if (m_reader) {
        bool more = false;
        const std::unique_ptr<Reader> reader = std::move(m_reader);
        deliver(reader->take(std::numeric_limits<qsizetype>::max(), &more));
    }
    if (!m_byteOutputHandler && m_outputHandler) {
        const QString tail = m_decoder.finish();
        if (!tail.isEmpty())
            m_outputHandler(tail);
    }
    if (m_writeNotifier) {
        m_writeNotifier->setEnabled(false);
        m_writeNotifier->deleteLater();
        m_writeNotifier = nullptr;
    }
    m_pendingInput.clear();
    if (m_masterFD != -1) {
        ::close(m_masterFD);
        m_masterFD = -1;
    }
    m_childPID = -1;
    m_isRunning = false;
    m_outputHandler = nullptr;
    m_byteOutputHandler = nullptr;
    m_completionHandler = nullptr;
}

void PTYProcess::setScreen(TerminalBuffer *screen, const QString &entryId)
{
    m_screen = screen;
    m_screenEntryId = entryId;
}

TerminalBuffer *PTYProcess::screen() const
{
    return static_cast<TerminalBuffer *>(m_screen.data());
}

bool PTYProcess::write(const QByteArray &bytes)
{
    if (m_masterFD < 0)
        return false;
    m_pendingInput += bytes;
    writePending();
    return true;
}

void PTYProcess::writePending()
{
    while (!m_pendingInput.isEmpty() && m_masterFD >= 0) {
        const ssize_t written = ::write(m_masterFD, m_pendingInput.constData(), size_t(m_pendingInput.size()));
        if (written > 0) {
            m_pendingInput.remove(0, written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN) {
            // The terminal is full: go on when it can take more.
            if (!m_writeNotifier) {
                m_writeNotifier = new QSocketNotifier(m_masterFD, QSocketNotifier::Write, this);
                connect(m_writeNotifier, &QSocketNotifier::activated, this, &PTYProcess::writePending);
            }
            m_writeNotifier->setEnabled(true);
            return;
        }
        m_pendingInput.clear(); // the terminal is gone
        break;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

bool PTYProcess::setWindowSize(unsigned short rows, unsigned short columns)
{
    if (rows == 0 || columns == 0)
        return false;
    m_rows = rows;
    m_columns = columns;
    if (m_masterFD < 0)
        return true;
    struct winsize size {};
    size.ws_row = rows;
    size.ws_col = columns;
    // The kernel sends SIGWINCH to the terminal's foreground process group.
    return ::ioctl(m_masterFD, TIOCSWINSZ, &size) == 0;
}

} // namespace Pemrox
