#!/usr/bin/env python3
"""htree_learn on wide tables: the wide search against the Chow-Liu tree.

    python3 bench/wide_bench.py BUILD_DIR [--dir DIR] [--threads N] [--quick]
                                [--cols C] [--rows N] [--very-wide C] [--small C]

Generates its tables (cached in DIR, default /tmp/wide_bench) with its own
generator, fast at any width (bench/gen_tables.py draws cell by cell in
Python): a random forest of hidden causes and columns where each column
depends on one or two earlier variables (a hidden cause of 2 to 4 states
or an earlier column) with a strength drawn in 0.2..0.9, categories 2 to 6
with skewed weights, column order shuffled. Hidden causes are not written,
so the best model is no tree. The seed fixes everything.

Each table is split into train (4/5 of the rows) and test (the other
fifth, rows i with i % 5 == 0); every model is learned on train and scored
on test by `htree_model score --unseen skip` (nats per row, higher is
better). It prints, from one run:

- the wide table (default 2000 columns x 20000 rows): `htree_learn --k 2`
  (the wide search, as the report's `structure:` line says), its time and
  held-out log-likelihood, against the Chow-Liu tree
  (`htree_learn --k 1 --score ll --alpha 1 --noimprove`, the maximum
  spanning tree of the mutual information of counts smoothed by 1, tables
  smoothed by 1) on the same split, and their difference;
- the very wide table (default 10000 columns x 20000 rows) at `--k 1`: the
  wide search's time and held-out score, and the Chow-Liu tree's;
- a small table (default 40 columns x 3000 rows) where both ways run:
  `--wide on` against `--wide off` at `--k 2`, the ratio of their held-out
  log-likelihoods (both negative: a ratio below 1 means the wide one is
  better) and their times.

Programs run with --threads N (default 8: the machine is shared).
--quick makes the tables 5 times smaller.
"""
import argparse
import os
import re
import subprocess
import sys
import time

import numpy as np


def generate(path, rows, cols, seed):
    """Writes a CSV table of rows x cols categorical values (header c0..)."""
    rng = np.random.default_rng(seed)
    hidden = max(1, cols // 8)
    # Variables: hidden causes first, then columns; each column has one or
    # two parents among the variables before it.
    total = hidden + cols
    values = np.zeros((total, rows), dtype=np.int64)
    ncat = np.zeros(total, dtype=np.int64)
    for h in range(hidden):
        ncat[h] = rng.integers(2, 5)
        p = rng.dirichlet(np.ones(ncat[h]))
        values[h] = rng.choice(ncat[h], size=rows, p=p)
    for j in range(hidden, total):
        c = int(rng.integers(2, 7))
        ncat[j] = c
        npar = 1 if rng.random() < 0.6 else 2
        parents = rng.choice(j, size=min(npar, j), replace=False)
        # The base distribution: skewed weights.
        base = rng.random(c) ** 2.0
        base /= base.sum()
        draw = rng.choice(c, size=rows, p=base)
        out = draw.copy()
        for p in parents:
            strength = rng.uniform(0.2, 0.9) / len(parents)
            image = rng.integers(0, c, size=ncat[p])
            take = rng.random(rows) < strength
            out = np.where(take, image[values[p]], out)
        values[j] = out
    order = rng.permutation(cols)
    table = values[hidden:][order]
    with open(path + ".part", "w") as f:
        f.write(",".join("c%d" % i for i in range(cols)) + "\n")
        letters = np.array(list("abcdef"))
        text = letters[table.T]
        for r in range(rows):
            f.write(",".join(text[r]) + "\n")
    os.replace(path + ".part", path)


def split(path):
    train, test = path[:-4] + ".train.csv", path[:-4] + ".test.csv"
    if not os.path.exists(test):
        with open(path) as f:
            lines = f.read().splitlines()
        head, body = lines[0], lines[1:]
        with open(train, "w") as f:
            f.write(head + "\n" + "".join(x + "\n" for i, x in enumerate(body) if i % 5))
        with open(test, "w") as f:
            f.write(head + "\n" + "".join(x + "\n" for i, x in enumerate(body) if i % 5 == 0))
    return train, test


def table(d, name, rows, cols, seed):
    path = os.path.join(d, "%s_%dx%d.csv" % (name, cols, rows))
    if not os.path.exists(path):
        generate(path, rows, cols, seed)
    return split(path)


def learn(build, train, test, d, tag, args, threads):
    model = os.path.join(d, tag + ".model")
    t0 = time.time()
    p = subprocess.run([os.path.join(build, "htree_learn"), "--data", train, "--header",
                        "--model", model, "--threads", str(threads)] + args,
                       capture_output=True, text=True)
    secs = time.time() - t0
    if p.returncode != 0:
        sys.exit("wide_bench.py: htree_learn %s failed: %s" % (" ".join(args), p.stderr))
    s = subprocess.run([os.path.join(build, "htree_model"), "score", "--model", model, "--data",
                        test, "--header", "--unseen", "skip"], capture_output=True, text=True)
    if s.returncode != 0:
        sys.exit("wide_bench.py: htree_model score failed: %s" % s.stderr)
    m = re.search(r"mean log-likelihood = (\S+)", s.stdout)
    scored = re.search(r"rows = (\d+)", s.stdout)
    way = re.search(r"^structure: (.*)$", p.stdout, re.M)
    chosen = re.search(r"^chosen: (.*)$", p.stdout, re.M)
    return dict(secs=secs, heldout=float(m.group(1)), rows=scored.group(1) if scored else "?",
                way=way.group(1) if way else "?", chosen=chosen.group(1) if chosen else "-")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--dir", default="/tmp/wide_bench")
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--cols", type=int, default=2000)
    ap.add_argument("--rows", type=int, default=20000)
    ap.add_argument("--very-wide", type=int, default=10000)
    ap.add_argument("--very-wide-rows", type=int, default=20000)
    ap.add_argument("--small", type=int, default=40)
    a = ap.parse_args()
    q = 5 if a.quick else 1
    os.makedirs(a.dir, exist_ok=True)
    th = a.threads

    def show(label, x):
        print("%-44s %8.2f s  held-out %.6f  (%s; %s)" % (label, x["secs"], x["heldout"], x["way"],
                                                          x["chosen"]))
        sys.stdout.flush()

    print("threads = %d" % th)
    train, test = table(a.dir, "wide", a.rows // q, a.cols // q, 1)
    w2 = learn(a.build, train, test, a.dir, "wide_k2", ["--k", "2"], th)
    show("%d x %d, k = 2" % (a.cols // q, a.rows // q), w2)
    cl = learn(a.build, train, test, a.dir, "wide_cl",
               ["--k", "1", "--score", "ll", "--alpha", "1", "--noimprove"], th)
    show("%d x %d, Chow-Liu tree" % (a.cols // q, a.rows // q), cl)
    print("k = 2 minus Chow-Liu: %+.6f nats per held-out row" % (w2["heldout"] - cl["heldout"]))

    train, test = table(a.dir, "verywide", a.very_wide_rows // q, a.very_wide // q, 2)
    v1 = learn(a.build, train, test, a.dir, "verywide_k1", ["--k", "1"], th)
    show("%d x %d, k = 1" % (a.very_wide // q, a.very_wide_rows // q), v1)
    vc = learn(a.build, train, test, a.dir, "verywide_cl",
               ["--k", "1", "--score", "ll", "--alpha", "1", "--noimprove"], th)
    show("%d x %d, Chow-Liu tree" % (a.very_wide // q, a.very_wide_rows // q), vc)

    train, test = table(a.dir, "small", 3000, a.small, 3)
    on = learn(a.build, train, test, a.dir, "small_on", ["--k", "2", "--wide", "on"], th)
    off = learn(a.build, train, test, a.dir, "small_off", ["--k", "2", "--wide", "off"], th)
    show("%d x 3000, k = 2, --wide on" % a.small, on)
    show("%d x 3000, k = 2, --wide off" % a.small, off)
    print("held-out ratio wide / exact: %.5f (below 1: the wide one is better); time ratio %.2f"
          % (on["heldout"] / off["heldout"], on["secs"] / off["secs"]))


if __name__ == "__main__":
    main()
