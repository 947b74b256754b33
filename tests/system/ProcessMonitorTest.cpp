/*
 * Checks the path from lsof text to process rows, first on text alone and then through real
 * process runs. The parser tests feed it a captured listing and hand-written lines. The monitor
 * tests ask for a listing asynchronously: the call takes a receiver and a callback, and the test
 * waits until the callback has filled an optional. That optional tells an answer that has not come
 * yet from an answer with no rows.
 */
#include "system/ProcessMonitor.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::fixturePath;
using Pemrox::Test::waitUntil;

namespace {

QString fixture(const QString &name)
{
    QFile file(fixturePath(u"system/data/"_qs + name));
    // EXPECT, because ASSERT cannot be used in a function that returns a value. A missing file is
    // reported here and then gives an empty text.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(LsofOutput, CapturedListing)
{
    const auto rows = parseLsofOutput(fixture(u"lsof-connections.txt"_qs));
    // Stops the test here when the count is wrong, since the indexing below would read past the
    // end.
    ASSERT_EQ(rows.size(), 4);
    const ProcessInformation &listen = rows[0];
    EXPECT_EQ(listen.name, u"python3"_qs);
    EXPECT_EQ(listen.pid, u"17862"_qs);
    EXPECT_EQ(listen.user, u"root"_qs);
    EXPECT_EQ(listen.fd, u"3u"_qs);
    EXPECT_EQ(listen.type, u"IPv4"_qs);
    EXPECT_EQ(listen.node, u"TCP"_qs);
    EXPECT_EQ(listen.connectionInfo, u"127.0.0.1:39123 (LISTEN)"_qs);
    EXPECT_EQ(listen.ports, QStringList{u"39123"_qs});
    EXPECT_EQ(listen.cpuUsage, 0);
    EXPECT_EQ(listen.memoryMB, 0);
    // a connection names its local port; an IPv6 address is not read as a port
    EXPECT_EQ(rows[1].ports, QStringList{u"39123"_qs});
    EXPECT_EQ(rows[2].connectionInfo, u"[::1]:39124 (LISTEN)"_qs);
    EXPECT_EQ(rows[2].ports, QStringList{u"39124"_qs});
    EXPECT_EQ(rows[3].ports, QStringList{u"52834"_qs});
}

TEST(LsofOutput, OddLines)
{
    EXPECT_TRUE(parseLsofOutput(QString()).isEmpty());
    EXPECT_TRUE(parseLsofOutput(u"COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"_qs).isEmpty());
    // Five lines follow the header and three become rows: the line that ends at its NODE column
    // and the blank line are dropped. The last column runs to the end of the line, so the socket
    // path keeps its "type=STREAM".
    const auto rows = parseLsofOutput(u"COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
                                      "node 4242 dev 23u IPv4 0x1 0t0 TCP *:3000 (LISTEN)\n"
                                      "short 1 dev 3u IPv4 0x1 0t0 TCP\n"
                                      "\n"
                                      "mdns 77 dev 5u IPv6 0x2 0t0 UDP [::]:5353\n"
                                      "x 9 dev 6u unix 0x3 0t0 12345 /tmp/sock type=STREAM\n"_qs);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].ports, QStringList{u"3000"_qs});
    EXPECT_EQ(rows[1].ports, QStringList{u"5353"_qs});
    EXPECT_TRUE(rows[2].ports.isEmpty());
    EXPECT_EQ(rows[2].connectionInfo, u"/tmp/sock type=STREAM"_qs);

    // The port is taken from the left of the arrow, after the bracketed address: 8080, not 443 and
    // not a piece of fe80::1. A star in place of the port gives no value.
    EXPECT_EQ(localPortOfConnection(u"[fe80::1%lo0]:8080->[fe80::2]:443 (ESTABLISHED)"_qs), u"8080"_qs);
    EXPECT_EQ(localPortOfConnection(u"*:*"_qs), std::nullopt);
}

TEST(ProcessMonitor, ListsAListeningSocketOfThisProcess)
{
    // No port is passed, so the system picks a free one and parallel runs do not collide.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress(u"127.0.0.1"_qs)));
    const QString port = QString::number(server.serverPort());

    std::optional<QList<ProcessInformation>> found;
    QObject receiver;
    // -P keeps port numbers from being turned into service names, which would break the comparison
    // with the number below. The :port filter leaves one row.
    ProcessMonitor::shared().fetchListeningPorts({u"-i"_qs, u':' + port, u"-n"_qs, u"-P"_qs}, &receiver,
                                                 [&](const QList<ProcessInformation> &rows) { found = rows; });
    ASSERT_TRUE(waitUntil([&] { return found.has_value(); }, 30000));
    ASSERT_EQ(found->size(), 1);
    EXPECT_EQ(found->front().pid, QString::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(found->front().ports, QStringList{port});
    EXPECT_TRUE(found->front().connectionInfo->endsWith(u"(LISTEN)"_qs));
}

TEST(ProcessMonitor, AToolThatCannotRunGivesAnEmptyList)
{
    ProcessMonitor monitor(u"/nonexistent/lsof"_qs);
    std::optional<QList<ProcessInformation>> found;
    QObject receiver;
    monitor.fetchListeningPorts({u"-i"_qs}, &receiver, [&](const QList<ProcessInformation> &rows) { found = rows; });
    ASSERT_TRUE(waitUntil([&] { return found.has_value(); }));
    EXPECT_TRUE(found->isEmpty());

    // a receiver gone before the result drops it
    bool called = false;
    {
        // This receiver dies at the end of the block, before the event loop has run again.
        QObject gone;
        monitor.fetchListeningPorts({u"-i"_qs}, &gone, [&](const QList<ProcessInformation> &) { called = true; });
    }
    // Waiting for a second listing keeps the event loop running, so a callback wrongly kept from
    // the first would have time to show up.
    std::optional<QList<ProcessInformation>> after;
    monitor.fetchListeningPorts({u"-i"_qs}, &receiver, [&](const QList<ProcessInformation> &rows) { after = rows; });
    ASSERT_TRUE(waitUntil([&] { return after.has_value(); }));
    EXPECT_FALSE(called);
}
