#pragma once

// A small folder tree for the file built-ins: a text file, a dot file, a
// folder with a blank in its name, a broken symbolic link, a two-page PDF with
// an upper-case extension, and fixed modification times.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Pemrox::Test {

// A valid PDF of pageCount empty pages, written out by hand.
inline QByteArray minimalPdf(int pageCount)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    auto object = [&](const QByteArray &body) {
        offsets << pdf.size();
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    QByteArray kids;
    for (int i = 0; i < pageCount; ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>");
    for (int i = 0; i < pageCount; ++i)
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const auto offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

struct FileTree
{
    // 2024-01-02 03:04:05 UTC
    static QDateTime fixedTime() { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC); }

    QTemporaryDir dir;

    FileTree()
    {
        write(u"notes.txt"_qs, "hello word\nsecond\n");
        write(u".hidden"_qs, "secret\n");
        QDir(dir.path()).mkpath(u"sub"_qs);
        QDir(dir.path()).mkpath(u"with space"_qs);
        write(u"with space/inner.txt"_qs, "a word here\n");
        write(u"report.PDF"_qs, minimalPdf(2));
        QFile::link(dir.filePath(u"missing-target"_qs), dir.filePath(u"broken"_qs));
    }

    QString path() const { return dir.path(); }
    QString file(const QString &name) const { return dir.filePath(name); }

    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close(); // the last write sets the time; fix it afterwards
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ASSERT_TRUE(f.setFileTime(fixedTime(), QFileDevice::FileModificationTime));
    }
    QByteArray read(const QString &name) const
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace Pemrox::Test
