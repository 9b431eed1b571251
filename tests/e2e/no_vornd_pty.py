#!/usr/bin/env python3
"""Runs a command as the session leader of a new pseudo-terminal, waits for
WAIT to show, types TYPE, and waits for the command's end. Writes what the
terminal showed to standard output and exits with the command's status
(128 + N for signal N); 99 when WAIT never showed or the command did not end.
The limit only catches a hang; it times nothing.

Usage: no_vornd_pty.py WAIT TYPE COMMAND [ARG]...
"""
import os
import pty
import select
import sys
import time

LIMIT = 60


def main():
    wait, typed, argv = sys.argv[1].encode(), sys.argv[2].encode(), sys.argv[3:]
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    out = bytearray()
    ended = False
    deadline = time.monotonic() + LIMIT
    typed_yet = False
    while not ended and time.monotonic() < deadline:
        if not typed_yet and wait in out:
            os.write(master, typed)
            typed_yet = True
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: every slave descriptor is closed
                chunk = b""
            if chunk:
                out.extend(chunk)
            else:
                ended = True
    sys.stdout.buffer.write(bytes(out))
    if not ended:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        sys.stderr.write("no_vornd_pty: %s\n" % ("the command did not end" if typed_yet else "%r did not show" % wait))
        sys.exit(99)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))


main()
