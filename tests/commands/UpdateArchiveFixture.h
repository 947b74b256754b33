/*
 * Builds a small app tree in a temporary folder, packs it with the system's tar and returns the
 * archive's bytes, so the tree is gone again afterwards.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>

namespace Pemrox::Test {

// A tar.gz of version 9.0.0 of an app whose executable is bin/<executable>,
// with some megabytes that do not compress.
inline QByteArray makeUpdateArchive(int megabytes, const QString &executable = QStringLiteral("pemrox"))
{
    QTemporaryDir work;
    const QString top = work.filePath(QStringLiteral("pemrox-9.0.0"));
    QDir().mkpath(top + QStringLiteral("/bin"));
    QFile exe(top + QStringLiteral("/bin/") + executable);
    exe.open(QIODevice::WriteOnly);
    exe.write("#!/bin/sh\n");
    exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Closed before tar runs, so the buffered bytes are on disk when it reads them.
    exe.close();
    QFile filler(top + QStringLiteral("/data.bin"));
    filler.open(QIODevice::WriteOnly);
    // One megabyte is 1 << 20 bytes: 3 gives 3145728, a multiple of four that the 32-bit fill
    // covers to the last byte.
    QByteArray noise(megabytes << 20, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    filler.write(noise);
    filler.close();
    QProcess tar;
    tar.setWorkingDirectory(work.path());
    tar.start(QStringLiteral("tar"), {QStringLiteral("czf"), QStringLiteral("out.tar.gz"), QStringLiteral("pemrox-9.0.0")});
    tar.waitForFinished(60000);
    QFile archive(work.filePath(QStringLiteral("out.tar.gz")));
    return archive.open(QIODevice::ReadOnly) ? archive.readAll() : QByteArray();
}

} // namespace Pemrox::Test
