// "Show in Folder" reaches the desktop's file manager with the movie's URI
// (a fake org.freedesktop.FileManager1 on a private session bus).
#include "MovieFixture.h"
#include "TestSupport.h"

#include "appearance/ThemeManager.h"
#include "platform/DesktopServices.h"
#include "platform/UserDefaults.h"
#include "views/recording/VideoSavedCard.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Stands in for the desktop's file manager. The class info sets the interface name that callers
// address; without it Qt would derive a name from the class. Q_OBJECT in a source file is also why
// the moc output is included at the end.
class FakeFileManager final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public Q_SLOTS:
    // Appends instead of replacing, so a second call would make the list longer and fail the exact
    // comparison in the test.
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

} // namespace

TEST(VideoSavedReveal, ShowInFolderAsksTheFileManagerForTheMovie)
{
    QTemporaryDir dir;
    UserDefaults store(dir.filePath(u"defaults.json"_qs));
    ThemeManager theme(store);
    const QString movie = dir.filePath(u"my clip.mov"_qs);
    QFile file(movie);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The movie stays empty: the test needs a path that exists, not a playable film.
    file.close();

    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-file-manager"_qs);
    FakeFileManager manager;
    // The object is exported before the service name is claimed, so whoever finds the name also
    // finds the object behind it.
    ASSERT_TRUE(bus.registerObject(u"/org/freedesktop/FileManager1"_qs, &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(u"org.freedesktop.FileManager1"_qs));

    VideoSavedData data;
    data.filePath = movie;
    data.fileName = u"my clip.mov"_qs;
    VideoSavedCard card(data, theme);
    card.revealInFolder();
    // The manager lives in this thread, so the bus call reaches its slot through this thread's
    // event loop, some time after revealInFolder() returns.
    ASSERT_TRUE(waitUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(movie).toString()});
    bus.unregisterService(u"org.freedesktop.FileManager1"_qs);
    QDBusConnection::disconnectFromBus(u"fake-file-manager"_qs);
}

#include "VideoSavedRevealChecks.moc"
