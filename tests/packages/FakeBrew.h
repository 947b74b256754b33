#pragma once

// The fake brew of the package tests: tests/packages/data/fake-brew copied
// into a private bin folder put first on PATH (for this process and the
// programs it starts), answering from files the test writes, and logging
// every call's arguments.

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QTemporaryDir>
#include <QTextStream>

namespace Pemrox::Test {

class FakeBrew
{
public:
    FakeBrew()
        : m_oldPath(qgetenv("PATH"))
    {
        QDir(m_root.path()).mkpath(u"bin"_qs);
        QDir(m_root.path()).mkpath(u"answers"_qs);
        QFile::copy(fixturePath(u"packages/data/fake-brew"_qs), binPath() + u"/brew"_qs);
        QFile::setPermissions(binPath() + u"/brew"_qs,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", (binPath() + u':').toUtf8() + m_oldPath);
    }
    ~FakeBrew() { qputenv("PATH", m_oldPath); }
    FakeBrew(const FakeBrew &) = delete;
    FakeBrew &operator=(const FakeBrew &) = delete;

    QString binPath() const { return m_root.path() + u"/bin"_qs; }
    QString root() const { return m_root.path(); }
    // PATH with the fake first, for a child started with its own environment.
    QString path() const { return binPath() + u':' + QString::fromUtf8(m_oldPath); }

    // key: the words joined by "_" ("install_wget") or a subcommand ("list").
    void answer(const QString &key, const QString &out, const QString &err = {}, int exitCode = 0, double sleep = 0)
    {
        write(key + u".out"_qs, out);
        if (!err.isEmpty())
            write(key + u".err"_qs, err);
        write(key + u".exit"_qs, QString::number(exitCode));
        if (sleep > 0)
            write(key + u".sleep"_qs, QString::number(sleep));
    }
    // An answer computed by a bash script from the arguments ("$@").
    void script(const QString &key, const QString &body) { write(key + u".sh"_qs, body); }

    // Every call's arguments, one text per call, each word as printf %q wrote it.
    QStringList calls() const
    {
        QFile log(m_root.path() + u"/argv.log"_qs);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString &line : QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts))
            lines << line.trimmed();
        return lines;
    }
    qsizetype count(const QString &call) const { return calls().count(call); }
    void clearLog() const { QFile::remove(m_root.path() + u"/argv.log"_qs); }

private:
    void write(const QString &name, const QString &text)
    {
        QFile file(m_root.path() + u"/answers/"_qs + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
    }

    QTemporaryDir m_root;
    QByteArray m_oldPath;
};

} // namespace Pemrox::Test
