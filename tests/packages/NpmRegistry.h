/*
 * Builds the archives with the system's tar, serves them from an in-process HTTP server and hands
 * npm the address through its user configuration. The tarballs are registered first, because the
 * packuments quote their digests. The packuments wait with a %URL% placeholder until the server
 * has started and its address is known. The destructor takes the configuration away again. Since
 * .npmrc is one file for the whole test HOME, two registries alive at once would overwrite each
 * other's address.
 */
#pragma once

// A loopback npm registry for real npm: packages with the versions given
// (each a tarball of a bare package.json), every packument's latest its last
// version, and the test HOME's ~/.npmrc pointing at it.

#include "LoopbackServer.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

namespace Pemrox::Test {

class NpmRegistry
{
public:
    // name -> versions, oldest first.
    explicit NpmRegistry(const QList<std::pair<QString, QStringList>> &packages)
    {
        QList<std::pair<QString, QString>> packuments;
        for (const auto &[name, versions] : packages) {
            QString entries;
            for (const QString &version : versions) {
                const QByteArray tarball = pack(name, version);
                // Name "a" with version "1.0.0" gives /a/-/a-1.0.0.tgz.
                const std::string path = "/" + name.toStdString() + "/-/" + name.toStdString() + "-"
                    + version.toStdString() + ".tgz";
                // The handler keeps its own copy of the bytes, as tarball ends with this iteration
                // and requests come later.
                m_server.server().Get(path, [bytes = tarball.toStdString()](const httplib::Request &,
                                                                           httplib::Response &res) {
                    res.set_content(bytes, "application/octet-stream");
                });
                // npm checks a download against these digests: integrity is the base64 of the
                // SHA-512, shasum the hex of the SHA-1. Both must come from the very bytes served
                // above.
                entries += (entries.isEmpty() ? u""_qs : u","_qs)
                    + uR"("%1":{"name":"%5","version":"%1","dist":{"tarball":"%2","integrity":"sha512-%3","shasum":"%4"}})"_qs
                          .arg(version, u"%URL%"_qs + QString::fromStdString(path),
                               QString::fromLatin1(QCryptographicHash::hash(tarball, QCryptographicHash::Sha512).toBase64()),
                               QString::fromLatin1(QCryptographicHash::hash(tarball, QCryptographicHash::Sha1).toHex()),
                               name);
            }
            // Needs at least one version per package, since last() has no value to give on an
            // empty list. The order given decides latest; no version numbers are compared.
            packuments.push_back({name, uR"({"name":"%1","dist-tags":{"latest":"%2"},"versions":{%3}})"_qs.arg(
                                            name, versions.last(), entries)});
        }
        m_server.start();
        // A copy of each pair, because replace() edits the text in place.
        for (auto [name, text] : packuments) {
            const std::string packument = text.replace(u"%URL%"_qs, m_server.url()).toStdString();
            m_server.server().Get("/" + name.toStdString(), [packument](const httplib::Request &, httplib::Response &res) {
                res.set_content(packument, "application/json");
            });
        }
        QFile npmrc(testHome() + u"/.npmrc"_qs);
        EXPECT_TRUE(npmrc.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The extra settings keep npm from asking for more than the packages, and fetch-retries=0
        // lets a failed connection end the run without pauses.
        npmrc.write((u"registry="_qs + m_server.url(u"/"_qs)
                     + u"\naudit=false\nfund=false\nupdate-notifier=false\nfetch-retries=0\n"_qs)
                        .toUtf8());
    }
    ~NpmRegistry() { QFile::remove(testHome() + u"/.npmrc"_qs); }

    // Runs real npm with arguments in folder; its exit code.
    static int npm(const QString &folder, const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(u"npm"_qs, arguments);
        // -1 stands for an npm that could not start as well as one still running after three
        // minutes. No test failure is recorded for it here, so callers check the result.
        if (!process.waitForFinished(180000))
            return -1;
        if (process.exitCode() != 0)
            ADD_FAILURE() << process.readAllStandardError().toStdString();
        return process.exitCode();
    }

private:
    static QByteArray pack(const QString &name, const QString &version)
    {
        // Removed with everything in it on return, so the archive is read into memory before that.
        QTemporaryDir build;
        QDir(build.path()).mkpath(u"package"_qs);
        QFile manifest(build.filePath(u"package/package.json"_qs));
        EXPECT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write(uR"({"name":"%1","version":"%2","license":"MIT"})"_qs.arg(name, version).toUtf8());
        // Closing flushes the manifest to disk before tar reads it.
        manifest.close();
        QProcess tar;
        // -C makes the entries start at package/ instead of the temporary path, and t.tgz lies
        // beside that folder, so it does not pack itself.
        tar.start(u"tar"_qs, {u"-czf"_qs, build.filePath(u"t.tgz"_qs), u"-C"_qs, build.path(), u"package"_qs});
        EXPECT_TRUE(tar.waitForFinished(30000));
        QFile file(build.filePath(u"t.tgz"_qs));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    LoopbackServer m_server;
};

} // namespace Pemrox::Test
