#pragma once

#include "shell/Utf8StreamDecoder.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace Pemrox {

class TerminalBuffer;

// One interactive command line on a pseudo-terminal: /bin/zsh -c (profile
// files sourced, then the line) as the child of a 40 x 120 terminal (the view
// may set another size at any time with setWindowSize, which signals the
// program). A reader thread takes the output from the terminal as fast as the
// program writes it, whatever the main thread is busy with, holding up to
// maxPendingBytes; it is gathered for 8 ms, decoded as a UTF-8 stream and
// handed to the output handler on the main thread, at most deliverSliceBytes
// per turn of the event loop. The exit status (128 + n after signal n) reaches
// the completion handler once, after the last output.
//
// The terminal session controller creates one per run, writes the user's keys
// with write() and drops it when the completion arrives; masterFD, childPID and
// isRunning are for it to read. The screen model (TerminalBuffer) is its own.
class PTYProcess final : public QObject
{
    Q_OBJECT

public:
    using OutputHandler = std::function<void(const QString &text)>;
    using ByteOutputHandler = std::function<void(QByteArrayView bytes)>;
    using CompletionHandler = std::function<void(std::int32_t exitCode)>;

    static constexpr unsigned short rows = 40;
    static constexpr unsigned short columns = 120;
    static constexpr int batchIntervalMs = 8;
    static constexpr qsizetype maxPendingBytes = 4 << 20;
    static constexpr qsizetype deliverSliceBytes = 256 << 10;

    explicit PTYProcess(QObject *parent = nullptr);
    // Closes the terminal first; the child is reaped in the background.
    ~PTYProcess() override;

    // Opens the terminal and returns at once; the child starts on a thread
    // (its id is known a turn later). When no terminal can be created, output
    // gets "Error: Failed to create PTY\n" and completion -1 right away; when
    // the shell cannot start, "execve failed\n" and 127 a turn later.
    void startPTY(const QString &command, const std::optional<QString> &workingDirectory,
                  const std::optional<QMap<QString, QString>> &extraEnvironment, OutputHandler outputHandler,
                  CompletionHandler completionHandler);
    // Stops reading, delivers pending output, closes the master side and
    // forgets both handlers. Sends no signal. Safe when nothing is open.
    void closePTY();
    // Set before startPTY: output goes to this handler instead, as the bytes
    // read (a UTF-8 character may be cut between two calls), gathered the same way.
    void setByteOutputHandler(ByteOutputHandler handler) { m_byteOutputHandler = std::move(handler); }
    // The screen model the output goes to and the terminal-output entry it
    // writes, for views that paint the screen from its updates; null once gone.
    void setScreen(TerminalBuffer *screen, const QString &entryId);
    TerminalBuffer *screen() const;
    const QString &screenEntryId() const { return m_screenEntryId; }

    // Queues bytes for the terminal; what the terminal cannot take yet is
    // written as soon as it can. False when no terminal is open.
    bool write(const QByteArray &bytes);

    // The terminal's size; once running, the program gets SIGWINCH. False
    // for a size of zero. Before the start it sets the size to start with.
    bool setWindowSize(unsigned short rows, unsigned short columns);
    unsigned short windowRows() const { return m_rows; }
    unsigned short windowColumns() const { return m_columns; }

    int masterFD() const { return m_masterFD; }
    pid_t childPID() const { return m_childPID; }
    bool isRunning() const { return m_isRunning; }

    // The child's environment for an inherited environment and architecture.
    static QMap<QString, QString> childEnvironment(const QMap<QString, QString> &inherited, const QString &architecture,
                                                   const std::optional<QMap<QString, QString>> &extra);

private:
    class Reader;

    void startReading();
    // Drain: reads what the terminal still holds first. Waits for the thread.
    void stopReading(bool drain);
    void outputArrived();
    void postDelivery();
    void deliverReadyOutput();
    // Hands bytes to the handler in use (the text one gets them decoded).
    void deliver(QByteArrayView bytes);
    void spawnAndWatch(int slave, QByteArray slaveName, std::optional<QByteArray> folder, QList<QByteArray> arguments,
                       QList<QByteArray> environment);
    void childStarted(pid_t pid);
    void handleExit(std::int32_t exitCode);
    void writePending();

    unsigned short m_rows = rows;
    unsigned short m_columns = columns;
    int m_masterFD = -1;
    pid_t m_childPID = -1;
    bool m_isRunning = false;
    std::unique_ptr<Reader> m_reader;
    QSocketNotifier *m_writeNotifier = nullptr;
    OutputHandler m_outputHandler;
    ByteOutputHandler m_byteOutputHandler;
    QPointer<QObject> m_screen; // a TerminalBuffer
    QString m_screenEntryId;
    CompletionHandler m_completionHandler;
    QTimer *m_batchFlushTimer = nullptr;
    QByteArray m_pendingInput;
    bool m_deliveryPosted = false;
    // Set once the child has gone: the completion follows the last output.
    std::optional<std::int32_t> m_exitCode;
    Utf8StreamDecoder m_decoder;
};

} // namespace Pemrox
