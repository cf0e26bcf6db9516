#!/usr/bin/env python3
"""Realistic categorical tables, for judging learned models on held-out rows.

    gen_tables.py --kind KIND --rows N --cols C --seed SEED [--out FILE]
    gen_tables.py --list

Writes a CSV file with a header line (c0,c1,...) and N rows of C columns.
Everything depends only on the arguments: the same seed gives the same bytes
(one generator, drawn from with random() only, so every Python 3 agrees).

A table is drawn from a random Bayesian network over hidden and written
variables. Hidden causes are latent variables with 2 to 4 states that drive
several written columns each and are not written themselves, so what a
decomposable model sees is a cluster of columns that hang together without
a single column explaining the rest. Every written column picks up to
`max_parents` parents among the variables made before it (hidden ones
included). Its conditional table, for every configuration of its parents,
spreads the weight 1-S over its categories by random weights raised to the
power `skew` (skew > 1: a few common categories and many rare ones) and gives
S, in equal parts, to the images of the parents' values under random maps, so
S sets the strength of the dependency: each column draws S from the kind's
strong or weak range (the share `weak` of the columns draw it from the weak
one). Columns are then of special shapes, each in the share the kind gives:

- many-valued: 20 to 30 categories, skewed;
- numeric-looking: an integer that is a parent's value times a spacing plus
  noise, 30 to 80 distinct values (like an age or a price), written as
  digits so that a reader sorts them by value;
- near copy: the value of an earlier written column, replaced by another
  category with probability 0.01 to 0.05 (a recoding of the same field);
- constant: one value throughout;
- missing: any non-constant column writes '?' in place of its value with
  the kind's probability per cell (its own draw, so it blurs values, but
  '?' is more likely in some columns: the probability is scaled per column
  by a random factor in 0..2).

Column order is shuffled so related columns are not neighbours.

Kinds (--list prints them with their settings):

- survey: answers of 3 to 5 categories driven by several hidden attitudes,
  moderate dependencies, 5% missing answers, a constant column;
- medical: a hidden disease state and a few observed causes, symptoms that
  depend strongly on them, an age-like numeric column, near copies of test
  results, 2% missing;
- census: many-valued, skewed fields (region, occupation), numeric columns,
  strong chains, a few near copies;
- weak: mostly weak dependencies (S 0.02..0.15) over 2 to 6 categories,
  where a model must not fit noise;
- mixed: a bit of everything: hidden causes, skewed many-valued columns,
  numeric columns, near copies, constants and missing values;
- ktree: rows of bench/gen_samples.py's k-tree model (k = 3, skewed
  categories, 3% missing, a fifth of the variables weak, one constant
  column), a table whose true structure is decomposable;
- latent: one hidden class of 2 to 6 values (unequal shares) drives most
  columns, like votes by party: each of 2 to 4 categories (yes, no, absent),
  with a class profile of its own (S 0.4..0.9); a tenth of the columns also
  depend on an earlier column, a tenth on nothing; 1% missing. Given the
  class the columns are nearly independent, so a mixture of independent
  categorical distributions is close to the true model, and one
  decomposable model of low width is not.
"""
import argparse
import os
import subprocess
import sys

import random

HERE = os.path.dirname(os.path.abspath(__file__))

# Settings of each kind: hidden causes per written column, the most parents,
# the range of categories, the strong and weak ranges of S, the weak share,
# the skew, shares of the special columns, missing-cell probability.
KINDS = {
    "survey": dict(hidden=0.25, max_parents=2, cats=(3, 5), strong=(0.3, 0.7), weak_s=(0.05, 0.2),
                   weak=0.3, skew=1.5, many=0.0, numeric=0.0, copy=0.0, constant=1, missing=0.05),
    "medical": dict(hidden=0.12, max_parents=3, cats=(2, 4), strong=(0.5, 0.9), weak_s=(0.05, 0.2),
                    weak=0.2, skew=2.0, many=0.05, numeric=0.08, copy=0.1, constant=1,
                    missing=0.02),
    "census": dict(hidden=0.08, max_parents=2, cats=(2, 8), strong=(0.4, 0.85), weak_s=(0.05, 0.2),
                   weak=0.2, skew=2.5, many=0.25, numeric=0.15, copy=0.08, constant=0,
                   missing=0.01),
    "weak": dict(hidden=0.1, max_parents=2, cats=(2, 6), strong=(0.1, 0.3), weak_s=(0.02, 0.15),
                 weak=0.7, skew=1.2, many=0.0, numeric=0.0, copy=0.0, constant=0, missing=0.0),
    "mixed": dict(hidden=0.15, max_parents=3, cats=(2, 6), strong=(0.3, 0.9), weak_s=(0.03, 0.2),
                  weak=0.3, skew=2.0, many=0.12, numeric=0.08, copy=0.08, constant=2,
                  missing=0.03),
}


def below(rng, m):
    return int(rng.random() * m)


def uniform(rng, lo, hi):
    return lo + (hi - lo) * rng.random()


def cumulative(weights):
    total = sum(weights)
    out, acc = [], 0.0
    for w in weights:
        acc += w / total
        out.append(acc)
    out[-1] = 1.0
    return out


def draw(cum, rng):
    u = rng.random()
    for i, c in enumerate(cum):
        if u < c:
            return i
    return len(cum) - 1


class Node:
    """A variable of the network: its parents, categories and, per parent
    configuration, a cumulative distribution (made on first use)."""

    def __init__(self, ncat, parents, strength, skew, rng, ncats):
        self.ncat = ncat
        self.parents = parents
        self.strength = strength
        self.skew = skew
        self.maps = [[below(rng, ncat) for _ in range(ncats[p])] for p in parents]
        self.tables = {}
        self.seed = below(rng, 1 << 30)

    def sample(self, values, rng):
        conf = tuple(values[p] for p in self.parents)
        cum = self.tables.get(conf)
        if cum is None:
            # A generator of the configuration's own, so the table does not
            # depend on the order in which the configurations occur.
            trng = random.Random(self.seed * 1000003 + hash_conf(conf))
            w = [trng.random() ** self.skew for _ in range(self.ncat)]
            tot = sum(w)
            w = [(1 - self.strength) * x / tot for x in w]
            for m, v in zip(self.maps, conf):
                w[m[v]] += self.strength / len(conf)
            cum = cumulative(w)
            self.tables[conf] = cum
        return draw(cum, rng)


def hash_conf(conf):
    h = 17
    for v in conf:
        h = (h * 31 + v + 1) % 1000000007
    return h


def generate(kind, rows, cols, seed):
    """The header and rows (lists of strings) of a table of the given kind."""
    p = KINDS[kind]
    rng = random.Random(seed)
    nhidden = max(1, int(round(p["hidden"] * cols)))
    nconst = min(p["constant"], max(0, cols - 2))
    nwritten = cols - nconst
    # Hidden causes first, then the written columns.
    ncats = []
    nodes = []
    written = []  # (node index, shape, extra)
    for _ in range(nhidden):
        ncats.append(2 + below(rng, 3))
        par = [below(rng, len(nodes))] if nodes and rng.random() < 0.4 else []
        nodes.append(Node(ncats[-1], par, uniform(rng, *p["strong"]), 1.0, rng, ncats))
    lo, hi = p["cats"]
    for c in range(nwritten):
        r = rng.random()
        is_weak = rng.random() < p["weak"]
        s = uniform(rng, *(p["weak_s"] if is_weak else p["strong"]))
        if written and r < p["copy"]:
            src = below(rng, len(written))
            written.append((written[src][0], "copy", (uniform(rng, 0.01, 0.05), src)))
            continue
        r -= p["copy"]
        if r < p["numeric"]:
            # An integer derived from a parent: parent's value times a spacing
            # plus noise, 30..80 distinct values in all.
            par = below(rng, len(nodes))
            distinct = 30 + below(rng, 51)
            spacing = max(1, distinct // max(1, ncats[par]))
            base = 18 + below(rng, 30)
            written.append((par, "numeric", (spacing, distinct, base, s)))
            continue
        r -= p["numeric"]
        ncat = 20 + below(rng, 11) if r < p["many"] else lo + below(rng, hi - lo + 1)
        npar = 1 + below(rng, p["max_parents"])
        # Prefer a hidden cause as one parent half the time.
        par = []
        for i in range(npar):
            if i == 0 and rng.random() < 0.5:
                cand = below(rng, nhidden)
            else:
                cand = below(rng, len(nodes))
            if cand not in par:
                par.append(cand)
        nodes.append(Node(ncat, par, s, p["skew"], rng, ncats))
        ncats.append(ncat)
        written.append((len(nodes) - 1, "plain", None))
    miss = [p["missing"] * 2 * rng.random() for _ in written]
    order = shuffled(list(range(cols)), rng)
    header = ["c%d" % i for i in range(cols)]
    out = []
    const_vals = ["k%d" % below(rng, 5) for _ in range(nconst)]
    for _ in range(rows):
        values = []
        for node in nodes:
            values.append(node.sample(values, rng))
        cells = []
        for j, (ni, shape, extra) in enumerate(written):
            if shape == "plain":
                cell = str(values[ni])
            elif shape == "copy":
                flip, src = extra
                if written[src][1] == "plain":
                    v = values[ni]
                    if rng.random() < flip:
                        v = below(rng, ncats[ni])
                    cell = str(v)
                else:
                    # A copy of a numeric column or of another copy: the
                    # cell as written, now and then recoded.
                    cell = cells[src]
                    if rng.random() < flip:
                        cell = cell + "x"
            else:
                spacing, distinct, base, s = extra
                if rng.random() < s + 0.3:
                    noise = below(rng, spacing + 1)
                    x = base + values[ni] * spacing + noise
                else:
                    x = base + below(rng, distinct)
                cell = str(min(x, base + distinct - 1))
            if miss[j] and rng.random() < miss[j]:
                cell = "?"
            cells.append(cell)
        cells += const_vals
        out.append([cells[order[i]] for i in range(cols)])
    return header, out


def generate_latent(rows, cols, seed):
    """The header and rows of a --kind latent table."""
    rng = random.Random(seed)
    nclass = 2 + below(rng, 5)
    shares = cumulative([0.3 + rng.random() for _ in range(nclass)])
    columns = []  # (categories, parent column or -1, depends on the class, nodes)
    for c in range(cols):
        ncat = 2 + below(rng, 3)
        r = rng.random()
        on_class = r >= 0.1
        parent = below(rng, c) if c and r >= 0.9 else -1
        # One distribution per (class, parent value): a random base spread
        # by 1-S, and S on the class's (and parent's) own category.
        s = uniform(rng, 0.4, 0.9)
        npv = columns[parent][0] if parent >= 0 else 1
        cums = []
        for k in range(nclass if on_class else 1):
            favourite = below(rng, ncat)
            row = []
            for v in range(npv):
                w = [rng.random() ** 1.5 for _ in range(ncat)]
                tot = sum(w)
                w = [(1 - s) * x / tot for x in w]
                w[favourite] += s * (0.5 if parent >= 0 else 1.0)
                if parent >= 0:
                    w[(v + k) % ncat] += s * 0.5
                row.append(cumulative(w))
            cums.append(row)
        columns.append((ncat, parent, on_class, cums))
    header = ["c%d" % i for i in range(cols)]
    out = []
    for _ in range(rows):
        k = draw(shares, rng)
        values = []
        for ncat, parent, on_class, cums in columns:
            v = draw(cums[k if on_class else 0][values[parent] if parent >= 0 else 0], rng)
            values.append(v)
        out.append(["?" if rng.random() < 0.01 else str(v) for v in values])
    return header, out


def shuffled(items, rng):
    for i in range(len(items) - 1, 0, -1):
        j = int(rng.random() * (i + 1))
        items[i], items[j] = items[j], items[i]
    return items


def ktree(rows, cols, seed, out):
    cmd = [sys.executable, os.path.join(HERE, "gen_samples.py"), "--nv", str(cols - 1), "--k", "3",
           "--n", str(rows), "--seed", str(seed), "--categories", "2-6", "--skew", "2",
           "--missing", "0.03", "--weak", "0.2", "--constant", "1", "--out", out]
    subprocess.run(cmd, check=True)


def main():
    ap = argparse.ArgumentParser(description="realistic categorical tables")
    ap.add_argument("--kind", choices=sorted(KINDS) + ["ktree", "latent"])
    ap.add_argument("--rows", type=int, default=1000)
    ap.add_argument("--cols", type=int, default=20)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--out", default="-")
    ap.add_argument("--list", action="store_true")
    a = ap.parse_args()
    if a.list:
        for k in sorted(KINDS):
            print(k, KINDS[k])
        print("ktree gen_samples.py --k 3 --categories 2-6 --skew 2 --missing 0.03 --weak 0.2 "
              "--constant 1")
        print("latent one hidden class of 2..6 values, 2..4 categories, S 0.4..0.9, 1% missing")
        return
    if not a.kind:
        ap.error("--kind is required")
    if a.cols < 3:
        ap.error("--cols must be at least 3")
    if a.kind == "ktree":
        if a.out == "-":
            sys.exit("gen_tables.py: --kind ktree needs --out FILE")
        ktree(a.rows, a.cols, a.seed, a.out)
        return
    if a.kind == "latent":
        header, rows = generate_latent(a.rows, a.cols, a.seed)
    else:
        header, rows = generate(a.kind, a.rows, a.cols, a.seed)
    f = sys.stdout if a.out == "-" else open(a.out + ".part", "w")
    f.write(",".join(header) + "\n")
    for r in rows:
        f.write(",".join(r) + "\n")
    if f is not sys.stdout:
        f.close()
        os.rename(a.out + ".part", a.out)


if __name__ == "__main__":
    main()
