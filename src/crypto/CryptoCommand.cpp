/*
 * Runs an encrypt or decrypt command in a tab, from its path argument to the result card.
 * runCryptoCommand first waits for the metadata store if an encryption needs one that is not
 * ready, then startCryptoJob resolves the path, shows a progress card and hands a CryptoJob to the
 * tab. The job's reports update that card through one shared id; the end of the job removes it and
 * leaves either an error line or a result card. A successful encryption can also leave a record in
 * the store.
 */
#include "crypto/CryptoCommand.h"

#include "crypto/CryptoJob.h"
#include "crypto/CryptoStorage.h"
#include "platform/Uuid.h"
#include "session/CryptoRecords.h"
#include "tab/TabJob.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace Pemrox {

namespace {

CryptoProgressData::CryptoProgressStatus statusOf(CryptoProgress::Status status)
{
    using S = CryptoProgressData::CryptoProgressStatus;
    // Without a default case, a compiler can warn when a new status is not mapped here.
    switch (status) {
    case CryptoProgress::Status::preparing:
        return S::preparing;
    case CryptoProgress::Status::processing:
        return S::processing;
    case CryptoProgress::Status::encrypting:
        return S::encrypting;
    case CryptoProgress::Status::decrypting:
        return S::decrypting;
    case CryptoProgress::Status::finalizing:
        return S::finalizing;
    }
    return S::preparing;
}

} // namespace

QString resolveCryptoPath(const QString &argument, const QString &currentPath)
{
    QString path;
    if (argument.startsWith(u'/'))
        path = argument;
    else if (argument == u"~"_qs || argument.startsWith(u"~/"_qs))
        path = QDir::homePath() + argument.mid(1);
    else if (argument.isEmpty())
        path = currentPath;
    else
        path = currentPath + u'/' + argument;
    // Works on the text alone and does not require the path to exist. In /tmp, "a/../b" becomes
    // /tmp/b, and "~x" counts as an ordinary relative name. Dropping a trailing slash matters to
    // startCryptoJob, which takes the file name from after the last slash.
    return QDir::cleanPath(path);
}

namespace {

void startCryptoJob(TabContext &tab, const CommandRun &run, const QString &path, const QString &password,
                    bool encrypt, std::function<CryptoStorage &()> storage);

} // namespace

void runCryptoCommand(TabContext &tab, const CommandRun &run, const QString &path, const QString &password,
                      bool encrypt, std::function<CryptoStorage &()> storage)
{
    // Decryption writes no metadata, so it never waits for the store. The test for an empty
    // function must come before the call, since calling an empty std::function throws.
    if (!encrypt || !storage || storage().isReady()) {
        startCryptoJob(tab, run, path, password, encrypt, std::move(storage));
        return;
    }
    // The store's key is still on its way from the keyring: the command goes
    // on once it answered, and Ctrl+C meanwhile ends it.
    auto interrupted = std::make_shared<bool>(false);
    // The flag is shared because both callbacks can outlive this call; the waiting one reads it
    // just before starting the job.
    tab.setInterruptHandler(run, [interrupted] { *interrupted = true; });
    CryptoStorage &store = storage();
    store.whenReady(tab.lifetime(), [context = &tab, run, path, password, storage, interrupted] {
        if (!*interrupted)
            startCryptoJob(*context, run, path, password, true, storage);
    });
}

namespace {

void startCryptoJob(TabContext &tab, const CommandRun &run, const QString &path, const QString &password,
                    bool encrypt, std::function<CryptoStorage &()> storage)
{
    const QString resolved = resolveCryptoPath(path, tab.currentPath());
    const bool isFolder = QFileInfo(resolved).isDir();
    const QString fileName = resolved.mid(resolved.lastIndexOf(u'/') + 1);
    const QString progressId = newUuidText();

    // Serves as the card's first state and as the template for every later update. The count of 1
    // holds until a report brings the real totals.
    CryptoProgressData first;
    first.id = progressId;
    first.isEncrypt = encrypt;
    first.isFolder = isFolder;
    first.fileName = fileName;
    first.totalFiles = 1;
    first.processedFiles = 0;
    first.currentFile = fileName;
    first.progress = 0.0;
    first.status = CryptoProgressData::CryptoProgressStatus::preparing;
    tab.appendRecordWithId(EntryType::cryptoProgressUI, first, progressId);

    auto *job = new CryptoJob(resolved, password, encrypt);
    QPointer<CryptoJob> guarded(job);
    // Connected before the job is handed to the tab, so that no early report is missed. With the
    // tab's lifetime object as context, Qt drops the connection when that object is destroyed, and
    // the captured tab pointer is not used after it.
    QObject::connect(job, &CryptoJob::cryptoProgressed, tab.lifetime(),
                     [context = &tab, first](const CryptoProgress &report) {
                         // Starting from a copy of the first state keeps the id, direction and
                         // file name, which a report does not supply here.
                         CryptoProgressData data = first;
                         data.totalFiles = report.totalFiles;
                         data.processedFiles = report.processedFiles;
                         data.currentFile = report.currentFile;
                         data.progress = report.progress;
                         data.status = statusOf(report.status);
                         context->updateRecord(first.id, data);
                     });
    runJobInTab(tab, run, job,
                [guarded, progressId, encrypt, isFolder, storage](TabContext &context, const JobResult &result) {
                    context.removeEntry(progressId);
                    // The pointer refers into the job's own result, so it is taken only while the
                    // job still exists. A job already deleted counts as having no result and ends
                    // in the error branch below.
                    const CryptoResult *done = guarded && guarded->cryptoResult() ? &*guarded->cryptoResult() : nullptr;
                    if (!result.ok() || !done) {
                        context.appendOutputEntry(u"❌ "_qs + result.message + u'\n');
                        return;
                    }
                    // The record is stored only when hash, hint and output path are all present;
                    // lacking one skips the record but still shows the result card.
                    if (encrypt && done->fileHash && done->passwordHint && done->outputPath && storage) {
                        CryptoMetadata record;
                        record.id = newUuidText();
                        record.fileHash = *done->fileHash;
                        record.passwordHint = *done->passwordHint;
                        record.originalName = done->originalName;
                        record.encryptedPath = *done->outputPath;
                        record.isFolder = isFolder;
                        record.timestamp = Date::now();
                        storage().upsertMetadata(record);
                    }
                    CryptoResultData data;
                    data.success = true;
                    data.isEncrypt = encrypt;
                    // A container is a file: after opening, the card names what came out of it.
                    data.isFolder = encrypt ? isFolder : done->isFolder;
                    data.originalName = done->originalName;
                    data.outputPath = done->outputPath.value_or(QString());
                    data.message = done->message;
                    data.fileHash = done->fileHash;
                    context.appendRecord(EntryType::cryptoResultUI, data);
                });
    // Ctrl+C ends the run at once: the progress card goes with it.
    tab.setInterruptHandler(run, [context = &tab, guarded, progressId] {
        context->removeEntry(progressId);
        // The job may already be deleted when the interrupt arrives; the guarded pointer is then
        // null and there is nothing to cancel.
        if (guarded)
            guarded->cancel();
    });
}

} // namespace

} // namespace Pemrox
