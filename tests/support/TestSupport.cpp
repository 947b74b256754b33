/*
 * Gives tests fixture paths, a wait that keeps the Qt event loop turning, a capture of log lines
 * and a search of /proc for a process. The capture works on file-level state: its message handler
 * puts info messages of pemrox categories into one list under a mutex and passes the others to the
 * handler installed before. As list and saved handler are shared, one capture has to end before
 * the next begins.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>

#include <mutex>

namespace Pemrox::Test {

QString fixturePath(const QString &relative)
{
    return qEnvironmentVariable("PEMROX_SOURCE_DIR") + u"/tests/"_qs + relative;
}

bool waitUntil(const std::function<bool()> &predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        // One last look after the deadline, so a condition met during the final pause still
        // counts.
        if (deadline.hasExpired())
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

namespace {

std::mutex capturedMutex;
QStringList captured;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtInfoMsg && QByteArrayView(context.category).startsWith("pemrox.")) {
        const std::lock_guard lock(capturedMutex);
        captured << text;
        return;
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

} // namespace

DiagnosticCapture::DiagnosticCapture()
{
    {
        const std::lock_guard lock(capturedMutex);
        captured.clear();
    }
    QLoggingCategory::setFilterRules(u"pemrox.*.info=true"_qs);
    previousHandler = qInstallMessageHandler(captureMessage);
}

DiagnosticCapture::~DiagnosticCapture()
{
    qInstallMessageHandler(previousHandler);
    QLoggingCategory::setFilterRules(QString());
}

QStringList DiagnosticCapture::lines() const
{
    const std::lock_guard lock(capturedMutex);
    return captured;
}

std::string DiagnosticCapture::text() const
{
    std::string text;
    for (const QString &line : lines())
        text += line.toStdString() + '\n';
    return text;
}

QString testHome()
{
    return qEnvironmentVariable("HOME");
}

bool processRuns(const QStringList &arguments)
{
    for (const auto &name : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
        QFile cmdline(u"/proc/"_qs + name + u"/cmdline"_qs);
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // Each argument in cmdline ends with a NUL: "sleep\0600\0" splits into sleep, 600 and an
        // empty string. Only that one tail is dropped, so an empty last argument still counts.
        QStringList running = QString::fromUtf8(cmdline.readAll()).split(QChar(0));
        if (!running.isEmpty() && running.back().isEmpty())
            running.removeLast();
        // The program by its file name: a launcher may have given its full path.
        if (running.size() != arguments.size() || running.isEmpty()
            || QFileInfo(running.first()).fileName() != QFileInfo(arguments.first()).fileName()
            || running.mid(1) != arguments.mid(1))
            continue;
        QFile stat(u"/proc/"_qs + name + u"/stat"_qs);
        if (stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z "))
            return true;
    }
    return false;
}

} // namespace Pemrox::Test
