#!/usr/bin/env python3
"""Throughput of whgraph_from_data: records times samples per second.

    python3 bench/whgraph_from_data_bench.py [--build BUILD] [--threads N ...] [--memory]

Generates (once, into /tmp/whgraph_from_data_bench) the two standard tables
with bench/gen_samples.py: nv = 60 variables with k = 2 and 20,000 samples,
and nv = 1000 with k = 1 and 5,000 samples (2 or 3 categories each), and
runs whgraph_from_data on each with every thread count asked for (0: all
cores, the default), writing the whgraph file to the same directory. Prints,
for every run, the whole-process wall time and the records (subsets of 0 to
k+1 variables) times samples per second, all measured in this one run.

--memory also measures the peak memory of one run at k = 1 on a table of
about 140 MB: 41 columns (one constant) with skewed categories and 5%
missing cells, 1,700,000 rows, against the size of the file.
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = [(60, 2, 20000), (1000, 1, 5000)]


def records(nv, k):
    total, c = 1, 1
    for j in range(1, k + 2):
        c = c * (nv - j + 1) // j
        total += c
    return total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--threads", type=int, nargs="*", default=[0, 1])
    ap.add_argument("--dir", default="/tmp/whgraph_from_data_bench")
    ap.add_argument("--memory", action="store_true")
    a = ap.parse_args()
    prog = os.path.join(a.build, "whgraph_from_data")
    os.makedirs(a.dir, exist_ok=True)
    print("%-22s %8s %10s %8s %8s %16s" % ("case", "threads", "records", "samples", "wall s",
                                           "rec*samples/s"))
    for nv, k, n in CASES:
        data = os.path.join(a.dir, "nv%d_n%d.csv" % (nv, n))
        if not os.path.exists(data):
            subprocess.run([sys.executable, os.path.join(HERE, "gen_samples.py"), "--nv", str(nv),
                            "--k", str(k), "--n", str(n), "--seed", "1", "--out", data + ".part"],
                           check=True)
            os.rename(data + ".part", data)
        out = os.path.join(a.dir, "nv%d_k%d.whgraph" % (nv, k))
        for t in a.threads:
            start = time.perf_counter()
            subprocess.run([prog, "--data", data, "--header", "--k", str(k), "--threads", str(t),
                            "--whgraph", out], check=True)
            wall = time.perf_counter() - start
            nh = records(nv, k)
            print("%-22s %8s %10d %8d %8.3f %16.3g" % ("nv=%d k=%d" % (nv, k),
                                                       t if t else "all", nh, n, wall,
                                                       nh * n / wall))
    if a.memory:
        memory(prog, a.dir)


def memory(prog, where):
    data = os.path.join(where, "shaped_41x1700000.csv")
    if not os.path.exists(data):
        subprocess.run([sys.executable, os.path.join(HERE, "gen_samples.py"), "--nv", "40",
                        "--k", "1", "--n", "1700000", "--seed", "3", "--categories", "2-6",
                        "--skew", "2", "--missing", "0.05", "--constant", "1", "--out",
                        data + ".part"], check=True)
        os.rename(data + ".part", data)
    out = os.path.join(where, "shaped.whgraph")
    start = time.perf_counter()
    p = subprocess.Popen([prog, "--data", data, "--header", "--k", "1", "--out", out])
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("whgraph_from_data failed on " + data)
    size = os.path.getsize(data)
    peak = usage.ru_maxrss * 1024
    print("memory: a table of %.0f MB (41 columns, 1,700,000 rows), k = 1: peak %.0f MB, "
          "%.2f of the file's size, %.2f s" % (size / 1e6, peak / 1e6, peak / size, wall))


if __name__ == "__main__":
    main()
