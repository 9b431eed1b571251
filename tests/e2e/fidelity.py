#!/usr/bin/env python3
"""Argument fidelity and the basics, through real ssh servers, clients and login shells.

A cell is one way of reaching a remote account: an ssh client (the `ssh` found
in a directory of its own, first in PATH), a server and a login shell, or a
setting of the user's ssh configuration. For every cell:

  vectors  seeded argument vectors of non-empty words of the bytes 0x01-0xff go
           to a remote helper that writes its arguments back, each followed by
           a zero byte. The first vectors are fixed: terminal control bytes, a
           line-kill byte with a frame of its own and an end-of-file byte
           behind it, every byte once, and a 10 KiB word; the rest are random.
  checks   (--checks) statuses 0, 3 and 255 for a killed command, standard
           output and error apart, sh mode, a "--" among the words, and
           empty words (alone, first, last, several, beside blanks and -n;
           with -I, --env and --cd).

Three ways of sending the vectors (the last two with --compare only):

  vorn    vorn HOST DUMP W1 ... Wn                  (asserted: every byte arrives)
  ssh     ssh HOST DUMP W1 ... Wn                   (counted only)
  ssh %q  ssh HOST "$(printf '%q ' DUMP W1 ... Wn)" (counted only)

Through plain ssh the login shell interprets the random bytes, so the accounts
given here must be throwaway users whose home lies inside the run's directory.
Prints a Markdown table (cell x method -> intact vectors) and ends with 1 if a
vector sent by vorn came back changed or a check failed.
"""

import argparse
import concurrent.futures
import os
import random
import re
import signal
import subprocess
import sys
import threading

METHODS = ("vorn", "ssh", "ssh %q")


def fixed_vectors(rng):
    """Vectors that a small random sample would rarely hold."""
    # What a terminal on the remote side would act on: interrupt, end of
    # file, carriage return, erase, kill line, suspend, quit, flow control,
    # literal next, word erase, reprint, discard.
    terminal = [b"a\x03b", b"\x7fc", b"d\re", b"\x04", b"x\x16\x1a\x1c\x11\x13\x17\x12\x0f"]
    # A line-kill byte, a frame of the sender's choice and an end of file:
    # through a terminal that would replace the command that was sent.
    smuggled = [b"\x15" + b"4:exec,5:false,0:," + b"\n\x04"]
    every_byte = [bytes(range(1, 256))]
    large = [bytes(rng.randint(1, 255) for _ in range(10 * 1024))]
    return [terminal, smuggled, every_byte, large]


def make_vectors(seed, count, max_words, max_len):
    rng = random.Random(seed)
    vectors = fixed_vectors(rng)[:count]
    while len(vectors) < count:
        words = []
        for _ in range(rng.randint(1, max_words)):
            words.append(bytes(rng.randint(1, 255) for _ in range(rng.randint(1, max_len))))
        vectors.append(words)
    return vectors


def bash_quoted_line(words):
    """What printf '%q ' makes of the words, in the C locale, as one remote command."""
    done = subprocess.run(["bash", "-c", 'printf "%q " "$@"', "_", *words],
                          env={"LC_ALL": "C", "PATH": os.environ["PATH"]},
                          stdout=subprocess.PIPE, check=True)
    return done.stdout


def expected_output(words):
    return b"".join(word + b"\0" for word in words)


# (name, command words behind vorn's host or in front of it, status, stdout, stderr)
CHECKS = (
    ("exit 0", [], ["true"], 0, b"", b""),
    ("exit 3, stdout and stderr apart", [], ["sh", "-c", "echo out; echo err >&2; exit 3"], 3,
     b"out\n", b"err\n"),
    ("killed by a signal", [], ["sh", "-c", "kill -9 $$"], 255, b"", b""),
    ("sh mode", ["--sh"], ["echo $((6*7));", "exit 5"], 5, b"42\n", b""),
    ("a -- among the words", [], ["printf", "[%s]", "a", "--", "b"], 0, b"[a][--][b]", b""),
    # Empty words arrive as words: alone, first, last, several, beside blanks
    # and -n; with -I, --env (the caller's value, and vorn's own, which goes
    # on ssh's input) and --cd.
    ("an empty word alone", [], ["printf", "[%s]", ""], 0, b"[]", b""),
    ("empty words first, last and several", [], ["printf", "[%s]", "", "a", "", "", "b", ""], 0,
     b"[][a][][][b][]", b""),
    ("empty words beside blanks and -n", [], ["printf", "[%s]", " ", "", "-n", "", "  "], 0, b"[ ][][-n][][  ]", b""),
    ("an empty word with -I", ["-I"], ["sh", "-c", 'printf "[%s]" "$@" "$(cat)"', "sh", "", "x"], 0, b"[][x][]", b""),
    ("an empty word with --env NAME=VALUE", ["--env", "E=v w"], ["sh", "-c", 'printf "[%s]" "$E" "$@"', "sh", "", ""],
     0, b"[v w][][]", b""),
    ("an empty word with --env NAME", ["--env", "VORN_E2E_OWN"], ["sh", "-c", 'printf "[%s]" "$VORN_E2E_OWN" "$@"',
                                                                   "sh", ""], 0, b"[own value][]", b""),
    ("an empty word with --cd", ["--cd", "/"], ["sh", "-c", 'printf "[%s]" "$PWD" "$@"', "sh", "", "y"], 0,
     b"[/][][y]", b""),
)

running = set()
running_lock = threading.Lock()


def run_one(argv, env, cwd, timeout):
    with running_lock:
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, cwd=cwd, env=env)
        running.add(child)
    try:
        out, err = child.communicate(timeout=timeout)
        return out, child.returncode, err
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        return None, None, b"timed out"
    finally:
        with running_lock:
            running.discard(child)


def end_running_calls(signum, _frame):
    """Ended from outside: end the calls under way, each by its pid, and stop."""
    with running_lock:
        for child in running:
            child.kill()
    os._exit(128 + signum)


# tinysshd ends the connection when input reaches it for a command it has
# already reaped (OpenSSH's server and Dropbear drop such input). The guard
# that a call whose frame travels in the command text feeds on ssh's input
# can come after a fast command has ended; vornd takes it then or leaves a
# reader that holds the output until it is in (cmd/vornd/late_guard.h), so
# tinysshd has not reaped vornd when it comes. The caller's own input (-I)
# can still outrun a command that does not read it, as through plain ssh:
# the connection ends after the status and output have arrived, and ssh adds
# its line about the closed connection. That one outcome passes, behind
# tinysshd alone; a lost status or output still fails.
TINYSSHD_DROP = re.compile(rb"Connection to \S+ closed by remote host\.\r?\n")


def tinysshd_dropped_after_status(label, got, wanted):
    status, out, err = got
    want_status, want_out, want_err = wanted
    return (label.startswith("tinysshd") and status == want_status and out == want_out
            and err.startswith(want_err) and TINYSSHD_DROP.fullmatch(err[len(want_err):]) is not None)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vorn", required=True, help="the local vorn")
    parser.add_argument("--dump", required=True, help="the helper's path on the remote side")
    parser.add_argument("--cell", nargs=3, action="append", required=True,
                        metavar=("LABEL", "SSH_DIR", "HOST"),
                        help="a cell: its label, the directory whose ssh to use, and USER@HOST; may repeat")
    parser.add_argument("--cwd", required=True, help="local working directory for the calls")
    parser.add_argument("--count", type=int, default=1000, help="vectors per cell")
    parser.add_argument("--seed", type=int, default=20260101)
    parser.add_argument("--max-words", type=int, default=8)
    parser.add_argument("--max-len", type=int, default=12)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--compare", action="store_true", help="also send by plain ssh, counted only")
    parser.add_argument("--checks", action="store_true", help="also run the fixed checks in every cell")
    parser.add_argument("--limit", action="append", default=[], metavar="SERVER=N",
                        help="at most N calls at once to the cells whose label begins with SERVER")
    parser.add_argument("--examples", type=int, default=0,
                        help="show this many changed vectors per cell and comparison method")
    args = parser.parse_args()
    for signum in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, end_running_calls)

    vectors = make_vectors(args.seed, args.count, args.max_words, args.max_len)
    dump = os.fsencode(args.dump)
    methods = METHODS if args.compare else METHODS[:1]
    quoted = [bash_quoted_line([dump, *words]) for words in vectors] if args.compare else None

    cells = args.cell
    jobs = []
    for label, ssh_dir, host in cells:
        # VORN_E2E_OWN: the value that --env VORN_E2E_OWN takes from vorn's own environment.
        env = dict(os.environ, PATH=ssh_dir + ":" + os.environ["PATH"], VORN_E2E_OWN="own value")
        ssh = os.path.join(ssh_dir, "ssh")
        for method in methods:
            for index, words in enumerate(vectors):
                if method == "vorn":
                    argv = [args.vorn, host, dump, *words]
                elif method == "ssh":
                    argv = [ssh, host, dump, *words]
                else:
                    argv = [ssh, host, quoted[index]]
                jobs.append((label, method, index, argv, env))
        if args.checks:
            for index, (_, options, words, *_) in enumerate(CHECKS):
                jobs.append((label, "check", index, [args.vorn, *options, host, *words], env))

    # A server that drops connections beyond a few unauthenticated ones from
    # one address gets no more calls at once than it takes.
    limits = {}
    for entry in args.limit:
        server, count = entry.split("=", 1)
        limits[server] = threading.Semaphore(int(count))

    def call(label, argv, env):
        limit = limits.get(label.split(",", 1)[0])
        if limit is None:
            return run_one(argv, env, args.cwd, args.timeout)
        with limit:
            return run_one(argv, env, args.cwd, args.timeout)

    intact = {(label, method): 0 for label, _, _ in cells for method in methods}
    faults = []
    changed = {key: [] for key in intact}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(call, label, argv, env): (label, method, index)
                   for label, method, index, argv, env in jobs}
        for future in concurrent.futures.as_completed(futures):
            label, method, index = futures[future]
            out, status, err = future.result()
            if method == "check":
                name, _, _, want_status, want_out, want_err = CHECKS[index]
                if (status, out, err) != (want_status, want_out, want_err) and not \
                        tinysshd_dropped_after_status(label, (status, out, err), (want_status, want_out, want_err)):
                    faults.append(f"FAIL {label}: {name}: status {status} (wanted {want_status}), "
                                  f"stdout {out!r:.200} (wanted {want_out!r}), "
                                  f"stderr {err!r:.300} (wanted {want_err!r})")
            elif out == expected_output(vectors[index]):
                intact[(label, method)] += 1
            elif method == "vorn":
                faults.append(f"FAIL {label}: vector {index} {[w.hex() for w in vectors[index]]!s:.300} "
                              f"status {status}, output {out!r:.200}, stderr {err!r:.300}")
            else:
                changed[(label, method)].append((index, status, out, err))

    print(f"seed {args.seed}, {args.count} vectors per cell: 4 fixed ones, then 1 to {args.max_words} "
          f"words of 1 to {args.max_len} random bytes 0x01-0xff"
          + (f"; {len(CHECKS)} checks per cell" if args.checks else ""))
    print()
    print("| cell | " + " | ".join(f"`{m}`" for m in methods) + " |")
    print("|---|" + "---|" * len(methods))
    for label, _, _ in cells:
        row = " | ".join(f"{intact[(label, m)]}/{args.count}" for m in methods)
        print(f"| {label} | {row} |")
    print()

    for (label, method), cases in changed.items():
        for index, status, out, err in sorted(cases)[:args.examples]:
            sent = b" ".join(vectors[index]) if method == "ssh" else quoted[index]
            print(f"changed by {method} via {label}: words {vectors[index]!r:.300}\n"
                  f"  remote command text {sent!r:.300}\n  status {status}, "
                  f"arrived {out!r:.200}, stderr {err!r:.200}")
    for line in sorted(faults)[:40]:
        print(line)
    if faults:
        print(f"{len(faults)} vectors or checks failed")
        return 1
    print("every vector sent by vorn arrived intact" + (", every check passed" if args.checks else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
