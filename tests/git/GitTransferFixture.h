#pragma once

// Repositories for the transfer tests: a bare "origin.git" reached over
// file:// (git then speaks its pack protocol and prints real progress), and
// clones of it, all made by git in the test's private temporary folder.

#include "GitFixture.h"

#include <QTemporaryDir>

namespace Pemrox::Test {

class TransferRepos
{
public:
    // origin.git with one commit ("Base": a.txt, b.txt) and a clone "work" tracking it.
    TransferRepos();

    QString root() const { return m_root.path(); }
    QString origin() const { return root() + u"/origin.git"_qs; }
    QString url() const { return u"file://"_qs + origin(); }
    QString work() const { return root() + u"/work"_qs; }

    GitOutput git(const QString &folder, const QStringList &arguments) const;
    // git that must succeed; its standard output.
    QString run(const QString &folder, const QStringList &arguments) const;
    // Another clone of origin in root()/name.
    QString clone(const QString &name) const;
    void write(const QString &folder, const QString &file, const QByteArray &content) const;
    void commit(const QString &folder, const QString &message, const QList<std::pair<QString, QByteArray>> &files) const;

    // A folder holding an executable "git" script (for a PATH of its own).
    QString fakeGit(const QByteArray &script) const;

private:
    QTemporaryDir m_root;
};

} // namespace Pemrox::Test
