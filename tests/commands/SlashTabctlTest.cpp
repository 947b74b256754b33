#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace Pemrox::Test;

namespace {

struct Entry
{
    QString type;
    QString content;
    int exitCode = -1;
};

std::vector<Entry> runTabctl(const QString &input, const QString &folder)
{
    QProcess tabctl;
    tabctl.start(QStringLiteral(TABCTL_PATH), {u"--cwd"_qs, folder});
    EXPECT_TRUE(tabctl.waitForStarted());
    tabctl.write(input.toUtf8());
    tabctl.closeWriteChannel();
    EXPECT_TRUE(tabctl.waitForFinished(60000));
    EXPECT_EQ(tabctl.exitCode(), 0) << tabctl.readAllStandardError().constData();
    std::vector<Entry> entries;
    for (const auto &value : QJsonDocument::fromJson(tabctl.readAllStandardOutput()).array()) {
        const QJsonObject object = value.toObject();
        entries.push_back({object.value(u"type"_qs).toString(), object.value(u"content"_qs).toString(),
                           object.value(u"exitCode"_qs).toInt(-1)});
    }
    return entries;
}

// Per command line: its exit code and the text of its output entries.
struct Answer
{
    QString line;
    int exitCode = -1;
    QString output;
    QStringList types;
};

std::vector<Answer> answers(const std::vector<Entry> &entries)
{
    std::vector<Answer> result;
    for (const Entry &entry : entries) {
        if (entry.type == u"command") {
            result.push_back({entry.content, entry.exitCode, {}, {}});
        } else if (!result.empty()) {
            result.back().types << entry.type;
            if (entry.type == u"output")
                result.back().output += entry.content;
        }
    }
    return result;
}

} // namespace

TEST(SlashTabctl, EveryWordAnswersThroughTheInstalledTable)
{
    QTemporaryDir folder;
    const auto list = answers(runTabctl(u"/\n/nope x\n/help\n/theme Tokyo-Night\n/theme solarized\n/font sfmono\n"
                                        u"/ai\n/ai hello\n/crypto @a pw\n/hidden a\n/history clean\n/permission\n"
                                        u"/process\n/system\n/record\n/git scm\n/drift\n/workspace\n/aspect 16:9\n"
                                        u"/exit\necho never\n"_qs,
                                        folder.path()));
    struct Expected
    {
        int exitCode;
        QString start;
    };
    const std::vector<Expected> expected{
        {1, u"Unknown command: /\nType /help"_qs},
        {1, u"Unknown command: /nope\n"_qs},
        {0, u"\n┌──"_qs},
        {0, u"✓ Theme changed to Tokyo Night\n"_qs},
        {1, u"✗ Unknown theme: solarized\n"_qs},
        {0, u"✓ Font changed to SF Mono\n"_qs},
        {0, u"Usage: /ai <message>"_qs},
        {1, u"⚠️ You need to login to use this feature.\n   Click the profile icon"_qs},
        {0, u"Usage: /crypto @FILE PASSWORD true/false\n"_qs},
        {0, u"Usage: /hidden @PATH true/false\n"_qs},
        {0, u"🗑 Command history is already empty.\n"_qs},
        {0, QString()},
        {1, u"⚠️ The process list is not available in this build yet.\n"_qs},
        {1, u"⚠️ System information is not available in this build yet.\n"_qs},
        {1, u"⚠️ Screen recording is not available in this build yet.\n"_qs},
        {1, u"⚠️ Git AI is not available in this build yet.\n"_qs},
        {1, u"⚠️ Dependency drift is not available in this build yet.\n"_qs},
        {1, u"⚠️ Workspace context is not available in this build yet.\n"_qs},
        {1, u"✗ Error: Could not find active window or screen\n"_qs},
        {-1, u"👋 Goodbye!\n"_qs},
    };
    ASSERT_EQ(list.size(), expected.size()); // nothing runs after /exit
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(list[i].line.toStdString());
        EXPECT_EQ(list[i].exitCode, expected[i].exitCode);
        EXPECT_TRUE(list[i].output.startsWith(expected[i].start)) << list[i].output.toStdString();
    }
    for (const QString &line : list[2].output.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_EQ(line.size(), 48);
    EXPECT_EQ(list[11].types, QStringList{u"permissionsUI"_qs});
}

TEST(SlashTabctl, ClearWithAnArgumentEmptiesTheTranscript)
{
    QTemporaryDir folder;
    EXPECT_TRUE(runTabctl(u"echo before\n/clear x\n"_qs, folder.path()).empty());
}
