/*
 * Runs update checks and whole installs against a loopback server and a small install folder made
 * for each test. Archives are built in memory, signed into a feed record with the fixture's key,
 * and put on the server. A check reads the record from the served feed, while an install gets it
 * passed in directly and fetches only the archive. Each call returns an UpdateJob whose result
 * signal ends it, and the tests then look at the error, the service state and the files on disk.
 * The refusal cases also require that the old install is unchanged.
 */
#include "account/UpdateArchive.h"
#include "account/UpdateService.h"

#include "AccountTestSupport.h"
#include "SigningKey.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <mutex>
#include <variant>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// One file or link for makeArchive. A non-empty symlink decides the kind, and content and mode are
// then ignored.
struct ArchiveEntry
{
    std::string path;
    std::string content;
    int mode = 0644;
    std::string symlink; // makes the entry a link to this target
};

// A zip or tar.gz archive in memory, written with libarchive.
QByteArray makeArchive(const std::vector<ArchiveEntry> &entries, bool zip)
{
    // The finished archive has to fit into these 8 MiB, as libarchive writes into the buffer and
    // does not enlarge it.
    std::vector<char> buffer(8 << 20);
    size_t used = 0;
    archive *a = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(a);
    } else {
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_gzip(a);
    }
    // Format and filter have to be chosen before the archive is opened. libarchive keeps the
    // pointer to used and updates it as it writes, so the variable must live until the close.
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const auto &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        if (!e.symlink.empty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.symlink.c_str());
            archive_entry_set_perm(entry, 0777);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, e.mode);
            // The size is part of the entry's header, so it has to be set before
            // archive_write_header; the data that follows must match it.
            archive_entry_set_size(entry, la_int64_t(e.content.size()));
        }
        archive_write_header(a, entry);
        if (e.symlink.empty())
            archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing writes out what the compressor still holds and the end of the archive, so used is
    // final only after this call.
    archive_write_close(a);
    archive_write_free(a);
    // Copies just the bytes written; the buffer itself is released on return.
    return QByteArray(buffer.data(), qsizetype(used));
}

// Started without arguments, this script writes "started " and a newline to the file named by
// PEMROX_TEST_MARKER. That file is the proof that the installed program really ran.
const std::string newLauncher = "#!/bin/sh\necho \"started $*\" > \"$PEMROX_TEST_MARKER\"\n";

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Serves version.json and the archive on loopback; an unknown path gives 404.
class FakeReleaseServer
{
public:
    // The handlers run on the server's threads while a test changes the contents, so both sides
    // take m_mutex. They are registered before start, so no request can arrive ahead of them.
    FakeReleaseServer()
    {
        m_http.server().Get("/version.json", [this](const httplib::Request &, httplib::Response &response) {
            std::lock_guard lock(m_mutex);
            response.set_content(m_feed, "application/json");
        });
        m_http.server().Get("/update.bin", [this](const httplib::Request &, httplib::Response &response) {
            std::lock_guard lock(m_mutex);
            ++downloads;
            response.set_content(m_archive, "application/octet-stream");
        });
        m_http.start();
    }
    void setFeed(const QByteArray &json)
    {
        std::lock_guard lock(m_mutex);
        m_feed = json.toStdString();
    }
    void setArchive(const QByteArray &bytes)
    {
        std::lock_guard lock(m_mutex);
        m_archive = bytes.toStdString();
    }
    QString url(const QString &path) const { return m_http.url(path); }

    // Goes up with each request for /update.bin, so 0 shows that an update was stopped before its
    // archive was asked for.
    int downloads = 0;

private:
    std::mutex m_mutex;
    std::string m_feed;
    std::string m_archive;
    // Declared last and so destroyed first, while the mutex and strings its handlers use still
    // exist.
    LoopbackServer m_http;
};

// Provides an old version 1.0.0 on disk, a key pair whose public half the service is given, and
// the server for feed and archive.
class UpdateServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder lies under the test home because an install elsewhere is refused as package
        // managed. Using the test's name keeps the tests out of each other's files.
        root = testHome() + u"/apps/"_qs + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(QDir().mkpath(root + u"/bin"_qs));
        QFile old(root + u"/bin/pemrox"_qs);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Differs from newLauncher and writes no marker, so the content shows which version is
        // installed.
        old.write("#!/bin/sh\necho old\n");
        old.close();
        old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The marker lies outside root, because the refusal test requires that root contains
        // nothing but bin.
        marker = markerDir.filePath(u"started"_qs);
        // A started program inherits the environment, which is how the installed script learns
        // where to write.
        qputenv("PEMROX_TEST_MARKER", QFile::encodeName(marker));
    }

    // A test changes single fields of this copy before making its service. currentVersion is what
    // every offered version is compared with, and a quit delay of 0 lets quitRequested come
    // without a pause.
    UpdateService::Options options()
    {
        UpdateService::Options o;
        o.feedURL = releases.url(u"/version.json"_qs);
        o.publicKey = key.publicKey();
        o.currentVersion = u"1.0.0"_qs;
        o.installRoot = root;
        o.executableName = u"pemrox"_qs;
        o.allowLoopbackHttp = true;
        o.quitDelayMs = 0;
        return o;
    }

    // A feed record whose manifest, signed with the test key, vouches for archive.
    VersionInfo signedRelease(const QByteArray &archive, const QString &version = u"1.1.0"_qs,
                              const QString &fileName = u"update.bin"_qs)
    {
        // The address is /update.bin whatever fileName says, so a different name yields a validly
        // signed record that does not fit its download.
        return key.release(archive, version, releases.url(u"/update.bin"_qs), fileName);
    }

    // Runs a job to its result; counts how often the result came.
    void await(UpdateJob *job, int *results)
    {
        // The job is already started when this connects, so its result must not be emitted before
        // the event loop runs again. Tests connect their own slot first, and Qt calls slots in the
        // order of connection, so error is set by the time the count rises.
        QObject::connect(job, &UpdateJob::result, [results](UpdateJob *) { ++*results; });
        ASSERT_TRUE(waitUntil([&] { return *results > 0; }));
        // Gives a surplus second result the chance to arrive, without which a check for exactly
        // one would prove little.
        QCoreApplication::processEvents();
    }

    QString root;
    QTemporaryDir markerDir;
    QString marker;
    SigningKey key;
    FakeReleaseServer releases;
};

// The files sit in a top folder that the install has to strip, so VERSION ends up directly in
// root. The link leads from lib up to VERSION and stays inside the package, so it must be
// accepted. The flag picks zip or tar.gz.
QByteArray goodArchive(bool zip = true)
{
    return makeArchive({{"pemrox-1.1.0/bin/pemrox", newLauncher, 0755}, {"pemrox-1.1.0/VERSION", "1.1.0\n"},
                        {"pemrox-1.1.0/lib/current", "", 0, "../VERSION"}},
                       zip);
}

} // namespace

TEST(UpdateVersionTest, ComparesNumbersPieceByPiece)
{
    struct Case
    {
        const char *a;
        const char *b;
        int expected;
    };
    const Case cases[] = {{"1.2", "1.2.0", 0},  {"1.2.9", "1.10", -1}, {"2.0", "10.0", -1}, {"1.0.0-beta", "1.0.0", 0},
                          {"", "0.0.1", -1},    {"1.a.3", "1.3", 0},   {"1.3", "1.2.9", 1},  {"0.0.0", "0", 0},
                          {"1..2", "1.2", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(UpdateService::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected)
            << c.a << " vs " << c.b;
}

// Surrounding blanks are trimmed and a $() between the two slashes is removed before parsing. Text
// without a scheme and host gives no address at all.
TEST(UpdateVersionTest, ValidatesAndRepairsAddresses)
{
    EXPECT_EQ(UpdateService::validatedURL(u"  https://x.example.com/a.zip "_qs), QUrl(u"https://x.example.com/a.zip"_qs));
    EXPECT_EQ(UpdateService::validatedURL(u"https:/$()/x.example.com/a.zip"_qs), QUrl(u"https://x.example.com/a.zip"_qs));
    EXPECT_FALSE(UpdateService::validatedURL(u"/just/a/path"_qs));
    EXPECT_FALSE(UpdateService::validatedURL(u"not a url"_qs));
}

// Only an offer above the running 1.0.0 has to prove itself: the unsigned 0.9.9 is no error, while
// an unsigned 2.0 is. A feed that cannot be read as a record counts as networkError.
TEST_F(UpdateServiceTest, CheckReportsANewerSignedVersionOnly)
{
    UpdateService service(options());
    const QByteArray archive = goodArchive();
    struct Case
    {
        const char *name;
        QByteArray feed;
        bool newer;
        std::optional<UpdateError::Kind> error;
    };
    auto feed = [](VersionInfo info) { return encodeRecord(info).value_or(QString()).toUtf8(); };
    VersionInfo unsignedRelease = signedRelease(archive, u"2.0"_qs);
    unsignedRelease.manifest.reset();
    // A genuine manifest of the running version, offered under a higher number.
    VersionInfo rolledBack = signedRelease(archive, u"1.0.0"_qs);
    // Only the outer field changes; the signature still fits the manifest, which says 1.0.0. The
    // check therefore has to compare the signed version with the one the feed claims.
    rolledBack.version = u"9.9.9"_qs;
    const Case cases[] = {
        {"newer", feed(signedRelease(archive)), true, std::nullopt},
        {"same", feed(signedRelease(archive, u"1.0"_qs)), false, std::nullopt},
        {"older", R"({"version":"0.9.9","download_url":"u"})", false, std::nullopt},
        {"newer without manifest", feed(unsignedRelease), false, UpdateError::Kind::missingIntegrity},
        {"old manifest as a new version", feed(rolledBack), false, UpdateError::Kind::integrityFailed},
        {"no download_url", R"({"version":"2.0"})", false, UpdateError::Kind::networkError},
        {"not json", "<html>", false, UpdateError::Kind::networkError},
    };
    for (const auto &c : cases) {
        releases.setFeed(c.feed);
        int results = 0;
        UpdateJob *job = service.checkForUpdates(u"cmd-1"_qs);
        std::optional<UpdateError> error;
        std::optional<VersionInfo> newer;
        QObject::connect(job, &UpdateJob::result, [&](UpdateJob *j) {
            EXPECT_EQ(j->commandId(), u"cmd-1"_qs);
            error = j->error();
            newer = j->newerVersion();
        });
        await(job, &results);
        EXPECT_EQ(results, 1) << c.name;
        EXPECT_EQ(newer.has_value(), c.newer) << c.name;
        EXPECT_EQ(error ? std::optional(error->kind) : std::nullopt, c.error) << c.name;
        EXPECT_EQ(service.state().kind, c.error ? UpdateState::Kind::error : UpdateState::Kind::idle) << c.name;
        // A readable feed sets latestVersion even if the version is not newer; newerVersion on the
        // job tells the two apart.
        if (!c.error) {
            EXPECT_TRUE(service.latestVersion()) << c.name;
        }
    }
}

TEST_F(UpdateServiceTest, WeakPublicKeysAreRefusedBeforeTheFeedIsRead)
{
    // The identity point, the all-zero key, an order-8 point and the
    // non-canonical p + 1 (with the sign bit set): any signature passes under them.
    const char *weak[] = {"0100000000000000000000000000000000000000000000000000000000000000",
                          "0000000000000000000000000000000000000000000000000000000000000000",
                          "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
                          "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"};
    // An identity key and the signature (R = identity, S = 0) verify any data.
    const QByteArray identity = QByteArray::fromHex(weak[0]);
    const QString forged = QString::fromLatin1((identity + QByteArray(32, '\0')).toBase64());
    for (const char *hex : weak) {
        const QString publicKey = QString::fromLatin1(QByteArray::fromHex(hex).toBase64());
        // readPublicKey returns either the key's bytes or, as a QString, the reason for refusing
        // it.
        EXPECT_TRUE(std::holds_alternative<QString>(UpdateArchive::readPublicKey(publicKey))) << hex;
        // An empty result would mean that the signature holds, so the refusal has to come from the
        // key and not from the signature check.
        const auto refused = UpdateArchive::verifySignature("any archive", forged, publicKey);
        ASSERT_TRUE(refused) << hex;
        EXPECT_TRUE(refused->contains(u"weak key"_qs)) << hex;

        auto o = options();
        o.publicKey = publicKey;
        UpdateService service(o);
        // The feed offers a complete newer release, so a check that did read it would have a
        // version to report.
        releases.setFeed(encodeRecord(signedRelease(goodArchive())).value_or(QString()).toUtf8());
        int results = 0;
        std::optional<UpdateError> error;
        UpdateJob *job = service.checkForUpdates();
        QObject::connect(job, &UpdateJob::result, [&](UpdateJob *j) { error = j->error(); });
        await(job, &results);
        ASSERT_TRUE(error) << hex;
        EXPECT_EQ(error->kind, UpdateError::Kind::integrityFailed) << hex;
        EXPECT_FALSE(service.latestVersion()) << "the feed was not read";
    }
    // The counterpart to the loop: an ordinary generated key has to pass.
    EXPECT_TRUE(std::holds_alternative<QByteArray>(UpdateArchive::readPublicKey(key.publicKey())));
}

// The server has no handler for this path and so answers 404, which must be reported apart from
// the networkError of an unreadable feed. The whole state is compared, including its message.
TEST_F(UpdateServiceTest, FeedAnswering404IsAServerError)
{
    auto o = options();
    o.feedURL = releases.url(u"/missing.json"_qs);
    UpdateService service(o);
    int results = 0;
    UpdateJob *job = service.checkForUpdates();
    std::optional<UpdateError> error;
    QObject::connect(job, &UpdateJob::result, [&](UpdateJob *j) { error = j->error(); });
    await(job, &results);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, UpdateError::Kind::serverError);
    EXPECT_EQ(service.state(), (UpdateState{UpdateState::Kind::error, 0, u"Server returned error"_qs}));
}

// The full path of a good update: download, verification, unpacking, swapping the folders,
// starting the new program and asking to quit.
TEST_F(UpdateServiceTest, SignedArchiveReplacesTheInstallAndStartsTheNewBinary)
{
    UpdateService service(options());
    // Attached before the job starts, so no quit request can be missed.
    QSignalSpy quit(&service, &UpdateService::quitRequested);
    const QByteArray archive = goodArchive();
    releases.setArchive(archive);
    int results = 0;
    std::optional<UpdateError> error;
    UpdateJob *job = service.downloadAndInstall(signedRelease(archive), u"cmd-7"_qs);
    QObject::connect(job, &UpdateJob::result, [&](UpdateJob *j) { error = j->error(); });
    await(job, &results);
    // The message after the macro is evaluated only on failure, when error holds a value.
    ASSERT_FALSE(error) << error->description().toStdString();
    EXPECT_EQ(results, 1);
    EXPECT_EQ(service.state().kind, UpdateState::Kind::complete);
    EXPECT_EQ(readFile(root + u"/VERSION"_qs), QByteArray("1.1.0\n"));
    EXPECT_EQ(QFileInfo(root + u"/lib/current"_qs).symLinkTarget(), QFileInfo(root + u"/VERSION"_qs).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(root + u"/bin/pemrox"_qs).isExecutable());
    // The .backup folder beside root must not remain once the update is complete.
    EXPECT_FALSE(QFileInfo::exists(root + u".backup"_qs));
    EXPECT_TRUE(waitUntil([&] { return quit.count() == 1; }));
    // The started program writes the marker after creating it: wait for the content.
    EXPECT_TRUE(waitUntil([&] { return readFile(marker) == QByteArray("started \n"); }, 15000)) << readFile(marker).constData();
}

// Every case names the text its error must contain, so a refusal for some other reason fails the
// test too. The archives in the path and link cases are correctly signed, which means that
// unpacking itself has to refuse them.
TEST_F(UpdateServiceTest, UnsafeOrUnverifiedUpdatesAreRefusedAndChangeNothing)
{
    const QByteArray good = goodArchive(false);
    const QByteArray tampered = makeArchive({{"pemrox/bin/pemrox", "#!/bin/sh\necho evil\n", 0755}}, false);
    const QByteArray traversal = makeArchive({{"pemrox/bin/pemrox", newLauncher, 0755}, {"../escaped", "x"}}, false);
    // From pemrox, the first .. reaches the target folder and the other two go above it. The two
    // archives after this need links to be followed: as plain text, p/a points to x inside the
    // target, but once p/b stands for p, b/../../x lies one level above it.
    const QByteArray linkOut = makeArchive({{"pemrox/bin/pemrox", newLauncher, 0755}, {"pemrox/up", "", 0, "../../.."}}, false);
    // Lexically inside, but p/up is p itself, so p/esc climbs three levels above p.
    const QByteArray linkChain = makeArchive(
        {{"pemrox/bin/pemrox", newLauncher, 0755}, {"p/up", "", 0, "."}, {"p/esc", "", 0, "up/up/up/../../.."}}, false);
    // A link that only leads out once a later link is in place.
    const QByteArray laterLink = makeArchive(
        {{"pemrox/bin/pemrox", newLauncher, 0755}, {"p/a", "", 0, "b/../../x"}, {"p/b", "", 0, "."}}, false);
    const QByteArray absolute = makeArchive({{"/tmp/pemrox-absolute-entry", "x"}}, false);
    // The program lies three folders deep, while the archives that pass have bin in their single
    // top folder.
    const QByteArray noApp = makeArchive({{"a/b/c/bin/pemrox", newLauncher, 0755}}, false);

    // served is what the server delivers and info is what the service is told; most cases lie in a
    // disagreement between the two or within info.
    struct Case
    {
        const char *name;
        QByteArray served;
        VersionInfo info;
        bool allowHttp;
        const char *message;
    };
    // The archive and its signed digest agree here, and only the feed's own field differs. That
    // alone must stop the update.
    VersionInfo wrongHash = signedRelease(good);
    wrongHash.sha256 = UpdateArchive::sha256Hex("something else");
    VersionInfo forgedManifest = signedRelease(good);
    forgedManifest.manifest = QString::fromUtf8(
        UpdateArchive::manifestText({u"1.1.0"_qs, UpdateArchive::sha256Hex(tampered), u"update.bin"_qs}));
    // Without this field there is no feed digest to disagree with the manifest, so the signature
    // is what has to fail.
    forgedManifest.sha256.reset();
    VersionInfo rolledBack = signedRelease(good, u"0.9.0"_qs);
    VersionInfo renamed = signedRelease(good, u"1.1.0"_qs, u"pemrox-1.1.0.tar.gz"_qs);
    VersionInfo notFound = signedRelease(good, u"1.1.0"_qs, u"nothing-here.zip"_qs);
    // Address and signed file name agree again, so the name check passes and the request really
    // reaches the server's 404.
    notFound.downloadUrl = releases.url(u"/nothing-here.zip"_qs);
    VersionInfo unsigned_ = signedRelease(good);
    unsigned_.signature.reset();
    const Case cases[] = {
        {"tampered archive", tampered, signedRelease(good), true, "integrity check: the SHA-256 checksum does not match"},
        {"feed digest disagrees", good, wrongHash, true, "the feed's SHA-256 differs from the signed one"},
        {"forged manifest", tampered, forgedManifest, true, "the manifest: the signature does not match"},
        {"signed old version", good, rolledBack, true, "the signed version 0.9.0 is not newer than the running 1.0.0"},
        {"other file", good, renamed, true, "does not name the signed file pemrox-1.1.0.tar.gz"},
        {"path traversal", traversal, signedRelease(traversal), true, "entry leaves the target folder: ../escaped"},
        {"link out", linkOut, signedRelease(linkOut), true, "link points outside the target folder: pemrox/up"},
        {"link chain", linkChain, signedRelease(linkChain), true, "link points outside the target folder: p/esc"},
        {"later link", laterLink, signedRelease(laterLink), true, "link points outside the target folder: p/a"},
        {"absolute path", absolute, signedRelease(absolute), true, "entry leaves the target folder: /tmp"},
        {"too deep", noApp, signedRelease(noApp), true, "App bundle not found in update package"},
        {"404", good, notFound, true, "Server returned an error (HTTP 404)"},
        {"plain http", good, signedRelease(good), false, "not https: http://127.0.0.1"},
        {"no signature", good, unsigned_, true, "no signed manifest"},
    };
    const QByteArray before = readFile(root + u"/bin/pemrox"_qs);
    for (const auto &c : cases) {
        auto o = options();
        // Switched off only for the plain http case, whose record is otherwise acceptable.
        o.allowLoopbackHttp = c.allowHttp;
        UpdateService service(o);
        releases.setArchive(c.served);
        int results = 0;
        std::optional<UpdateError> error;
        UpdateJob *job = service.downloadAndInstall(c.info);
        QObject::connect(job, &UpdateJob::result, [&](UpdateJob *j) { error = j->error(); });
        await(job, &results);
        ASSERT_TRUE(error) << c.name;
        EXPECT_TRUE(error->description().contains(QString::fromLatin1(c.message)))
            << c.name << ": " << error->description().toStdString();
        EXPECT_EQ(readFile(root + u"/bin/pemrox"_qs), before) << c.name;
        // Catches files left behind by a half-finished unpacking, which comparing the program
        // alone would not show.
        EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"bin"_qs}) << c.name;
        EXPECT_FALSE(QFileInfo::exists(root + u".backup"_qs)) << c.name;
    }
    // This is where ../escaped would land if it were unpacked relative to root.
    EXPECT_FALSE(QFileInfo::exists(testHome() + u"/apps/escaped"_qs));
    EXPECT_FALSE(QFileInfo::exists(u"/tmp/pemrox-absolute-entry"_qs));
    // Lets work that is still queued run first, so a late start of the new program would have its
    // chance to leave the marker.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(marker));
}

// The refusal can be asked for in advance through selfUpdateRefusal, and downloadAndInstall must
// give the same one. A download count of 0 shows that it comes before the archive is requested.
TEST_F(UpdateServiceTest, InstallOutsideTheUsersHomeIsLeftToThePackageManager)
{
    QTemporaryDir system; // not under HOME
    QDir().mkpath(system.filePath(u"bin"_qs));
    QFile exe(system.filePath(u"bin/pemrox"_qs));
    exe.open(QIODevice::WriteOnly);
    exe.close();
    auto o = options();
    o.installRoot = system.path();
    UpdateService service(o);
    ASSERT_TRUE(service.selfUpdateRefusal());
    EXPECT_EQ(service.selfUpdateRefusal()->kind, UpdateError::Kind::packageManaged);
    int results = 0;
    std::optional<UpdateError> error;
    UpdateJob *job = service.downloadAndInstall(signedRelease(goodArchive()));
    QObject::connect(job, &UpdateJob::result, [&](UpdateJob *j) { error = j->error(); });
    await(job, &results);
    EXPECT_EQ(error->kind, UpdateError::Kind::packageManaged);
    EXPECT_TRUE(error->description().contains(u"package manager"_qs));
    EXPECT_EQ(releases.downloads, 0);
}

// Both cancel calls come before the event loop runs again, and the second must not add a result.
TEST_F(UpdateServiceTest, CancelGivesExactlyOneResult)
{
    UpdateService service(options());
    releases.setArchive(goodArchive());
    int results = 0;
    std::optional<UpdateError> error;
    UpdateJob *job = service.downloadAndInstall(signedRelease(goodArchive()), u"cmd-3"_qs);
    QObject::connect(job, &UpdateJob::result, [&](UpdateJob *j) {
        // Counted here instead of through await, because the slot has to be connected before
        // cancel, which may already deliver the result.
        ++results;
        error = j->error();
        EXPECT_EQ(j->commandId(), u"cmd-3"_qs);
    });
    job->cancel();
    job->cancel();
    // The condition is never true, so this simply keeps events running for the given time.
    waitUntil([] { return false; }, 300); // let any queued work run
    EXPECT_EQ(results, 1);
    EXPECT_EQ(error->kind, UpdateError::Kind::cancelled);
    EXPECT_EQ(releases.downloads, 0);
    EXPECT_FALSE(QFileInfo::exists(root + u"/VERSION"_qs));
}
