#!/usr/bin/env python3
"""When vorn ends while its ssh has the terminal's echo off (a passphrase
prompt), ssh still restores the terminal: vorn's end reaches ssh as SIGTERM,
which ssh handles, not as SIGKILL, which nothing can. For each way vorn ends
(Ctrl-C typed at the terminal, SIGTERM or SIGKILL to vorn alone), vorn runs
on a pseudo-terminal under a leader of the session that stays until the rest
of the session has gone, as a script that runs vorn does (a hang-up at the
session's end, or a shell that took the terminal back at once, would race
ssh's own restore); the test waits for the prompt and sees echo off, ends
vorn, and then wants echo back on and nothing of the session left.

Usage: polite_end.py PROMPT VORN ARG...   (PROMPT: text that shows the prompt)
Prints one line per case and "N passed, N failed"; exits 1 on a failure.
"""
import fcntl
import os
import select
import signal
import subprocess
import sys
import termios
import time


def session_members(sid):
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # state, ppid, pgrp, session: fields 3 to 6 of stat
        if fields[0] != "Z" and int(fields[3]) == sid:
            members.append(int(entry))
    return members


def echo_on(fd):
    return bool(termios.tcgetattr(fd)[3] & termios.ECHO)


def run_case(how, prompt, command):
    master, slave = os.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[3] |= termios.ECHO | termios.ICANON | termios.ISIG
    termios.tcsetattr(slave, termios.TCSANOW, attrs)

    def take_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    leader = [sys.executable, __file__, "--lead"] + command
    proc = subprocess.Popen(leader, stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
                            preexec_fn=take_terminal)
    vorn = None
    out = b""
    deadline = time.monotonic() + 30
    while prompt not in out and time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                out += os.read(master, 4096)
            except OSError:
                break
    problems = []
    if prompt not in out:
        problems.append(f"no prompt came: {out[-300:]!r}")
    else:
        # The prompt is written before echo goes off: wait for that too.
        while echo_on(slave) and time.monotonic() < deadline:
            time.sleep(0.01)
        if echo_on(slave):
            problems.append("echo was on at the prompt, so the case shows nothing")
    with open(f"/proc/{proc.pid}/task/{proc.pid}/children") as f:
        children = f.read().split()
    if len(children) == 1:
        vorn = int(children[0])
    else:
        problems.append(f"the shell has children {children}, not vorn alone")
    if how == "ctrl-c":
        os.write(master, b"\x03")
    elif vorn:
        os.kill(vorn, signal.SIGTERM if how == "sigterm" else signal.SIGKILL)
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        problems.append("the call did not end")
        proc.kill()
        proc.wait()
    # ssh ends a moment after vorn; nothing of the session may stay.
    while session_members(proc.pid) and time.monotonic() < deadline:
        # Read on, so that a process writing to the terminal never blocks.
        if select.select([master], [], [], 0.05)[0]:
            try:
                os.read(master, 4096)
            except OSError:
                pass
    left = session_members(proc.pid)
    if left:
        problems.append(f"still running in the session: {left}")
        for pid in left:
            os.kill(pid, signal.SIGKILL)
    if not echo_on(slave):
        problems.append("echo left off")
    os.close(master)
    os.close(slave)
    return problems


def lead(command):
    """The session's leader: runs COMMAND in its own group, which is the
    terminal's, and stays until the rest of the session has gone. Ctrl-C is
    caught, not ignored, so that COMMAND starts with it at its default."""
    signal.signal(signal.SIGINT, lambda *_: None)
    child = os.fork()
    if child == 0:
        os.execvp(command[0], command)
    os.waitpid(child, 0)
    deadline = time.monotonic() + 20
    while [p for p in session_members(os.getpid()) if p != os.getpid()] and time.monotonic() < deadline:
        time.sleep(0.02)
    return 0


def main():
    if sys.argv[1] == "--lead":
        return lead(sys.argv[2:])
    # A build without a parent-death signal (the POSIX backend) cannot end
    # ssh when vorn is killed by SIGKILL: ssh runs on until the session's
    # hang-up ends it, with no chance to restore echo, as vorn(1) tells; the
    # case checks exactly that.
    sigkill_leaves_ssh = sys.argv[1] == "--sigkill-leaves-ssh"
    args = sys.argv[2:] if sigkill_leaves_ssh else sys.argv[1:]
    prompt = args[0].encode()
    command = args[1:]
    passed = failed = 0
    for how in ("ctrl-c", "sigterm", "sigkill"):
        problems = run_case(how, prompt, command)
        if how == "sigkill" and sigkill_leaves_ssh:
            if "echo left off" in problems:
                passed += 1
                print("ok   sigkill: ssh not ended with vorn (echo left off), as without a parent-death signal")
            else:
                failed += 1
                print(f"FAIL sigkill: ssh was ended with vorn after all, or: {'; '.join(problems) or 'nothing'}")
        elif problems:
            failed += 1
            print(f"FAIL {how}: {'; '.join(problems)}")
        else:
            passed += 1
            print(f"ok   {how}: echo restored, nothing left")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
