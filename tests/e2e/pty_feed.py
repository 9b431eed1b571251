#!/usr/bin/env python3
"""Runs a command with a terminal as its standard input and types lines at
it, each only once the one before has come back on the command's output,
then Ctrl-D. Writes the command's output and exits with its status; 99 when
a line did not come back in time, so that a client that holds lines back
fails instead of passing late.

Usage: pty_feed.py LINES COMMAND [ARG]...   (LINES: words apart by commas)
"""
import os
import pty
import select
import subprocess
import sys
import time


def main():
    lines = [line.encode() + b"\n" for line in sys.argv[1].split(",")]
    master, slave = pty.openpty()
    proc = subprocess.Popen(sys.argv[2:], stdin=slave, stdout=subprocess.PIPE)
    os.close(slave)
    out = b""
    wanted = b""
    for line in lines:
        os.write(master, line)
        wanted += line
        deadline = time.monotonic() + 20
        while not out.startswith(wanted):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([proc.stdout], [], [], max(left, 0))
            chunk = os.read(proc.stdout.fileno(), 65536) if ready else b""
            if not chunk:
                proc.kill()
                proc.wait()
                sys.stdout.buffer.write(out)
                sys.stderr.write("pty_feed: %r did not come back\n" % line)
                sys.exit(99)
            out += chunk
    os.write(master, b"\x04")  # Ctrl-D at the start of a line ends the input
    out += proc.stdout.read()
    status = proc.wait()
    sys.stdout.buffer.write(out)
    sys.exit(status if status >= 0 else 128 - status)


main()
