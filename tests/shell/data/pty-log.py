#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal of 40 x 120 and relays it to this
terminal, logging every byte the program writes: pty-log.py LOG PROGRAM [ARGS...]"""
import fcntl, os, select, struct, sys, termios, tty

log_path, argv = sys.argv[1], sys.argv[2:]
pid, master = os.forkpty()
if pid == 0:
    os.environ["TERM"] = "xterm-256color"
    os.environ["COLORTERM"] = "truecolor"
    os.execvp(argv[0], argv)
fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
old = termios.tcgetattr(0)
tty.setraw(0)
try:
    with open(log_path, "wb") as log:
        while True:
            ready, _, _ = select.select([0, master], [], [])
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    break
                if not data:
                    break
                log.write(data)
                log.flush()
                os.write(1, data)
            if 0 in ready:
                os.write(master, os.read(0, 1024))
finally:
    termios.tcsetattr(0, termios.TCSADRAIN, old)
    os.waitpid(pid, 0)
