#!/usr/bin/env python3
"""Throughput and memory of htree_model, against the read floor.

    python3 bench/model_bench.py [--build BUILD] [--dir DIR] [--rows N] [--repeat R]

Generates once (into DIR, default /tmp/htree_model_bench) a table of a
realistic shape with bench/gen_samples.py: N rows (default 1e6) of 60
columns (58 variables of a k = 3 model with skewed categories, 5% missing
cells, a fifth of the variables weak, and 2 constant columns). Learns a
hypertree of width 3 and one of width 1 from a prefix of 1e5 rows
(whgraph_from_data, greedy_htree), and measures in this one run, for each:

- fit and score: cells (rows x columns) per second and peak memory, and
  their ratio to the read floor (bench/model_read_floor.cc: read in 1 MB
  blocks, split, intern every value through the cache and category index
  that fit uses,
  the least work any fit must do) on the same file;
- sample: cells per second, drawing N rows from the fitted model;
- if BUILD/bench/model_query_bench exists, the query latency it prints
  (marginal_ms, mpe_ms) on a model of 200 variables, k = 3, 2 to 5
  categories, run as `model_query_bench M`.

Each timing is the best of R runs (default 3), the peak memory the largest
resident size of those runs (/usr/bin/time, else os.wait4). Prints a table; no
pass or fail: the machine is shared and the numbers are for reading.
"""
import argparse
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
COLUMNS = 60
PREFIX = 100000


TIME = "/usr/bin/time"


def measure(cmd, stdout=subprocess.DEVNULL):
    """Wall seconds and peak resident kilobytes of one run of cmd. The peak
    comes from /usr/bin/time where it is installed: a child keeps the peak of
    the process it was forked from, and this script's own is some 14 MB,
    more than the read floor of a small file; without it, from os.wait4."""
    peak_file = None
    if os.path.exists(TIME):
        peak_file = os.path.join(os.environ.get("TMPDIR", "/tmp"), "model_bench_peak.%d" % os.getpid())
        cmd = [TIME, "-f", "%M", "-o", peak_file] + cmd
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=stdout, stderr=subprocess.PIPE)
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("%s: status %d\n%s" % (" ".join(cmd), p.returncode, err.decode(errors="replace")))
    peak = usage.ru_maxrss
    if peak_file:
        with open(peak_file) as f:
            peak = int(f.read().split()[-1])
        os.remove(peak_file)
    return wall, peak


def best(cmd, repeat):
    runs = [measure(cmd) for _ in range(repeat)]
    return min(w for w, _ in runs), max(m for _, m in runs)


def once(path, make):
    """Makes path (through path.part) unless it is there already."""
    if not os.path.exists(path):
        make(path + ".part")
        os.rename(path + ".part", path)
    return path


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--dir", default="/tmp/htree_model_bench")
    ap.add_argument("--rows", type=int, default=1000000)
    ap.add_argument("--repeat", type=int, default=3)
    a = ap.parse_args()
    model_prog = os.path.join(a.build, "htree_model")
    floor_prog = os.path.join(a.build, "bench", "model_read_floor")
    wfd = os.path.join(a.build, "whgraph_from_data")
    greedy = os.path.join(a.build, "greedy_htree")
    os.makedirs(a.dir, exist_ok=True)
    gen = [sys.executable, os.path.join(HERE, "gen_samples.py")]

    data = once(os.path.join(a.dir, "data_n%d.csv" % a.rows), lambda out: run(
        gen + ["--nv", str(COLUMNS - 2), "--constant", "2", "--k", "3", "--n", str(a.rows),
               "--seed", "1", "--skew", "2", "--missing", "0.05", "--weak", "0.2",
               "--out", out]))

    def make_prefix(out):
        with open(data) as f, open(out, "w") as g:
            for i, line in enumerate(f):
                if i > PREFIX:
                    break
                g.write(line)
    prefix = once(os.path.join(a.dir, "prefix_n%d.csv" % a.rows), make_prefix)
    cells = a.rows * COLUMNS

    floor_s, floor_kb = best([floor_prog, data, "--header"], a.repeat)
    results = {}
    for k in (3, 1):
        whgraph = once(os.path.join(a.dir, "k%d_n%d.whgraph" % (k, a.rows)), lambda out: run(
            [wfd, "--data", prefix, "--header", "--k", str(k), "--threads", "4", "--whgraph", out]))
        htree = once(os.path.join(a.dir, "k%d_n%d.htree" % (k, a.rows)), lambda out: run(
            [greedy, "--whgraph", whgraph, "--htree", out]))
        model = os.path.join(a.dir, "k%d_n%d.json" % (k, a.rows))
        fit = best([model_prog, "fit", "--data", data, "--header", "--htree", htree,
                    "--model", model], a.repeat)
        score = best([model_prog, "score", "--model", model, "--data", data, "--header"],
                     a.repeat)
        sample = best([model_prog, "sample", "--model", model, "--rows", str(a.rows), "--seed",
                       "1", "--out", os.path.join(a.dir, "sample_k%d.csv" % k)], a.repeat)
        results[k] = (fit, score, sample)

    print("data: %d rows x %d columns (%s), read floor %.3f s, %.1f MB peak" %
          (a.rows, COLUMNS, data, floor_s, floor_kb / 1024))
    print("%-26s %14s %14s" % ("", "k = 3", "k = 1"))

    def line(label, f):
        print("%-26s %14s %14s" % (label, f(results[3]), f(results[1])))
    line("fit cells/s", lambda r: "%.3g" % (cells / r[0][0]))
    line("fit time / floor", lambda r: "%.2f" % (r[0][0] / floor_s))
    line("fit peak MB", lambda r: "%.1f" % (r[0][1] / 1024))
    line("fit peak / floor", lambda r: "%.2f" % (r[0][1] / floor_kb))
    line("score cells/s", lambda r: "%.3g" % (cells / r[1][0]))
    line("score time / floor", lambda r: "%.2f" % (r[1][0] / floor_s))
    line("score peak MB", lambda r: "%.1f" % (r[1][1] / 1024))
    line("sample cells/s", lambda r: "%.3g" % (cells / r[2][0]))
    line("sample peak MB", lambda r: "%.1f" % (r[2][1] / 1024))
    print("%-26s %14.3g" % ("floor cells/s", cells / floor_s))

    query_prog = os.path.join(a.build, "bench", "model_query_bench")
    if not os.path.exists(query_prog):
        print("query: %s not built; skipped" % query_prog)
        return
    qdata = os.path.join(a.dir, "query_nv200.csv")
    qtruth = os.path.join(a.dir, "query_nv200.htree")
    if not (os.path.exists(qdata) and os.path.exists(qtruth)):
        run(gen + ["--nv", "200", "--k", "3", "--categories", "2-5", "--n", "20000", "--seed", "2",
                   "--structure", qtruth, "--out", qdata])
    qmodel = os.path.join(a.dir, "query_nv200.json")
    run([model_prog, "fit", "--data", qdata, "--header", "--htree", qtruth, "--model", qmodel,
         "--alpha", "0.5"])
    p = subprocess.run([query_prog, qmodel], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    text = p.stdout.decode(errors="replace")
    found = {}
    for key in ("marginal_ms", "mpe_ms"):
        m = re.search(key + r"\D*?([-+0-9.eE]+)", text)
        found[key] = m.group(1) if m else "?"
    print("query (200 variables, k = 3, 2-5 categories): marginal_ms %s, mpe_ms %s%s" %
          (found["marginal_ms"], found["mpe_ms"],
           "" if p.returncode == 0 else " (status %d: %s)" % (p.returncode, text.strip()[:200])))


if __name__ == "__main__":
    main()
