#!/usr/bin/env python3
"""Runs commands in turn (A B A B ...), each as the session leader of a new
pseudo-terminal of 24x80, and prints each label's median wall time in
seconds. Every run must end with status 0 and show exactly the output
given for its command, or the benchmark fails: a fast wrong answer is no
figure.

Usage: pty_alternate.py ROUNDS LABEL OUTPUT CMD... [:: LABEL OUTPUT CMD...]...
(OUTPUT: the exact bytes the terminal must show, with \\r\\n line ends.)
"""
import fcntl
import os
import select
import statistics
import struct
import sys
import termios
import time


def run(argv):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.closerange(3, 256)
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    os.close(slave)
    out = bytearray()
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            os.kill(pid, 9)
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            break
        out.extend(chunk)
    _, status = os.waitpid(pid, 0)
    took = time.monotonic() - start
    os.close(master)
    return took, status, bytes(out)


def main():
    rounds = int(sys.argv[1])
    jobs, job = [], []
    for word in sys.argv[2:] + ["::"]:
        if word == "::":
            jobs.append((job[0], job[1].encode().decode("unicode_escape").encode("latin-1"), job[2:]))
            job = []
        else:
            job.append(word)
    times = {label: [] for label, _, _ in jobs}
    for _ in range(rounds):
        for label, want, argv in jobs:
            took, status, out = run(argv)
            if status != 0 or out != want:
                sys.exit("pty_alternate: %s: status %d, output %r, wanted 0 and %r" % (label, status, out, want))
            times[label].append(took)
    for label, _, _ in jobs:
        print(label, "%.6f" % statistics.median(times[label]))


main()
