/*
 * Tests the page for the browser path and the script interpreter path. A temporary folder with
 * fake programs takes the place of the system's program folders, so the results do not depend on
 * what is installed. The page searches that folder when it is first shown with an empty setting,
 * and later paths come from typing, the quick buttons or the file dialog. The tests follow a path
 * through the store, the validity text, the outline and the detected browser name.
 */
#include "views/settings/PathsSettingsPage.h"

#include "platform/UserDefaults.h"
#include "views/settings/SettingsWidgets.h"

#include "SettingsFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// A folder standing in for /usr/bin with the browsers' own file names.
class FakeBin
{
public:
    // The three things a path can lead to: a file that may be run, a file without the execute
    // permission, and a directory.
    enum class Kind { executable, plainFile, folder };

    // Only composes the path and does not ask whether anything is there, so it also serves for
    // missing files. With an empty name it gives the folder itself.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString add(const QString &name, Kind kind = Kind::executable)
    {
        const QString file = path(name);
        // A folder needs no content or permission, so it returns before the file is written.
        if (kind == Kind::folder) {
            QDir().mkpath(file);
            return file;
        }
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write("#!/bin/sh\nexit 0\n");
        out.close();
        // Plain files and executables have the same script as content and differ only in this
        // permission. It is added to the existing ones, so the file stays readable.
        if (kind == Kind::executable)
            out.setPermissions(out.permissions() | QFileDevice::ExeOwner);
        return file;
    }
    // The order is part of the test: Chrome comes before Chromium and Edge, and within a family
    // the plain name comes before the -stable one. Detection takes the first match that can be
    // run.
    std::vector<BrowserLocation> locations() const
    {
        return {{u"Chrome"_qs, {path(u"google-chrome"_qs), path(u"google-chrome-stable"_qs)}},
                {u"Chromium"_qs, {path(u"chromium"_qs)}},
                {u"Edge"_qs, {path(u"microsoft-edge"_qs), path(u"microsoft-edge-stable"_qs)}}};
    }

private:
    QTemporaryDir m_dir;
};

// Builds the page and shows it in the one order that works here. The fake locations must be set
// before show(), because the first showing already searches for a browser and stores what it
// finds.
struct PathsPage
{
    explicit PathsPage(SettingsFixture &fixture, const FakeBin &bin)
        : page(fixture.services())
    {
        page.setBrowserLocations(bin.locations());
        page.show();
    }
    PathsSettingsPage page;
};

} // namespace

TEST(PathsPageTest, FirstShowingWithAnEmptySettingDetectsTheFirstRunnableBrowser)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<QString, FakeBin::Kind>> files;
        QString expectedFile; // empty: nothing detected
        QString family;
    };
    // In the third case both Chrome names exist, but one is a folder and the other lacks the
    // execute permission. The search must pass over them and over the absent Chromium, and end at
    // Edge's second name.
    const Case cases[] = {
        {"only Chromium", {{u"chromium"_qs, FakeBin::Kind::executable}}, u"chromium"_qs, u"Chromium"_qs},
        {"Chrome by its -stable name, before Edge",
         {{u"google-chrome-stable"_qs, FakeBin::Kind::executable}, {u"microsoft-edge"_qs, FakeBin::Kind::executable}},
         u"google-chrome-stable"_qs, u"Google Chrome"_qs},
        {"a folder and a plain file under Chrome's names do not count",
         {{u"google-chrome"_qs, FakeBin::Kind::folder},
          {u"google-chrome-stable"_qs, FakeBin::Kind::plainFile},
          {u"microsoft-edge-stable"_qs, FakeBin::Kind::executable}},
         u"microsoft-edge-stable"_qs, u"Microsoft Edge"_qs},
        {"none", {{u"chromium"_qs, FakeBin::Kind::plainFile}}, QString(), QString()},
    };
    // Each case gets a new store and folder. A path stored by an earlier case would count as a
    // setting and keep the search from running.
    for (const Case &c : cases) {
        SettingsFixture fixture;
        FakeBin bin;
        for (const auto &[name, kind] : c.files)
            bin.add(name, kind);
        PathsPage shown(fixture, bin);
        PathsSettingsPage &page = shown.page;
        if (c.expectedFile.isEmpty()) {
            // When nothing is found the setting stays empty, and an empty setting gets no validity
            // text, neither good nor bad.
            EXPECT_TRUE(fixture.reopenedStore()->stringValue(BrowserPaths::settingKey).isEmpty()) << c.name;
            EXPECT_TRUE(page.validityText().isEmpty()) << c.name;
            EXPECT_EQ(page.detectionText(), u"Detected: No browser detected"_qs) << c.name;
            continue;
        }
        // A find is not only displayed but written to the store, as if the user had chosen it.
        EXPECT_EQ(fixture.reopenedStore()->stringValue(BrowserPaths::settingKey), bin.path(c.expectedFile)) << c.name;
        EXPECT_EQ(page.pathField()->text(), bin.path(c.expectedFile)) << c.name;
        EXPECT_FALSE(page.isOutlineError()) << c.name;
        EXPECT_EQ(page.validityText(), u"Valid browser path"_qs) << c.name;
        EXPECT_EQ(page.detectionText(), u"Detected: "_qs + c.family) << c.name;
    }
}

TEST(PathsPageTest, FamilyNamesFollowTheFileNamesFirstMatchFirst)
{
    struct Case
    {
        const char *path;
        const char *family;
    };
    // The match looks at the whole path, is case-sensitive and tries Google Chrome first.
    // /opt/chromium/google-chrome contains two known names and yields Google Chrome, while
    // /usr/bin/Google-Chrome matches neither spelling and stays unknown. A folder name is enough:
    // /opt/Chromium/chrome is Chromium.
    const Case cases[] = {
        {"/usr/bin/google-chrome", "Google Chrome"},
        {"/opt/chromium/google-chrome", "Google Chrome"},
        {"/usr/bin/chromium", "Chromium"},
        {"/usr/bin/microsoft-edge-stable", "Microsoft Edge"},
        {"/usr/bin/Google-Chrome", "Unknown Browser"},
        {"/usr/bin/brave-browser", "Unknown Browser"},
        // The families' own names, as an application bundle or a folder of its own holds them.
        {"/Applications/Google Chrome.app", "Google Chrome"},
        {"/opt/Chromium/Google Chrome", "Google Chrome"},
        {"/opt/Chromium/chrome", "Chromium"},
        {"/opt/Microsoft Edge/msedge", "Microsoft Edge"},
        {"/opt/google chrome/chrome", "Unknown Browser"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BrowserPaths::familyName(QString::fromUtf8(c.path)), QString::fromUtf8(c.family)) << c.path;
}

TEST(PathsPageTest, TypedPathsAreStoredAsTypedAndCheckedAtEveryChange)
{
    SettingsFixture fixture;
    FakeBin bin;
    const QString other = bin.add(u"brave-browser"_qs);
    const QString plain = bin.add(u"notes.txt"_qs, FakeBin::Kind::plainFile);
    // The setting is filled before the page is shown, so no detection replaces it. The file can be
    // run but has an unknown name, which shows that validity and family are judged separately.
    fixture.store.setValue(BrowserPaths::settingKey, other);
    PathsPage shown(fixture, bin);
    PathsSettingsPage &page = shown.page;
    EXPECT_EQ(page.validityText(), u"Valid browser path"_qs);
    EXPECT_EQ(page.detectionText(), u"Detected: Unknown Browser"_qs);

    page.pathField()->setFocus();
    // One more letter at the end names a file that does not exist. The text is stored all the
    // same: a bad path is marked, not refused.
    QTest::keyClick(page.pathField(), Qt::Key_X);
    EXPECT_EQ(fixture.reopenedStore()->stringValue(BrowserPaths::settingKey), other + u"x"_qs);
    EXPECT_TRUE(page.isOutlineError());
    EXPECT_EQ(page.validityText(), u"Browser not found at this path"_qs);
    EXPECT_TRUE(page.detectionText().isEmpty());

    // Both paths exist, one as a file without the execute permission and one as the folder itself,
    // so they must be told apart from a path where nothing is found.
    for (const QString &notRunnable : {plain, bin.path({})}) {
        // Selecting the text first makes the typed path replace the old one instead of extending
        // it.
        page.pathField()->selectAll();
        QTest::keyClicks(page.pathField(), notRunnable);
        EXPECT_EQ(page.validity(), PathsSettingsPage::Validity::notRunnable) << notRunnable.toStdString();
        EXPECT_TRUE(page.isOutlineError());
        EXPECT_TRUE(page.detectionText().isEmpty());
    }
}

TEST(PathsPageTest, QuickButtonsAndTheFileDialog)
{
    SettingsFixture fixture;
    FakeBin bin;
    const QString chromium = bin.add(u"chromium"_qs);
    PathsPage shown(fixture, bin);
    PathsSettingsPage &page = shown.page;

    // A quick button can be used only if one of its family's files is installed, and here only
    // Chromium is.
    EXPECT_FALSE(page.quickButton(u"Chrome"_qs)->isEnabled()) << "not installed";
    EXPECT_FALSE(page.quickButton(u"Edge"_qs)->isEnabled());
    EXPECT_TRUE(page.quickButton(u"Chromium"_qs)->isEnabled());
    // The first showing has already stored Chromium, so there is something to clear, and clearing
    // must not start the detection again.
    page.quickButton(u"Clear"_qs)->click();
    // The fallback is not empty, so an empty answer proves that the key is stored with an empty
    // value and was not removed.
    EXPECT_TRUE(fixture.reopenedStore()->stringValue(BrowserPaths::settingKey, u"unset"_qs).isEmpty());
    EXPECT_TRUE(page.validityText().isEmpty());
    EXPECT_TRUE(page.detectionText().isEmpty());
    EXPECT_FALSE(page.isOutlineError());
    page.quickButton(u"Chromium"_qs)->click();
    EXPECT_EQ(fixture.store.stringValue(BrowserPaths::settingKey), chromium);

    // The call returns with the dialog still open, which lets the test inspect and operate it.
    QFileDialog *dialog = page.browseForBrowser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), u"Select Browser Executable"_qs);
    EXPECT_EQ(dialog->directory().absolutePath(), BrowserPaths::dialogFolder);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->reject();
    EXPECT_EQ(fixture.store.stringValue(BrowserPaths::settingKey), chromium) << "cancelled: unchanged";

    const QString edge = bin.add(u"microsoft-edge"_qs);
    dialog = page.browseForBrowser();
    // The dialog starts in the usual program folder, so it is moved to the fake one before the
    // file is selected.
    dialog->setDirectory(bin.path({}));
    dialog->selectFile(edge);
    // Called by name because QFileDialog declares accept() protected, so it cannot be called
    // directly from here.
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_EQ(fixture.store.stringValue(BrowserPaths::settingKey), edge);
    EXPECT_EQ(page.detectionText(), u"Detected: Microsoft Edge"_qs);
}

TEST(PathsPageTest, TheInterpreterFieldStoresWhatIsTypedAndChecksIt)
{
    SettingsFixture fixture;
    FakeBin bin;
    const QString swift = bin.add(u"swift"_qs);
    const QString plain = bin.add(u"notes"_qs, FakeBin::Kind::plainFile);
    const QString folder = bin.add(u"toolchain"_qs, FakeBin::Kind::folder);
    PathsPage shown(fixture, bin);
    PathsSettingsPage &page = shown.page;
    // An empty interpreter setting is not an error and has no text. Unlike for the browser,
    // nothing is detected, although a runnable swift lies in the folder.
    EXPECT_TRUE(page.interpreterValidityText().isEmpty());
    // One path for each answer. A plain file and a folder share a text, because both exist but
    // cannot be run, while a missing path has its own.
    const struct
    {
        QString path;
        QString text;
    } cases[] = {
        {swift, u"Executable file"_qs},
        {plain, u"Not an executable file: scripts cannot run with it"_qs},
        {folder, u"Not an executable file: scripts cannot run with it"_qs},
        {bin.path(u"missing"_qs), u"Nothing at this path: scripts cannot run with it"_qs},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        page.interpreterField()->clear();
        page.interpreterField()->setFocus();
        QTest::keyClicks(page.interpreterField(), c.path);
        // With an empty path there are no keys to type, so the empty value is stored by a direct
        // call.
        if (c.path.isEmpty())
            page.storeInterpreter({});
        // Stored at once, under the key the script executor reads.
        EXPECT_EQ(fixture.reopenedStore()->stringValue(u"swiftInterpreterPath"_qs), c.path);
        EXPECT_EQ(page.interpreterValidityText(), c.text);
    }
}
