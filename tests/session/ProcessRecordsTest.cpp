/*
 * Checks the JSON form of process rows and system information. A ProcessInformation is turned into
 * a display item whose id and optional keys depend on what the process has, lists of such items
 * are decoded and encoded, and a system fixture probes unsigned 64-bit byte counts. The expected
 * texts are exact, so they also fix key order and number form.
 */
#include "session/ProcessRecords.h"

#include "platform/Uuid.h"

#include "RecordFixture.h"

#include <gtest/gtest.h>

using namespace Pemrox;

TEST(ProcessRecords, DisplayItemFromAProcess)
{
    ProcessInformation socket;
    socket.pid = u"4242"_qs;
    socket.name = u"node"_qs;
    socket.user = u"dev"_qs;
    socket.fd = u"23u"_qs;
    socket.type = u"IPv4"_qs;
    socket.node = u"TCP"_qs;
    socket.connectionInfo = u"localhost:3000 (LISTEN)"_qs;
    socket.ports = {u"3000"_qs};
    const auto item = ProcessDisplayItem::fromProcess(socket);
    // With connection info present, the id is the pid, a hyphen and that text, so it can be
    // predicted.
    EXPECT_EQ(item.id, u"4242-localhost:3000 (LISTEN)"_qs);
    EXPECT_EQ(encodeRecord(item),
              u"{\"id\":\"4242-localhost:3000 (LISTEN)\",\"pid\":\"4242\",\"name\":\"node\",\"cpuUsage\":0.0,\"memoryMB\":0,"
              "\"user\":\"dev\",\"fd\":\"23u\",\"type\":\"IPv4\",\"node\":\"TCP\",\"connectionInfo\":\"localhost:3000 (LISTEN)\","
              "\"ports\":[\"3000\"]}"_qs);

    // This process has no connection info, so a UUID follows the pid in its id. mid(2) skips the
    // "7-" in front of it, and the expected JSON below has to be built from row.id. The unset
    // socket fields must leave no keys behind.
    ProcessInformation busy;
    busy.pid = u"7"_qs;
    busy.name = u"/usr/bin/my app"_qs;
    busy.cpuUsage = 12.5;
    busy.memoryMB = 300;
    const auto row = ProcessDisplayItem::fromProcess(busy);
    EXPECT_TRUE(row.id.startsWith(u"7-"_qs));
    EXPECT_TRUE(isUuidText(row.id.mid(2)));
    EXPECT_EQ(encodeRecord(row), u"{\"id\":\""_qs + row.id + u"\",\"pid\":\"7\",\"name\":\"/usr/bin/my app\",\"cpuUsage\":12.5,"
                                                            "\"memoryMB\":300}"_qs);
}

TEST(ProcessRecords, ListJson)
{
    const QString minimal = u"[{\"id\":\"a\",\"pid\":\"1\",\"name\":\"n\",\"cpuUsage\":1,\"memoryMB\":2}]"_qs;
    const auto items = decodeRecord<QList<ProcessDisplayItem>>(minimal);
    ASSERT_TRUE(items);
    EXPECT_FALSE(items->front().ports);
    // The second decode compares records, not texts, because the input has cpuUsage as 1 while a
    // real is written with a decimal point.
    EXPECT_EQ(decodeRecord<QList<ProcessDisplayItem>>(*encodeRecord(*items)), items);

    std::string error;
    EXPECT_FALSE(decodeRecord<QList<ProcessDisplayItem>>(
        QString(u"[{\"id\":\"a\",\"pid\":\"1\",\"name\":\"n\",\"cpuUsage\":1}]"_qs), &error));
    // The path starts with the index of the list element, then names the missing key.
    EXPECT_EQ(error, "[0].memoryMB: missing key");

    ProcessDisplayItem bad;
    bad.cpuUsage = std::numeric_limits<double>::quiet_NaN();
    // One item with a NaN refuses the whole list; it is not skipped.
    EXPECT_FALSE(encodeRecord(QList<ProcessDisplayItem>{bad}));
}

TEST(ProcessRecords, SystemInfoFixture)
{
    const std::string text = Pemrox::Test::recordFixture(u"system"_qs, "system-info.json");
    const auto info = decodeRecord<SystemDisplayInfo>(QString::fromStdString(text));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->cpuCores, 8);
    EXPECT_EQ(info->diskTotal, std::numeric_limits<quint64>::max()); // all 64 bits of a byte count
    // 2^63 + 1 is too large for a signed 64-bit integer, and a double would round it to 2^63, so
    // it survives only as an exact unsigned number.
    EXPECT_EQ(info->diskUsed, (quint64(1) << 63) + 1);
    EXPECT_EQ(encodeRecord(*info)->toStdString(), text);
    // A byte count may be neither negative nor fractional nor missing. The first pair spells out
    // its type, which lets the others be bare braces.
    for (const auto &[from, to] : {std::pair{"\"diskFree\":0", "\"diskFree\":-1"},
                                   {"\"diskFree\":0", "\"diskFree\":1.5"},
                                   {"\"memoryTotal\":17179869184,", ""}})
        EXPECT_FALSE(decodeRecord<SystemDisplayInfo>(QString::fromStdString(Pemrox::Test::replaced(text, from, to)))) << to;
}
