#!/usr/bin/env python3
"""htree_learn --wide, the search that never scores most sets of columns:

- on a table small enough for both ways, --wide on gives a hyperforest of
  width at most k (checked by a Graham reduction here) whose held-out
  log-likelihood (htree_model score on rows it did not see) is within 1% of
  --wide off's;
- at k = 1 its tree is a maximum spanning tree of the pair scores, and its
  forest (the stepwise way) the best forest of positive ones: the weights
  recomputed here from the CSV (the mutual information of counts smoothed
  by 1 over every cell) and the optimum found by Kruskal's rule;
- the same bytes whatever --threads; the report's structure line says which
  way was taken; tables of one column, one row, a constant column; errors
  are one line.

    python3 htree_learn_wide_cases.py BUILD_DIR GEN_SAMPLES
"""
import itertools
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from casekit import kit  # noqa: E402

BUILD, GEN = sys.argv[1:3]
LEARN, MODEL = (os.path.join(BUILD, p) for p in ("htree_learn", "htree_model"))
TMP = kit.start("htree_learn_wide_")
report = kit.report


def path(name):
    return os.path.join(TMP, name)


def run(args, timeout=300):
    return kit.run([str(a) for a in args], timeout=timeout)


def read(name):
    with open(name, "rb") as f:
        return f.read()


def gen(name, nv, k, n, seed, extra=()):
    p = path(name + ".csv")
    st, _, err = run([sys.executable, GEN, "--nv", nv, "--k", k, "--n", n, "--seed", seed,
                      "--out", p] + list(extra))
    assert st == 0, err
    return p


def split(csv):
    """train (rows i % 5 != 0) and test (the others), with the header."""
    with open(csv) as f:
        lines = f.read().splitlines()
    head, body = lines[0], lines[1:]
    train, test = csv[:-4] + ".train.csv", csv[:-4] + ".test.csv"
    with open(train, "w") as f:
        f.write(head + "\n" + "".join(x + "\n" for i, x in enumerate(body) if i % 5))
    with open(test, "w") as f:
        f.write(head + "\n" + "".join(x + "\n" for i, x in enumerate(body) if i % 5 == 0))
    return train, test


def htree_edges(name):
    with open(name) as f:
        rows = [list(map(int, x.split())) for x in f.read().split("\n") if x.strip()]
    return rows[0][0], [r[1:] for r in rows[1:]]


def is_forest(nv, edges, k):
    """Graham reduction: drop a vertex in one hyperedge only, or a hyperedge
    inside another, until nothing is left; widths at most k+1."""
    if any(len(e) > k + 1 or len(set(e)) != len(e) for e in edges):
        return False
    es = [set(e) for e in edges]
    changed = True
    while changed:
        changed = False
        for e in es:
            for v in list(e):
                if sum(v in f for f in es) == 1:
                    e.discard(v)
                    changed = True
        keep = []
        for i, e in enumerate(es):
            inside = not e or any(j != i and e <= f and (e != f or j < i) for j, f in enumerate(es))
            if inside:
                changed = True
            else:
                keep.append(e)
        es = keep
    return not es


def heldout(model, test):
    st, out, err = run([MODEL, "score", "--model", model, "--data", test, "--header",
                        "--unseen", "skip"])
    m = re.search(r"^mean log-likelihood = (\S+)", out, re.M)
    return float(m.group(1)) if st == 0 and m else None


# --- Wide against exact on a small table -----------------------------------------

data = gen("k2", 14, 2, 3000, 7, ["--skew", "2", "--missing", "0.03"])
train, test = split(data)
for k in (2, 3):
    got = {}
    for way in ("on", "off"):
        m, t = path("%s%d.model" % (way, k)), path("%s%d.htree" % (way, k))
        st, out, err = run([LEARN, "--data", train, "--header", "--model", m, "--htree-out", t,
                            "--k", k, "--wide", way, "--threads", 4])
        line = re.search(r"^structure: (\S+)", out, re.M)
        report("k=%d --wide %s: structure line" % (k, way),
               st == 0 and line and line.group(1) == ("wide" if way == "on" else "every"), out + err)
        got[way] = heldout(m, test) if st == 0 else None
        if way == "on" and st == 0:
            nv, edges = htree_edges(t)
            report("k=%d wide: a hyperforest of width <= k" % k, nv == 14 and is_forest(nv, edges, k),
                   edges)
    a, b = got["on"], got["off"]
    report("k=%d wide held-out within 1%% of exact" % k,
           a is not None and b is not None and abs(a - b) <= 0.01 * abs(b), (a, b))

# The table is small: auto takes the exact way.
st, out, err = run([LEARN, "--data", train, "--header", "--model", path("auto.model"), "--k", 2])
report("auto on a small table: every subset scored",
       st == 0 and re.search(r"^structure: every subset scored", out, re.M), out + err)

# --- k = 1: a maximum spanning tree of the pair scores ---------------------------

with open(train) as f:
    lines = f.read().splitlines()
cols = list(zip(*[x.split(",") for x in lines[1:]]))
nv, n = len(cols), len(cols[0])
cats = [sorted(set(c)) for c in cols]


def h1(counts, cells):
    """Entropy of (c + 1) / (n + cells) over every cell, seen or not."""
    seen = sum(counts.values())
    total = seen + cells
    zero = cells - len(counts)
    h = -sum((c + 1) / total * math.log((c + 1) / total) for c in counts.values())
    return h - zero * (1 / total) * math.log(1 / total)


def counts_of(*vs):
    out = {}
    for r in range(n):
        key = tuple(cols[v][r] for v in vs)
        out[key] = out.get(key, 0) + 1
    return out


H = [h1(counts_of(v), len(cats[v])) for v in range(nv)]
gain = {}
for a, b in itertools.combinations(range(nv), 2):
    gain[(a, b)] = H[a] + H[b] - h1(counts_of(a, b), len(cats[a]) * len(cats[b]))


def kruskal(positive):
    parent = list(range(nv))

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x
    total, used = 0.0, 0
    for (a, b), g in sorted(gain.items(), key=lambda x: -x[1]):
        if positive and g <= 1e-12:
            break
        ra, rb = find(a), find(b)
        if ra != rb:
            parent[ra] = rb
            total += g
            used += 1
    return total, used


for name, opts, positive in (("tree", ["--noimprove"], False), ("forest", [], True)):
    t = path("k1%s.htree" % name)
    st, out, err = run([LEARN, "--data", train, "--header", "--model", path("k1.model"),
                        "--htree-out", t, "--k", 1, "--score", "ll", "--alpha", 1, "--wide", "on"]
                       + opts)
    if st != 0:
        report("k=1 wide %s" % name, False, err)
        continue
    _, edges = htree_edges(t)
    want, used = kruskal(positive)
    have = sum(gain[tuple(sorted(e))] for e in edges if len(e) == 2)
    report("k=1 wide %s: the best %s of the pair gains" % (name, name),
           is_forest(nv, edges, 1) and len([e for e in edges if len(e) == 2]) == used
           and abs(have - want) <= 1e-9 * max(1.0, abs(want)), (have, want, len(edges), used))

# --- Threads ---------------------------------------------------------------------

outs = []
for th in (1, 3, 8):
    m, t = path("th%d.model" % th), path("th%d.htree" % th)
    st, _, err = run([LEARN, "--data", data, "--header", "--model", m, "--htree-out", t,
                      "--wide", "on", "--threads", th])
    outs.append((st, read(m) if st == 0 else b"", read(t) if st == 0 else b""))
report("wide: same bytes whatever --threads", all(o == outs[0] for o in outs) and outs[0][0] == 0)

# --- Small tables ------------------------------------------------------------------

for name, text in (("one column", "a\nx\ny\nx\n"), ("one row", "a,b\n1,2\n"),
                   ("constant", "a,b,c\n1,k,x\n2,k,y\n1,k,x\n2,k,x\n1,k,y\n")):
    d = kit.write("small.csv", text)
    m = path("small.model")
    st, out, err = run([LEARN, "--data", d, "--header", "--model", m, "--wide", "on"])
    st2, sc, err2 = run([MODEL, "score", "--model", m, "--data", d, "--header"]) if st == 0 else (1, "", "")
    report("wide small: " + name, st == 0 and st2 == 0 and "mean log-likelihood" in sc, err + err2)

# --- Errors ----------------------------------------------------------------------

for args, status, needle in ((["--wide", "sometimes"], 1, "--wide"),
                             (["--wide", "on", "--k", "2", "--noimprove"], 1, "stepwise"),
                             (["--wide", "on", "--whgraph-out", path("e.whgraph")], 1,
                              "--wide off")):
    m = path("e.model")
    st, out, err = run([LEARN, "--data", data, "--header", "--model", m] + args)
    report("error " + " ".join(args), st == status and err.count("\n") == 1 and needle in err
           and not os.path.exists(m), (st, err))

kit.finish()
