#!/usr/bin/env python3
"""htree_improve as a user runs it: starts that are no hypertree of the
whgraph file, wrong command lines and an output that would overwrite an
input, each rejected with one line and its status; and on random inputs a
result that htree_check accepts with the reported weight to the last digit,
never lighter than its start, the same bytes for 1 and 4 threads, and the
start itself for --max-moves 0.

    python3 htree_improve_cases.py HTREE_IMPROVE HTREE_CHECK GREEDY_HTREE
"""
import itertools
import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from casekit import kit  # noqa: E402

IMPROVE, CHECK, GREEDY = sys.argv[1:4]
TMP = kit.start("htree_improve_")
report, write = kit.report, kit.write


def run(args):
    return kit.run(args, timeout=120)


def whgraph_text(nv, k, weight):
    recs = []
    for m in range(k + 2):
        for c in itertools.combinations(range(nv), m):
            recs.append("%d %s %r" % (m, " ".join(map(str, c)), weight(c)))
    return "%d %d %d\n" % (nv, len(recs), k) + "\n".join(recs) + "\n"


def weight_of(w, nv, edges):
    """One-vertex weights plus every covered subset of 2 or more vertices, once."""
    covered = set()
    for e in edges:
        for m in range(2, len(e) + 1):
            covered.update(tuple(c) for c in itertools.combinations(sorted(e), m))
    return sum(w[(v,)] for v in range(nv)) + sum(w[c] for c in covered)


def random_whgraph(name, nv, k, seed):
    rng = random.Random(seed)
    w = {}
    for m in range(k + 2):
        for c in itertools.combinations(range(nv), m):
            w[c] = round(rng.uniform(-1, 1), 6)
    return write(name, whgraph_text(nv, k, lambda c: w[c])), w


def read_report(out):
    vals = {}
    for line in out.splitlines():
        m = re.match(r"(start weight|result weight|moves|time) = (\S+)", line)
        if m:
            vals[m.group(1)] = m.group(2)
    return vals


# ---- starts that are no hypertree of G, and other errors ----

G, _ = random_whgraph("g.whgraph", 6, 2, 1)
OUT = os.path.join(TMP, "out.htree")
BAD_STARTS = [
    # name, htree text, a piece of the message
    ("wrong nv", "7 5 2\n" + "3 0 1 2\n" * 5, "but the whgraph file has nv = 6, k = 2"),
    ("wrong k", "6 5 1\n3 0 1 2\n", "but the whgraph file has nv = 6, k = 2"),
    ("too few hyperedges", "6 3 2\n3 0 1 2\n3 1 2 3\n3 2 3 4\n", "hypertree of nv = 6, k = 2 has"),
    ("repeated vertex", "6 4 2\n3 0 1 2\n3 1 2 3\n3 2 3 3\n3 3 4 5\n", "vertex 3 repeated"),
    ("a cycle", "6 4 2\n3 0 1 2\n3 1 2 3\n3 0 2 3\n3 3 4 5\n", "closes a cycle"),
    ("a vertex left out", "6 4 2\n3 0 1 2\n3 1 2 3\n3 0 1 3\n3 0 2 3\n", "closes a cycle"),
    ("same hyperedge twice", "6 4 2\n3 0 1 2\n3 1 2 3\n3 0 1 2\n3 3 4 5\n", "the same vertex set"),
]
for name, text, piece in BAD_STARTS:
    start = write("bad.htree", text)
    rc, out, err = run([IMPROVE, "--whgraph", G, "--htree", start, "--out", OUT])
    lines = err.strip().splitlines()
    report("bad start: " + name, rc == 2 and len(lines) == 1 and piece in err and
           lines[0].startswith("htree_improve: ") and not os.path.exists(OUT),
           "status %d, stderr %r" % (rc, err))

USAGE_ERRORS = [
    ("no --whgraph", ["--out", OUT], 1, "missing option --whgraph"),
    ("no --out", ["--whgraph", G], 1, "missing option --out"),
    ("unknown option", ["--whgraph", G, "--out", OUT, "--fast"], 1, "--fast"),
    ("threads not a number", ["--whgraph", G, "--out", OUT, "--threads", "x"], 1, "threads"),
    ("threads 0", ["--whgraph", G, "--out", OUT, "--threads", "0"], 2, "--threads 0"),
    ("time limit not a number", ["--whgraph", G, "--out", OUT, "--time-limit", "soon"], 2,
     "--time-limit soon"),
    ("max-moves below -1", ["--whgraph", G, "--out", OUT, "--max-moves", "-2"], 2, "--max-moves"),
    ("out is the whgraph", ["--whgraph", G, "--out", G], 2, "is the same file as --whgraph"),
    ("out is the start", ["--whgraph", G, "--htree", OUT, "--out", OUT], 2,
     "is the same file as --htree"),
]
for name, args, status, piece in USAGE_ERRORS:
    if name == "out is the start":
        write("out.htree", "6 4 2\n3 0 1 2\n3 1 2 3\n3 2 3 4\n3 3 4 5\n")
    before = open(G).read()
    rc, out, err = run([IMPROVE] + args)
    lines = err.strip().splitlines()
    report("usage: " + name, rc == status and len(lines) == 1 and piece in err and
           open(G).read() == before, "status %d, stderr %r" % (rc, err))
    if os.path.exists(OUT):
        os.remove(OUT)

# ---- results on random inputs ----

for seed, (nv, k) in enumerate([(6, 1), (7, 2), (9, 2), (8, 3), (10, 3), (5, 4)]):
    g, w = random_whgraph("r%d.whgraph" % seed, nv, k, 10 + seed)
    tag = "nv = %d, k = %d" % (nv, k)
    outs = {}
    for threads in (1, 4):
        t = os.path.join(TMP, "r%d_%d.htree" % (seed, threads))
        rc, out, err = run([IMPROVE, "--whgraph", g, "--out", t, "--threads", str(threads)])
        report("runs, " + tag, rc == 0 and err == "", "status %d, stderr %r" % (rc, err))
        outs[threads] = (out, open(t).read() if rc == 0 else "")
    out, ttext = outs[1]
    rep = read_report(out)
    report("threads give the same file, " + tag, outs[1][1] == outs[4][1] and ttext != "")
    rc, cout, err = run([CHECK, "--whgraph", g, "--htree", os.path.join(TMP, "r%d_1.htree" % seed)])
    m = re.search(r"# htree weight = (\S+)", cout)
    report("htree_check agrees to the last digit, " + tag,
           rc == 0 and m is not None and m.group(1) == rep.get("result weight"),
           "%r against %r" % (cout, rep))
    edges = [tuple(map(int, l.split()[1:])) for l in ttext.splitlines()[1:]]
    report("result weight recomputed, " + tag,
           abs(weight_of(w, nv, edges) - float(rep["result weight"])) < 1e-9, str(rep))
    report("never lighter than the start, " + tag,
           float(rep["result weight"]) >= float(rep["start weight"]), str(rep))
    # From greedy_htree's result, and with --max-moves 0 the start unchanged.
    gt = os.path.join(TMP, "greedy%d.htree" % seed)
    rc, gout, err = run([GREEDY, "--whgraph", g, "--htree", gt])
    if rc == 0:
        t = os.path.join(TMP, "same%d.htree" % seed)
        rc, out, err = run([IMPROVE, "--whgraph", g, "--htree", gt, "--out", t, "--max-moves", "0"])
        rep0 = read_report(out)
        gedges = sorted(tuple(map(int, l.split()[1:])) for l in open(gt).read().splitlines()[1:])
        tedges = sorted(tuple(map(int, l.split()[1:])) for l in open(t).read().splitlines()[1:])
        report("--max-moves 0 keeps the start, " + tag,
               rc == 0 and rep0["moves"] == "0" and gedges == tedges and
               rep0["start weight"] == rep0["result weight"], out + err)
        t2 = os.path.join(TMP, "from_greedy%d.htree" % seed)
        rc, out, err = run([IMPROVE, "--whgraph", g, "--htree", gt, "--out", t2])
        rep2 = read_report(out)
        report("from greedy_htree's result, " + tag,
               rc == 0 and float(rep2["result weight"]) >= float(rep2["start weight"]) and
               abs(float(rep2["start weight"]) - weight_of(w, nv, gedges)) < 1e-9, out + err)

kit.finish()
