#include "CompletionFixture.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace Pemrox::Test;

TEST(TabctlComplete, TypedLinesFollowedByTab)
{
    FolderTree tree;
    QProcess tabctl;
    tabctl.start(QStringLiteral(TABCTL_PATH), {u"--cwd"_qs, tree.root, u"--complete"_qs});
    ASSERT_TRUE(tabctl.waitForStarted());
    tabctl.write("cd \"My Fi\ncat ./Re\necho hi\n/th\n");
    tabctl.closeWriteChannel();
    ASSERT_TRUE(tabctl.waitForFinished(30000));
    EXPECT_EQ(tabctl.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(tabctl.readAllStandardOutput()).split(u'\n'),
              (QStringList{u"cd \"My Files\"/"_qs, u"cat ./README.md"_qs, u"echo hi"_qs, u"/theme "_qs, QString()}));
}
