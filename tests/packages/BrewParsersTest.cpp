// The Homebrew parsers on output in brew's documented formats, the name
// check, and the query service's own parsers and category lists.
#include "packages/BrewNames.h"
#include "packages/BrewParsers.h"
#include "packages/BrewService.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// One row of the table test. The name becomes part of the test's name, so it must be unique and
// use only letters, digits and underscores. expected is compared as a whole, so a field a case
// leaves unset must also stay unset in the parser's result.
struct ResultCase
{
    const char *name;
    QString operation;
    QString output;
    BrewResultData expected;
};

// Sets the two fields that every case has; the cases fill in the rest.
BrewResultData expect(const QString &command, const QString &message)
{
    BrewResultData data;
    data.command = command;
    data.message = message;
    return data;
}

std::vector<ResultCase> resultCases()
{
    std::vector<ResultCase> cases;
    {
        // Names are collected under the heading they follow, whether several share a line or each
        // has its own. Indents and blank lines are dropped, and names under a heading the parser
        // doesn't collect, such as ignored-one, are left out.
        auto e = expect(u"brew update"_qs, u"Homebrew updated successfully."_qs);
        e.newFormulae = {u"aider"_qs, u"zizmor"_qs, u"ruff"_qs};
        e.updatedFormulae = {u"git"_qs, u"node"_qs};
        e.deletedFormulae = {u"oldthing"_qs};
        cases.push_back({"update", u"update"_qs,
                         u"Updated 2 taps (homebrew/core and homebrew/cask).\n"
                         "==> New Formulae\naider  zizmor\nruff\n"
                         "==> Outdated Formulae\nignored-one\n"
                         "==> Updated Formulae\n  git\n\nnode\n"
                         "==> Deleted Formulae\noldthing\n"_qs,
                         e});
    }
    // The message is the same as after a real update; only the empty lists tell the two apart.
    cases.push_back({"updateAlreadyUpToDate", u"update"_qs, u"Already up-to-date.\n"_qs,
                     expect(u"brew update"_qs, u"Homebrew updated successfully."_qs)});
    {
        // Only a row with both an old and a new version counts, so "jq -> 1.7" is passed over and
        // the total is 1. The message uses the plural for every count.
        auto e = expect(u"brew upgrade"_qs, u"Upgraded 1 packages."_qs);
        e.upgradedPackages = {BrewPackage{u"wget"_qs, u"1.21.3"_qs, u"1.21.4"_qs}};
        cases.push_back({"upgradeOnePlural", u"upgrade"_qs,
                         u"==> Upgrading 1 outdated package:\nwget 1.21.3 -> 1.21.4\njq -> 1.7\n"
                         "==> Pouring wget--1.21.4.arm64_sonoma.bottle.tar.gz\n"_qs,
                         e});
    }
    cases.push_back({"upgradeNothing", u"upgrade"_qs, u""_qs, expect(u"brew upgrade"_qs, u"No outdated packages."_qs)});
    {
        // Each removed item is the last part of its path followed by the size in brackets, without
        // the dots between them. The count is the number of Removing lines, here 2, and the space
        // is read from the closing sentence.
        auto e = expect(u"brew cleanup"_qs, u"Cleanup complete."_qs);
        e.deletedFormulae = {u"1.21.3 (91 files, 4.3MB)"_qs, u"node--20.1.0.arm64_sonoma.bottle.tar.gz (22MB)"_qs};
        e.cleanedCount = 2;
        e.cleanedSpace = u"1.2GB"_qs;
        cases.push_back({"cleanup", u"cleanup"_qs,
                         u"Removing: /opt/homebrew/Cellar/wget/1.21.3... (91 files, 4.3MB)\n"
                         "Removing: /Users/u/Library/Caches/Homebrew/node--20.1.0.arm64_sonoma.bottle.tar.gz... (22MB)\n"
                         "==> This operation has freed approximately 1.2GB of disk space.\n"_qs,
                         e});
    }
    cases.push_back({"cleanupNothing", u"cleanup"_qs, u"\n"_qs, expect(u"brew cleanup"_qs, u"Cleanup complete."_qs)});
    {
        // The caveats run up to the Summary heading, so a heading inside them, such as Note, is
        // kept as text. Blank lines around them are trimmed, while the indent of an inner line
        // stays.
        auto e = expect(u"brew install"_qs, u"Installed wget."_qs);
        e.newFormulae = {u"wget"_qs};
        e.caveats = u"wget is keg-only.\n==> Note\n  Read the docs."_qs;
        cases.push_back({"installWithCaveats", u"install"_qs,
                         u"==> Fetching wget\n==> Pouring wget--1.21.4.bottle.tar.gz\n"
                         "==> Caveats\n\nwget is keg-only.\n==> Note\n  Read the docs.\n\n"
                         "==> Summary\n🍺  /opt/homebrew/Cellar/wget/1.21.4: 91 files\n"_qs,
                         e});
    }
    {
        auto e = expect(u"brew install"_qs, u"Installed Cask."_qs);
        e.newFormulae = {u"Cask"_qs};
        e.caveats = u""_qs;
        cases.push_back({"installCaskBlankCaveats", u"install"_qs,
                         u"==> Installing Cask firefox\n==> Caveats\n\n\n==> Summary\n"_qs, e});
    }
    // When no line names an installed package, the result is a general message with no names.
    cases.push_back({"installNothingRecognised", u"install"_qs, u"Warning: wget 1.21.4 is already installed\n"_qs,
                     expect(u"brew install"_qs, u"Installation complete."_qs)});
    {
        // The list holds the named package and the removed dependencies, 3 in all, while
        // cleanedCount covers only the 2 dependencies. The names after the Autoremoving heading
        // end at the next heading, so Done is not taken for one.
        auto e = expect(u"brew uninstall"_qs, u"Uninstalled wget. Also removed 2 unused dependencies."_qs);
        e.deletedFormulae = {u"wget"_qs, u"libidn2"_qs, u"openssl@3"_qs};
        e.cleanedCount = 2;
        cases.push_back({"uninstallAutoremove", u"uninstall"_qs,
                         u"Uninstalling /opt/homebrew/Cellar/wget/1.21.4... (91 files, 4.3MB)\n"
                         "==> Autoremoving 2 unneeded formulae:\nlibidn2\nopenssl@3\n==> Done\n"_qs,
                         e});
    }
    {
        // A cask is named in its heading, not by a Cellar path. With nothing else removed, the
        // message has no second sentence and the count stays unset.
        auto e = expect(u"brew uninstall"_qs, u"Uninstalled firefox."_qs);
        e.deletedFormulae = {u"firefox"_qs};
        cases.push_back({"uninstallCask", u"uninstall"_qs,
                         u"==> Uninstalling Cask firefox\n==> Removing App '/Applications/Firefox.app'\n"_qs, e});
    }
    cases.push_back({"uninstallNothing", u"uninstall"_qs, u"Error: No such keg\n"_qs,
                     expect(u"brew uninstall"_qs, u"Uninstall complete."_qs)});
    return cases;
}

// Empty on purpose: it only ties the test body to the type of its rows.
class BrewResultParsers : public testing::TestWithParam<ResultCase>
{
};

} // namespace

TEST_P(BrewResultParsers, FieldsAndMessage)
{
    const ResultCase &c = GetParam();
    // The parser gets only the operation and the text, no exit code. A mismatch prints the result
    // as an encoded record, which shows which field differs.
    EXPECT_EQ(parseBrewOperationOutput(c.operation, c.output), c.expected)
        << encodeRecord(parseBrewOperationOutput(c.operation, c.output)).value_or(QString()).toStdString();
}

// Names each test after its row, so a failure reads as .../cleanup and not as a bare index.
INSTANTIATE_TEST_SUITE_P(Operations, BrewResultParsers, testing::ValuesIn(resultCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BrewParsers, PhaseStatusAndLines)
{
    // The first heading gives the status here, even though Pouring follows it.
    EXPECT_EQ(brewPhaseStatus(u"Downloading...\n==> Fetching wget\n==> Pouring x\n"_qs), u"Fetching wget"_qs);
    // Repeated arrows and the white space around the text are stripped. A progress bar without a
    // heading, as in the next check, gives no status.
    EXPECT_EQ(brewPhaseStatus(u"  ==> ==> Installing\t \n"_qs), u"Installing"_qs);
    EXPECT_EQ(brewPhaseStatus(u"######## 100.0%\n"_qs), std::nullopt);
    // Lines are trimmed, which also removes the carriage return, and those left blank are dropped.
    EXPECT_EQ(splitOutputLines(u"  a \n\n\tb\r\n \n"_qs), (QStringList{u"a"_qs, u"b"_qs}));
}

TEST(BrewParsers, InfoJSONRows)
{
    // Most rows lack a field or hold one of the wrong type, to show what the parser falls back to.
    // The last row of each list has no name or token and is dropped, so four rows become three.
    const QString json = uR"({"formulae":[
        {"name":"wget","desc":"Internet file retriever","homepage":"https://wget","versions":{"stable":"1.21.4"},
         "installed":[{"version":"1.21.3"}],"outdated":true},
        {"name":"jq","versions":{"stable":"1.7"},"installed":[{}]},
        {"name":"bare","installed":"no","outdated":"yes"},
        {"full_name":"no-name"}],
      "casks":[
        {"token":"firefox","version":"120.0","desc":"Web browser","artifacts":[{},{"uninstall":[]},{"app":["Firefox.app"]}]},
        {"token":"emptyapp","artifacts":[{"app":[]},{"app":["Later.app"]}]},
        {"token":"mixed","artifacts":[{"app":["A.app"]}, 3]},
        {"name":"no-token"}]})"_qs;
    const auto [packages, casks] = parseBrewInfoJSON(json);
    ASSERT_EQ(packages.size(), 3);
    // The installed version 1.21.3 wins over the stable 1.21.4. The next row has an installed
    // entry without a version, so it falls back to the stable one.
    EXPECT_EQ(packages[0], (BrewInstalledPackage{u"wget"_qs, u"1.21.3"_qs, u"Internet file retriever"_qs,
                                                 u"https://wget"_qs, true}));
    EXPECT_EQ(packages[1].version, u"1.7"_qs);
    // A string where a list or a boolean belongs is treated as absent, and the row itself is kept.
    EXPECT_EQ(packages[2], (BrewInstalledPackage{u"bare"_qs, {}, {}, {}, false}));
    ASSERT_EQ(casks.size(), 3);
    EXPECT_EQ(casks[0], (BrewInstalledCask{u"firefox"_qs, u"120.0"_qs, u"Web browser"_qs, u"Firefox.app"_qs}));
    // The first artifact with an app key decides. Its list is empty here, so Later.app in the next
    // one is not used.
    EXPECT_EQ(casks[1].appName, std::nullopt);
    EXPECT_EQ(casks[2].appName, std::nullopt); // artifacts must all be objects

    QString error;
    const auto broken = parseBrewInfoJSON(u"Error: No available formula with the name \"nosuch\"."_qs, &error);
    EXPECT_TRUE(broken.first.isEmpty() && broken.second.isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(parseBrewInfoJSON(u"[1,2]"_qs).first.isEmpty());
    // One element that isn't an object empties the whole list, including the valid row before it.
    EXPECT_TRUE(parseBrewInfoJSON(u"{\"formulae\":[{\"name\":\"a\"},7]}"_qs).first.isEmpty());
}

TEST(BrewNames, TheHomebrewNameGrammar)
{
    // A name may have up to three parts separated by slashes, as in a tap's full name.
    for (const QString &name : {u"wget"_qs, u"postgresql@16"_qs, u"gtk+3"_qs, u"python3.12"_qs, u"haskell-stack"_qs,
                                u"homebrew/cask/firefox"_qs, u"user/tap"_qs, u"a_b"_qs})
        EXPECT_TRUE(isValidBrewName(name)) << name.toStdString();
    // Rejected are a leading dash, which brew would read as an option, characters special to a
    // shell, empty parts, a fourth part, a trailing newline and letters outside ASCII.
    for (const QString &name : {u""_qs, u"-rf"_qs, u"foo;touch x"_qs, u"a b"_qs, u"$(id)"_qs, u"a/b/c/d"_qs,
                                u"a//b"_qs, u"/abs"_qs, u"'q'"_qs, u"wget\n"_qs, u"ünï"_qs, u"a`b`"_qs})
        EXPECT_FALSE(isValidBrewName(name)) << name.toStdString();
    // Each name gets its own quotes, so the shell sees two arguments.
    EXPECT_EQ(quotedBrewNames({u"wget"_qs, u"postgresql@16"_qs}), u"'wget' 'postgresql@16'"_qs);
}

TEST(BrewService, SearchOutputAndDetails)
{
    // Each heading sets the type of the names after it, and a later one can switch back, which
    // makes zz a formula again. Warnings and "No formula found" give no rows. The second argument
    // lists the installed names, so only wget2 is marked.
    const auto results = BrewService::parseSearchOutput(
        u"==> Formulae\nwget   wget2\nWarning: a\nNo formula found\n\n==> Casks\nwget-gui\n==> Formulae\nzz\n"_qs,
        {u"wget2"_qs});
    ASSERT_EQ(results.size(), 4);
    EXPECT_EQ(results[0], (BrewSearchResult{u"wget"_qs, BrewPackageType::formula, false}));
    EXPECT_EQ(results[1], (BrewSearchResult{u"wget2"_qs, BrewPackageType::formula, true}));
    EXPECT_EQ(results[2].type, BrewPackageType::cask);
    // The type is part of the id, so a formula and a cask with the same name stay distinct.
    EXPECT_EQ(results[2].id(), u"cask:wget-gui"_qs);
    EXPECT_EQ(results[3].type, BrewPackageType::formula);

    // The last argument chooses the list to read: false for formulae, true for casks. A formula
    // with an empty installed array counts as not installed.
    const auto formula = BrewService::parseInfoJSON(
        uR"({"formulae":[{"name":"git","desc":"VCS","license":"GPL-2.0-only","installed":[],
             "dependencies":["gettext","pcre2"]}],"casks":[]})"_qs,
        false);
    ASSERT_TRUE(formula);
    EXPECT_EQ(formula->version, u""_qs);
    EXPECT_FALSE(formula->isInstalled);
    EXPECT_EQ(formula->license, u"GPL-2.0-only"_qs);
    EXPECT_EQ(formula->dependencies, (QStringList{u"gettext"_qs, u"pcre2"_qs}));

    // For a cask, installed is a version string rather than an array, and null means not
    // installed. Conflicts come from the cask list inside conflicts_with.
    const auto cask = BrewService::parseInfoJSON(
        uR"({"casks":[{"token":"firefox","version":"120","installed":"120","conflicts_with":{"cask":["firefox@beta"]},
             "artifacts":[{"app":["Firefox.app"]}]}]})"_qs,
        true);
    ASSERT_TRUE(cask);
    EXPECT_TRUE(cask->isInstalled);
    EXPECT_EQ(cask->appName, u"Firefox.app"_qs);
    EXPECT_EQ(cask->conflicts, QStringList{u"firefox@beta"_qs});
    EXPECT_FALSE(BrewService::parseInfoJSON(u"{\"casks\":[{\"token\":\"x\",\"installed\":null}]}"_qs, true)->isInstalled);
    // An empty list and text that isn't JSON both give no details.
    EXPECT_EQ(BrewService::parseInfoJSON(u"{\"formulae\":[]}"_qs, false), std::nullopt);
    EXPECT_EQ(BrewService::parseInfoJSON(u"Error: nope"_qs, true), std::nullopt);
}

TEST(BrewService, CategoryLists)
{
    qsizetype total = 0;
    for (const BrewCategory category : allBrewCategories()) {
        const auto rows = BrewService::packages(category);
        total += rows.size();
        // The lists are fixed and know nothing of the machine, so no row may claim to be
        // installed.
        for (const auto &row : rows)
            EXPECT_FALSE(row.isInstalled);
        // Titles must be unique, or looking one up would return another category.
        EXPECT_EQ(brewCategoryFromTitle(brewCategoryTitle(category)), category);
    }
    // The sum over all categories. Adding or removing a package means changing this number, and
    // the sizes checked below if its category is among them.
    EXPECT_EQ(total, 162);
    const auto browsers = BrewService::packages(BrewCategory::browsers);
    EXPECT_EQ(browsers.size(), 15);
    EXPECT_TRUE(std::all_of(browsers.begin(), browsers.end(), [](const auto &r) { return r.type == BrewPackageType::cask; }));
    const auto networking = BrewService::packages(BrewCategory::networking);
    // A category may mix casks and formulae, and the order of its rows is fixed, so these checks
    // go by position.
    EXPECT_EQ(networking.at(1), (BrewSearchResult{u"wireshark"_qs, BrewPackageType::cask, false}));
    EXPECT_EQ(networking.at(2).type, BrewPackageType::formula);
    EXPECT_EQ(BrewService::packages(BrewCategory::development).size(), 24);
    EXPECT_EQ(BrewService::packages(BrewCategory::databases).at(0).name, u"postgresql@16"_qs);
}
