#!/usr/bin/env python3
"""htree_model predict as a user runs it:

- its probabilities equal those of `query --marginal` given the same
  evidence (the row's other columns), to 1e-12, and its prediction is their
  first most probable category: on models fitted to generated samples with
  k = 1, 2 and 3, and on a model written by hand with two components, a
  hyperedge smaller than k + 1, a variable in no hyperedge and names and
  categories that CSV must quote; with one, two and three targets;
- on a tiny model written by hand, every probability, the predictions, the
  accuracy and the mean log-loss worked out here by Bayes' rule: ties to the
  first category, a row whose evidence is impossible, rows with a category
  the model has not seen in the evidence or as the true category (--unseen
  skip and error), a true category of probability 0, the target's column
  absent from the data, with a header or without, the report on standard
  error or on standard output with --out;
- errors: one line, status 2 (a target that is no variable or is given
  twice, columns that do not match, an unseen category, a header read as
  data) or 1 (a list that does not read, a missing option), nothing written.

    python3 predict_cases.py BUILD_DIR GEN_SAMPLES
"""
import csv
import io
import json
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from casekit import kit  # noqa: E402

BUILD, GEN = sys.argv[1:3]
MODEL, WFD, GREEDY = (os.path.join(BUILD, p) for p in
                      ("htree_model", "whgraph_from_data", "greedy_htree"))
TMP = kit.start("htree_predict_")
report, write = kit.report, kit.write


def path(name):
    return os.path.join(TMP, name)


def run(args):
    return kit.run([str(a) for a in args], timeout=300)


def text(t):
    """A name or category as the lists of query read it."""
    if t == "" or t[0] in " \t" or t[-1] in " \t" or any(c in t for c in ',="\t\r\n'):
        return '"' + t.replace('"', '""') + '"'
    return t


def csv_text(t):
    """A field as the samples reader reads it back."""
    if t == "" or t[0] in " \t" or t[-1] in " \t" or any(c in t for c in ',"\r\n'):
        return '"' + t.replace('"', '""') + '"'
    return t


def rows_of(out):
    return list(csv.reader(io.StringIO(out)))


def close(a, b, tol=1e-12):
    return abs(a - b) <= tol


def marginal(model, ev, target):
    """query --marginal target given ev {name: category}: {category: p}."""
    args = [MODEL, "query", "--model", model, "--marginal", text(target)]
    if ev:
        args += ["--evidence", ",".join(text(n) + "=" + text(c) for n, c in ev.items())]
    st, out, err = run(args)
    assert st == 0, err
    got = {}
    prefix = text(target) + "="
    for line in out.split("\n")[1:]:
        if not line:
            continue
        item, p = line.rsplit("\t", 1)
        assert item.startswith(prefix), line
        cat = item[len(prefix):]
        if cat.startswith('"'):
            cat = cat[1:-1].replace('""', '"')
        got[cat] = float(p)
    return got


def agree_with_query(name, model, data, targets, cats):
    """predict --proba on data (a CSV with a header) against query --marginal
    for each row and target."""
    st, out, err = run([MODEL, "predict", "--model", model, "--data", data, "--header",
                        "--target", ",".join(text(t) for t in targets), "--proba"])
    if st != 0:
        report(name, False, err)
        return
    lines = rows_of(out)
    want_head = []
    for t in targets:
        want_head += [t] + ["P(%s=%s)" % (t, c) for c in cats[t]]
    ok = lines[0] == want_head
    with open(data) as f:
        data_rows = list(csv.reader(f))
    head, body = data_rows[0], data_rows[1:]
    worst = 0.0
    for row, got in zip(body, lines[1:]):
        ev = {n: v for n, v in zip(head, row) if n not in targets}
        at = 0
        for t in targets:
            want = marginal(model, ev, t)
            probs = [float(x) for x in got[at + 1:at + 1 + len(cats[t])]]
            best = max(range(len(probs)), key=lambda a: (probs[a], -a))
            ok = ok and got[at] == cats[t][best]
            for c, p in zip(cats[t], probs):
                worst = max(worst, abs(p - want[c]))
            # The query's first most probable category is the prediction.
            qbest = max(range(len(cats[t])), key=lambda a: (want[cats[t][a]], -a))
            ok = ok and (qbest == best or close(probs[qbest], probs[best]))
            at += 1 + len(cats[t])
    ok = ok and len(lines) == len(body) + 1 and worst <= 1e-12
    report(name, ok, (worst, out[:300], err))


# --- Against query: generated models, k = 1, 2, 3 -----------------------------------

for k, seed in ((1, 11), (2, 12), (3, 13)):
    full = path("gen%d.csv" % k)
    st, out, err = run([sys.executable, GEN, "--nv", 7, "--k", k, "--n", 1504, "--seed", seed,
                        "--categories", "2-4", "--out", full])
    assert st == 0, err
    with open(full) as f:
        lines = f.read().splitlines(True)
    train = write("train%d.csv" % k, "".join(lines[:1501]))
    test = write("test%d.csv" % k, lines[0] + "".join(lines[1501:]))
    g, t, model = path("g%d.whgraph" % k), path("t%d.htree" % k), path("m%d.json" % k)
    for cmd in ([WFD, "--data", train, "--header", "--k", k, "--whgraph", g],
                [GREEDY, "--whgraph", g, "--htree", t],
                [MODEL, "fit", "--data", train, "--header", "--htree", t, "--alpha", "0.5",
                 "--out", model]):
        st, out, err = run(cmd)
        assert st == 0, err
    doc = json.load(open(model))
    cats = {v["name"]: v["categories"] for v in doc["variables"]}
    for targets in (["x0"], ["x3", "x5"], ["x6", "x1", "x2"]):
        agree_with_query("query agrees, k = %d, targets %s" % (k, targets), model, test, targets,
                         cats)

# --- Against query: a forest written by hand ------------------------------------------

# Two components, {a, b, c} with {c, "d e"} below it (a hyperedge of two
# vertices in a model of k = 2) and {f, " g"}; h in no hyperedge. Tables
# with zeros, categories that CSV must quote.
rng = random.Random(5)
NAMES = ["a", "b", "c", "d e", "f", " g", "h"]
CATS = [["0", "1"], ["x", "y", "z"], ["p,q", "r"], ['say "hi"', "no", "maybe"], ["u", "v"],
        [" lead", "trail "], ["s", "t"]]
FAMILIES = [(0, []), (1, [0]), (2, [0, 1]), (3, [2]), (4, []), (5, [4]), (6, [])]


def random_rows(v, parents):
    n = 1
    for u in parents:
        n *= len(CATS[u])
    rows = []
    for _ in range(n):
        w = [0 if rng.random() < 0.15 else rng.random() + 0.05 for _ in CATS[v]]
        if sum(w) == 0:
            w[0] = 1
        rows.append([x / sum(w) for x in w])
    return rows


forest = write("forest.json", json.dumps({
    "format": "htree_model", "version": 1, "k": 2, "rows": 10, "estimator": {"method": "ml"},
    "variables": [{"name": n, "categories": c} for n, c in zip(NAMES, CATS)],
    "hyperedges": [[0, 1, 2], [2, 3], [4, 5]],
    "junction_tree": {"order": [0, 1, 2], "parent": [-1, 0, -1]},
    "tables": [{"variable": v, "parents": ps, "p": random_rows(v, ps)} for v, ps in FAMILIES],
}))
st, out, err = run([MODEL, "sample", "--model", forest, "--rows", 6, "--seed", 3,
                    "--out", path("forest.csv")])
assert st == 0, err
forest_cats = dict(zip(NAMES, CATS))
for targets in (["c"], ["a", "f"], ["h"], ["d e", " g", "b"]):
    agree_with_query("query agrees, forest, targets %s" % targets, forest, path("forest.csv"),
                     targets, forest_cats)

# --- A tiny model, worked out by hand ------------------------------------------------

# a -> b, and c in no hyperedge, never v (so a row with c = v is impossible).
PA = [0.4, 0.5, 0.1]
PB = [[0.8, 0.2, 0.0], [0.3, 0.7, 0.0], [0.5, 0.5, 0.0]]  # P(b | a), b in x, y, z
A, B = ["0", "1", "2"], ["x", "y", "z"]
tiny = write("tiny.json", json.dumps({
    "format": "htree_model", "version": 1, "k": 1, "rows": 10, "estimator": {"method": "ml"},
    "variables": [{"name": "a", "categories": A}, {"name": "b", "categories": B},
                  {"name": "c", "categories": ["u", "v"]}],
    "hyperedges": [[0, 1]],
    "junction_tree": {"order": [0], "parent": [-1]},
    "tables": [{"variable": 0, "parents": [], "p": [PA]},
               {"variable": 1, "parents": [0], "p": PB},
               {"variable": 2, "parents": [], "p": [[1, 0]]}],
}))
# Row 4 ties b (0.5, 0.5), row 5 is impossible (c = v), row 6's b and
# row 7's a are no categories of the model.
ROWS = [("0", "x", "u"), ("0", "y", "u"), ("1", "y", "u"), ("2", "y", "u"), ("1", "x", "v"),
        ("1", "w", "u"), ("9", "x", "u")]
tiny_csv = write("tiny.csv", "a,b,c\n" + "".join(",".join(r) + "\n" for r in ROWS))


def p_a_given_b(b):
    joint = [PA[a] * PB[a][b] for a in range(3)]
    return [x / sum(joint) for x in joint]


def predict(*args, data=tiny_csv, model=tiny):
    return run([MODEL, "predict", "--model", model, "--data", data] + list(args))


def check_lines(name, out, head, want):
    """want: per row, None (every field empty) or [(category, [p...]), ...]
    per target."""
    lines = rows_of(out)
    ok = lines[0] == head and len(lines) == len(want) + 1
    for got, w in zip(lines[1:], want):
        if w is None:
            ok = ok and all(f == "" for f in got) and len(got) == len(head)
            continue
        flat = []
        for cat, ps in w:
            flat += [cat] + ps
        ok = ok and len(got) == len(flat)
        for g, f in zip(got, flat):
            ok = ok and (g == f if isinstance(f, str) else close(float(g), f))
    # A row without predictions is written "" so that its line is not blank.
    ok = ok and all(line.strip() for line in out.split("\n")[:-1])
    report(name, ok, out)


def report_lines(err):
    return [line for line in err.split("\n") if line and "note:" not in line]


def loss(ps):
    return -sum(math.log(p) for p in ps) / len(ps)


def pb(b):
    return max(range(3), key=lambda x: (b[x], -x))


# Target b given a (and c): the row of P(b | a) itself.
want_b = []
for a, b, c in ROWS:
    if c == "v" or a not in A:
        want_b.append(None)
    else:
        row = PB[A.index(a)]
        want_b.append([(B[pb(row)], row)])
st, out, err = predict("--header", "--target", "b", "--proba", "--unseen", "skip")
check_lines("tiny b: lines", out, ["b", "P(b=x)", "P(b=y)", "P(b=z)"], want_b)
# Scored: rows 1-4 (row 5 impossible, row 6's truth unseen, row 7 skipped).
ll_b = loss([0.8, 0.2, 0.7, 0.5])
lines = report_lines(err)
report("tiny b: report", st == 0 and lines[:3] == [
    "rows = 7", "skipped rows = 1 (a category the model has not seen)",
    "rows of probability 0 = 1 (no prediction: the evidence is impossible)"] and
    lines[3].startswith("b: accuracy = 0.5 (2 of 4), mean log-loss = ") and
    lines[3].endswith(" nats; 1 row of a category the model has not seen, not scored") and
    close(float(lines[3].split("log-loss = ")[1].split()[0]), ll_b, 1e-13) and len(lines) == 4,
    err)
report("tiny: a note suggests smoothing under maximum likelihood",
       "htree_model predict: note: 1 row's evidence has probability 0 under this "
       "maximum-likelihood model" in err, err)

# Target a given b, by Bayes' rule.
want_a = []
for a, b, c in ROWS:
    if c == "v" or b not in B:
        want_a.append(None)
    else:
        ps = p_a_given_b(B.index(b))
        want_a.append([(A[pb(ps)], ps)])
st, out, err = predict("--header", "--target", "a", "--proba", "--unseen", "skip")
check_lines("tiny a: lines", out, ["a", "P(a=0)", "P(a=1)", "P(a=2)"], want_a)
truth = [(0, p_a_given_b(0)), (0, p_a_given_b(1)), (1, p_a_given_b(1)), (2, p_a_given_b(1))]
ll_a = loss([ps[t] for t, ps in truth])
lines = report_lines(err)
report("tiny a: report", st == 0 and len(lines) == 4 and
       lines[3].startswith("a: accuracy = 0.5 (2 of 4), mean log-loss = ") and
       close(float(lines[3].split("log-loss = ")[1].split()[0]), ll_a, 1e-13), err)

# Both targets: only c is evidence, so the marginals are P(a) and P(b).
PBM = [sum(PA[a] * PB[a][b] for a in range(3)) for b in range(3)]
want_ab = [None if r[2] == "v" else [(B[pb(PBM)], PBM), (A[pb(PA)], PA)] for r in ROWS]
st, out, err = predict("--header", "--target", "b,a", "--proba")
# With --unseen error, a true category the model has not seen is an error:
# row 6 (b = w).
report("tiny b,a: an unseen true category is an error by default", st == 2 and out == "" and
       err.rstrip().endswith("tiny.csv: line 7: row 6, column 2 ('b'): the model has no "
                             "category 'w'; see --unseen"), err)
st, out, err = predict("--header", "--target", "b,a", "--proba", "--unseen", "skip",
                       "--out", path("ab.csv"))
check_lines("tiny b,a: lines in --out", open(path("ab.csv")).read(),
            ["b", "P(b=x)", "P(b=y)", "P(b=z)", "a", "P(a=0)", "P(a=1)", "P(a=2)"], want_ab)
lines = report_lines(out)  # the report on standard output with --out
ok = st == 0 and lines[:3] == ["rows = 7", "skipped rows = 0 (a category the model has not seen)",
                               "rows of probability 0 = 1 (no prediction: the evidence is "
                               "impossible)"]
# b is scored on rows 1-4 and 7 (where a, not b, is unseen), a on 1-4 and 6.
ok = ok and lines[3].startswith("b: accuracy = 0.4 (2 of 5), mean log-loss = ")
ok = ok and lines[3].endswith("; 1 row of a category the model has not seen, not scored")
ok = ok and close(float(lines[3].split("log-loss = ")[1].split()[0]),
                  loss([PBM[0], PBM[1], PBM[1], PBM[1], PBM[0]]), 1e-13)
ok = ok and lines[4].startswith("a: accuracy = 0.4 (2 of 5), mean log-loss = ")
ok = ok and lines[4].endswith("; 1 row of a category the model has not seen, not scored")
ok = ok and close(float(lines[4].split("log-loss = ")[1].split()[0]),
                  loss([PA[0], PA[0], PA[1], PA[2], PA[1]]), 1e-13)
report("tiny b,a: report on standard output with --out", ok and len(lines) == 5 and
       "note:" in err and "rows =" not in err, (out, err))

# A true category of probability 0: the mean log-loss is infinite, and said so.
zero = write("zero.csv", "a,b,c\n0,z,u\n0,x,u\n")
st, out, err = predict("--header", "--target", "b", data=zero)
report("tiny: a true category of probability 0",
       st == 0 and out == "b\nx\nx\n" and report_lines(err)[-1] ==
       "b: accuracy = 0.5 (1 of 2), mean log-loss = inf nats; 1 row gives the true category "
       "probability 0", err)

# The target's column absent, or the data without a header (by position,
# with all columns or all but the targets): the same predictions.
seen = [r for r in ROWS if r[0] in A and r[1] in B]
want_seen = [None if r[2] == "v" else [(B[pb(PB[A.index(r[0])])], PB[A.index(r[0])])]
             for r in seen]
for name, text_, args in [
        ("no target column", "c,a\n" + "".join("%s,%s\n" % (r[2], r[0]) for r in seen),
         ["--header"]),
        ("no header", "".join(",".join(r) + "\n" for r in seen), []),
        ("no header, no target column", "".join("%s,%s\n" % (r[0], r[2]) for r in seen), [])]:
    data = write(name.replace(" ", "_").replace(",", "") + ".csv", text_)
    st, out, err = predict("--target", "b", "--proba", *args, data=data)
    check_lines("tiny: " + name, out, ["b", "P(b=x)", "P(b=y)", "P(b=z)"], want_seen)
    has_b = "no target column" not in name
    report("tiny: %s: report" % name, st == 0 and
           any(line.startswith("b: ") for line in report_lines(err)) == has_b, err)

# --- Quoting ---------------------------------------------------------------------

# The forest's header and predictions written as CSV that the samples reader
# (and Python's) reads back.
st, out, err = run([MODEL, "predict", "--model", forest, "--data", path("forest.csv"), "--header",
                    "--target", '" g",c', "--proba"])
head = out.split("\n")[0]
report("quoting: the header", st == 0 and head == ",".join(
    [csv_text(" g")] + [csv_text("P( g=%s)" % c) for c in CATS[5]] +
    ["c"] + [csv_text("P(c=%s)" % c) for c in CATS[2]]), head)
report("quoting: the predictions", st == 0 and all(
    r[0] in CATS[5] and r[3] in CATS[2] for r in rows_of(out)[1:]), out)

# --- Errors ------------------------------------------------------------------------

for name, args, data, status, frag in [
    ("no such target", ["--target", "q"], tiny_csv, 2, "--target: no variable 'q'"),
    ("target twice", ["--target", 'b,"b"'], tiny_csv, 2, "--target: 'b' is given twice"),
    ("empty list item", ["--target", "b,"], tiny_csv, 1,
     "--target: an empty item: the list ends with ','"),
    ("unseen evidence", ["--header", "--target", "a"],
     write("ue.csv", "a,b,c\n0,x,u\n1,w,u\n"), 2,
     "ue.csv: line 3: row 2, column 2 ('b'): the model has no category 'w'; see --unseen"),
    ("a header read as data", ["--target", "b"], tiny_csv, 2,
     "tiny.csv: line 1: row 1, column 1 ('a'): the model has no category 'a'; the row holds "
     "the model's variable names: did you forget --header?"),
    ("a header without an evidence column", ["--header", "--target", "b"],
     write("nc.csv", "b,c\nx,u\n"), 2,
     "nc.csv: line 1: no column is named 'a', a variable of the model that is no target"),
    ("a column that is no variable", ["--header", "--target", "b"],
     write("nv.csv", "a,q,c\n0,x,u\n"), 2,
     "nv.csv: line 1: column 2 is named 'q', which is no variable of the model"),
    ("two columns of one name", ["--header", "--target", "b"],
     write("tw.csv", "a,c,c\n0,u,u\n"), 2, "tw.csv: line 1: columns 2 and 3 are both named 'c'"),
    ("too few columns", ["--target", "b"], write("few.csv", "0\n1\n"), 2,
     "few.csv: 1 columns, but the model has 3 variables (2 without the target)"),
    ("too many columns", ["--header", "--target", "b"], write("many.csv", "a,b,c,c\n"), 2,
     "many.csv: 4 columns, but the model has 3 variables (2 without the target)"),
    ("no --target", [], tiny_csv, 1, "missing option --target"),
]:
    st, out, err = predict(*args, data=data)
    report("error: " + name, st == status and out == "" and len(err.splitlines()) == 1 and
           frag in err, (st, out, err))

# An output that is the data is refused, the data unchanged.
before = open(tiny_csv).read()
st, out, err = predict("--header", "--target", "b", "--out", tiny_csv)
report("error: --out is the data", st != 0 and "is the same file as --data" in err and
       open(tiny_csv).read() == before, err)

kit.finish()
