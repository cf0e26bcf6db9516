#!/usr/bin/env python3
"""htree_improve as a user runs it: starts that are no hypertree of the
whgraph file, wrong command lines and an output that would overwrite an
input, each rejected with one line and its status; and on random inputs a
result that htree_check accepts with the reported weight to the last digit,
never lighter than its start, the same bytes for any number of threads, and
the start itself for --max-moves 0. At k = 1 the maximum spanning tree, said
in the report; weights that add up beyond a double refused; with --out -
the hypertree alone on standard output.

    python3 htree_improve_cases.py HTREE_IMPROVE HTREE_CHECK GREEDY_HTREE
"""
import itertools
import os
import random
import re
import subprocess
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

TRY = "; try 'htree_improve --help'"
START_TEXT = "6 4 2\n3 0 1 2\n3 1 2 3\n3 2 3 4\n3 3 4 5\n"
USAGE_ERRORS = [
    # name, arguments, the file on standard input (or None), status, a piece
    # of the one line on standard error
    ("no --whgraph", ["--out", OUT], None, 1, "htree_improve: missing option --whgraph" + TRY),
    ("no --out", ["--whgraph", G], None, 1, "missing option --out" + TRY),
    ("unknown option", ["--whgraph", G, "--out", OUT, "--fast"], None, 1,
     "unrecognized option '--fast'" + TRY),
    ("threads not a number", ["--whgraph", G, "--out", OUT, "--threads", "x"], None, 1,
     "option --threads: 'x' is not an integer" + TRY),
    ("threads above 256", ["--whgraph", G, "--out", OUT, "--threads", "257"], None, 1,
     "option --threads: '257' is out of range (0 to 256)" + TRY),
    ("threads below 0", ["--whgraph", G, "--out", OUT, "--threads", "-1"], None, 1,
     "option --threads: '-1' is out of range (0 to 256)" + TRY),
    ("time limit not a number", ["--whgraph", G, "--out", OUT, "--time-limit", "soon"], None, 1,
     "option --time-limit: 'soon' is not a number" + TRY),
    ("time limit 0", ["--whgraph", G, "--out", OUT, "--time-limit", "0"], None, 1,
     "option --time-limit: '0' is out of range (above 0" ),
    ("max-moves below -1", ["--whgraph", G, "--out", OUT, "--max-moves", "-2"], None, 1,
     "option --max-moves: '-2' is out of range (-1 to 2147483647)" + TRY),
    # An empty value is refused, never taken for a value not given.
    ("empty threads", ["--whgraph", G, "--out", OUT, "--threads", ""], None, 1,
     "htree_improve: option --threads needs a value, not an empty one" + TRY),
    ("empty threads after =", ["--whgraph", G, "--out", OUT, "--threads="], None, 1,
     "option --threads needs a value, not an empty one" + TRY),
    ("empty start", ["--whgraph", G, "--out", OUT, "--htree", ""], None, 1,
     "option --htree needs a value, not an empty one" + TRY),
    ("both inputs on standard input", ["--whgraph", "-", "--htree", "-", "--out", OUT], G, 1,
     "htree_improve: --whgraph and --htree cannot both be standard input" + TRY),
    # An output that is an input, by name or as the file standard input is
    # redirected from: refused before anything is written.
    ("out is the whgraph", ["--whgraph", G, "--out", G], None, 2,
     "htree_improve: --out '%s' is the same file as --whgraph '%s'" % (G, G)),
    ("out is the start", ["--whgraph", G, "--htree", OUT, "--out", OUT], None, 2,
     "is the same file as --htree"),
    ("out is the whgraph on standard input", ["--whgraph", "-", "--out", G], G, 2,
     "htree_improve: --out '%s' is the same file as --whgraph '-' (standard input)" % G),
    ("out is the start on standard input", ["--whgraph", G, "--htree", "-", "--out", OUT], OUT, 2,
     "htree_improve: --out '%s' is the same file as --htree '-' (standard input)" % OUT),
]
G_TEXT = open(G).read()
for name, args, stdin, status, piece in USAGE_ERRORS:
    # Both files afresh, so that a case that wrongly wrote one cannot fail the next.
    write("g.whgraph", G_TEXT)
    write("out.htree", START_TEXT)
    before = G_TEXT
    if stdin is None:
        rc, out, err = run([IMPROVE] + args)
    else:
        with open(stdin, "rb") as f:
            p = subprocess.run([IMPROVE] + args, stdin=f, capture_output=True, timeout=120)
        rc, out, err = p.returncode, p.stdout.decode(), p.stderr.decode()
    lines = err.strip().splitlines()
    report("usage: " + name, rc == status and len(lines) == 1 and piece in err and out == ""
           and open(G).read() == before and open(OUT).read() == START_TEXT,
           "status %d, stderr %r" % (rc, err))
    os.remove(OUT)

# ---- results on random inputs ----

for seed, (nv, k) in enumerate([(6, 1), (7, 2), (9, 2), (8, 3), (10, 3), (5, 4), (40, 2)]):
    g, w = random_whgraph("r%d.whgraph" % seed, nv, k, 10 + seed)
    tag = "nv = %d, k = %d" % (nv, k)
    outs = {}
    # 1, 3, 4 and 8 threads, 0 (one a core) and the default, which is 0.
    for threads in ("1", "3", "4", "8", "0", None):
        t = os.path.join(TMP, "r%d_%s.htree" % (seed, threads))
        rc, out, err = run([IMPROVE, "--whgraph", g, "--out", t] +
                           (["--threads", threads] if threads else []))
        report("runs, %s, threads %s" % (tag, threads), rc == 0 and err == "",
               "status %d, stderr %r" % (rc, err))
        outs[threads] = (out, open(t).read() if rc == 0 else "")
    out, ttext = outs["1"]
    rep = read_report(out)
    report("threads give the same file, " + tag,
           all(o[1] == ttext for o in outs.values()) and ttext != "")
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

# ---- k = 1: the maximum spanning tree, at once ----

# Pair weights of 5 vertices (every one-vertex weight 0): the maximum
# spanning tree, by hand (Kruskal: 0-1 9, 1-2 8, 0-2 7 closes a cycle, 2-3 6,
# 3-4 5), weighs 28; the path 0-4-3-2-1 weighs 1 + 5 + 6 + 8 = 20.
PAIRS = {(0, 1): 9, (1, 2): 8, (0, 2): 7, (2, 3): 6, (3, 4): 5, (0, 4): 1, (0, 3): 2, (1, 3): 3,
         (1, 4): 2, (2, 4): 4}
G1 = write("k1.whgraph", whgraph_text(5, 1, lambda c: PAIRS.get(c, 0) if len(c) == 2 else 0))
MST = [(0, 1), (1, 2), (2, 3), (3, 4)]
K1_LINE = "k = 1: a maximum-weight spanning tree is optimal; "
for name, start, kept in (
        ("from its own growth", None, True),
        ("from the tree itself", "5 4 1\n2 0 1\n2 1 2\n2 2 3\n2 3 4\n", True),
        ("from a path that is not one", "5 4 1\n2 0 4\n2 3 4\n2 2 3\n2 1 2\n", False)):
    t = os.path.join(TMP, "k1.htree")
    args = [IMPROVE, "--whgraph", G1, "--out", t]
    if start:
        args += ["--htree", write("k1start.htree", start)]
    rc, out, err = run(args)
    rep = read_report(out)
    got = sorted(tuple(map(int, l.split()[1:])) for l in open(t).read().splitlines()[1:]) \
        if rc == 0 else None
    report("k = 1 " + name, rc == 0 and got == MST and rep.get("result weight") ==
           "28.0000000000000000" and (K1_LINE + ("returned as it is" if kept else "")) in out and
           (rep.get("start weight") == "20.0000000000000000") == (not kept),
           "status %d, %r %r %r" % (rc, out, err, got))

# ---- weights that add up beyond the range of a double ----

# Finite weights whose sums are not: three pairs of 1e308 in one triangle
# (record 11, after the empty set, 4 vertices and 6 pairs)
# (greedy_htree refuses them too), and at k = 1 two disjoint edges of 1e308
# each, whose hyperedges are finite but the tree is not.
OVER = [
    ("a triangle's subsets", 4, 2, lambda c: 1e308 if len(c) == 2 and max(c) <= 2 else 0,
     "record 11 (0 1 2): the weights of its subsets add up beyond the range of a double", True),
    ("a tree's edges", 4, 1, lambda c: 1e308 if c in ((0, 1), (2, 3)) else 0,
     "beyond the range of a double", False),
    ("one-vertex weights", 3, 1, lambda c: 1e308 if len(c) == 1 else 0,
     "the one-vertex weights add up beyond the range of a double", False),
]
for name, nv, k, weight, piece, greedy_refuses in OVER:
    g = write("over.whgraph", whgraph_text(nv, k, weight))
    rc, out, err = run([IMPROVE, "--whgraph", g, "--out", OUT])
    lines = err.strip().splitlines()
    report("weights beyond a double: " + name,
           rc == 2 and len(lines) == 1 and lines[0].startswith("htree_improve: %s: " % g) and
           piece in err and out == "" and not os.path.exists(OUT),
           "status %d, %r %r" % (rc, out, err))
    if greedy_refuses:
        rc, out, err = run([GREEDY, "--whgraph", g, "--htree", OUT])
        report("greedy_htree refuses them too: " + name, rc == 2 and "beyond the range" in err,
               "status %d, %r" % (rc, err))

# ---- --out -: the hypertree alone on standard output ----

g, w = random_whgraph("pipe.whgraph", 8, 2, 3)
t = os.path.join(TMP, "pipe.htree")
rc, out_file, err_file = run([IMPROVE, "--whgraph", g, "--out", t, "--threads", "1"])
rc2, out, err = run([IMPROVE, "--whgraph", g, "--out", "-", "--threads", "1"])
report("--out -: the htree on standard output, the report on standard error",
       rc == 0 and rc2 == 0 and out == open(t).read() and err_file == "" and
       all(read_report(err).get(x) == read_report(out_file).get(x)
           for x in ("start weight", "result weight", "moves")), "%r %r" % (out, err))
p1 = subprocess.Popen([IMPROVE, "--whgraph", g, "--out", "-"], stdout=subprocess.PIPE,
                      stderr=subprocess.PIPE)
p2 = subprocess.run([CHECK, "--whgraph", g, "--htree", "-"], stdin=p1.stdout, capture_output=True,
                    timeout=120)
p1.stdout.close()
rep_err = p1.stderr.read().decode()
p1.wait()
m = re.search(r"# htree weight = (\S+)", p2.stdout.decode())
report("--out - pipes into htree_check", p1.returncode == 0 and p2.returncode == 0 and m and
       m.group(1) == read_report(rep_err).get("result weight"),
       "%r %r" % (p2.stdout, p2.stderr))

kit.finish()
