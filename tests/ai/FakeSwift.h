#pragma once

#include "shell/ProcessTree.h"
#include "shell/ShellEnvironmentCache.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace Pemrox::Test {

// A Swift interpreter stand-in: a script named swift that answers --version
// like a toolchain and otherwise plays the case named by the line
// `let fake = "<case>"` of the script it is given, logging every run to
// .fake-log in its folder (while the sandbox lets it write there). Its tree
// of processes sleeps for 300.TOKEN seconds, so the test finds them by that.
inline const char *fakeSwiftScript = R"sh(#!/bin/sh
if [ "$1" = "--version" ]; then
  echo "Swift version 5.10.1 (swift-5.10.1-RELEASE)"
  echo "Target: x86_64-unknown-linux-gnu"
  exit 0
fi
echo "run $*" >> .fake-log 2>/dev/null
script="$1"
case "$(sed -n 's/^let fake = "\([a-z0-9]*\)"$/\1/p' "$script" | head -n 1)" in
  chunks) printf 'one\n'; sleep 0.1; printf 'two\n'; sleep 0.1; printf 'three\n' ;;
  cut) printf 'price \342\202'; sleep 0.3; printf '\254 end\n' ;;
  badtail) printf 'x\342\202' ;;
  stderr) echo "warning: unused value" >&2 ;;
  fail) echo "partial"; printf 'Compiling\n%s:3:5: error: cannot find x in scope\n' "$script" >&2; exit 1 ;;
  signal) echo "before"; kill -TERM $$ ;;
  tree)
    sh -c "sh -c 'sleep 300.$FAKE_TOKEN & wait' & wait" &
    while ! grep -qs "300.$FAKE_TOKEN" /proc/[0-9]*/cmdline; do sleep 0.05; done
    sleep 0.2
    echo ready
    wait ;;
  report)
    echo "args=$*"; echo "pwd=$(pwd)"; echo "path=$PATH"
    echo "mode=$(stat -c %a "$script")"; echo "stdin=$(readlink /proc/self/fd/0)"
    echo "marker=$(grep -c '^let fake' "$script")"; echo "env=$(env | cut -d= -f1 | sort | tr '\n' ' ')"
    echo "tmp=$(ls -A /tmp | tr '\n' ' ')" ;;
  tcp)
    port="$(sed -n 's/^let port = "\([0-9]*\)"$/\1/p' "$script")"
    if bash -c 'exec 3<>/dev/tcp/127.0.0.1/'"$port" 2>/dev/null; then echo connected; else echo refused; fi ;;
  slow) sleep 1; echo done ;;
  browser)
    # What launchBrowser and the helpers built on the tool do, in shell.
    port="$(sed -n 's/^let port = "\([0-9]*\)"$/\1/p' "$script")"
    nosandbox=""; [ "$(id -u)" = 0 ] && nosandbox=--no-sandbox
    "$PEMROX_BROWSER_PATH" --headless --remote-debugging-port="$port" --user-data-dir=/tmp/.cache/profile \
      --no-first-run $nosandbox about:blank >/tmp/browser.log 2>&1 &
    i=0
    until "$PEMROX_SCRIPT_TOOL" browser "$port" version >/dev/null 2>&1; do
      i=$((i + 1)); if [ $i -gt 300 ]; then echo "no browser"; tail -n 3 /tmp/browser.log; exit 1; fi; sleep 0.1
    done
    echo 'String(6 * 7)' | "$PEMROX_SCRIPT_TOOL" browser "$port" eval
    "$PEMROX_SCRIPT_TOOL" browser "$port" close ;;
  table) echo '__UI_TABLE__:{"headers":["N"],"rows":[["7"]]}' ;;
  mixed) echo '__UI_TABLE__:{"headers":["N"],"rows":[["7"]]}'; echo 'plain words' ;;
  tail) printf '__UI_PROGRESS__:{"message":"half"}' ;;
  *) echo "unknown case" ;;
esac
)sh";

// A folder on the test PATH holding a program with the given text.
inline void writeProgram(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The fake's world: a bin folder with swift, the working folder its runs
// log to, a temporary folder (TMPDIR) and the environment a run gets.
class FakeSwiftWorld
{
public:
    FakeSwiftWorld()
        : environment(ShellEnvironmentCache::Start::Idle)
        , token(QString::number(QRandomGenerator::global()->bounded(100000, 999999)))
    {
        // The token is in the program: the sandbox clears the environment.
        QByteArray program(fakeSwiftScript);
        const qsizetype body = program.indexOf('\n') + 1;
        program.insert(body, "FAKE_TOKEN=" + token.toUtf8() + "\n");
        writeProgram(bin.filePath(u"swift"_qs), program);
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
        setEnvironment({});
    }
    ~FakeSwiftWorld()
    {
        if (m_oldTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_oldTmp);
    }

    // The run environment: PATH = the fake's folder then the system's, plus extras.
    void setEnvironment(const EnvironmentMap &extra, const QString &path = {})
    {
        EnvironmentMap map{{u"PATH"_qs, path.isEmpty() ? bin.path() + u":/usr/bin:/bin"_qs : path},
                           {u"HOME"_qs, QDir::homePath()}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            map.insert(it.key(), it.value());
        environment.applyCapture(map, {}, {});
    }

    QString logPath() const { return folder.filePath(u".fake-log"_qs); }
    QString log() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The live processes of the fake's tree (host ids).
    QList<pid_t> treePids() const
    {
        const QByteArray mark = "300." + token.toUtf8();
        QList<pid_t> pids;
        for (const ProcessTree::ProcessEntry &entry : ProcessTree::snapshot()) {
            if (entry.state == 'Z')
                continue;
            QFile cmdline(u"/proc/%1/cmdline"_qs.arg(entry.pid));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(mark))
                pids.append(entry.pid);
        }
        return pids;
    }
    // Script files left in the temporary folders (the app's and /tmp).
    QStringList scriptFiles() const
    {
        return QDir(tmp.path()).entryList({u"pemrox_ai_*"_qs}, QDir::Files | QDir::Hidden)
            + QDir(u"/tmp"_qs).entryList({u"pemrox_ai_*"_qs}, QDir::Files | QDir::Hidden);
    }

    QTemporaryDir bin;
    QTemporaryDir folder;
    QTemporaryDir tmp;
    ShellEnvironmentCache environment;
    const QString token;

private:
    QByteArray m_oldTmp;
};

// Whether any of the processes is alive (not a zombie).
inline bool anyAlive(const QList<pid_t> &pids)
{
    for (const ProcessTree::ProcessEntry &entry : ProcessTree::snapshot()) {
        if (entry.state != 'Z' && pids.contains(entry.pid))
            return true;
    }
    return false;
}

// The code that plays one case of the fake.
inline QString fakeCase(const QString &name)
{
    return u"let fake = \""_qs + name + u"\"\nprint(fake)\n"_qs;
}

} // namespace Pemrox::Test
