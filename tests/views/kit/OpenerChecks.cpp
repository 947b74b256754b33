// The opener seam: web links only for http(s), files and folders by file
// URL, and reveal through org.freedesktop.FileManager1 on a private session
// bus (run under dbus-run-session), with the folder as the fallback.

#include "platform/DesktopServices.h"

#include "RecordedOpens.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// What a file manager offers on the bus; records what it was asked to show.
class FakeFileManager final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Grows with each call, so the test can wait for it to be filled.
    QStringList shown;

public Q_SLOTS:
    // The second argument is unused but has to stay: it is part of the method's D-Bus signature,
    // and a call with two arguments would not find a slot with one.
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

} // namespace

TEST(OpenerTest, WebLinksAreOnlyHttpAndHttps)
{
    RecordedOpens opens;
    const std::pair<const char *, bool> cases[] = {
        {"https://example.com/page?q=1", true}, {"HTTP://Example.com", true},    {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},           {"data:text/html,<b>x</b>", false}, {"ftp://example.com", false},
        {"http://", false},                      {"example.com", false},           {"", false},
    };
    for (const auto &[text, accepted] : cases) {
        // Counted per case, so a refused link must also leave the record as it was, not just
        // return false.
        const qsizetype before = opens.urls.size();
        EXPECT_EQ(DesktopServices::openWebLink(QUrl(QString::fromUtf8(text))), accepted) << text;
        EXPECT_EQ(opens.urls.size(), before + (accepted ? 1 : 0)) << text;
    }
}

TEST(OpenerTest, FilesOpenByTheirAbsoluteFileUrl)
{
    RecordedOpens opens;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"notes with blanks.txt"_qs);
    // Neither this file nor relative.txt is created, so a true result does not depend on the file
    // being there.
    EXPECT_TRUE(DesktopServices::openFile(file));
    const QString previous = QDir::currentPath();
    // The working directory belongs to the whole process, so it is put back right after the one
    // call that needs it. The path must therefore be made absolute inside openFile().
    QDir::setCurrent(dir.path());
    EXPECT_TRUE(DesktopServices::openFile(u"relative.txt"_qs));
    QDir::setCurrent(previous);
    EXPECT_FALSE(DesktopServices::openFile(QString()));
    ASSERT_EQ(opens.urls.size(), 2);
    EXPECT_EQ(opens.urls[0], QUrl::fromLocalFile(file));
    EXPECT_EQ(opens.urls[1], QUrl::fromLocalFile(dir.filePath(u"relative.txt"_qs)));
}

TEST(OpenerTest, RevealReachesTheFileManagerOrOpensTheFolder)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus (run through dbus-run-session)";
    RecordedOpens opens;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"shot.png"_qs);

    // No file manager on the bus: the folder opens.
    ASSERT_TRUE(DesktopServices::revealFile(file));
    // Waited for, since the folder may open after revealFile() has already returned true.
    ASSERT_TRUE(waitUntil([&] { return !opens.urls.isEmpty(); }));
    EXPECT_EQ(opens.urls.front(), QUrl::fromLocalFile(dir.path()));

    // A second connection with a name of its own, so the fake is a separate peer on the bus.
    QDBusConnection fake = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-file-manager"_qs);
    FakeFileManager manager;
    // The object comes before the service name, so whoever finds the name also finds the object.
    ASSERT_TRUE(fake.registerObject(u"/org/freedesktop/FileManager1"_qs, &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fake.registerService(u"org.freedesktop.FileManager1"_qs));
    // Emptied so that the last check speaks of the second reveal alone.
    opens.urls.clear();
    ASSERT_TRUE(DesktopServices::revealFile(file));
    ASSERT_TRUE(waitUntil([&] { return !manager.shown.isEmpty(); }));
    // The file manager gets a file URL as text, not a plain path.
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(file).toString()});
    EXPECT_TRUE(opens.urls.isEmpty()) << "no folder opened as well";
    fake.unregisterService(u"org.freedesktop.FileManager1"_qs);
    QDBusConnection::disconnectFromBus(u"fake-file-manager"_qs);
}

#include "OpenerChecks.moc"
