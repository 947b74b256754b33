// The npm outdated report reader and the Node.js release index decoder on
// arbitrary text: no crash, no hang, records that encode, and the promises
// of each (items sorted ignoring case; versions newest first, each once, only
// the current one marked). The first byte picks the reader.
#include "packages/DependencyDrift.h"
#include "packages/NodeVersions.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

using namespace Pemrox;

namespace {

void checkDrift(const QString &text)
{
    if (const auto entries = parseNpmOutdated(text)) {
        const auto items = makeDependencyDriftItems(*entries);
        if (items.size() != entries->size())
            std::abort();
    }
    bool readable = false;
    const DependencyDriftData record =
        buildDependencyDriftData(text, u"/p"_qs, u"npm outdated --json"_qs, u"npm"_qs, &readable);
    if (!readable && !record.items.isEmpty())
        std::abort();
    for (qsizetype i = 1; i < record.items.size(); ++i)
        if (record.items.at(i).name.toLower() < record.items.at(i - 1).name.toLower())
            std::abort();
    if (!encodeRecord(record))
        std::abort();
}

void checkNode(const QByteArray &bytes, bool arm)
{
    // The index, then the schedule after the first NUL, then node's output after the second.
    const QList<QByteArray> parts = bytes.split('\0');
    const QByteArray index = parts.value(0);
    const QByteArray schedule = parts.value(1);
    const QString nodeOutput = QString::fromUtf8(parts.value(2));
    const NodeVersionData data =
        makeNodeVersionData(index, schedule, nodeOutput, arm ? u"linux-arm64"_qs : u"linux-x64"_qs);
    if (data.versions.size() > 10 + 15 + 1)
        std::abort();
    QSet<QString> seen;
    int current = 0;
    for (qsizetype i = 0; i < data.versions.size(); ++i) {
        const NodeVersion &v = data.versions.at(i);
        if (seen.contains(v.version) && !v.isCurrent)
            std::abort();
        seen.insert(v.version);
        if (v.isCurrent != (data.currentVersion == v.version) || v.isInstalled != v.isCurrent || v.isDefault)
            std::abort();
        current += v.isCurrent;
        if (i > 0 && isNewerNodeVersion(v.version, data.versions.at(i - 1).version))
            std::abort();
    }
    if (data.currentVersion && current == 0)
        std::abort();
    if (!encodeRecord(data))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const char *rest = reinterpret_cast<const char *>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    switch (data[0] % 3) {
    case 0:
        checkDrift(QString::fromUtf8(rest, length));
        break;
    default:
        checkNode(QByteArray(rest, length), data[0] % 3 == 2);
        break;
    }
    return 0;
}
