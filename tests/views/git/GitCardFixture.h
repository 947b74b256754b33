#pragma once

// A real tab for the git result cards: a view model on a fresh repository
// with the router over the git entry points, the git cards registered, and
// cards built by the transcript row from the tab's entries. git identity and
// dates are fixed on the test's private HOME.

#include "CardFixture.h"
#include "CardShots.h"
#include "TestSupport.h"
#include "TranscriptCards.h"

#include "git/GitEntryPoints.h"
#include "session/PayloadRecords.h"
#include "terminal/ShellCommandRouter.h"
#include "terminal/TerminalViewModel.h"
#include "views/git/GitCards.h"
#include "views/transcript/CardActions.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace Pemrox::Test {

// Runs git in a folder with fixed dates; its standard output, trimmed.
inline QString git(const QString &folder, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"GIT_AUTHOR_DATE"_qs, u"2024-03-01T10:00:00+0100"_qs);
    environment.insert(u"GIT_COMMITTER_DATE"_qs, u"2024-03-01T10:00:00+0100"_qs);
    environment.insert(u"LC_ALL"_qs, u"C"_qs);
    process.setProcessEnvironment(environment);
    process.start(u"git"_qs, QStringList{u"-c"_qs, u"user.name=Ada Lovelace"_qs, u"-c"_qs, u"user.email=ada@example.com"_qs,
                                         u"-c"_qs, u"init.defaultBranch=main"_qs}
                                 + arguments);
    process.waitForFinished(30000);
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline void writeText(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

inline QByteArray readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct GitResultCardTab : CardFixture
{
    QTemporaryDir repo;
    CardRegistry registry;
    CardRegistrations cards = registerGitCards(registry);
    std::unique_ptr<TerminalViewModel> vm;
    std::unique_ptr<TranscriptModel> model;
    ShownCards shown; // gone before the tab

    GitResultCardTab()
    {
        // The tab's own git runs read the identity from the private HOME.
        writeText(QDir::home().filePath(u".gitconfig"_qs),
                  "[user]\n\tname = Ada Lovelace\n\temail = ada@example.com\n[init]\n\tdefaultBranch = main\n");
        Test::git(repo.path(), {u"init"_qs, u"-q"_qs});
        vm = std::make_unique<TerminalViewModel>(ShellSession(repo.path()), &store);
        const ShellCommandRouter router(std::make_shared<GitEntryPoints>(std::make_shared<CommandEntryPoints>()));
        vm->shellCommandDispatcher = router.dispatcher();
        model = std::make_unique<TranscriptModel>(*vm, theme, registry);
    }
    ~GitResultCardTab() { shown.cards.clear(); }

    QString path(const QString &relative) const { return repo.filePath(relative); }
    QString git(const QStringList &arguments) const { return Test::git(repo.path(), arguments); }
    void commit(const QString &file, const QByteArray &content, const QString &message) const
    {
        writeText(path(file), content);
        git({u"add"_qs, u"-A"_qs});
        git({u"commit"_qs, u"-q"_qs, u"-m"_qs, message});
    }
    CardActions &actions() { return model->actions(); }

    // Runs a line as typed and waits until the tab is idle again.
    bool run(const QString &line)
    {
        actions().submitCommandLine(line);
        return waitUntil([this] { return !vm->isBusy(); }, 30000);
    }
    bool waitIdle() { return waitUntil([this] { return !vm->isBusy(); }, 30000); }

    qsizetype entryCount() const { return vm->session().history().size(); }
    const HistoryEntry *lastOf(EntryType type) const
    {
        return lastEntryOf(*vm, type);
    }
    // Appends an entry as a producer would.
    template<EntryType Type>
    void append(const PayloadRecordOf<Type> &record)
    {
        vm->appendTypedEntry(Type, *encodeRecord(record));
    }

    // The card the transcript row builds for the newest entry of a type.
    template<class Card>
    Card *cardOf(EntryType type, int width = 720)
    {
        return shown.show<Card>(lastOf(type), *model, width);
    }
    std::unique_ptr<HistoryEntryRow> rowOf(EntryType type)
    {
        const HistoryEntry *entry = lastOf(type);
        return entry ? std::make_unique<HistoryEntryRow>(*entry, *model) : nullptr;
    }
};

// Saves a card in two themes (berlin and dracula) as name-theme.png.
inline void shootInThemes(CardFixture &f, QWidget &card, const QString &name)
{
    for (const auto &[theme, label] : {std::pair{TerminalTheme::berlin, u"berlin"_qs}, std::pair{TerminalTheme::dracula, u"dracula"_qs}}) {
        f.switchTheme(theme);
        card.resize(card.width(), card.sizeHint().height());
        QCoreApplication::processEvents();
        saveCardShot(card, name + u'-' + label);
    }
}

} // namespace Pemrox::Test
