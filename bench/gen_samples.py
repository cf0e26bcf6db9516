#!/usr/bin/env python3
"""Draws samples from a known k-tree-structured discrete model.

    gen_samples.py --nv NV --k K --n N --seed SEED [--categories LO-HI]
                   [--strength S] [--sep , | --sep space] [--noheader]
                   [--structure FILE] [--out FILE]
                   [--skew E] [--missing P] [--missing-token T] [--constant C]
                   [--weak F] [--weak-strength W]

The model: variables 0..k form the first clique, each one depending on all
before it; every later variable picks a clique made so far, drops one of its
vertices at random, and depends on the k that are left (its parents), which
with it form a new clique. So the cliques form a k-tree (a tree for k = 1).
Each variable has LO..HI categories; for every configuration of its parents
its distribution spreads the weight 1-S over all categories with random
weights and gives S, in equal parts, to the images of the parents' values
under random maps from each parent's categories to the variable's, so a
variable depends strongly on every parent.
Column numbers are a random permutation of the construction order.

Output: a header line x0,x1,... (unless --noheader), then N lines of
category numbers. --structure writes the true cliques as an htree file
(nv nv-k k, then one line "k+1 v1 ... v(k+1)" per clique, in ascending order),
so a learned htree can be compared with it line by line. Everything depends
only on the arguments: the same seed gives the same bytes.

For data of a more realistic shape (the defaults leave the output as it is):
--skew E raises the random weights of the categories to the power E, so that
E > 1 makes a few categories common and the others rare; --missing P writes
the missing-value token T (--missing-token, default '?'; '' for an empty
cell) in place of a value with probability P, drawn from a generator of its
own so the values that are kept stay the same; --constant C appends C
columns that hold one value throughout (named after the others in the
header, not part of --structure).

--weak F gives a share F of the variables (chosen by a generator of its own,
so the model's other draws stay the same) the strength W (--weak-strength,
default 0.1) instead of S: they depend only weakly on their parents, which
makes their place in the structure hard to find from the samples. The
structure itself does not change.
"""
import argparse
import bisect
import random
import sys


def shuffled(items, rng):
    """Fisher-Yates with random() only, the same on every Python 3."""
    for i in range(len(items) - 1, 0, -1):
        j = int(rng.random() * (i + 1))
        items[i], items[j] = items[j], items[i]
    return items


def build_model(nv, k, lo, hi, strength, rng, skew=1.0, weak=(), weak_strength=0.1):
    """The parents (in construction order), category counts and the
    cumulative conditional tables of each construction step; the steps in
    weak get weak_strength in place of strength."""
    def below(m):
        return int(rng.random() * m)

    ncat = [lo + below(hi - lo + 1) for _ in range(nv)]
    parents = []
    cliques = []
    for v in range(nv):
        if v <= k:
            par = list(range(v))
            if v == k:
                cliques.append(list(range(k + 1)))
        else:
            c = cliques[below(len(cliques))]
            drop = below(k + 1)
            par = [u for i, u in enumerate(c) if i != drop]
            cliques.append(sorted(par + [v]))
        parents.append(par)
    tables = []
    for v in range(nv):
        s = weak_strength if v in weak else strength
        nconf = 1
        for u in parents[v]:
            nconf *= ncat[u]
        # Each parent u maps its categories onto the variable's through a
        # random map sigma_u, which covers all categories it can; the
        # weight S goes to sigma_u(value of u) for each parent u in equal
        # parts, so the variable depends strongly on every one of them.
        sigma = []
        for u in parents[v]:
            cover = shuffled(list(range(ncat[v])), rng)
            sigma.append([cover[i % ncat[v]] for i in shuffled(list(range(ncat[u])), rng)])
        rows = []
        for conf in range(nconf):
            values, rest = [], conf
            for u in reversed(parents[v]):
                values.append(rest % ncat[u])
                rest //= ncat[u]
            values.reverse()
            w = [rng.random() for _ in range(ncat[v])]
            if skew != 1.0:
                w = [x ** skew for x in w]
            total = sum(w)
            p = [(1 - s) * x / total for x in w]
            if not parents[v]:
                p[below(ncat[v])] += s
            for sg, value in zip(sigma, values):
                p[sg[value]] += s / len(values)
            cum, acc = [], 0.0
            for x in p:
                acc += x
                cum.append(acc)
            cum[-1] = 1.0
            rows.append(cum)
        tables.append(rows)
    if nv <= k:
        cliques = [list(range(nv))]
    return ncat, parents, tables, cliques


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--nv", type=int, required=True)
    ap.add_argument("--k", type=int, required=True)
    ap.add_argument("--n", type=int, required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--categories", default="2-3", help="LO-HI or one number [2-3]")
    ap.add_argument("--strength", type=float, default=0.6)
    ap.add_argument("--sep", default=",", help="',' or 'space' [,]")
    ap.add_argument("--noheader", action="store_true")
    ap.add_argument("--structure", help="write the true cliques here (htree format)")
    ap.add_argument("--out", default="-")
    ap.add_argument("--skew", type=float, default=1.0, help="category weights to this power [1]")
    ap.add_argument("--missing", type=float, default=0.0, help="share of missing cells [0]")
    ap.add_argument("--missing-token", default="?", help="what a missing cell holds [?]")
    ap.add_argument("--constant", type=int, default=0, help="columns of one value [0]")
    ap.add_argument("--weak", type=float, default=0.0,
                    help="share of the variables with the weak strength [0]")
    ap.add_argument("--weak-strength", type=float, default=0.1,
                    help="strength of the weak variables [0.1]")
    a = ap.parse_args()
    lo, _, hi = a.categories.partition("-")
    lo, hi = int(lo), int(hi or lo)
    if a.nv < 1 or a.k < 1 or a.n < 0 or not 1 <= lo <= hi or not 0 <= a.strength <= 1:
        ap.error("need nv >= 1, k >= 1, n >= 0, 1 <= LO <= HI, 0 <= strength <= 1")
    if a.skew <= 0 or not 0 <= a.missing <= 1 or a.constant < 0:
        ap.error("need skew > 0, 0 <= missing <= 1, constant >= 0")
    if not 0 <= a.weak <= 1 or not 0 <= a.weak_strength <= 1:
        ap.error("need 0 <= weak <= 1, 0 <= weak-strength <= 1")
    sep = " " if a.sep == "space" else a.sep

    weak = set()
    if a.weak > 0:
        pick = random.Random(a.seed * 104729 + 3)
        weak = set(shuffled(list(range(a.nv)), pick)[:int(round(a.weak * a.nv))])
    rng = random.Random(a.seed)
    ncat, parents, tables, cliques = build_model(a.nv, a.k, lo, hi, a.strength, rng,
                                                 a.skew, weak, a.weak_strength)
    perm = shuffled(list(range(a.nv)), rng)

    out = sys.stdout if a.out == "-" else open(a.out, "w")
    if not a.noheader:
        out.write(sep.join("x%d" % c for c in range(a.nv + a.constant)) + "\n")
    # Column c holds construction step inv[c].
    inv = [0] * a.nv
    for step, c in enumerate(perm):
        inv[c] = step
    radix = [[ncat[u] for u in parents[v]] for v in range(a.nv)]
    x = [0] * a.nv
    lines = []
    holes = random.Random(a.seed * 7919 + 17) if a.missing > 0 else None
    tail = sep.join(["c"] * a.constant)
    for _ in range(a.n):
        for v in range(a.nv):
            conf = 0
            for u, r in zip(parents[v], radix[v]):
                conf = conf * r + x[u]
            x[v] = bisect.bisect_right(tables[v][conf], rng.random())
            if x[v] >= ncat[v]:
                x[v] = ncat[v] - 1
        cells = [str(x[inv[c]]) for c in range(a.nv)]
        if holes:
            cells = [a.missing_token if holes.random() < a.missing else t for t in cells]
        if tail:
            cells.append(tail)
        lines.append(sep.join(cells))
        if len(lines) >= 1000:
            out.write("\n".join(lines) + "\n")
            lines = []
    if lines:
        out.write("\n".join(lines) + "\n")
    if out is not sys.stdout:
        out.close()

    if a.structure:
        true_cliques = sorted(sorted(perm[v] for v in c) for c in cliques)
        with open(a.structure, "w") as f:
            f.write("%d %d %d\n" % (a.nv, len(true_cliques), a.k))
            for c in true_cliques:
                f.write("%d %s\n" % (len(c), " ".join(map(str, c))))


if __name__ == "__main__":
    main()
