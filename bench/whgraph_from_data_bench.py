#!/usr/bin/env python3
"""Throughput of whgraph_from_data: records times samples per second.

    python3 bench/whgraph_from_data_bench.py [--build BUILD] [--threads N ...]

Generates (once, into /tmp/whgraph_from_data_bench) the two standard tables
with bench/gen_samples.py: nv = 60 variables with k = 2 and 20,000 samples,
and nv = 1000 with k = 1 and 5,000 samples (2 or 3 categories each), and
runs whgraph_from_data on each with every thread count asked for (0: all
cores, the default), writing the whgraph file to the same directory. Prints,
for every run, the whole-process wall time and the records (subsets of 0 to
k+1 variables) times samples per second, all measured in this one run.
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


if __name__ == "__main__":
    main()
