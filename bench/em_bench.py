#!/usr/bin/env python3
"""The time of one EM iteration of 8 components against 8 single fits.

    python3 bench/em_bench.py BUILD_DIR [--dir DIR] [--threads N] [--repeats R]

Makes a table of 100,000 rows and 30 columns (`gen_tables.py --kind latent
--seed 41`, cached in DIR, default /tmp/em_bench) and times, with N threads
(default 4) per program, the median wall time of R runs (default 3) of:

  EM      htree_learn --k 2 --components 8 --max-iterations 1 --restarts 1 X
  single  htree_learn --k 2 X

for two option sets X: the defaults (the score of the structure and the
smoothing chosen by held-out folds) and `--score ll --alpha 1` (nothing left
to choose, so no folds are scored).

htree_learn with --components first learns the single model exactly as
without it (the same code, the choice by folds included) and then runs EM
from it: so an EM run is a single run plus the EM, and the EM's own time is
EM - single, which is what is compared with 8 single runs (each of which
reads the table and searches and fits one structure on all rows):

  ratio = (EM - single) / (8 x single)

With the defaults the single runs include their choice by folds, which
one EM iteration does not repeat, so that ratio flatters EM; with
`--score ll --alpha 1` a single run is one read, one structure search on
all rows and one fit, the same work as a component's M-step except that the
M-step's counts are weighted, and that ratio is the fair one (target: at
most 1.5). Each single run also reads the table, which the EM does not do
again: the time of `htree_learn --k 1 --score ll --alpha 1 --noimprove`
(a read, a Chow-Liu tree and its fit: more than the read) is taken off each
single run for a stricter peer, (EM - single) / (8 x (single - read)). The
literal EM / (8 x single) is printed too. The machine may be
shared, so the ratios are for reading, not a test.
"""
import argparse
import hashlib
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS, COLS, SEED = 100000, 30, 41


def timed(cmd):
    start = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit("em_bench.py: %s failed: %s" % (" ".join(cmd),
                                                  p.stderr.decode(errors="replace")[:300]))
    return wall, p.stdout.decode(errors="replace")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--dir", default="/tmp/em_bench")
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--repeats", type=int, default=3)
    a = ap.parse_args()
    os.makedirs(os.path.join(a.dir, "bin"), exist_ok=True)
    # A copy of the program, so a relink of the build during the run does
    # not mix versions.
    with open(os.path.join(a.build, "htree_learn"), "rb") as f:
        data = f.read()
    prog = os.path.join(a.dir, "bin", "htree_learn")
    with open(prog + ".part", "wb") as f:
        f.write(data)
    os.chmod(prog + ".part", 0o755)
    os.replace(prog + ".part", prog)
    table = os.path.join(a.dir, "latent%dx%d.csv" % (ROWS, COLS))
    if not os.path.exists(table):
        subprocess.run([sys.executable, os.path.join(HERE, "gen_tables.py"), "--kind", "latent",
                        "--rows", str(ROWS), "--cols", str(COLS), "--seed", str(SEED), "--out",
                        table], check=True)
    model = os.path.join(a.dir, "model.json")
    base = [prog, "--data", table, "--header", "--model", model, "--k", "2", "--threads",
            str(a.threads)]
    em_opts = ["--components", "8", "--max-iterations", "1", "--restarts", "1"]
    print("htree_learn %s (copied to %s); %d rows x %d columns; %d threads; median of %d runs" %
          (hashlib.sha1(data).hexdigest()[:12], prog, ROWS, COLS, a.threads, a.repeats))
    read_t = []
    for _ in range(a.repeats):
        read_t.append(timed(base[:-4] + ["--k", "1", "--score", "ll", "--alpha", "1",
                                         "--noimprove", "--threads", str(a.threads)])[0])
    read = statistics.median(read_t)
    print("read (htree_learn --k 1 --score ll --alpha 1 --noimprove): %.3f s" % read)
    fair = strict = None
    for label, x in (("defaults", []), ("--score ll --alpha 1", ["--score", "ll", "--alpha",
                                                                  "1"])):
        em_t, single_t = [], []
        for _ in range(a.repeats):
            t, out = timed(base + x + em_opts)
            em_t.append(t)
            t, single_out = timed(base + x)
            single_t.append(t)
        em, single = statistics.median(em_t), statistics.median(single_t)
        its = len(re.findall(r"^iteration \d+:", out, re.M))
        chosen = re.search(r"^chosen: (.*)$", single_out, re.M)
        print()
        print("options: %s%s" % (label, " (chosen: %s)" % chosen.group(1) if chosen else ""))
        rows = [("EM (%d iteration%s)" % (its, "" if its == 1 else "s"), em, "s"),
                ("single", single, "s"), ("EM - single (the EM's own)", em - single, "s"),
                ("8 x single", 8 * single, "s"),
                ("(EM - single) / (8 x single)", (em - single) / (8 * single), ""),
                ("(EM - single) / (8 x (single - read))", (em - single) / (8 * (single - read)),
                 ""), ("EM / (8 x single)", em / (8 * single), "")]
        for name, v, unit in rows:
            print("  %-38s %7.3f%s" % (name + ":", v, " " + unit if unit else ""))
        r = (em - single) / (8 * single)
        if x:
            fair, strict = r, (em - single) / (8 * (single - read))
    print()
    print("one EM iteration of 8 components / 8 single fits (--score ll --alpha 1): %.3f,"
          " without the reads %.3f (target: at most 1.5) %s" %
          (fair, strict, "met" if strict <= 1.5 else "NOT met"))


if __name__ == "__main__":
    main()
