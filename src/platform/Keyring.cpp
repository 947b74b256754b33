/*
 * Runs each keyring request as one QtKeychain job and hands the outcome to the caller's callback
 * as a KeyringAnswer. The public requests differ in their Kind and all go through start(), which
 * first asks the Secret Service over D-Bus whether it can answer silently. If so, makeJob() builds
 * the job and answerOf() translates its result. Nothing is remembered between requests, so the
 * probe is repeated for each one.
 */
#include "platform/Keyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>


namespace Pemrox::Keyring {

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
constexpr int probeTimeoutMs = 2000;

enum class Kind { read, write, writeText, remove };

// kind must be the one the job was made with: the cast to ReadPasswordJob rests on it.
KeyringAnswer answerOf(const QKeychain::Job &job, Kind kind)
{
    KeyringAnswer answer;
    switch (job.error()) {
    case QKeychain::NoError:
        answer.outcome = KeyringAnswer::Outcome::ok;
        if (kind == Kind::read)
            answer.data = static_cast<const QKeychain::ReadPasswordJob &>(job).binaryData();
        break;
    case QKeychain::EntryNotFound:
        // Removing an entry that is not there counts as done, so a repeated remove() still answers
        // ok.
        answer.outcome = kind == Kind::remove ? KeyringAnswer::Outcome::ok : KeyringAnswer::Outcome::notFound;
        break;
    // A missing backend and a refusal look the same to the caller; errors not listed here become
    // failed.
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        answer.outcome = KeyringAnswer::Outcome::unavailable;
        break;
    default:
        answer.outcome = KeyringAnswer::Outcome::failed;
        break;
    }
    return answer;
}

QKeychain::Job *makeJob(Kind kind, const QString &service, const QString &key, const QByteArray &data)
{
    QKeychain::Job *job = nullptr;
    switch (kind) {
    case Kind::read:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    case Kind::write:
    case Kind::writeText: {
        auto *write = new QKeychain::WritePasswordJob(service);
        if (kind == Kind::writeText)
            write->setTextData(QString::fromUtf8(data));
        else
            write->setBinaryData(data);
        job = write;
        break;
    }
    case Kind::remove:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    }
    job->setKey(key);
    // The job deletes itself after finished(), so the pointer must not be kept beyond that.
    job->setAutoDelete(true);
    // Without a keyring backend the job must fail rather than let QtKeychain keep the secret in
    // plain settings.
    job->setInsecureFallback(false);
    return job;
}

void start(Kind kind, const QString &service, const QString &key, const QByteArray &data, QObject *context,
           KeyringDone done)
{
    QPointer<QObject> guard(context);
    if (!answersWithoutPrompt()) {
        // Later, as a job would answer.
        QTimer::singleShot(0, context, [done = std::move(done)] {
            done({KeyringAnswer::Outcome::unavailable, {}});
        });
        return;
    }
    QKeychain::Job *job = makeJob(kind, service, key, data);
    // context is the receiver, so its end disconnects the callback, while the job itself runs on.
    QObject::connect(job, &QKeychain::Job::finished, context, [kind, done = std::move(done)](QKeychain::Job *finished) {
        done(answerOf(*finished, kind));
    });
    job->start();
}

} // namespace

// Each step builds on the one before it: the bus, the service, its default collection, then that
// collection's lock. The first failure ends the probe, and an error or a timeout counts as no. The
// calls block the calling thread without running its event loop.
bool answersWithoutPrompt()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Asked of the bus first, because a call to the service itself could start it.
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(secretsService);
    if (!registered.isValid() || !registered.value())
        return false;
    QDBusInterface service(secretsService, secretsPath, QStringLiteral("org.freedesktop.Secret.Service"), bus);
    service.setTimeout(probeTimeoutMs);
    const QDBusReply<QDBusObjectPath> alias =
        service.call(QDBus::Block, QStringLiteral("ReadAlias"), QStringLiteral("default"));
    if (!alias.isValid() || alias.value().path() == u"/")
        return false; // no default keyring: making one asks for a password
    QDBusInterface properties(secretsService, alias.value().path(),
                              QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    properties.setTimeout(probeTimeoutMs);
    const QDBusReply<QDBusVariant> locked =
        properties.call(QDBus::Block, QStringLiteral("Get"), QStringLiteral("org.freedesktop.Secret.Collection"),
                        QStringLiteral("Locked"));
    return locked.isValid() && !locked.value().variant().toBool();
}

void read(const QString &service, const QString &key, QObject *context, KeyringDone done)
{
    start(Kind::read, service, key, {}, context, std::move(done));
}

void write(const QString &service, const QString &key, const QByteArray &data, QObject *context, KeyringDone done)
{
    start(Kind::write, service, key, data, context, std::move(done));
}

void writeText(const QString &service, const QString &key, const QString &text, QObject *context, KeyringDone done)
{
    // makeJob() turns these UTF-8 bytes back into text.
    start(Kind::writeText, service, key, text.toUtf8(), context, std::move(done));
}

void remove(const QString &service, const QString &key, QObject *context, KeyringDone done)
{
    start(Kind::remove, service, key, {}, context, std::move(done));
}

} // namespace Pemrox::Keyring
