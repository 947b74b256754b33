/*
 * Feeds typed lines to tabctl in a fixture folder and compares what it completes with the expected
 * text.
 */
#include "CompletionFixture.h"
#include "Tabctl.h"

#include <gtest/gtest.h>

using namespace Pemrox::Test;

TEST(TabctlComplete, TypedLinesFollowedByTab)
{
    FolderTree tree;
    TabctlRun run = tabctlIn(tree.root, {u"cd \"My Fi"_qs, u"cat ./Re"_qs, u"echo hi"_qs, u"/th"_qs}, {u"--complete"_qs});
    run.printsEntries = false;
    const TabctlResult result = runTabctl(run);
    // The last, empty piece comes from the newline that ends the output.
    EXPECT_EQ(QString::fromUtf8(result.standardOutput).split(u'\n'),
              (QStringList{u"cd \"My Files\"/"_qs, u"cat ./README.md"_qs, u"echo hi"_qs, u"/theme "_qs, QString()}));
}
