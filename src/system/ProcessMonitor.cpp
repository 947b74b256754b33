#include "system/ProcessMonitor.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cstdio>

namespace Pemrox {

namespace {

constexpr int lsofColumns = 9;
constexpr int lsofTimeoutMs = 60000;

QString defaultLsofProgram()
{
    for (const auto &candidate : {u"/usr/bin/lsof"_qs, u"/usr/sbin/lsof"_qs}) {
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return u"/usr/bin/lsof"_qs;
}

// Runs lsof to its end; the decoded standard output, or the failure's reason.
struct ToolRun
{
    QString output;
    QString error;
};

ToolRun runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted())
        return {QString(), process.errorString()};
    process.waitForFinished(lsofTimeoutMs);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return {QString(), u"lsof did not finish in time"_qs};
    }
    const QByteArray bytes = process.readAllStandardOutput();
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return {text, QString()};
}

} // namespace

std::optional<QString> localPortOfConnection(const QString &connectionInfo)
{
    // The local address comes first; a connection adds "->remote", a state " (LISTEN)".
    QString local = connectionInfo.section(u' ', 0, 0);
    const auto arrow = local.indexOf(u"->"_qs);
    if (arrow >= 0)
        local.truncate(arrow);
    const auto colon = local.lastIndexOf(u':');
    if (colon < 0)
        return std::nullopt;
    const QString digits = local.mid(colon + 1);
    static const QRegularExpression number(u"^\\d+$"_qs);
    if (!number.match(digits).hasMatch())
        return std::nullopt;
    return digits;
}

QList<ProcessInformation> parseLsofOutput(const QString &text)
{
    QList<ProcessInformation> processes;
    const QStringList lines = text.split(u'\n');
    if (lines.size() < 2)
        return processes;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList columns = lines.at(i).split(u' ', Qt::SkipEmptyParts);
        if (columns.size() < lsofColumns)
            continue;
        ProcessInformation process;
        process.name = columns.at(0);
        process.pid = columns.at(1);
        process.user = columns.at(2);
        process.fd = columns.at(3);
        process.type = columns.at(4);
        process.node = columns.at(7);
        process.connectionInfo = columns.mid(8).join(u' ');
        if (const auto port = localPortOfConnection(*process.connectionInfo))
            process.ports = QStringList{*port};
        processes.push_back(std::move(process));
    }
    return processes;
}

ProcessMonitor &ProcessMonitor::shared()
{
    static auto *monitor = new ProcessMonitor(defaultLsofProgram(), QCoreApplication::instance());
    return *monitor;
}

ProcessMonitor::ProcessMonitor(QString lsofProgram, QObject *parent)
    : QObject(parent)
    , m_lsofProgram(std::move(lsofProgram))
{
    // One run at a time, as the tools are run to completion one after another.
    m_worker.setMaxThreadCount(1);
}

ProcessMonitor::~ProcessMonitor()
{
    m_worker.waitForDone();
}

void ProcessMonitor::fetchListeningPorts(const QStringList &arguments, QObject *receiver, PortsHandler done)
{
    QPointer<QObject> target(receiver);
    const QString program = m_lsofProgram;
    m_worker.start([program, arguments, target, done = std::move(done)] {
        const ToolRun run = runTool(program, arguments);
        QList<ProcessInformation> processes;
        if (!run.error.isEmpty()) {
            std::printf("Error running lsof: %s\n", qPrintable(run.error));
            std::fflush(stdout);
        } else {
            processes = parseLsofOutput(run.output);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, done, processes] {
                if (target && done)
                    done(processes);
            },
            Qt::QueuedConnection);
    });
}

} // namespace Pemrox
