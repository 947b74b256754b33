#!/usr/bin/env python3
"""The idle app, measured from outside.

The app is started with one tab on a private home, its window activated
(the input line has the keyboard, so its cursor blinks), and left alone.
With --type, that line is typed and run first (e.g. --type "less /etc/hosts":
a program at rest on the tab's pseudo-terminal).
After a settling time, over a window of seconds, printed from /proc:
- CPU of the whole process (utime + stime of every thread, in clock ticks),
  in % of a core, and of each thread (its time on a CPU, in ns);
- wakeups per second: voluntary context switches, per thread that had any
  and in all.

Run on an X server with a window manager, e.g.
  tests/support/with-xvfb.sh python3 bench/idle_window.py --pemrox build/bin/pemrox
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import time


def threads(pid):
    found = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as stat:
                head, rest = stat.read().rsplit(")", 1)
            fields = rest.split()
            name = head.split("(", 1)[1]
            switches = 0
            with open(f"/proc/{pid}/task/{tid}/schedstat") as schedstat:
                ns = int(schedstat.read().split()[0])  # time on a CPU, in ns
            with open(f"/proc/{pid}/task/{tid}/status") as status:
                for line in status:
                    if line.startswith("voluntary_ctxt_switches:"):
                        switches = int(line.split()[1])
            found[int(tid)] = (name, ns, switches)
        except OSError:
            continue
    return found


def process_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime of every thread, ended ones too


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pemrox", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "pemrox"))
    parser.add_argument("--settle", type=float, default=20.0, help="seconds before measuring")
    parser.add_argument("--seconds", type=float, default=60.0, help="seconds measured")
    parser.add_argument("--type", help="a command line run before settling")
    options = parser.parse_args()
    home = tempfile.mkdtemp(prefix="pemrox-idle-")
    os.makedirs(f"{home}/run", mode=0o700)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CACHE_HOME=f"{home}/.cache", XDG_RUNTIME_DIR=f"{home}/run", QT_QPA_PLATFORM="xcb")
    app = subprocess.Popen([options.pemrox], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(app.pid)],
                               capture_output=True, text=True, timeout=30).stdout.split()
        if found:
            xdotool("windowactivate", "--sync", found[-1])
        if options.type:
            time.sleep(2.0)
            xdotool("type", "--delay", "20", options.type)
            xdotool("key", "Return")
        time.sleep(options.settle)
        tick = os.sysconf("SC_CLK_TCK")
        before, ticks, start = threads(app.pid), process_ticks(app.pid), time.monotonic()
        time.sleep(options.seconds)
        after, elapsed = threads(app.pid), time.monotonic() - start
        cpu = process_ticks(app.pid) - ticks
        lines, total, total_ns = [], 0, 0
        for tid, (name, ns, switches) in sorted(after.items()):
            old = before.get(tid, (name, 0, 0))  # a thread that started meanwhile counts whole
            woke = switches - old[2]
            total += woke
            total_ns += ns - old[1]
            if woke or ns - old[1]:
                lines.append(f"  {name:20} {tid:8} wakeups/s {woke / elapsed:7.2f}  CPU {100.0 * (ns - old[1]) / 1e9 / elapsed:.4f} %")
        # The clock ticks count threads that ended meanwhile too, but only in steps of 1/tick s.
        print(f"idle over {elapsed:.0f} s: CPU {100.0 * total_ns / 1e9 / elapsed:.4f} % of a core"
              f" (in clock ticks {100.0 * cpu / tick / elapsed:.3f} %, steps of {100.0 / tick / elapsed:.3f})")
        print("\n".join(lines))
        print(f"  all threads: wakeups/s {total / elapsed:.2f}")
    finally:
        app.terminate()
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
