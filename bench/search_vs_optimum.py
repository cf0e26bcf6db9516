#!/usr/bin/env python3
"""How close htree_improve comes to the best hypertree of width 2, which
bench/exact_htree2 finds exactly, on whgraph files of 10 to 18 variables
made by whgraph_from_data from tables that bench/gen_samples.py draws:
strong and weak dependencies, few and many categories, skewed columns, a
missing-value category, a constant column, from tree and 2-tree models.

    python3 bench/search_vs_optimum.py [--build DIR] [--dir DIR] [--threads N]

For each file: the optimum, and for htree_improve from greedy_htree's
hypertree and from its own growth the true weight of the result (as
htree_check prints it), its gap to the optimum and whether it reached it
(to 1e-12 of the weight's magnitude). Any result above the optimum is a bug
of one of the two. Target: the optimum on at least 11 of the 12 files, by
each start. Generated files are kept in --dir and reused.
"""
import argparse
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, "gen_samples.py")

# name, gen_samples arguments.
SLICES = [
    ("tree-10", "--nv 10 --k 1 --n 2000 --seed 101"),
    ("2tree-10-weak", "--nv 10 --k 2 --n 1500 --seed 102 --weak 0.5"),
    ("2tree-11-skew", "--nv 11 --k 2 --n 3000 --seed 103 --skew 2 --categories 2-6"),
    ("2tree-12", "--nv 12 --k 2 --n 2000 --seed 104"),
    ("tree-12-missing", "--nv 12 --k 1 --n 2500 --seed 105 --missing 0.05 --constant 1"),
    ("2tree-13-strong", "--nv 13 --k 2 --n 1000 --seed 106 --strength 0.95"),
    ("2tree-14-weak", "--nv 14 --k 2 --n 800 --seed 107 --weak 0.4 --weak-strength 0.05"),
    ("2tree-15-many", "--nv 15 --k 2 --n 4000 --seed 108 --categories 3-8 --skew 1.5"),
    ("tree-16", "--nv 16 --k 1 --n 1500 --seed 109 --strength 0.3"),
    ("2tree-16-shaped", "--nv 16 --k 2 --n 3000 --seed 110 --skew 2 --missing 0.05"),
    ("2tree-17-weak", "--nv 17 --k 2 --n 2000 --seed 111 --weak 0.3"),
    ("2tree-18", "--nv 18 --k 2 --n 3000 --seed 112 --categories 2-4"),
]


def run(cmd):
    start = time.monotonic()
    p = subprocess.run(cmd, capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(cmd), p.returncode, p.stderr.strip()))
    return time.monotonic() - start, p.stdout


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--dir", default="/tmp/search_vs_optimum")
    ap.add_argument("--threads", type=int, default=4)
    a = ap.parse_args()
    prog = lambda name: os.path.join(a.build, name)  # noqa: E731
    os.makedirs(a.dir, exist_ok=True)
    th = str(a.threads)
    print("| file | nv | optimum | exact s | from greedy | gap | reached | s | "
          "from its growth | gap | reached | s |")
    print("|" + "---|" * 12)
    reached = {"greedy": 0, "growth": 0}
    above = []
    for name, args in SLICES:
        base = os.path.join(a.dir, name)
        g = base + ".whgraph"
        if not os.path.exists(g):
            run([sys.executable, GEN] + args.split() + ["--out", base + ".csv"])
            run([prog("whgraph_from_data"), "--data", base + ".csv", "--header", "--k", "2",
                 "--out", g + ".part", "--threads", th])
            os.rename(g + ".part", g)
        nv = int(next(l for l in open(g) if not l.startswith("#")).split()[0])
        ex_s, out = run([prog("bench/exact_htree2"), g, "--threads", th, "--out",
                         base + ".exact.htree"])
        opt = float(re.search(r"^best weight = (\S+)$", out, re.M).group(1))
        tol = 1e-12 * max(1.0, abs(opt))
        run([prog("greedy_htree"), "--whgraph", g, "--htree", base + ".greedy.htree", "--nodebug"])
        row = [name, str(nv), "%.10f" % opt, "%.2f" % ex_s]
        for label, start in (("greedy", ["--htree", base + ".greedy.htree"]), ("growth", [])):
            secs, out = run([prog("htree_improve"), "--whgraph", g, "--out",
                             "%s.%s.improved.htree" % (base, label), "--threads", th] + start)
            w = float(re.search(r"^result weight = (\S+)$", out, re.M).group(1))
            ok = w >= opt - tol
            if w > opt + tol:
                above.append("%s from %s" % (name, label))
            reached[label] += ok
            row += ["%.10f" % w, "%.3g" % (opt - w), "yes" if ok else "NO", "%.2f" % secs]
        print("| " + " | ".join(row) + " |")
        sys.stdout.flush()
    n = len(SLICES)
    print()
    for label in ("greedy", "growth"):
        print("from %-7s the optimum on %d of %d" % (label, reached[label], n))
    if above:
        print("ABOVE THE OPTIMUM (a bug): " + ", ".join(above))
    met = not above and all(r >= n - 1 for r in reached.values())
    print("target (>= %d of %d by each start): %s" % (n - 1, n, "met" if met else "NOT MET"))
    sys.exit(0 if met else 1)


if __name__ == "__main__":
    main()
