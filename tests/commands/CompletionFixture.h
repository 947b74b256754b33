#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <ostream>

// Readable QStrings in test failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace Pemrox::Test {

// Writes a file (creating its folder) with the given size and permissions.
inline void writeFile(const QString &path, qint64 size = 0,
                      QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(size, 'x'));
    file.close();
    file.setPermissions(permissions);
}

inline void writeExecutable(const QString &path)
{
    writeFile(path, 0, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A project folder to complete in:
//   Documents/  docs/  My Files/  src/main.txt  src/Makefile  .git/  linked -> src
//   apple  Banana  README.md (1500 bytes)  .hidden  notes.txt  broken -> nowhere
struct FolderTree
{
    QTemporaryDir dir;
    QString root = dir.path();

    FolderTree()
    {
        for (const char *folder : {"Documents", "docs", "My Files", "src", ".git"})
            QDir(root).mkpath(QString::fromUtf8(folder));
        writeFile(root + u"/src/main.txt"_qs);
        writeFile(root + u"/src/Makefile"_qs);
        writeFile(root + u"/apple"_qs);
        writeFile(root + u"/Banana"_qs);
        writeFile(root + u"/README.md"_qs, 1500);
        writeFile(root + u"/.hidden"_qs);
        writeFile(root + u"/notes.txt"_qs);
        QFile::link(root + u"/src"_qs, root + u"/linked"_qs);
        QFile::link(root + u"/nowhere"_qs, root + u"/broken"_qs);
    }

    QString path(const QString &relative) const { return root + u'/' + relative; }
};

// Sets an environment variable for one scope and restores the old value.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QString &value)
        : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        qputenv(name, value.toUtf8());
    }
    ~ScopedEnv()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    std::optional<QByteArray> m_old;
};

} // namespace Pemrox::Test
