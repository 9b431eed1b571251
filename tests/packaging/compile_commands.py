#!/usr/bin/env python3
"""Runs the compile lines a CMake build wrote to compile_commands.json, so
that a test sees what the compiler makes of the build's own flags without
building (or linking) more than it needs.

  compile_commands.py all BUILD JOBS
      compiles every source of the build (objects thrown away), JOBS at once;
      prints each line that failed with its output, and ends with 1 if any.
  compile_commands.py as BUILD SOURCE OTHER [ARG...]
      compiles OTHER as the build compiles SOURCE (the same flags, in the
      same directory), with ARGs added at the end; "-" for OTHER keeps
      SOURCE. Its status and output are the compiler's.
"""
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def entries(build):
    with open(os.path.join(build, "compile_commands.json")) as f:
        return json.load(f)


def words(entry, source, extra):
    """The entry's compile line for source, with its output, its dependency
    file and the source itself taken out, then extra and source behind."""
    line = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept, skip = [], False
    for word in line:
        if skip:
            skip = False
        elif word in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif word in ("-MD", "-MMD", "-c") or word == entry["file"]:
            pass
        else:
            kept.append(word)
    return kept + list(extra) + [source]


def compile_all(build, jobs):
    todo = entries(build)

    def run(entry):
        line = words(entry, entry["file"], ["-c", "-o", os.devnull])
        done = subprocess.run(line, cwd=entry["directory"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return line, done.returncode, done.stdout

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(run, todo))
    failed = [r for r in results if r[1] != 0]
    for line, status, output in failed:
        print(f"status {status}: {shlex.join(line)}\n{output}", file=sys.stderr)
    print(f"{len(results)} sources compiled, {len(failed)} failed")
    return 1 if failed or not results else 0


def compile_as(build, source, other, extra):
    source = os.path.realpath(source)
    for entry in entries(build):
        if os.path.realpath(os.path.join(entry["directory"], entry["file"])) == source:
            target = source if other == "-" else os.path.realpath(other)
            return subprocess.run(words(entry, target, extra), cwd=entry["directory"]).returncode
    print(f"{source} is not compiled in {build}", file=sys.stderr)
    return 2


def main(argv):
    if len(argv) == 4 and argv[1] == "all":
        return compile_all(argv[2], int(argv[3]))
    if len(argv) >= 5 and argv[1] == "as":
        return compile_as(argv[2], argv[3], argv[4], argv[5:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
