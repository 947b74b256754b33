// The cask icon lookup on temporary XDG folders with desktop entries, a
// flatpak export and a small hicolor theme.
#include "packages/CaskIcons.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// A small copy of the XDG layout: home stands for the user's data folder and system for the shared
// one. The tree is deleted with this object, so locations taken from it are useful only while it
// lives.
struct XdgFolders
{
    QTemporaryDir root;
    QString home() const { return root.path() + u"/home"_qs; }
    QString system() const { return root.path() + u"/usr"_qs; }

    XdgFolders()
    {
        // mkpath also creates the parents. The folders must exist beforehand, because opening or
        // saving a file does not create them.
        for (const QString &folder : {home() + u"/applications"_qs, system() + u"/applications"_qs,
                                      home() + u"/flatpak/exports/share/applications"_qs,
                                      system() + u"/icons/hicolor/48x48/apps"_qs})
            QDir().mkpath(folder);
    }
    void entry(const QString &path, const QString &name, const QString &icon) const
    {
        QFile file(path);
        // ASSERT needs a function returning void and leaves only this helper; the calling test
        // goes on with the failure recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(u"[Desktop Entry]\nType=Application\nName=%1\nIcon=%2\nExec=true\n"_qs.arg(name, icon).toUtf8());
    }
    void image(const QString &path, QColor color) const
    {
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(path));
    }
    CaskIconLocations locations() const
    {
        // The variables are set just while fromEnvironment reads them. The lookups run after they
        // are gone and must rely on what the returned locations hold.
        qputenv("XDG_DATA_HOME", home().toUtf8());
        qputenv("XDG_DATA_DIRS", system().toUtf8());
        CaskIconLocations found = CaskIconLocations::fromEnvironment();
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_DATA_DIRS");
        return found;
    }
};

} // namespace

TEST(CaskIcons, ApplicationNames)
{
    // zoom and alfred get names that their tokens could not yield. Otherwise the token is split at
    // dashes, empty parts are dropped and each word is capitalised with the rest in lower case:
    // "foo--bar-" gives "Foo Bar". An empty token stays empty.
    const std::pair<QString, QString> cases[] = {
        {u"visual-studio-code"_qs, u"Visual Studio Code"_qs}, {u"zoom"_qs, u"zoom.us"_qs},
        {u"alfred"_qs, u"Alfred 5"_qs},     {u"android-studio"_qs, u"Android Studio"_qs},
        {u"foo--bar-"_qs, u"Foo Bar"_qs},   {u"ITERM2"_qs, u"Iterm2"_qs}, // keys are case-sensitive
        {{}, {}},
    };
    for (const auto &[token, name] : cases)
        EXPECT_EQ(caskApplicationName(token), name) << token.toStdString();
}

TEST(CaskIcons, DesktopEntriesByNameFileIdAndFlatpak)
{
    XdgFolders xdg;
    // Entries name this icon simply as "vscode", so it is found through the theme folder and not
    // by a path.
    xdg.image(xdg.system() + u"/icons/hicolor/48x48/apps/vscode.png"_qs, Qt::blue);
    xdg.entry(xdg.system() + u"/applications/code.desktop"_qs, u"Visual Studio Code"_qs, u"vscode"_qs);
    const QString slackIcon = xdg.root.path() + u"/slack.png"_qs;
    xdg.image(slackIcon, Qt::green);
    xdg.entry(xdg.home() + u"/flatpak/exports/share/applications/com.slack.Slack.desktop"_qs, u"Slack"_qs, slackIcon);
    // The displayed name does not match the token, which leaves the file id as the only way to
    // this entry.
    xdg.entry(xdg.home() + u"/applications/Firefox.desktop"_qs, u"Web Browser"_qs, u"missing-icon"_qs);
    const CaskIconLocations locations = xdg.locations();

    EXPECT_EQ(findCaskDesktopEntry(u"visual-studio-code"_qs, locations),
              xdg.system() + u"/applications/code.desktop"_qs);
    EXPECT_EQ(findCaskDesktopEntry(u"firefox"_qs, locations), xdg.home() + u"/applications/Firefox.desktop"_qs)
        << "the file id in any case";
    // Only the part after the last slash names the cask; the tap in front is ignored.
    EXPECT_EQ(findCaskDesktopEntry(u"homebrew/cask/slack"_qs, locations),
              xdg.home() + u"/flatpak/exports/share/applications/com.slack.Slack.desktop"_qs);

    const auto code = loadCaskAppIcon(u"visual-studio-code"_qs, locations);
    ASSERT_TRUE(code) << "a theme icon";
    // The middle pixel is looked up from the actual size, so the check holds whatever size the
    // icon is loaded in.
    EXPECT_EQ(code->pixelColor(code->width() / 2, code->height() / 2), QColor(Qt::blue));
    const auto slack = loadCaskAppIcon(u"slack"_qs, locations);
    ASSERT_TRUE(slack) << "an absolute icon file";
    EXPECT_EQ(slack->pixelColor(slack->width() / 2, slack->height() / 2), QColor(Qt::green));
    // The entry itself was found above, so a match alone is not enough to get an image.
    EXPECT_FALSE(loadCaskAppIcon(u"firefox"_qs, locations)) << "an icon that is nowhere: the symbol stays";
}

TEST(CaskIcons, UnknownEmptyAndEscapingTokensFindNothing)
{
    XdgFolders xdg;
    xdg.entry(xdg.system() + u"/applications/x.desktop"_qs, u"X"_qs, u"x"_qs);
    xdg.entry(xdg.root.path() + u"/x.desktop"_qs, u"X"_qs, u"x"_qs);
    const CaskIconLocations locations = xdg.locations();
    // "a/../x" ends in a valid name and is still refused, so the part before the last slash counts
    // as well. "tap/" leaves an empty name.
    for (const QString &token : {u"unknown-app"_qs, QString(), u"../x"_qs, u"a/../x"_qs, u"tap/"_qs})
        EXPECT_FALSE(findCaskDesktopEntry(token, locations)) << token.toStdString();
    // The plain token does find its entry, which shows that the refusals above come from the form
    // of the tokens and not from a missing file.
    EXPECT_TRUE(findCaskDesktopEntry(u"x"_qs, locations));
}
