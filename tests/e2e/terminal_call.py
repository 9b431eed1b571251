#!/usr/bin/env python3
"""Runs a command as the session leader of a new pseudo-terminal of a set
size, the way a user's shell runs it, and acts on it step by step. Writes
everything the terminal showed to standard output and exits with the
command's status (128 + N for signal N); 99 when a step waited in vain,
98 when the command left the terminal's settings changed.

Usage: terminal_call.py ROWS COLS STEPS COMMAND [ARG]...
STEPS is a JSON list of steps, each a list:
  ["wait", TEXT]                 until the output holds TEXT (from the last wait on)
  ["type", TEXT]                 write TEXT to the terminal
  ["resize", ROWS, COLS]         change the terminal's size, as a window does
  ["type_until", TEXT, WANTED]   type TEXT, again every 2 s, until WANTED shows
  ["until", SHELL_COMMAND]       until the command, run by sh on this machine, succeeds
The limits only catch a hang; they time nothing.
"""
import fcntl
import json
import os
import select
import struct
import subprocess
import sys
import termios
import time

LIMIT = 60


def set_size(fd, rows, cols):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def main():
    rows, cols, steps = int(sys.argv[1]), int(sys.argv[2]), json.loads(sys.argv[3])
    argv = sys.argv[4:]
    master, slave = os.openpty()
    set_size(slave, rows, cols)
    before = termios.tcgetattr(slave)
    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.close(master)
        os.close(slave)
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)

    out = bytearray()
    seen = 0  # where the next wait starts looking
    ended = False

    def pump(timeout):
        nonlocal ended
        if ended:
            return
        ready, _, _ = select.select([master], [], [], timeout)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: every slave descriptor is closed
                chunk = b""
            if chunk:
                out.extend(chunk)
            else:
                ended = True

    def wait_for(text, limit):
        nonlocal seen
        deadline = time.monotonic() + limit
        while True:
            at = out.find(text, seen)
            if at >= 0:
                seen = at + len(text)
                return True
            if ended or time.monotonic() > deadline:
                return False
            pump(0.1)

    def fail(why):
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        sys.stdout.buffer.write(bytes(out))
        sys.stderr.write("terminal_call: %s\n" % why)
        sys.exit(99)

    for step in steps:
        kind = step[0]
        if kind == "wait":
            if not wait_for(step[1].encode(), LIMIT):
                fail("%r did not show" % step[1])
        elif kind == "type":
            os.write(master, step[1].encode())
        elif kind == "until":
            deadline = time.monotonic() + LIMIT
            while subprocess.run(["sh", "-c", step[1]], stdout=subprocess.DEVNULL).returncode != 0:
                if time.monotonic() > deadline:
                    fail("%r did not come true" % step[1])
                pump(0.05)
        elif kind == "resize":
            set_size(master, step[1], step[2])
        elif kind == "type_until":
            for _ in range(LIMIT // 2):
                os.write(master, step[1].encode())
                if wait_for(step[2].encode(), 2):
                    break
            else:
                fail("%r did not show" % step[2])
    # The rest of the output, up to the command's end.
    deadline = time.monotonic() + LIMIT
    status = None
    while status is None:
        done, raw = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            status = raw
        elif time.monotonic() > deadline:
            fail("the command did not end")
        pump(0.05)
    while not ended:
        ready, _, _ = select.select([master], [], [], 0.2)
        if not ready:
            break
        pump(0)
    sys.stdout.buffer.write(bytes(out))
    after = termios.tcgetattr(slave)
    if after != before:
        sys.stderr.write("terminal_call: the terminal's settings changed: %r -> %r\n" % (before, after))
        sys.exit(98)
    sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))


main()
