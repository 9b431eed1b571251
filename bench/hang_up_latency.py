#!/usr/bin/env python3
"""How long a remote command outlives its caller.

Usage: hang_up_latency.py CALLS LIMIT_S DIR CLIENT... -- HOST

Runs CALLS times: CLIENT... HOST sh -c 'echo $$ >DIR/pid; exec sleep 300' (for
ssh, the shell text alone, which ssh hands to the remote login shell),
waits until the remote command is the sleep, kills the client alone with
SIGKILL and polls /proc (the server is on this machine) until the command has
ended, for at most LIMIT_S seconds; a command still running then is ended by
its pid and counted as LIMIT_S. Prints "median max still-running" in seconds.
"""
import os
import signal
import statistics
import subprocess
import sys
import time


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return False
    return state not in ("Z", "X")


def command_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read()
    except (FileNotFoundError, ProcessLookupError):
        return b""


def wait_for(ready, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if ready():
            return True
        time.sleep(0.001)
    return False


def one_call(client, host, directory, limit):
    pid_file = os.path.join(directory, "pid")
    if os.path.exists(pid_file):
        os.unlink(pid_file)
    remote = f"echo $$ >{pid_file}; exec sleep 300"
    # vorn passes words as they are; ssh joins them into a line for the
    # remote login shell, which then runs the sleep in its own place.
    words = ["sh", "-c", remote] if os.path.basename(client[0]) == "vorn" else [remote]
    caller = subprocess.Popen(client + [host] + words, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def started():
        try:
            pid = int(open(pid_file).read())
        except (FileNotFoundError, ValueError):
            return False
        return command_of(pid).startswith(b"sleep\0")

    if not wait_for(started, 30):
        caller.kill()
        caller.wait()
        sys.exit(f"the remote command did not start through {client}")
    pid = int(open(pid_file).read())
    start = time.monotonic()
    caller.send_signal(signal.SIGKILL)
    ended = wait_for(lambda: not running(pid), limit)
    took = time.monotonic() - start if ended else limit
    caller.wait()
    if not ended:
        os.kill(pid, signal.SIGTERM)
        wait_for(lambda: not running(pid), 30)
    return took, not ended


def main():
    calls, limit, directory = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    rest = sys.argv[4:]
    split = rest.index("--")
    client, host = rest[:split], rest[split + 1]
    times, left = [], 0
    for _ in range(calls):
        took, still = one_call(client, host, directory, limit)
        times.append(took)
        left += still
    print(f"{statistics.median(times):.6f} {max(times):.6f} {left}")


main()
