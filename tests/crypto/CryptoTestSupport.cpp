/*
 * Runs the Python reference script and gives the tests small helpers to write, read and list
 * files. Folders are turned into plain values, a map of relative paths or a sorted list of names,
 * so a test can take one before an operation and compare it afterwards with ==. Failures come back
 * as values rather than test failures.
 */
#include "CryptoTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

namespace Pemrox::Test {

ReferenceRun runReference(const QStringList &arguments)
{
    QProcess process;
    process.start(u"python3"_qs, QStringList{QStringLiteral(REFERENCE_SCRIPT)} + arguments);
    ReferenceRun run;
    // Not starting, or taking over two minutes, returns the run as default-constructed; a crash
    // gives -1.
    if (!process.waitForStarted() || !process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return run;
}

bool referenceAvailable()
{
    QProcess process;
    process.start(u"python3"_qs, {u"-c"_qs, u"import cryptography.hazmat.primitives.ciphers.aead"_qs});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// A file that can't be opened reads as empty, so check existence separately where that matters.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QMap<QString, QByteArray> treeOf(const QString &folder, bool withModes)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Links are tested first because isDir follows them and would report a link to a folder as
        // a folder.
        QByteArray value = info.isSymLink() ? QByteArray("<link>") : info.isDir() ? QByteArray("<dir>") : readFile(info.filePath());
        if (withModes && !info.isSymLink()) {
            struct stat st = {};
            ::lstat(QFile::encodeName(info.filePath()).constData(), &st);
            // Permission bits in octal, so a folder with mode 0755 becomes "<dir> 755".
            value += " " + QByteArray::number(st.st_mode & 07777, 8);
        }
        tree.insert(QDir(folder).relativeFilePath(info.filePath()), value);
    }
    return tree;
}

QStringList namesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // QDir sorts without regard to case by default; this makes the order case-sensitive, matching
    // lists that tests sort themselves.
    names.sort();
    return names;
}

} // namespace Pemrox::Test
