#!/usr/bin/env python3
"""Ctrl+C on a flood in the real window, measured from outside.

The app is started under nohup (SIGINT ignored, as a launcher may leave it),
a flooding command is typed into its window with xdotool, and after a while
Ctrl+C is pressed. Printed per command, medians of the rounds:
- how long after Ctrl+C the command's processes are gone;
- how long after Ctrl+C the app's main thread is idle again (no CPU time for
  50 ms: nothing of the output is still being taken in or drawn);
- the app's peak resident memory (VmHWM) over the run.

Run on an X server with a window manager, e.g.
  tests/support/with-xvfb.sh python3 bench/interrupt_window.py --pemrox build/bin/pemrox
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

COMMANDS = {
    "yes": "yes",
    "perl ignoring SIGINT": "perl -e '$SIG{INT}=\"IGNORE\"; print \"y\\n\" while 1'",
}


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def main_thread_cpu(pid):
    with open(f"/proc/{pid}/task/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime, clock ticks


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def one_round(pemrox, home, command, flood_seconds):
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CACHE_HOME=f"{home}/.cache", XDG_RUNTIME_DIR=f"{home}/run", QT_QPA_PLATFORM="xcb")
    app = subprocess.Popen(["nohup", pemrox], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(app.pid)],
                               capture_output=True, text=True, timeout=30).stdout.split()
        if not found:
            return None
        window = found[-1]
        time.sleep(3)  # past the welcome
        xdotool("windowactivate", "--sync", window)
        xdotool("type", "--delay", "2", command)
        xdotool("key", "Return")
        time.sleep(flood_seconds)
        flood = [p for p in descendants(app.pid) if "yes" in command_line(p) or "perl" in command_line(p)]
        start = time.monotonic()
        xdotool("key", "ctrl+c")
        gone = idle = None
        last_cpu, last_change = main_thread_cpu(app.pid), time.monotonic()
        while time.monotonic() - start < 10:
            now = time.monotonic()
            if gone is None and not any(os.path.exists(f"/proc/{p}") and command_line(p) for p in flood):
                gone = now - start
            cpu = main_thread_cpu(app.pid)
            if cpu != last_cpu:
                last_cpu, last_change = cpu, now
            elif gone is not None and now - last_change >= 0.05:
                idle = max(last_change - start, gone)
                break
            time.sleep(0.002)
        return gone, idle, peak_kib(app.pid) / 1024
    finally:
        app.terminate()
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pemrox", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "pemrox"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--flood", type=float, default=2.0, help="seconds of output before Ctrl+C")
    options = parser.parse_args()
    home = tempfile.mkdtemp(prefix="pemrox-interrupt-")
    os.makedirs(f"{home}/run", mode=0o700)
    try:
        results = {name: [] for name in COMMANDS}
        for _ in range(options.rounds):
            for name, command in COMMANDS.items():
                result = one_round(options.pemrox, home, command, options.flood)
                if result and result[0] is not None:
                    results[name].append(result)
        print(f"{'command':24} {'gone (ms)':>10} {'idle (ms)':>10} {'peak (MiB)':>11}   ({options.rounds} rounds, medians)")
        for name, rows in results.items():
            if not rows:
                print(f"{name:24} no result")
                continue
            idle = [r[1] for r in rows if r[1] is not None]
            print(f"{name:24} {statistics.median(r[0] for r in rows) * 1000:10.0f} "
                  f"{(statistics.median(idle) * 1000 if idle else float('nan')):10.0f} "
                  f"{statistics.median(r[2] for r in rows):11.1f}")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
