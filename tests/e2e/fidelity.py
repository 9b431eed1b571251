#!/usr/bin/env python3
"""Argument fidelity through a real ssh server and each login shell.

Seeded random argument vectors of non-empty words of the bytes 0x01-0xff go to
a remote helper that writes its arguments back, each followed by a zero byte.
Three ways of sending them are compared for every login:

  vorn    vorn HOST DUMP W1 ... Wn                 (asserted: every byte arrives)
  ssh     ssh HOST DUMP W1 ... Wn                  (counted only)
  ssh %q  ssh HOST "$(printf '%q ' DUMP W1 ... Wn)" (counted only)

Through plain ssh the login shell interprets the random bytes, so the logins
given here must be throwaway users whose home lies inside the run's directory.
Prints a Markdown table (login shell x method -> intact vectors) and ends with 1
if any vector sent by vorn came back changed.
"""

import argparse
import concurrent.futures
import os
import random
import signal
import subprocess
import sys
import threading

METHODS = ("vorn", "ssh", "ssh %q")


def make_vectors(seed, count, max_words, max_len):
    rng = random.Random(seed)
    vectors = []
    for _ in range(count):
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


running = set()
running_lock = threading.Lock()


def run_one(argv, cwd, timeout):
    with running_lock:
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, cwd=cwd)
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vorn", required=True, help="the local vorn")
    parser.add_argument("--ssh", required=True, help="the ssh to call (the harness wrapper)")
    parser.add_argument("--dump", required=True, help="the helper's path on the remote side")
    parser.add_argument("--login", action="append", required=True,
                        help="SHELL=USER@HOST, a throwaway login; may repeat")
    parser.add_argument("--cwd", required=True, help="local working directory for the calls")
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=20260101)
    parser.add_argument("--max-words", type=int, default=8)
    parser.add_argument("--max-len", type=int, default=12)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--no-compare", action="store_true", help="send by vorn only")
    parser.add_argument("--examples", type=int, default=0,
                        help="show this many changed vectors per login and comparison method")
    args = parser.parse_args()
    for signum in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, end_running_calls)

    vectors = make_vectors(args.seed, args.count, args.max_words, args.max_len)
    dump = os.fsencode(args.dump)
    methods = METHODS[:1] if args.no_compare else METHODS
    quoted = [bash_quoted_line([dump, *words]) for words in vectors] if not args.no_compare else None

    logins = [entry.split("=", 1) for entry in args.login]
    jobs = []
    for shell, host in logins:
        for method in methods:
            for index, words in enumerate(vectors):
                if method == "vorn":
                    argv = [args.vorn, host, dump, *words]
                elif method == "ssh":
                    argv = [args.ssh, host, dump, *words]
                else:
                    argv = [args.ssh, host, quoted[index]]
                jobs.append((shell, method, index, argv))

    intact = {(shell, method): 0 for shell, _ in logins for method in methods}
    vorn_faults = []
    changed = {key: [] for key in intact}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(run_one, argv, args.cwd, args.timeout): (shell, method, index)
                   for shell, method, index, argv in jobs}
        for future in concurrent.futures.as_completed(futures):
            shell, method, index = futures[future]
            out, status, err = future.result()
            words = vectors[index]
            if out == expected_output(words):
                intact[(shell, method)] += 1
            elif method == "vorn":
                vorn_faults.append((shell, index, status, out, err))
            else:
                changed[(shell, method)].append((index, status, out, err))

    print(f"seed {args.seed}, {args.count} vectors of 1 to {args.max_words} words "
          f"of 1 to {args.max_len} bytes 0x01-0xff")
    print()
    print("| login shell | " + " | ".join(f"`{m}`" for m in methods) + " |")
    print("|---|" + "---|" * len(methods))
    for shell, _ in logins:
        cells = " | ".join(f"{intact[(shell, m)]}/{args.count}" for m in methods)
        print(f"| {shell} | {cells} |")
    print()

    for (shell, method), cases in changed.items():
        for index, status, out, err in sorted(cases)[:args.examples]:
            sent = b" ".join(vectors[index]) if method == "ssh" else quoted[index]
            print(f"changed by {method} via {shell}: words {vectors[index]!r}\n"
                  f"  remote command text {sent!r}\n  status {status}, "
                  f"arrived {out!r:.200}, stderr {err!r:.200}")
    for shell, index, status, out, err in sorted(vorn_faults)[:10]:
        print(f"FAIL vorn via {shell}: vector {index} {[w.hex() for w in vectors[index]]} "
              f"status {status}, output {out!r:.200}, stderr {err!r:.300}")
    if vorn_faults:
        print(f"{len(vorn_faults)} vectors sent by vorn did not arrive intact")
        return 1
    print("every vector sent by vorn arrived intact")
    return 0


if __name__ == "__main__":
    sys.exit(main())
