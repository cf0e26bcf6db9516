#!/usr/bin/env python3
"""htree_check and htree_export as a user runs them, on small inputs: valid
hypertrees accepted with their weight, each kind of broken file rejected with
a message that names the hyperedge, hyperforests, the verdict on random sets
of hyperedges against a reduction written here, and the structure of the
exports (a tree over the bags with the running intersection property,
numbered from 1; the graph's edges are the pairs that share a bag; the
drawing renders with Graphviz).

    python3 htree_tools_cases.py GREEDY_HTREE HTREE_CHECK HTREE_EXPORT [EXAMPLES_DIR]
"""
import itertools
import os
import random
import re
import shutil
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from casekit import kit  # noqa: E402

GREEDY, CHECK, EXPORT = sys.argv[1:4]
EXAMPLES = sys.argv[4] if len(sys.argv) > 4 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
TMP = kit.start("htree_tools_")
report, write = kit.report, kit.write


def run(args):
    return kit.run(args, timeout=60)


# ---- inputs and the weight, computed here from the records ----

def whgraph_text(nv, k, weight, header=()):
    """Every subset of 0..k+1 vertices, by size then lexicographic."""
    recs = []
    for m in range(k + 2):
        for c in itertools.combinations(range(nv), m):
            recs.append("%d %s %r" % (m, " ".join(map(str, c)), weight(c)))
    return "".join(h + "\n" for h in header) + "%d %d %d\n" % (nv, len(recs), k) + \
        "\n".join(recs) + "\n"


def parse_whgraph(text):
    toks = [t for line in text.splitlines() if not line.startswith("#") for t in line.split()]
    nv, nh, k = int(toks[0]), int(toks[1]), int(toks[2])
    pos, w = 3, {}
    for _ in range(nh):
        m = int(toks[pos])
        vs = frozenset(int(x) for x in toks[pos + 1:pos + 1 + m])
        w[vs] = float(toks[pos + 1 + m])
        pos += m + 2
    return nv, k, w


def weight_of(w, nv, edges):
    """One-vertex weights plus every covered subset of 2 or more vertices, once."""
    covered = set()
    for e in edges:
        for m in range(2, len(e) + 1):
            covered.update(frozenset(c) for c in itertools.combinations(sorted(e), m))
    return sum(w[frozenset([v])] for v in range(nv)) + sum(w[c] for c in covered)


def parse_htree(text):
    toks = [int(t) for line in text.splitlines() if not line.startswith("#")
            for t in line.split()]
    nv, n, k = toks[:3]
    edges, pos = [], 3
    for _ in range(n):
        m = toks[pos]
        edges.append(tuple(sorted(toks[pos + 1:pos + 1 + m])))
        pos += m + 1
    return nv, k, edges


def htree_text(nv, k, edges, count=None):
    return "%d %d %d\n" % (nv, len(edges) if count is None else count, k) + "".join(
        "%d %s\n" % (len(e), " ".join(map(str, e))) for e in edges)


def acyclic(edges):
    """Graham reduction: drop vertices in one hyperedge only and hyperedges
    inside another, until nothing changes; acyclic when nothing is left."""
    es = [set(e) for e in edges]
    changed = True
    while changed:
        changed = False
        for e in es:
            for v in list(e):
                if sum(v in f for f in es) == 1:
                    e.discard(v)
                    changed = True
        for i, e in enumerate(es):
            if any(j != i and (e < f or (e == f and j < i)) for j, f in enumerate(es)) or not e:
                del es[i]
                changed = True
                break
    return not es


def run_tool(whgraph_path, name):
    out = os.path.join(TMP, name)
    rc, _, err = run([GREEDY, "--whgraph", whgraph_path, "--htree", out, "--nodebug"])
    assert rc == 0, err
    with open(out) as f:
        return out, f.read()


def weight_line(out, label="htree"):
    m = re.search(r"^# %s weight = (-?\d+\.\d{16})$" % label, out, re.M)
    return float(m.group(1)) if m else None


# ---- htree_check: valid hypertrees and their weight ----

three = os.path.join(EXAMPLES, "three.whgraph")
three_htree, _ = run_tool(three, "three.htree")
# One-vertex weights 1.5 + 2.0 + 0.5, pairs {0,1} 3.0 and {1,2} 2.5.
rc, out, err = run([CHECK, "--whgraph", three, "--htree", three_htree])
report("three: tool's hypertree accepted", rc == 0 and "hypertree ok" in out, err)
report("three: weight 9.5", "# htree weight = 9.5000000000000000\n" in out, out)
rc, out, _ = run([CHECK, "--whgraph", three, "--htree", three_htree, "--expect", "9"])
report("three: --expect 9 differs by 0.5",
       "expected = 9.0000000000000000\n" in out and "difference = 0.5000000000000000\n" in out, out)
# The star around vertex 0: 4.0 + 3.0 + 1.0.
star = write("three_star.htree", "3 2 1\n2 1 0\n2 0 2\n")
rc, out, _ = run([CHECK, "--whgraph", three, "--htree", star, "--expect", "9.5"])
report("three: star weight 8 and difference -1.5",
       rc == 0 and "# htree weight = 8.0000000000000000\n" in out
       and "difference = -1.5000000000000000\n" in out, out)

# The README's example, by hand: one-vertex weights 4.4; pairs .30 .25 .10
# .40 .35 .15 .02 .45 .20; triples .12 .20 .01 .05.
wet = os.path.join(EXAMPLES, "wet_morning.whgraph")
wet_htree, wet_text = run_tool(wet, "wet.htree")
rc, out, err = run([CHECK, "--whgraph", wet, "--htree", wet_htree])
report("wet morning: weight 7", rc == 0 and abs(weight_line(out) - 7.0) < 1e-12, out + err)

rng = random.Random(7)
generated = []  # (whgraph path, its text, htree path) for the exports below
for nv, k, seed in [(6, 1, 1), (7, 2, 2), (8, 3, 3), (9, 2, 4), (12, 1, 5), (7, 4, 6)]:
    r = random.Random(seed)
    text = whgraph_text(nv, k, lambda c: round(r.uniform(-0.5, 2), 3) if c else 0.0)
    g = write("g%d_%d.whgraph" % (nv, k), text)
    t, ttext = run_tool(g, "g%d_%d.htree" % (nv, k))
    generated.append((g, text, t))
    _, _, w = parse_whgraph(text)
    want = weight_of(w, nv, parse_htree(ttext)[2])
    rc, out, err = run([CHECK, "--whgraph", g, "--htree", t])
    got = weight_line(out)
    report("nv %d k %d: accepted, weight recomputed" % (nv, k),
           rc == 0 and got is not None and abs(got - want) < 1e-9, "%s %s want %r" % (out, err, want))

# ---- htree_check: broken files, on nv = 5, k = 2 ----

five_text = whgraph_text(5, 2, lambda c: 1.0 if len(c) == 2 else 0.5)
five = write("five.whgraph", five_text)
path = "3 0 1 2\n3 1 2 3\n3 2 3 4\n"  # a valid hypertree: a path of three triangles
rc, out, err = run([CHECK, "--whgraph", five, "--htree", write("path.htree", "5 3 2\n" + path)])
# 5 x 0.5 + pairs 01 02 12 13 23 24 34 + triples 3 x 0.5
report("hand-written path accepted, weight 11", rc == 0 and "= 11.0000000000000000" in out, out + err)

BROKEN = [
    # name, file text, fragments of the message
    ("header nv", "6 3 2\n" + path, ["header", "nv = 6", "nv = 5"]),
    ("header k", "5 3 1\n" + path, ["header", "k = 1", "k = 2"]),
    ("more hyperedges than nv", "5 6 2\n" + path, ["header \"5 6 2\"", "6 hyperedges",
                                                    "a hyperforest of nv = 5 has 0 to 5"]),
    ("more lines than the header says", "5 3 2\n" + path + "3 0 3 4\n",
     ["line 5", "after the last of the 3 hyperedges"]),
    ("fewer lines than the header says", "5 3 2\n3 0 1 2\n3 1 2 3\n",
     ["hyperedge 3: number of vertices: the file ends here"]),
    ("repeated hyperedge", "5 3 2\n3 0 1 2\n3 1 2 3\n3 2 1 0\n",
     ["line 4: hyperedge 3 (3 2 1 0)", "same vertex set as hyperedge 1 (line 2)"]),
    ("repeated vertex", "5 3 2\n3 0 1 2\n3 1 3 1\n3 2 3 4\n",
     ["line 3: hyperedge 2 (3 1 3 1)", "vertex 1 repeated"]),
    ("vertex nv", "5 3 2\n3 0 1 2\n3 1 2 3\n3 2 3 5\n",
     ["line 4: hyperedge 3 (3 2 3 5)", "vertex 5 not in 0..4"]),
    ("vertex -1", "5 3 2\n3 0 1 2\n3 -1 2 3\n3 2 3 4\n", ["hyperedge 2", "vertex -1 not in 0..4"]),
    ("hyperedge of no vertices", "5 3 2\n0\n3 1 2 3\n3 2 3 4\n",
     ["line 2: hyperedge 1: 0 vertices", "a hyperforest of k = 2 has 1 to 3"]),
    ("hyperedge of four vertices", "5 3 2\n3 0 1 2\n4 0 1 2 3\n3 2 3 4\n",
     ["hyperedge 2", "4 vertices", "has 1 to 3"]),
    ("hyperedge inside another", "5 3 2\n2 1 2\n3 1 2 3\n3 2 3 4\n",
     ["line 2: hyperedge 1 (2 1 2): lies inside hyperedge 2 (line 3)", "maximal"]),
    ("not a number", "5 3 2\n3 0 1 2\n3 1 2 x\n3 2 3 4\n", ["hyperedge 2", "'x' is not an integer"]),
    ("comment lines count in line numbers", "# made by hand\n5 3 2\n3 0 1 2\n3 1 1 3\n3 2 3 4\n",
     ["line 4: hyperedge 2 (3 1 1 3)"]),
]
for name, text, frags in BROKEN:
    f = write("broken.htree", text)
    rc, out, err = run([CHECK, "--whgraph", five, "--htree", f])
    report("rejected: " + name, rc == 3 and out == "" and err.startswith("htree_check: " + f + ": ")
           and err.count("\n") == 1 and all(x in err for x in frags), "rc %d, %r" % (rc, err))

# Cycles: the hyperedge named is one of those on the cycle, at its own line
# (hyperedge i is on line i + 1), with its vertices as the file gives them.
def names_a_cycle_edge(err, lines):
    m = re.search(r": line (\d+): hyperedge (\d+) \(([^)]*)\): closes a cycle", err)
    return m is not None and int(m.group(2)) in {1, 2, 3} and \
        int(m.group(1)) == int(m.group(2)) + 1 and m.group(3) == lines[int(m.group(2))]


cycle_text = "5 3 2\n3 0 1 2\n3 0 2 3\n3 0 1 3\n"
f = write("cycle.htree", cycle_text)
rc, out, err = run([CHECK, "--whgraph", five, "--htree", f])
report("rejected: three triangles round vertex 0",
       rc == 3 and names_a_cycle_edge(err, cycle_text.splitlines()), err)
four_text = whgraph_text(4, 1, lambda c: 1.0)
four = write("four.whgraph", four_text)
cycle4_text = "4 3 1\n2 0 1\n2 1 2\n2 0 2\n"
f = write("cycle4.htree", cycle4_text)
rc, out, err = run([CHECK, "--whgraph", four, "--htree", f])
report("rejected: triangle of edges", rc == 3 and names_a_cycle_edge(err, cycle4_text.splitlines()),
       err)

# ---- htree_check: hyperforests (--hseed) ----

forest = "5 2 2\n3 0 1 2\n3 2 3 4\n"
rc, out, err = run([CHECK, "--whgraph", five, "--hseed", write("forest.hseed", forest)])
# 5 x 0.5 + pairs 01 02 12 23 24 34 + two triples x 0.5
report("hseed: two triangles accepted, weight 9.5",
       rc == 0 and "hyperforest ok" in out and "# hforest weight = 9.5000000000000000" in out,
       out + err)
rc, out, err = run([CHECK, "--whgraph", five, "--hseed", write("empty.hseed", "5 0 2\n")])
report("hseed: no hyperedge, weight of the vertices", rc == 0 and "= 2.5000000000000000" in out,
       out + err)
rc, out, err = run([CHECK, "--whgraph", five, "--hseed", write("many.hseed", "5 4 2\n" + path + "3 0 1 4\n")])
report("hseed: more than nv-k rejected", rc == 3 and "0 to 3" in err, err)
# As an htree the same file is a hyperforest too, of the same weight; the
# hseed's lines stay as they were.
rc, out, err = run([CHECK, "--whgraph", five, "--htree", write("short.htree", forest)])
report("the same file as an htree: a hyperforest, weight 9.5",
       rc == 0 and out == "hyperforest ok: 2 hyperedges of 3 vertices, nv = 5, k = 2, acyclic\n"
       "trees = 1, vertices in no hyperedge = 0\n# hforest weight = 9.5000000000000000\n",
       out + err)

# ---- htree_check: hyperforests (--htree): smaller hyperedges, vertices in none ----

# On nv = 5, k = 2 (vertices 0.5, pairs 1.0, triples 0.5), weights by hand:
FORESTS = [
    # name, file, the report's first two lines, the weight
    # 5 x 0.5 + pairs 01 12 34
    ("two trees, sizes 2", "5 3 2\n2 0 1\n2 1 2\n2 3 4\n",
     "hyperforest ok: 3 hyperedges of 2 vertices, nv = 5, k = 2, acyclic\n"
     "trees = 2, vertices in no hyperedge = 0\n", 5.5),
    # 5 x 0.5 + pairs 01 02 12 23 + triple 012
    ("a triangle and a pair, vertex 4 in none", "5 2 2\n3 2 0 1\n2 3 2\n",
     "hyperforest ok: 2 hyperedges of 2 to 3 vertices, nv = 5, k = 2, acyclic\n"
     "trees = 1, vertices in no hyperedge = 1\n", 7.0),
    # 5 x 0.5 + pair 13
    ("a pair and a vertex alone", "5 2 2\n2 1 3\n1 4\n",
     "hyperforest ok: 2 hyperedges of 1 to 2 vertices, nv = 5, k = 2, acyclic\n"
     "trees = 2, vertices in no hyperedge = 2\n", 3.5),
    ("vertices alone", "5 2 2\n1 0\n1 3\n",
     "hyperforest ok: 2 hyperedges of 1 vertex, nv = 5, k = 2, acyclic\n"
     "trees = 2, vertices in no hyperedge = 3\n", 2.5),
    ("no hyperedges", "5 0 2\n",
     "hyperforest ok: no hyperedges, nv = 5, k = 2, acyclic\n"
     "trees = 0, vertices in no hyperedge = 5\n", 2.5),
]
for name, text, head, want in FORESTS:
    rc, out, err = run([CHECK, "--whgraph", five, "--htree", write("forest.htree", text),
                        "--expect", repr(want)])
    report("hyperforest accepted: " + name,
           rc == 0 and out == head + "# hforest weight = %.16f\nexpected = %.16f\n"
           "difference = 0.0000000000000000\n" % (want, want), out + err)

# Random sets of hyperedges: the verdict agrees with the reduction above.
agree = True
for i in range(120):
    nv, k = rng.randint(4, 7), rng.randint(1, 3)
    if nv - k < 1:
        continue
    g = os.path.join(TMP, "r%d_%d.whgraph" % (nv, k))
    if not os.path.exists(g):
        write(os.path.basename(g), whgraph_text(nv, k, lambda c: 1.0))
    subsets = list(itertools.combinations(range(nv), k + 1))
    edges = rng.sample(subsets, rng.randint(1, min(nv - k, len(subsets))))
    rc, out, err = run([CHECK, "--whgraph", g, "--hseed",
                        write("r.hseed", htree_text(nv, k, [rng.sample(e, len(e)) for e in edges]))])
    want = acyclic(edges)
    if (rc == 0) != want or (rc != 0 and (rc != 3 or "closes a cycle" not in err)):
        agree = False
        print("random set %r on nv %d k %d: rc %d %s" % (edges, nv, k, rc, err))
report("random sets: verdict of the reduction", agree)


def nested(edges):
    return any(i != j and set(e) <= set(f) for i, e in enumerate(edges)
               for j, f in enumerate(edges))


# Random hyperforests: up to nv sets of 1 to k+1 vertices, judged with
# --htree as the reduction and a test of nesting say, their weight
# recomputed here.
agree = True
for i in range(120):
    nv, k = rng.randint(3, 7), rng.randint(1, 3)
    if k > nv:
        continue
    text = whgraph_text(nv, k, lambda c: round(rng.uniform(-0.5, 2), 3) if c else 0.0)
    g = write("rf.whgraph", text)
    _, _, w = parse_whgraph(text)
    subsets = [c for m in range(1, k + 2) for c in itertools.combinations(range(nv), m)]
    edges = rng.sample(subsets, rng.randint(0, min(nv, 4)))
    rc, out, err = run([CHECK, "--whgraph", g, "--htree",
                        write("rf.htree", htree_text(nv, k, [rng.sample(e, len(e)) for e in edges]))])
    if acyclic(edges) and not nested(edges):
        got = weight_line(out, "hforest") if rc == 0 and "hyperforest ok" in out else \
            weight_line(out)
        ok = rc == 0 and got is not None and abs(got - weight_of(w, nv, edges)) < 1e-9
    else:
        ok = rc == 3 and ("closes a cycle" in err if not acyclic(edges) else "lies inside" in err)
    if not ok:
        agree = False
        print("random forest %r on nv %d k %d: rc %d %s %s" % (edges, nv, k, rc, out, err))
report("random hyperforests: verdict and weight", agree)

# ---- the command lines ----

def usage_options(prog):
    """The status of --help and the options its lines list ("  --name ..."
    and "  -h, --help")."""
    rc, out, _ = run([prog, "--help"])
    return rc, {m.group(1) for m in re.finditer(r"^  (?:-h, )?--([\w-]+)", out, re.M)}

report("htree_check --help lists its own options",
       usage_options(CHECK) == (0, {"whgraph", "htree", "hseed", "expect", "help", "version"}))
report("htree_export --help lists its own options",
       usage_options(EXPORT) == (0, {"htree", "format", "whgraph", "names", "out", "help",
                                     "version"}))
for prog, name, bad_value in [(CHECK, "htree_check", "--expect=nine"),
                              (EXPORT, "htree_export", "--format=svg")]:
    # Help and version come before the values and the missing options.
    for args, first in [(["--help"], "usage: %s --" % name), (["-h", bad_value], "usage: "),
                        (["--version"], "%s 1.0\n" % name),
                        (["--vers", "--htree", "nowhere"], "%s 1.0\n" % name)]:
        rc, out, err = run([prog] + args)
        report("%s %s: standard output, status 0" % (name, " ".join(args)),
               rc == 0 and out.startswith(first) and err == "", "rc %d %r %r" % (rc, out, err))
TRY_CHECK, TRY_EXPORT = "; try 'htree_check --help'\n", "; try 'htree_export --help'\n"
COMMANDS = [
    # Wrong command lines: status 1, the whole line.
    ([CHECK, "--whgraph", three], 1, "htree_check: missing option --htree (or --hseed)" + TRY_CHECK),
    ([CHECK, "--htree", three_htree], 1, "htree_check: missing option --whgraph" + TRY_CHECK),
    ([CHECK, "--whgraph", three, "--htree", three_htree, "--debug"], 1,
     "htree_check: unrecognized option '--debug'" + TRY_CHECK),
    ([CHECK, "--h", three_htree, "--whgraph", three], 1,
     "htree_check: option '--h' is ambiguous: it fits --htree, --hseed and --help" + TRY_CHECK),
    ([CHECK, "--whgraph", three, three_htree], 1,
     "htree_check: unexpected argument '%s'" % three_htree[:40] + "..." * (len(three_htree) > 40)
     + TRY_CHECK),
    ([CHECK, "--whgraph", three, "--htree"], 1, "htree_check: option --htree needs a value" + TRY_CHECK),
    ([EXPORT, "--htree", three_htree], 1, "htree_export: missing option --format" + TRY_EXPORT),
    ([EXPORT, "--htree", three_htree, "--f", "td", "--n"], 1,
     "htree_export: option --names needs a value" + TRY_EXPORT),
    ([EXPORT, "--htree", three_htree, "--format", "td", "-x"], 1,
     "htree_export: unrecognized option '-x'" + TRY_EXPORT),
    ([CHECK, "--whgraph", three, "--htree", three_htree, "--hseed", three_htree], 1,
     "htree_check: give --htree or --hseed, not both" + TRY_CHECK),
    ([EXPORT, "--htree", three_htree, "--format", "svg"], 1,
     "htree_export: option --format: 'svg' is not one of dot, td or gr" + TRY_EXPORT),
    ([EXPORT, "--htree", three_htree, "--format", "td", "--whgraph", three, "--names", three], 1,
     "htree_export: give --whgraph or --names, not both" + TRY_EXPORT),
    ([CHECK, "--whgraph", three, "--htree", star, "--expect", "nine"], 1,
     "htree_check: option --expect: 'nine' is not a number" + TRY_CHECK),
    ([CHECK, "--whgraph", three, "--htree", star, "--expect", "1e999"], 1,
     "htree_check: option --expect: '1e999' is not a finite number"),
    # An empty value is refused, never taken for a value not given; so is
    # one given before --help.
    ([CHECK, "--whgraph", three, "--htree", star, "--expect", ""], 1,
     "htree_check: option --expect needs a value, not an empty one" + TRY_CHECK),
    ([CHECK, "--whgraph", three, "--htree", star, "--expect="], 1,
     "htree_check: option --expect needs a value, not an empty one" + TRY_CHECK),
    ([CHECK, "--whgraph", three, "--htree", star, "--hseed", ""], 1,
     "htree_check: option --hseed needs a value, not an empty one" + TRY_CHECK),
    ([EXPORT, "--htree", three_htree, "--format", "td", "--out", ""], 1,
     "htree_export: option --out needs a value, not an empty one" + TRY_EXPORT),
    ([CHECK, "-h", "--htree="], 1,
     "htree_check: option --htree needs a value, not an empty one" + TRY_CHECK),
    # Failed checks after the command line was read: status 2, or 3 for a
    # file that is no hypertree.
    ([EXPORT, "--htree", os.path.join(TMP, "nowhere"), "--format", "td"], 2,
     "htree_export: %s: No such file or directory\n" % os.path.join(TMP, "nowhere")),
    ([EXPORT, "--htree", f, "--format", "td"], 3, "closes a cycle"),
]
for args, status, frag in COMMANDS:
    rc, out, err = run(args)
    report("command line: %s" % " ".join(os.path.basename(a) for a in args),
           rc == status and (err == frag if frag.endswith("\n") else frag in err)
           and err.count("\n") == 1 and out == "", "rc %d %r" % (rc, err))

# ---- htree_export: structure of the exports ----

def is_tree_with_rip(nbags, tree_edges, bags, trees=1):
    """A tree over bags 1..nbags (a forest of that many trees), and the bags
    holding any one vertex are connected."""
    if len(tree_edges) != nbags - trees:
        return False
    adj = {b: set() for b in range(1, nbags + 1)}
    for a, b in tree_edges:
        if a not in adj or b not in adj or a == b:
            return False
        adj[a].add(b)
        adj[b].add(a)

    def connected(nodes):
        nodes = set(nodes)
        if not nodes:
            return True
        start = next(iter(nodes))
        seen, todo = {start}, [start]
        while todo:
            for y in adj[todo.pop()] & nodes:
                if y not in seen:
                    seen.add(y)
                    todo.append(y)
        return seen == nodes

    if trees == 1 and not connected(adj):
        return False
    for v in set().union(*bags.values()):
        if not connected([b for b in bags if v in bags[b]]):
            return False
    return True


def check_td(name, text, nv, k, edges):
    lines = [l.split() for l in text.splitlines() if l.strip() and l[0] != "c"]
    s = lines[0]
    ok = s[:2] == ["s", "td"]
    nbags, width1, tnv = map(int, s[2:5])
    bags = {int(l[1]): set(map(int, l[2:])) for l in lines[1:] if l[0] == "b"}
    tree = [tuple(map(int, l)) for l in lines[1:] if l[0] != "b"]
    ok = ok and tnv == nv and nbags == len(bags) and sorted(bags) == list(range(1, nbags + 1))
    ok = ok and width1 == max(len(b) for b in bags.values())
    # Bag i is hyperedge i of the file, its vertices numbered from 1.
    ok = ok and all(bags[i + 1] == {v + 1 for v in e} for i, e in enumerate(edges))
    ok = ok and set().union(*bags.values()) == set(range(1, nv + 1))
    ok = ok and is_tree_with_rip(nbags, tree, bags)
    report("td %s: tree over the bags, running intersection, from 1" % name, ok, text)
    return bags


def check_gr(name, text, nv, edges, bags):
    lines = [l.split() for l in text.splitlines() if l.strip() and l[0] != "c"]
    want = {frozenset((a + 1, b + 1)) for e in edges for a, b in itertools.combinations(e, 2)}
    got = [frozenset(map(int, l)) for l in lines[1:]]
    ok = lines[0] == ["p", "tw", str(nv), str(len(want))] and len(got) == len(set(got))
    ok = ok and set(got) == want and all(min(p) >= 1 and max(p) <= nv for p in got)
    # Together with the td export: every edge of the graph lies in a bag.
    ok = ok and all(any(p <= b for b in bags.values()) for p in got)
    report("gr %s: the pairs that share a hyperedge, from 1" % name, ok, text)


def check_dot(name, text, edges, names=None, trees=1):
    label = (lambda vs: ", ".join(names[v] for v in sorted(vs))) if names else \
        (lambda vs: ", ".join(str(v) for v in sorted(vs)))
    nodes = {int(m.group(1)): m.group(2) for m in
             re.finditer(r'^  h(\d+) \[label="((?:[^"\\]|\\.)*)"\];$', text, re.M)}
    links = [(int(a), int(b), l) for a, b, l in
             re.findall(r'^  h(\d+) -- h(\d+) \[label="((?:[^"\\]|\\.)*)"\];$', text, re.M)]
    unq = lambda s: re.sub(r"\\(.)", r"\1", s)
    ok = text.startswith("graph ") and sorted(nodes) == list(range(1, len(edges) + 1))
    ok = ok and all(unq(nodes[i + 1]) == label(e) for i, e in enumerate(edges))
    ok = ok and all(unq(l) == label(set(edges[a - 1]) & set(edges[b - 1])) for a, b, l in links)
    bags = {i + 1: set(e) for i, e in enumerate(edges)}
    ok = ok and is_tree_with_rip(len(edges), [(a, b) for a, b, _ in links], bags, trees)
    report("dot %s: junction tree, labels" % name, ok, text)
    if shutil.which("dot"):
        p = subprocess.run(["dot", "-Tsvg"], input=text.encode(), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
        report("dot %s renders" % name, p.returncode == 0 and b"<svg" in p.stdout, p.stderr.decode())
    return ok


if not shutil.which("dot"):
    print("note: Graphviz's dot is not installed; the drawings are not rendered")

for g, text, t in generated + [(three, None, three_htree), (wet, None, wet_htree)]:
    with open(t) as fh:
        nv, k, edges = parse_htree(fh.read())
    name = os.path.basename(t)
    outs = {}
    for fmt in ("td", "gr", "dot"):
        rc, outs[fmt], err = run([EXPORT, "--htree", t, "--format", fmt])
        report("export %s %s" % (name, fmt), rc == 0, err)
    bags = check_td(name, outs["td"], nv, k, edges)
    check_gr(name, outs["gr"], nv, edges, bags)
    check_dot(name, outs["dot"], edges)

# A hyperforest: its trees joined, a bag for the vertex in no hyperedge.
lone = write("lone.hseed", "6 2 2\n3 0 1 2\n3 2 3 4\n")
rc, out, err = run([EXPORT, "--htree", lone, "--format", "td"])
bags = check_td("hyperforest", out, 6, 2, [(0, 1, 2), (2, 3, 4)])
report("td hyperforest: vertex 6 in a bag of its own", {6} in bags.values(), out)
apart = write("apart.hseed", "6 2 2\n3 0 1 2\n3 3 4 5\n")
rc, out, err = run([EXPORT, "--htree", apart, "--format", "td"])
check_td("two trees", out, 6, 2, [(0, 1, 2), (3, 4, 5)])
# Hyperforests of smaller hyperedges: the td bags as large as the largest,
# every tree joined and every vertex in a bag; the drawing a forest.
for name, text, trees in [("forest of sizes 1 to 3", "7 3 2\n3 0 1 2\n2 2 3\n1 5\n", 2),
                          ("forest of pairs, k = 2", "6 3 2\n2 0 1\n2 1 2\n2 4 5\n", 2),
                          ("forest of no hyperedges", "3 0 1\n", 0)]:
    f = write("mixed.htree", text)
    nv, k, edges = parse_htree(text)
    outs = {}
    for fmt in ("td", "gr", "dot"):
        rc, outs[fmt], err = run([EXPORT, "--htree", f, "--format", fmt])
        report("export %s %s" % (name, fmt), rc == 0, err)
    bags = check_td(name, outs["td"], nv, k, edges)
    check_gr(name, outs["gr"], nv, edges, bags)
    check_dot(name, outs["dot"], edges, trees=trees)

# Names: from the whgraph header lines (split over two lines) or a file.
wet_names = "season rain sprinkler wet_grass slippery traffic".split()
_, _, wet_edges = parse_htree(wet_text)
rc, out, err = run([EXPORT, "--htree", wet_htree, "--format", "dot", "--whgraph", wet])
report("names from '# variables:' lines", rc == 0 and check_dot("wet names", out, wet_edges, wet_names),
       err)
odd = ['say "hi"', "back\\slash", "a b", "d", "e", "f"]
names = write("odd.names", "\n".join(odd) + "\r\n")
rc, out, err = run([EXPORT, "--htree", wet_htree, "--format", "dot", "--names", names])
report("names file with quotes and blanks", rc == 0 and check_dot("odd names", out, wet_edges, odd),
       err)
# The other form of the header lines: "v=name" items, quoted where needed.
wet_body = open(wet).read().split("\n", 4)[4]  # the counts and records, without the '#' lines
indexed = ["# whgraph_from_data: the samples of x.csv",
           '# names: 0=season 1=rain 2="wet \\"grass\\""', '# names: 3=d 5=f 4="e\\x41"']
wet_indexed = write("wet_indexed.whgraph", "".join(l + "\n" for l in indexed) +
                    open(wet).read().split("\n", 4)[4])
rc, out, err = run([EXPORT, "--htree", wet_htree, "--format", "dot", "--whgraph", wet_indexed])
report("names from '# names:' lines",
       rc == 0 and check_dot("indexed names", out, wet_edges,
                             ["season", "rain", 'wet "grass"', "d", "eA", "f"]), err)
# A whgraph file without name lines: the vertices numbered, as without it.
rc, out, err = run([EXPORT, "--htree", three_htree, "--format", "dot", "--whgraph", three])
with open(three_htree) as fh:
    three_edges = parse_htree(fh.read())[2]
report("whgraph without names: vertices numbered",
       rc == 0 and check_dot("three numbered", out, three_edges), err)
# The later of two items for one vertex wins.
redo = write("redo.whgraph", "# names: 0=season 1=x 2=wet 3=d 1=rain 4=e 5=f\n" + wet_body)
rc, out, err = run([EXPORT, "--htree", wet_htree, "--format", "dot", "--whgraph", redo])
report("names: a later item replaces an earlier one",
       rc == 0 and check_dot("redo", out, wet_edges, ["season", "rain", "wet", "d", "e", "f"]), err)
# An empty name, as whgraph_from_data writes an empty header cell, is a
# name: the label shows nothing for it (and dot draws that, if installed).
empty = write("empty_name.whgraph", '# names: 0=season 1="" 2=wet 3=d 4="" 5=f\n' + wet_body)
rc, out, err = run([EXPORT, "--htree", wet_htree, "--format", "dot", "--whgraph", empty])
report("names: an empty name is drawn as an empty label",
       rc == 0 and err == "" and check_dot("empty names", out, wet_edges, ["season", "", "wet", "d", "", "f"]),
       err)

os.makedirs(os.path.join(TMP, "a_directory"), exist_ok=True)
NAME_ERRORS = [
    # extra arguments, standard input, status, fragment of the one line
    (["--names", write("few.names", "a\nb\n")], None, 2, "2 names for nv = 6"),
    (["--names", write("gap.names", "a\n\nc\nd\ne\nf\n")], None, 2, "line 2: an empty name"),
    (["--names", write("empty.names", "")], None, 2, "empty.names: 0 names for nv = 6"),
    (["--names", os.devnull], None, 2, os.devnull + ": 0 names for nv = 6"),
    (["--names", os.path.join(TMP, "a_directory")], None, 2,
     "a_directory: cannot read: Is a directory"),
    (["--whgraph", os.path.join(TMP, "a_directory")], None, 2,
     "a_directory: cannot read: Is a directory"),
    (["--names", os.path.join(TMP, "nowhere")], None, 2, "nowhere: No such file or directory"),
    (["--names", "-"], "", 2, "htree_export: standard input: 0 names for nv = 6 vertices\n"),
    (["--whgraph", write("gap.whgraph", "# names: 0=a 1=b 3=d 4=e 5=f\n" + wet_body)], None, 2,
     "no name for vertex 2"),
    (["--whgraph", write("six.whgraph", whgraph_text(6, 1, lambda c: 0.0, ["# variables: a b c d e f"]))],
     None, 3, "the whgraph file has nv = 6, k = 1"),
    # A vertex far beyond nv: refused once nv is read, without room made for it.
    (["--whgraph", write("far.whgraph", "# names: 999999999=a\n" + wet_body)], None, 2,
     "line 1: a name for vertex 999999999, but nv = 6"),
    (["--whgraph", write("far2.whgraph", "# names: 0=a 1=b 2=c 3=d 4=e 5=f\n# names: 2147483647=g\n"
                         + wet_body)], None, 2, "line 2: a name for vertex 2147483647, but nv = 6"),
    (["--whgraph", write("nv.whgraph", "# names: 0=a 1=b 2=c 3=d 4=e 6=f\n" + wet_body)], None, 2,
     "a name for vertex 6, but nv = 6"),
]
if not stat.S_ISCHR(os.stat(os.devnull).st_mode):
    print("note: %s is no device on this machine; its case is left out" % os.devnull)
    NAME_ERRORS = [c for c in NAME_ERRORS if c[0][1] != os.devnull]
for extra, stdin, status, frag in NAME_ERRORS:
    p = subprocess.run([EXPORT, "--htree", wet_htree, "--format", "dot"] + extra,
                       input=None if stdin is None else stdin.encode(), capture_output=True,
                       timeout=60)
    err = p.stderr.decode()
    report("names rejected: %s" % frag, p.returncode == status and frag in err
           and err.count("\n") == 1 and p.stdout == b"", "rc %d %r" % (p.returncode, err))
# The hypertree and its names cannot both come from standard input: a
# wrong command line.
for extra in (["--names", "-"], ["--whgraph", "-"]):
    p = subprocess.run([EXPORT, "--htree", "-", "--format", "dot"] + extra,
                       input=open(wet_htree, "rb").read(), capture_output=True, timeout=60)
    err = p.stderr.decode()
    report("both on standard input: %s" % extra[0], p.returncode == 1 and p.stdout == b"" and
           err == "htree_export: --htree and %s cannot both be standard input%s" % (extra[0], TRY_EXPORT),
           err)

# ---- a UTF-8 byte-order mark at the head of an htree file ----
# Every program that reads an htree file drops a mark before its first line,
# as it does for models and tables: with the mark, '#' lines after it, or on
# standard input, a run gives what the same file without the mark gives. A
# mark anywhere else is no mark. The other readers of htree files are found
# beside htree_check.
IMPROVE = os.path.join(os.path.dirname(CHECK), "htree_improve")
MODEL = os.path.join(os.path.dirname(CHECK), "htree_model")
BOM = b"\xef\xbb\xbf"
plain = open(three_htree, "rb").read()
samples = write("three.csv", "a,b,c\n" + "".join("%d,%d,%d\n" % (i % 2, i % 3 % 2, i // 3 % 2)
                                                 for i in range(12)))
mark_programs = [
    # name, the command for an htree file T (and an output O), the output file
    ("htree_check", lambda t, o: [CHECK, "--whgraph", three, "--htree", t], None),
    ("htree_check --hseed", lambda t, o: [CHECK, "--whgraph", three, "--hseed", t], None),
    ("htree_export", lambda t, o: [EXPORT, "--htree", t, "--format", "td"], None),
    ("htree_export --out", lambda t, o: [EXPORT, "--htree", t, "--format", "gr", "--out", o], True),
    ("htree_improve", lambda t, o: [IMPROVE, "--whgraph", three, "--htree", t, "--out", o,
                                    "--max-moves", "0"], True),
    ("htree_model fit", lambda t, o: [MODEL, "fit", "--data", samples, "--header", "--htree", t,
                                      "--out", o], True),
]
MARKED = [
    # name, the file's bytes, on standard input
    ("a mark", BOM + plain, False),
    ("a mark and '#' lines", BOM + b"# made by hand\n#\n" + plain, False),
    ("a mark and a '#' line of CRLF", BOM + b"# made by hand\r\n" + plain, False),
    ("a mark on standard input", BOM + plain, True),
]


def mark_run(cmd_of, data, stdin, has_out):
    t = os.path.join(TMP, "marked.htree")
    with open(t, "wb") as fh:
        fh.write(data)
    o = os.path.join(TMP, "marked.out")
    if os.path.exists(o):
        os.remove(o)
    p = subprocess.run(cmd_of("-" if stdin else t, o), input=data if stdin else None,
                       capture_output=True, timeout=60)
    out = re.sub(rb"time = [0-9.]+ s", b"time = T s", p.stdout)  # htree_improve's own time
    return p.returncode, out, p.stderr, open(o, "rb").read() if has_out and os.path.exists(o) else None


for prog, cmd_of, has_out in mark_programs:
    if not os.path.exists(cmd_of("t", "o")[0]):
        print("note: %s is not built; its byte-order mark cases are left out" % prog)
        continue
    want = mark_run(cmd_of, plain, False, has_out)
    report("%s without a mark" % prog, want[0] == 0 and want[2] == b"", want)
    for name, data, stdin in MARKED:
        got = mark_run(cmd_of, data, stdin, has_out)
        report("%s: %s" % (prog, name), got == want, (got, want))
# After a '#' line, the same bytes are no mark but part of the header.
f = write("late_mark.htree", "")
with open(f, "wb") as fh:
    fh.write(b"# made by hand\n" + BOM + plain)
rc, out, err = run([CHECK, "--whgraph", three, "--htree", f])
report("a mark after a '#' line is no mark", rc == 3 and out == "" and err ==
       "htree_check: %s: line 2: header: nv: '\\xef\\xbb\\xbf3' is not an integer\n" % f, err)

kit.finish()
