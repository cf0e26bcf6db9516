#!/usr/bin/env python3
"""The benchmark: for each standard input, the whole-process wall time and
peak resident memory of greedy_htree and of the read floor (a program that
only reads the same file and parses every number), and their ratios, all
measured in this one run.

    python3 bench/run.py [--build DIR] [--data DIR] [--only NAME...] [--scaling] [--repeat N]
                         [--instructions]

Inputs are generated once into --data (default /tmp/greedy_htree_bench) with
bench/gen_whgraph. --scaling measures nv = 50, 100, 150, 200 at k = 3 instead,
for the growth table of the README.

--instructions counts, instead of timing, the instructions that greedy_htree
executes per record (under valgrind's callgrind, so nv = 200 takes half an
hour), split into the queue, the acyclicity tests, reading the file and the
rest. The counts do not depend on the machine's load, nor on how long a
memory access takes.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

STANDARD = [
    # name, nv, k, generator flags
    ("nv60_k3", 60, 3, []),
    ("nv60_k3_ties", 60, 3, ["--ties"]),
    ("nv40_k4", 40, 4, []),
    ("nv40_k4_ties", 40, 4, ["--ties"]),
    ("nv100_k3", 100, 3, []),
    ("nv100_k3_ties", 100, 3, ["--ties"]),
    ("nv2000_k1", 2000, 1, []),
    ("nv2000_k1_ties", 2000, 1, ["--ties"]),
    ("nv200_k3", 200, 3, []),
    ("nv200_k3_ties", 200, 3, ["--ties"]),
]
SCALING = [("scale_nv%d_k3" % nv, nv, 3, []) for nv in (50, 100, 150, 200)]


def measure(cmd):
    """Wall seconds and peak RSS in bytes of one process."""
    start = time.monotonic()
    with open(os.devnull, "wb") as null:
        p = subprocess.Popen(cmd, stdout=null, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.monotonic() - start
        err = p.stderr.read().decode(errors="replace")
        p.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(cmd), code, err.strip()))
    return wall, usage.ru_maxrss * 1024


# Where a function's own instructions count, by its name.
PARTS = [
    ("queue", ("pqueue::",)),
    ("tests", ("JunctionForest::", "ForestLayout::", "VertexTree::", "bits::", "positions::",
               "renumbered::", "general::", "graham_reduce", "add_hedge")),
    ("reading", ("read_whgraph", "from_chars", "read_double", "parse_double", "TokenReader")),
]


def instructions(cmd):
    """Instructions executed by cmd in total and by part, from callgrind."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        with open(os.devnull, "wb") as null:
            subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd,
                           stdout=null, stderr=null, check=True)
        text = subprocess.run(["callgrind_annotate", "--auto=no", "--threshold=100", out],
                              capture_output=True, text=True, check=True).stdout
    parts = {name: 0 for name, _ in PARTS}
    parts["rest"] = 0
    total = 0
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+(.*)", line)
        if not m:
            continue
        n = int(m.group(1).replace(",", ""))
        if "PROGRAM TOTALS" in m.group(2):
            total = n
            continue
        # "file:function [object]": the file has no colon of its own.
        func = m.group(2).split(":", 1)[-1]
        part = next((name for name, keys in PARTS if any(key in func for key in keys)), "rest")
        parts[part] += n
    return total, parts


def records(nv, k):
    from math import comb
    return sum(comb(nv, m) for m in range(min(k + 1, nv) + 1))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--data", default="/tmp/greedy_htree_bench")
    ap.add_argument("--only", nargs="*")
    ap.add_argument("--scaling", action="store_true")
    ap.add_argument("--repeat", type=int, default=3, help="runs of each, the best counts")
    ap.add_argument("--instructions", action="store_true",
                    help="count instructions per record instead of timing")
    a = ap.parse_args()
    if a.instructions and not (shutil.which("valgrind") and shutil.which("callgrind_annotate")):
        sys.exit("--instructions needs valgrind (apt-get install -y valgrind)")
    tool = os.path.join(a.build, "greedy_htree")
    gen = os.path.join(a.build, "bench", "gen_whgraph")
    floor = os.path.join(a.build, "bench", "read_floor")
    os.makedirs(a.data, exist_ok=True)
    inputs = SCALING if a.scaling else STANDARD
    if a.only:
        inputs = [i for i in inputs if i[0] in a.only]
    if a.instructions:
        print("%-16s %10s %9s %8s %8s %8s %8s   (instructions per record)" %
              ("input", "records", "total", "queue", "tests", "reading", "rest"))
    else:
        print("%-16s %10s %8s %9s %8s %7s %9s %8s" %
              ("input", "records", "MB", "tool s", "floor s", "ratio", "tool MB", "B/rec"))
    for name, nv, k, flags in inputs:
        path = os.path.join(a.data, name + ".whgraph")
        if not os.path.exists(path):
            with open(path + ".part", "wb") as f:
                subprocess.run([gen, str(nv), str(k), "1"] + flags, stdout=f, check=True)
            os.rename(path + ".part", path)
        n = records(nv, k)
        size = os.path.getsize(path)
        if a.instructions:
            total, parts = instructions([tool, "--whgraph", path, "--htree",
                                         os.path.join(a.data, name + ".htree")])
            print("%-16s %10d %9.0f %8.0f %8.0f %8.0f %8.0f" %
                  ((name, n, total / n) + tuple(parts[p] / n for p in ("queue", "tests", "reading", "rest"))),
                  flush=True)
            continue
        # The floor first, so that both read the file from the page cache;
        # then the best of a few runs of each (runs of over a minute once),
        # since a shared machine only ever adds time.
        measure([floor, path])
        floor_s = min(measure([floor, path])[0] for _ in range(a.repeat))
        tool_cmd = [tool, "--whgraph", path, "--htree", os.path.join(a.data, name + ".htree")]
        tool_s, tool_rss = measure(tool_cmd)
        for _ in range(a.repeat - 1):
            if tool_s > 60:
                break
            tool_s = min(tool_s, measure(tool_cmd)[0])
        print("%-16s %10d %8.1f %9.2f %8.2f %7.1f %9.1f %8.1f" %
              (name, n, size / 1e6, tool_s, floor_s, tool_s / floor_s, tool_rss / 1e6, tool_rss / n),
              flush=True)


if __name__ == "__main__":
    main()
