#!/usr/bin/env python3
"""Runs a command as the session leader of a new pseudo-terminal of a set
size, the way a user's shell runs it, and acts on it step by step. Writes
everything the terminal showed to standard output and exits with the
command's status (128 + N for signal N); 99 when a step waited in vain,
98 when the command left the terminal's settings changed, 97 when the
command could not be started (told on standard error, so that it is never
taken for a command's own 127).

The output is read until the terminal's last other holder has closed it:
this process keeps no descriptor of the terminal's slave side, so the read
ends (EIO) only once every byte the command wrote has been read, however
late the kernel hands the last ones over.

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
    # The master's settings calls act on the slave's: the check at the end
    # needs no slave descriptor.
    before = termios.tcgetattr(master)
    # The child's errno when its exec fails; the pipe closes on a good exec.
    exec_read, exec_write = os.pipe2(os.O_CLOEXEC)
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.close(master)
            os.close(slave)
            os.execvp(argv[0], argv)
        except OSError as e:
            os.write(exec_write, str(e).encode())
        finally:
            os._exit(127)
    os.close(exec_write)
    # Only the command holds the slave now, so that the master reads EIO
    # once it and whatever it started have closed it, never before.
    os.close(slave)
    exec_error = os.read(exec_read, 4096)
    os.close(exec_read)
    if exec_error:
        os.waitpid(pid, 0)
        sys.stderr.write("terminal_call: cannot run %s: %s\n" % (argv[0], exec_error.decode(errors="replace")))
        sys.exit(97)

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
    # Up to the end of the terminal's output: the command's last bytes may
    # reach the master after the command has ended.
    deadline = time.monotonic() + LIMIT
    while not ended:
        if time.monotonic() > deadline:
            sys.stdout.buffer.write(bytes(out))
            sys.stderr.write("terminal_call: the terminal stayed open after the command ended\n")
            sys.exit(99)
        pump(0.05)
    sys.stdout.buffer.write(bytes(out))
    after = termios.tcgetattr(master)
    if after != before:
        sys.stderr.write("terminal_call: the terminal's settings changed: %r -> %r\n" % (before, after))
        sys.exit(98)
    sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))


main()
