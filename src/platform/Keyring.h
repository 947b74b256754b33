#pragma once

// Items of the desktop keyring (the Secret Service, through QtKeychain),
// asked without an event loop of our own on the main thread. A keyring that
// would have to ask the user first (no keyring yet, or a locked one) is not
// asked at all: its answer is `unavailable`, as when there is none, so no
// password prompt ever opens in the middle of a command.

#include <QByteArray>
#include <QString>

#include <functional>

class QObject;

namespace Pemrox {

struct KeyringAnswer
{
    enum class Outcome { ok, notFound, unavailable, failed };
    Outcome outcome = Outcome::failed;
    QByteArray data; // what a read found
};

using KeyringDone = std::function<void(const KeyringAnswer &)>;

namespace Keyring {

// Asynchronous: done runs later on the caller's event loop (never inside the
// call), and not at all once context is gone.
void read(const QString &service, const QString &key, QObject *context, KeyringDone done);
void write(const QString &service, const QString &key, const QByteArray &data, QObject *context, KeyringDone done);
// Stores the text in the keyring's text form.
void writeText(const QString &service, const QString &key, const QString &text, QObject *context, KeyringDone done);
void remove(const QString &service, const QString &key, QObject *context, KeyringDone done);

// True when the Secret Service runs and its default keyring exists and is
// open, so a job gets its answer without a prompt.
bool answersWithoutPrompt();

} // namespace Keyring

} // namespace Pemrox
