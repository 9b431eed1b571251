#!/usr/bin/env python3
"""Load through a real ssh server: many vorn calls in a row, then many at once.

Every call sends its own seeded random argument vector (non-empty words of the
bytes 0x01-0xff, now and then the word "--") to the remote helper load_echo
with its own expected exit status; a few go in sh mode with plain words. Each
call's standard output, standard error and status must be exact. Afterwards
no process may be left: none of this driver's (it reaps orphans as a
subreaper) and none below the ssh server.

Prints calls per second for each phase and the failure count; exits with 1
when any call failed or anything was left.
"""

import argparse
import concurrent.futures
import ctypes
import os
import random
import subprocess
import sys
import threading
import time

PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl")


def make_call(rng, host, helper):
    """One call: the client's argument vector and what must come back."""
    code = rng.randint(0, 255)
    if rng.random() < 0.1:
        # sh mode: the words are joined into shell text, so only plain words.
        words = ["w%d" % rng.randint(0, 10**9) for _ in range(rng.randint(0, 8))]
        argv = ["--sh", host, helper, str(code)] + words
        return argv, b"".join(w.encode() + b"\0" for w in words), code
    words = []
    for _ in range(rng.randint(0, 24)):
        if rng.random() < 0.03:
            words.append(b"--")
            continue
        length = rng.randint(1, 4000) if rng.random() < 0.05 else rng.randint(1, 60)
        words.append(bytes(rng.randint(1, 255) for _ in range(length)))
    # The "--" behind the host makes every later word a command word, "--" too.
    argv = [host.encode(), b"--", helper.encode(), str(code).encode()] + words
    return argv, b"".join(w + b"\0" for w in words), code


def run_call(vorn, call, timeout):
    argv, want_out, want_code = call
    try:
        r = subprocess.run(vorn + argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return "hung"
    problems = []
    if r.returncode != want_code:
        problems.append("status %d, wanted %d" % (r.returncode, want_code))
    if r.stdout != want_out:
        problems.append("output differs (%d bytes, wanted %d)" % (len(r.stdout), len(want_out)))
    if r.stderr != b"fds 0 1 2\n":
        problems.append("standard error %r" % r.stderr[:200])
    return "; ".join(problems)


def run_phase(name, vorn, calls, workers, timeout):
    failures = []
    lock = threading.Lock()
    start_line = threading.Barrier(workers)
    queue = list(enumerate(calls))

    def worker():
        start_line.wait()  # all workers begin together
        while True:
            with lock:
                if not queue:
                    return
                index, call = queue.pop(0)
            problem = run_call(vorn, call, timeout)
            if problem:
                with lock:
                    failures.append((index, problem))

    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        for f in [pool.submit(worker) for _ in range(workers)]:
            f.result()
    elapsed = time.monotonic() - started
    rate = len(calls) / elapsed
    print("%-12s %5d calls, %2d at once: %6.1f s, %6.1f calls/s, %d failed"
          % (name, len(calls), workers, elapsed, rate, len(failures)))
    for index, problem in sorted(failures)[:10]:
        print("  call %d: %s" % (index, problem))
    return len(failures)


def descendants(root):
    """The pids below root, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def leftovers(sshd_pid):
    """What is still running: own children (reaped here), and sessions below sshd."""
    problems = []
    # A connection's sshd processes end a moment after the client has gone.
    deadline = time.monotonic() + 60
    while descendants(sshd_pid) and time.monotonic() < deadline:
        time.sleep(0.1)
    below = descendants(sshd_pid)
    if below:
        problems.append("below sshd: %s" % below)
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if pid == 0:
            problems.append("a child of the driver is still running")
            break
        problems.append("orphan %d was left and reaped here" % pid)
    return problems


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--vorn", required=True)
    p.add_argument("--host", required=True)
    p.add_argument("--helper", default="load_echo", help="the helper's name on the remote PATH")
    p.add_argument("--sshd-pid", type=int, required=True)
    p.add_argument("--in-a-row", type=int, default=1000)
    p.add_argument("--at-once", type=int, default=64)
    p.add_argument("--concurrent-calls", type=int, default=640)
    p.add_argument("--baseline", type=int, default=50, help="calls through plain ssh first, for scale")
    p.add_argument("--seed", type=int, default=20261220)
    p.add_argument("--timeout", type=int, default=120, help="seconds before one call counts as hung")
    args = p.parse_args()

    become_subreaper()
    rng = random.Random(args.seed)
    in_a_row = [make_call(rng, args.host, args.helper) for _ in range(args.in_a_row)]
    at_once = [make_call(rng, args.host, args.helper) for _ in range(args.concurrent_calls)]

    # For scale: what the same server costs through plain ssh, with no words.
    plain = [([args.host, args.helper, "0"], b"", 0)] * args.baseline
    failed = run_phase("plain ssh", ["ssh"], plain, 1, args.timeout)
    failed += run_phase("in a row", [args.vorn], in_a_row, 1, args.timeout)
    failed += run_phase("at once", [args.vorn], at_once, args.at_once, args.timeout)
    left = leftovers(args.sshd_pid)
    for problem in left:
        print("left behind: %s" % problem)
    print("failures: %d" % failed)
    return 1 if failed or left else 0


if __name__ == "__main__":
    sys.exit(main())
