// The script output reader on arbitrary output: no crash, and output cut into
// two reads at any point gives the entries of the uncut output, unless it
// holds diff text (whose end is judged per read).
#include "ai/ScriptOutputRenderer.h"

#include "FakeTabContext.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

namespace {

QStringList render(const QStringList &chunks)
{
    Pemrox::Test::FakeTabContext tab;
    Pemrox::ExecutionOutputWriter writer(tab);
    Pemrox::ScriptOutputRenderer renderer(writer);
    for (const QString &chunk : chunks)
        renderer.renderAIResponseBlocks(chunk);
    renderer.finishOutput();
    renderer.flushPendingDiff();
    writer.flush();
    static const QRegularExpression uuid(QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    QStringList entries;
    for (const Pemrox::HistoryEntry &entry : tab.session().history())
        entries.append(QString::number(int(entry.type)) + u':' + QString(entry.content).replace(uuid, u"ID"_qs));
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_script_output";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList whole = render({text});
    const qsizetype cut = size == 0 ? 0 : qsizetype(data[0]) % (text.size() + 1);
    const QStringList split = render({text.first(cut), text.sliced(cut)});
    const bool diffLike = text.contains(u"diff --git") || (text.contains(u"index ") && text.contains(u".."));
    if (!diffLike && split != whole)
        std::abort();
    return 0;
}
