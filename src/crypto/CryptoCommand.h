#pragma once

#include "tab/TabContext.h"

#include <QString>

#include <functional>

namespace Pemrox {

class CryptoStorage;

// The /crypto path argument as the service gets it: absolute as typed, a
// leading "~" for the home folder, else joined to the tab's folder; "." and
// ".." standardised away.
QString resolveCryptoPath(const QString &argument, const QString &currentPath);

// Runs one /crypto encryption or decryption for the run: a progress entry
// kept up to date while the work runs off the main thread, then a result
// entry (exit 0) or one "❌ " line (exit 1). After a successful encryption
// the sealed item is recorded in the store that storage gives (made on first
// use). The password goes only to the service.
void runCryptoCommand(TabContext &tab, const CommandRun &run, const QString &path, const QString &password,
                      bool encrypt, std::function<CryptoStorage &()> storage);

} // namespace Pemrox
