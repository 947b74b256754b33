/*
 * Opens the program's shared libraries on demand and finds functions in them by name.
 * moduleSymbol() keeps one record per module for the life of the process: the first request loads
 * the library, and later ones reuse it or get the stored error.
 */
#include "platform/Modules.h"

#include "platform/Logging.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>

#include <map>
#include <memory>

#ifndef PEMROX_MODULES_RELATIVE
// For a program in /usr/bin this gives /usr/bin/../lib/pemrox.
#define PEMROX_MODULES_RELATIVE "../lib/pemrox"
#endif

namespace Pemrox {

namespace {

struct OpenedModule
{
    std::unique_ptr<QLibrary> library;
    QString error;
};

} // namespace

QString moduleFolder()
{
    // Without the application object (a fuzz target), the running program's folder all the same.
    const QString programFolder = QCoreApplication::instance()
                                      ? QCoreApplication::applicationDirPath()
                                      : QFileInfo(u"/proc/self/exe"_qs).canonicalPath();
    return programFolder + u"/"_qs + QStringLiteral(PEMROX_MODULES_RELATIVE);
}

void *moduleSymbol(const QString &module, const char *symbol, QString *error)
{
    // Held through the load as well, so two threads cannot open a module twice. It is not
    // recursive, so a module's load-time initialisers must not ask for symbols here.
    static QMutex mutex;
    static std::map<QString, OpenedModule> opened;
    const QMutexLocker lock(&mutex);
    auto found = opened.find(module);
    if (found == opened.end()) {
        OpenedModule entry;
        const QString path = moduleFolder() + u"/libpemrox-"_qs + module + u".so"_qs;
        entry.library = std::make_unique<QLibrary>(path);
        // Missing symbols fail here, not in the middle of a call.
        entry.library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        QElapsedTimer clock;
        clock.start();
        if (entry.library->load()) {
            qCDebug(lcPlatform) << "opened module" << module << "in" << clock.elapsed() << "ms";
        } else {
            entry.error = entry.library->errorString();
            qCWarning(lcPlatform) << "cannot open module" << module << ":" << entry.error;
        }
        // A failed load is stored too, and is not tried again.
        found = opened.emplace(module, std::move(entry)).first;
    }
    if (!found->second.error.isEmpty()) {
        if (error)
            *error = found->second.error;
        return nullptr;
    }
    // A missing name does not mark the module as failed: this call returns null, and other names
    // can still be found.
    void *address = reinterpret_cast<void *>(found->second.library->resolve(symbol));
    if (!address && error)
        *error = found->second.library->errorString();
    return address;
}

} // namespace Pemrox
