#pragma once

// The sandbox a generated script runs in: bwrap from its system path, with
// every namespace of its own (the network shared only while the Network
// permission is on), no capabilities, a read-only root, private /tmp, /dev,
// /proc and /run/user, the secret and the app's own folders hidden, only the
// tab's folder writable (and only while a file permission is on), no user
// namespaces of its own unless the browser helpers need them, a cleared
// environment and a filter that refuses Unix-domain sockets (the session
// bus, the X server, the keyring and sound servers also listen on abstract
// ones that a shared network reaches). The script file exists only inside
// the sandbox's /tmp. Its PID namespace ends every process the script
// started when the script ends or bwrap dies (--die-with-parent).

#include <QMap>
#include <QString>
#include <QStringList>

namespace Pemrox {

inline const QString sandboxProgramPath = QStringLiteral("/usr/bin/bwrap");

// The one allow-list of a script's environment; everything else is cleared.
// Kept from the login environment (PATH is the run's own):
inline const QStringList scriptInheritedVariables{QStringLiteral("HOME"), QStringLiteral("LANG"),
                                                  QStringLiteral("TERM")};
// Set whatever the login environment says: temporary and cache files go to
// the private /tmp (the home is read-only there).
inline const QMap<QString, QString> scriptSandboxVariables{{QStringLiteral("TMPDIR"), QStringLiteral("/tmp")},
                                                           {QStringLiteral("XDG_CACHE_HOME"),
                                                            QStringLiteral("/tmp/.cache")}};
// The script's own variables (the helper library's tool and browser paths)
// come from ScriptRunOptions::variables, over both.

struct SandboxLayout
{
    QString workingDirectory;
    bool allowNetwork = false;
    // Any of Create, Overwrite and Delete on: the tab's folder is writable.
    bool writableFolder = false;
    QString home;
    // $XDG_CONFIG_HOME, $XDG_DATA_HOME and $XDG_RUNTIME_DIR as the app sees them
    // (empty: the defaults under home).
    QString configHome;
    QString dataHome;
    QString runtimeDir;
    // The interpreter's folder, visible read-only even where the sandbox hides
    // (a toolchain under /tmp); empty: none.
    QString interpreterFolder;
    // The helper library's own tool's folder, visible read-only the same way.
    QString toolFolder;
    // The browser helpers start Chromium, whose own sandbox makes user
    // namespaces: only then may the script make them.
    bool allowUserNamespaces = false;
    // The script's environment, set whole inside.
    QMap<QString, QString> environment;
    // Descriptors bwrap reads: the script text (copied to scriptPath inside)
    // and the socket filter; -1: none.
    int scriptDescriptor = -1;
    QString scriptPath;
    int filterDescriptor = -1;
};

// The arguments in front of the program, from the layout and what exists on
// disk now (only existing paths are hidden or bound).
QStringList sandboxArguments(const SandboxLayout &layout);

// The folders and files hidden inside (an empty folder or file stands there).
QStringList hiddenPaths(const SandboxLayout &layout);

// The compiled socket filter (a classic BPF program for seccomp), or empty
// on a machine it has no form for.
QByteArray unixSocketFilter();

// A close-on-exec memory file holding the bytes, at offset 0; -1 on failure.
int memoryFileWith(const char *name, const QByteArray &bytes);

} // namespace Pemrox
