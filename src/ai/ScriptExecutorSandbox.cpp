#include "ai/ScriptExecutorSandbox.h"

#include <QDir>
#include <QFileInfo>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <vector>

namespace Pemrox {

namespace {

// What the shells run at their start (and end): read-only wherever the tab is.
const QStringList startupFiles{u".zshenv"_qs,       u".zshrc"_qs,      u".zprofile"_qs, u".zlogin"_qs,
                               u".zlogout"_qs,      u".profile"_qs,    u".bashrc"_qs,   u".bash_profile"_qs,
                               u".bash_login"_qs,   u".bash_logout"_qs};
// Folders that hold what runs code for the system; read-only even in a tab at "/".
const QStringList systemFolders{u"/etc"_qs,   u"/usr"_qs,   u"/bin"_qs,    u"/sbin"_qs, u"/lib"_qs,
                                u"/lib32"_qs, u"/lib64"_qs, u"/libx32"_qs, u"/boot"_qs};

// One mount of the argument list. bwrap applies them in order, so they are
// sorted by depth first (a deeper path refines a shallower one), then by
// kind: a hidden path always wins over a bind at the same place.
enum class Kind { root, tab, privateSystem, readOnly, writableEntry, hidden, file };

struct Mount
{
    QString path;
    Kind kind;
    QStringList arguments;
};

qsizetype depthOf(const QString &path)
{
    return path == u"/" ? 0 : path.count(u'/');
}

QString canonical(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

// Whether path is folder or lies inside it.
bool within(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    return path == folder || folder == u"/" || path.startsWith(folder + u'/');
}

bool withinAny(const QString &path, const QStringList &folders)
{
    return std::any_of(folders.cbegin(), folders.cend(), [&](const QString &f) { return within(path, f); });
}

QString orDefault(const QString &value, const QString &fallback)
{
    return value.isEmpty() ? fallback : value;
}

// What stays read-only even inside a writable tab: the home's start-up
// files, .config and .local, the XDG folders and the system's folders.
QStringList protectedPaths(const SandboxLayout &layout, const QString &home)
{
    QStringList paths;
    for (const QString &name : startupFiles)
        paths << home + u'/' + name;
    paths << home + u"/.config"_qs << home + u"/.local"_qs;
    paths << canonical(orDefault(layout.configHome, home + u"/.config"_qs))
          << canonical(orDefault(layout.dataHome, home + u"/.local/share"_qs));
    paths << systemFolders;
    paths.removeDuplicates();
    return paths;
}

} // namespace

QStringList hiddenPaths(const SandboxLayout &layout)
{
    const QString home = canonical(layout.home);
    const QString config = canonical(orDefault(layout.configHome, home + u"/.config"_qs));
    const QString data = canonical(orDefault(layout.dataHome, home + u"/.local/share"_qs));
    QStringList paths{
        home + u"/.ssh"_qs,
        home + u"/.gnupg"_qs,
        home + u"/.local/share/keyrings"_qs,
        data + u"/keyrings"_qs,
        // The app's own settings and data.
        config + u"/pemrox"_qs,
        data + u"/pemrox"_qs,
        home + u"/.config/pemrox"_qs,
        home + u"/.local/share/pemrox"_qs,
        // Browser profiles: cookies and saved passwords.
        config + u"/google-chrome"_qs,
        config + u"/chromium"_qs,
        config + u"/microsoft-edge"_qs,
        home + u"/.mozilla"_qs,
    };
    if (!layout.runtimeDir.isEmpty())
        paths << canonical(layout.runtimeDir);
    QStringList existing;
    for (const QString &path : std::as_const(paths)) {
        const QFileInfo info(path);
        if (info.exists() && !info.isSymLink())
            existing << canonical(path);
    }
    existing.removeDuplicates();
    return existing;
}

QStringList sandboxArguments(const SandboxLayout &layout)
{
    QStringList arguments{u"--die-with-parent"_qs, u"--new-session"_qs, u"--unshare-all"_qs, u"--unshare-user"_qs};
    if (!layout.allowUserNamespaces)
        arguments << u"--disable-userns"_qs;
    arguments << u"--cap-drop"_qs << u"ALL"_qs;
    if (layout.allowNetwork)
        arguments << u"--share-net"_qs;

    const QString home = canonical(layout.home);
    const QString tab = canonical(layout.workingDirectory);
    const QStringList hidden = hiddenPaths(layout);
    const QStringList protectedList = protectedPaths(layout, home);

    std::vector<Mount> mounts;
    const auto add = [&mounts](const QString &path, Kind kind, QStringList args) {
        mounts.push_back({path, kind, std::move(args)});
    };
    add(u"/"_qs, Kind::root, {u"--ro-bind"_qs, u"/"_qs, u"/"_qs});
    add(u"/dev"_qs, Kind::privateSystem, {u"--dev"_qs, u"/dev"_qs});
    add(u"/proc"_qs, Kind::privateSystem, {u"--proc"_qs, u"/proc"_qs});
    add(u"/tmp"_qs, Kind::privateSystem, {u"--tmpfs"_qs, u"/tmp"_qs});
    if (QFileInfo(u"/run/user"_qs).isDir())
        add(u"/run/user"_qs, Kind::privateSystem, {u"--tmpfs"_qs, u"/run/user"_qs});

    // The tab's folder: bound again where a private mount would hide it, and
    // writable only when a file permission is on and it lies outside what
    // stays read-only.
    const bool tabHidden = withinAny(tab, hidden);
    const bool writable = layout.writableFolder && !tabHidden && !withinAny(tab, protectedList);
    if (!tab.isEmpty() && !tabHidden)
        add(tab, Kind::tab, {writable ? u"--bind"_qs : u"--ro-bind"_qs, tab, tab});

    if (writable) {
        for (const QString &path : protectedList) {
            const QFileInfo info(path);
            if (path != tab && within(path, tab) && info.exists() && !info.isSymLink())
                add(path, Kind::readOnly, {u"--ro-bind"_qs, path, path});
        }
        // A tab holding the home folder: the home's own level stays read-only
        // (a missing start-up file cannot be created), its entries writable.
        if (within(home, tab) && !home.isEmpty()) {
            add(home, Kind::readOnly, {u"--ro-bind"_qs, home, home});
            const QFileInfoList entries =
                QDir(home).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QFileInfo &entry : entries) {
                const QString path = entry.absoluteFilePath();
                if (entry.isSymLink() || withinAny(path, protectedList) || withinAny(path, hidden))
                    continue;
                add(path, Kind::writableEntry, {u"--bind"_qs, path, path});
            }
        }
    }

    for (const QString &programs : {layout.interpreterFolder, layout.toolFolder}) {
        const QString folder = canonical(programs);
        if (!folder.isEmpty() && QFileInfo(folder).isDir() && !withinAny(folder, hidden))
            add(folder, Kind::readOnly, {u"--ro-bind"_qs, folder, folder});
    }

    for (const QString &path : hidden) {
        if (QFileInfo(path).isDir())
            add(path, Kind::hidden, {u"--tmpfs"_qs, path});
        else
            add(path, Kind::hidden, {u"--ro-bind"_qs, u"/dev/null"_qs, path});
    }
    if (layout.scriptDescriptor >= 0)
        add(layout.scriptPath, Kind::file,
            {u"--file"_qs, QString::number(layout.scriptDescriptor), layout.scriptPath});

    std::stable_sort(mounts.begin(), mounts.end(), [](const Mount &a, const Mount &b) {
        const qsizetype da = depthOf(a.path);
        const qsizetype db = depthOf(b.path);
        return da != db ? da < db : a.kind < b.kind;
    });
    for (const Mount &mount : mounts)
        arguments << mount.arguments;

    if (layout.filterDescriptor >= 0)
        arguments << u"--seccomp"_qs << QString::number(layout.filterDescriptor);
    arguments << u"--clearenv"_qs;
    for (auto it = layout.environment.cbegin(); it != layout.environment.cend(); ++it)
        arguments << u"--setenv"_qs << it.key() << it.value();
    arguments << u"--chdir"_qs << (tab.isEmpty() || tabHidden ? u"/"_qs : tab) << u"--"_qs;
    return arguments;
}

QByteArray unixSocketFilter()
{
#if defined(__x86_64__)
    constexpr __u32 architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr __u32 architecture = AUDIT_ARCH_AARCH64;
#else
    return {};
#endif
#if defined(__x86_64__) || defined(__aarch64__)
    constexpr __u32 refuse = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);
    const std::vector<sock_filter> program{
        // Another system call table (32-bit, x32) could reach socketcall: none.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, architecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, refuse),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, refuse),
        // io_uring makes sockets without socket().
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        // The domain: the low half of the first argument (little-endian).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, refuse),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return QByteArray(reinterpret_cast<const char *>(program.data()),
                      qsizetype(program.size() * sizeof(sock_filter)));
#endif
}

int memoryFileWith(const char *name, const QByteArray &bytes)
{
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        written += n;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace Pemrox
