#!/usr/bin/env python3
"""Fan-out over a fleet, side by side: vorn on GNU parallel, parallel-ssh
(pssh) and Ansible's command module, on the same hosts, the same commands and
the same concurrency. For each tool and command: wall time, CPU time of the
tool's whole process tree, its peak memory (the sum of the tree's
proportional set sizes, sampled), and whether every host's output was right.
Then each word of one hostile argument vector, sent alone through each tool
to one host: which arrived intact.

Run by scripts/fleet-bench inside the fleet's namespaces; every path it
needs comes on the command line."""

import argparse
import json
import os
import resource
import shlex
import statistics
import subprocess
import sys
import threading
import time


def descendants(root):
    """The pids of root and everything under it."""
    parent = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as f:
                fields = f.read().rsplit(b")", 1)[1].split()
            parent[int(name)] = int(fields[1])
        except (OSError, IndexError, ValueError):
            continue
    tree, changed = {root}, True
    while changed:
        changed = False
        for pid, ppid in parent.items():
            if ppid in tree and pid not in tree:
                tree.add(pid)
                changed = True
    return tree


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(argv, stdout, env):
    """Runs argv; returns (status, wall s, cpu s, peak KiB)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=stdout, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env)
    peak = [0]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], sum(pss_kib(p) for p in descendants(proc.pid)))
            done.wait(0.1)

    sampler = threading.Thread(target=sample)
    sampler.start()
    status = proc.wait()
    wall = time.monotonic() - start
    done.set()
    sampler.join()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return status, wall, cpu, peak[0]


class Fleet:
    def __init__(self, args):
        self.args = args
        self.hosts = [line.strip() for line in open(args.hosts) if line.strip()]
        self.env = dict(os.environ)
        self.env.update({
            "ANSIBLE_CONFIG": os.path.join(args.scratch, "ansible.cfg"),
            "ANSIBLE_HOME": os.path.join(args.scratch, "ansible-home"),
            "ANSIBLE_LOCAL_TEMP": os.path.join(args.scratch, "ansible-tmp"),
            "ANSIBLE_SSH_CONTROL_PATH_DIR": os.path.join(args.scratch, "ansible-cp"),
        })
        # Connection sharing: the ssh that this PATH finds first opens
        # masters that later calls run through.
        self.shared_env = dict(self.env)
        self.shared_env["PATH"] = args.shared_path + ":" + self.env["PATH"]
        with open(self.env["ANSIBLE_CONFIG"], "w") as f:
            # Ansible's defaults, but for the inventory, the interpreter
            # (no discovery round trip) and the host key file ssh_config gives.
            f.write("[defaults]\n"
                    f"inventory = {args.inventory}\n"
                    "interpreter_python = /usr/bin/python3\n"
                    "host_key_checking = False\n"
                    "deprecation_warnings = False\n")
        with open(args.inventory, "w") as f:
            f.write("[fleet]\n" + "\n".join(self.hosts) + "\n")

    def out_path(self, name):
        return os.path.join(self.args.scratch, name)

    def argv(self, tool, words, out_dir, hosts=None):
        jobs = str(self.args.jobs)
        if tool.startswith("vorn-xargs"):
            # The fallback without parallel: one output file per host.
            script = ('host=$1 dir=$2 limit=$3; shift 3; '
                      'timeout "$limit" vorn "$host" "$@" >"$dir/$host" 2>"$dir/$host.err"; '
                      'echo $? >"$dir/$host.status"')
            hosts_file = os.path.join(out_dir, "hosts")
            with open(hosts_file, "w") as f:
                f.write("\n".join(hosts or self.hosts) + "\n")
            os.makedirs(os.path.join(out_dir, "out"), exist_ok=True)
            return ["xargs", "-P", jobs, "-I{}", "-a", hosts_file, "sh", "-c", script, "sh", "{}",
                    os.path.join(out_dir, "out"), str(self.args.timeout)] + words
        if tool == "parallel-floor":
            return ["parallel", "--will-cite", "-q", "--tag", "-j", jobs, "true", "{}", "::::", self.args.hosts]
        if tool == "xargs-floor":
            return ["xargs", "-P", jobs, "-I{}", "-a", self.args.hosts, "true", "{}"]
        if tool.startswith("vorn"):
            host_args = [":::"] + hosts if hosts else ["::::", self.args.hosts]
            # As docs/fleet.md gives it: tagged lines, or one file per host.
            output = ["--tag"]
            if tool == "vorn-results":
                output = ["--results", os.path.join(out_dir, "out", "{}")]
            return ["parallel", "--will-cite", "-q"] + output + ["-j", jobs, "--timeout", str(self.args.timeout),
                    "--joblog", os.path.join(out_dir, "joblog"), "vorn", "{}"] + words + host_args
        if tool.startswith("pssh"):
            host_args = ["-H", " ".join(hosts)] if hosts else ["-h", self.args.hosts]
            if tool == "pssh-quoted":
                words = [" ".join(shlex.quote(w) for w in words)]
            return ["parallel-ssh", "-p", jobs, "-t", str(self.args.timeout), "-o", os.path.join(out_dir, "out"),
                    "-e", os.path.join(out_dir, "err")] + host_args + words
        if tool.startswith("ansible"):
            text = " ".join(shlex.quote(w) for w in words) if tool == "ansible-quoted" else " ".join(words)
            return ["ansible", ",".join(hosts) if hosts else "all", "-m", "command", "-a", text, "-f", jobs,
                    "-T", str(self.args.timeout), "-o"]
        raise ValueError(tool)

    def end_ansible_masters(self):
        """Ansible leaves a persistent ssh master per host: end them, so
        that every run starts cold, as the other tools do."""
        self.end_masters(self.env["ANSIBLE_SSH_CONTROL_PATH_DIR"])

    @staticmethod
    def end_masters(cp):
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open(f"/proc/{name}/cmdline", "rb") as f:
                    # A master's title: "ssh: SOCKET [mux]".
                    if f.read().startswith(b"ssh: " + cp.encode()):
                        os.kill(int(name), 15)
            except OSError:
                continue
        time.sleep(0.2)

    def good_hosts(self, tool, out_dir, log, expect):
        """How many hosts returned exactly `expect` (bytes)."""
        good = 0
        if tool.endswith("-floor"):
            return None
        if tool in ("vorn", "vorn-shared"):
            per_host = {}
            with open(log, "rb") as f:
                for line in f:
                    host, _, rest = line.partition(b"\t")
                    per_host.setdefault(host.decode(), []).append(rest)
            good = sum(1 for h in self.hosts if b"".join(per_host.get(h, [])) == expect)
        elif tool.startswith("pssh") or tool in ("vorn-xargs", "vorn-results"):
            for h in self.hosts:
                path = os.path.join(out_dir, "out", h)
                try:
                    with open(path, "rb") as f:
                        good += f.read() == expect
                except OSError:
                    pass
        else:
            # One line a host: "h1 | CHANGED | rc=0 | (stdout) text", with
            # newlines written as \n.
            want = expect.rstrip(b"\n").replace(b"\n", b"\\n")
            with open(log, "rb") as f:
                for line in f:
                    if b" | CHANGED | rc=0 | (stdout) " in line:
                        good += line.rstrip(b"\n").split(b" | (stdout) ", 1)[1] == want
        return good

    def run(self, tool, words, tag):
        out_dir = self.out_path(f"{tool}.{tag}")
        os.makedirs(out_dir, exist_ok=True)
        log = os.path.join(out_dir, "log")
        with open(log, "wb") as stdout:
            env = self.shared_env if tool == "vorn-shared" else self.env
            status, wall, cpu, peak = measure(self.argv(tool, words, out_dir), stdout, env)
        if tool.startswith("ansible"):
            self.end_ansible_masters()
        return status, wall, cpu, peak, out_dir, log


NAMES = {
    "vorn": "vorn on parallel --tag",
    "vorn-results": "vorn on parallel --results",
    "vorn-xargs": "vorn on xargs -P",
    "vorn-shared": "vorn on parallel --tag, connections shared",
    "pssh": "parallel-ssh",
    "ansible": "ansible -m command",
    "parallel-floor": "parallel --tag running true, no ssh",
    "xargs-floor": "xargs -P running true, no ssh",
}


def median(values):
    return statistics.median(values) if values else float("nan")


def bench(fleet, args, tools):
    expects = {
        "uname -r": (["uname", "-r"], (os.uname().release + "\n").encode()),
        "1 MiB of output": (["mib"], open(args.mib, "rb").read()),
    }
    rows = []
    if "vorn-shared" in tools:
        # The masters are opened once, untimed, and stay for every run.
        fleet.run("vorn-shared", ["true"], "warm-up")
    for label, (words, expect) in expects.items():
        results = {t: [] for t in tools}
        for run in range(args.runs):
            # Round robin, so that a slow moment of the machine is shared.
            for tool in tools:
                status, wall, cpu, peak, out_dir, log = fleet.run(tool, words, f"{label[:5]}.{run}")
                good = fleet.good_hosts(tool, out_dir, log, expect)
                results[tool].append((wall, cpu, peak, good, status))
                print(f"  {label:16} {tool:14} run {run + 1}: wall {wall:6.2f} s, cpu {cpu:6.2f} s, "
                      f"peak {peak / 1024:7.1f} MiB, {'-' if good is None else good}/{len(fleet.hosts)} hosts right, "
                      f"status {status}",
                      file=sys.stderr, flush=True)
                if good is not None and good < len(fleet.hosts):
                    # What the tool said, to tell a host's fault from the run's.
                    with open(log, "rb") as f:
                        for line in f.read().splitlines()[:4]:
                            print("    | " + line[:300].decode(errors="replace"), file=sys.stderr, flush=True)
        for tool in tools:
            r = results[tool]
            good = None if r[0][3] is None else min(x[3] for x in r)
            # A floor has no answer to check but its status; every other
            # tool must have had every host right in every run.
            wrong = any(x[4] != 0 for x in r) if good is None else good < len(fleet.hosts)
            rows.append((label, tool, median([x[0] for x in r]), median([x[1] for x in r]),
                         median([x[2] for x in r]) / 1024, good, wrong))
    if "vorn-shared" in tools:
        fleet.end_masters(args.shared_path)
    return rows


# One hostile argument vector: what a shell, a quoting step or a split on
# blanks would change. Each word goes alone, so that one word's fate does
# not hide another's.
# The first word is plain: every tool must deliver it, or the host cannot
# record words at all and the table would say nothing.
HOSTILE = ["plain", "two words", "$HOME", "*", "it's", '"dq"', "`echo x`", "$(echo x)", ";", "|", "&", ">out", "a\\b",
           "~", "#c", "tab\there", "line\nbreak", "{a,b}", "!", "'", "%s", "caf\u00e9", "\udcff", " lead",
           "trail ", "--", "-n", "a=b", "\\"]


def fidelity(fleet, tools):
    host = fleet.hosts[0]
    table = {}
    for tool in tools:
        intact = []
        for i, word in enumerate(HOSTILE):
            out_dir = fleet.out_path(f"fid.{tool}.{i}")
            os.makedirs(out_dir, exist_ok=True)
            log = os.path.join(out_dir, "log")
            raw = os.fsencode(word)
            # What a word made on the host (">out" does, through a shell)
            # must not change the next word's fate; one file, as in any
            # home, for "*" to match.
            for entry in os.listdir(fleet.args.home):
                if not entry.startswith("."):
                    os.remove(os.path.join(fleet.args.home, entry))
            open(os.path.join(fleet.args.home, "notes.txt"), "w").close()
            with open(log, "wb") as stdout:
                argv = fleet.argv(tool, ["hexargs", word], out_dir, hosts=[host])
                subprocess.run(argv, stdout=stdout, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                               env=fleet.env)
            if tool.startswith("ansible"):
                fleet.end_ansible_masters()
            expect = (raw.hex() + "\n").encode()
            intact.append(fleet.good_hosts_one(tool, out_dir, log, host, expect))
        table[tool] = intact
    return table


def good_hosts_one(self, tool, out_dir, log, host, expect):
    hosts = self.hosts
    self.hosts = [host]
    try:
        return self.good_hosts(tool, out_dir, log, expect) == 1
    finally:
        self.hosts = hosts


Fleet.good_hosts_one = good_hosts_one


def show(word):
    """The word as a Python literal in a Markdown code span."""
    return "`` " + repr(word).replace("|", "\\|") + " ``"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--hosts", required=True, help="file of host names, one a line")
    p.add_argument("--inventory", required=True)
    p.add_argument("--scratch", required=True)
    p.add_argument("--mib", required=True, help="the file the hosts' mib command prints")
    p.add_argument("--home", required=True, help="the first host's home, emptied before each word")
    p.add_argument("--jobs", type=int, default=64)
    p.add_argument("--timeout", type=int, default=120)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--shared-path", required=True,
                   help="a directory whose ssh shares connections (its control sockets lie in it)")
    p.add_argument("--tools", default="vorn,vorn-results,vorn-xargs,vorn-shared,pssh,ansible,parallel-floor,"
                   "xargs-floor")
    args = p.parse_args()
    fleet = Fleet(args)
    tools = args.tools.split(",")

    rows = bench(fleet, args, tools)
    print(f"\n{len(fleet.hosts)} hosts, {args.jobs} at once, median of {args.runs} runs\n")
    print("| command | tool | wall s | CPU s | peak memory MiB | hosts right |")
    print("|---|---|---|---|---|---|")
    for label, tool, wall, cpu, peak, good, wrong in rows:
        right = "-" if good is None else f"{good}/{len(fleet.hosts)}"
        if wrong:
            right += " **WRONG**"
        print(f"| {label} | {NAMES.get(tool, tool)} | {wall:.2f} | {cpu:.2f} | {peak:.0f} | {right} |")
    failed = [f"{label} through {tool}" for label, tool, *_, wrong in rows if wrong]
    if failed:
        # Times of calls that failed compare nothing.
        print("\nwrong answers, so no ratios: " + ", ".join(failed), file=sys.stderr)
        sys.exit(1)
    walls = {(label, tool): wall for label, tool, wall, *_ in rows}
    print()
    for label in dict.fromkeys(r[0] for r in rows):
        parts = [f"{t} {walls[(label, t)] / walls[(label, 'vorn')]:.2f}x" for t in tools if t != "vorn"]
        print(f"{label}: wall time against vorn on parallel --tag: " + ", ".join(parts))

    fid_tools = [t for t in ["vorn", "pssh", "pssh-quoted", "ansible", "ansible-quoted"]
                 if t.split("-")[0] in [u.split("-")[0] for u in tools]]
    if not fid_tools:
        return
    table = fidelity(fleet, fid_tools)
    print("\nEach word of the hostile vector alone, to one host (yes: arrived intact)\n")
    print("| word | " + " | ".join(fid_tools) + " |")
    print("|---|" + "---|" * len(fid_tools))
    for i, word in enumerate(HOSTILE):
        print(f"| {show(word)} | " + " | ".join("yes" if table[t][i] else "**no**" for t in fid_tools) + " |")
    print("| intact | " + " | ".join(f"{sum(table[t])}/{len(HOSTILE)}" for t in fid_tools) + " |")
    # vorn must deliver every word, and every tool the plain one.
    broken = [t for t in fid_tools if not table[t][0]] + [t for t in fid_tools if t == "vorn" and not all(table[t])]
    if broken:
        print("\nwords that had to arrive did not: " + ", ".join(dict.fromkeys(broken)), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
