#!/usr/bin/env python3
"""Records vttest's cursor-movement and screen-feature menus on a pseudo-terminal
of 24 x 80 and of 24 x 132 (TERM=xterm) into terminal/vttest-COLUMNS.stream,
answering its device-attributes query as a VT100 with advanced video and each
"Push <RETURN>" once the output has gone quiet. Prints the byte offset at which
each screen stands complete (the offsets of terminal/vttest-COLUMNS.screens).
The tests only read the stored files; run this again by hand to refresh them
(needs vttest)."""
import fcntl, os, pty, select, struct, termios, time

here = os.path.dirname(os.path.abspath(__file__))
# The answer to the query, the first menu and its 6 screens, the second and its
# 14, then at the menu a return (a key right after it is lost) and exit.
keys = ["\x1b[?1;2c", "1\r"] + ["\r"] * 6 + ["2\r"] + ["\r"] * 14 + ["\r", "0\r"]


def record(columns):
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.execvp("vttest", ["vttest", "24x80.%d" % columns])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    data, offsets = bytearray(), []

    def drain(quiet):
        last = time.time()
        while time.time() - last < quiet:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:
                    return
                if not chunk:
                    return
                data.extend(chunk)
                last = time.time()

    drain(1.0)
    for key in keys:
        offsets.append(len(data))
        os.write(fd, key.encode())
        drain(0.5)
    offsets.append(len(data))
    drain(5.0)  # to the end: vttest waits for its last output to be read
    os.waitpid(pid, 0)
    with open(os.path.join(here, "terminal", "vttest-%d.stream" % columns), "wb") as out:
        out.write(data)
    print(columns, " ".join(map(str, offsets)))


import sys
for columns in map(int, sys.argv[1:] or [80, 132]):
    record(columns)
