#!/usr/bin/env python3
"""htree_model as a user runs it, from samples to a model and back:

- on generated samples (k = 1 to 3, skewed categories, a missing-value
  category, constant columns, commas or blanks), the mean log-likelihood
  that `score` gives the training data under the maximum-likelihood model
  equals the weight that htree_check prints for the hypertree on
  whgraph_from_data's file (to 1e-9 relative), and the per-row values add
  up to the total;
- a header's columns are matched by name, in any order;
- a category the model has not seen names its row and column, or is
  skipped and counted;
- bad inputs (a model file cut or edited into inconsistency, data whose
  columns differ from the model's, an htree that is no hypertree of the
  data's columns, evidence that names no variable or category) end with one
  line on standard error and status 2, and write nothing.

    python3 model_cases.py BUILD_DIR GEN_SAMPLES
"""
import json
import math
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from casekit import kit  # noqa: E402

BUILD, GEN = sys.argv[1:3]
MODEL, WFD, GREEDY, CHECK = (os.path.join(BUILD, p) for p in
                             ("htree_model", "whgraph_from_data", "greedy_htree", "htree_check"))
TMP = kit.start("htree_model_")
report, write = kit.report, kit.write


def path(name):
    return os.path.join(TMP, name)


def run(args):
    return kit.run([str(a) for a in args], timeout=300)


def learn(name, nv, k, n, seed, extra=(), header=True):
    """Samples, their whgraph file and greedy hypertree; the paths and the
    hypertree's weight as htree_check prints it."""
    data, g, t = path(name + ".csv"), path(name + ".whgraph"), path(name + ".htree")
    st, out, err = run([sys.executable, GEN, "--nv", nv, "--k", k, "--n", n, "--seed", seed,
                        "--out", data] + list(extra) + ([] if header else ["--noheader"]))
    assert st == 0, err
    hdr = ["--header"] if header else []
    st, out, err = run([WFD, "--data", data, "--k", k, "--whgraph", g] + hdr)
    assert st == 0, err
    st, out, err = run([GREEDY, "--whgraph", g, "--htree", t])
    assert st == 0, err
    st, out, err = run([CHECK, "--whgraph", g, "--htree", t])
    assert st == 0, err
    w = float(re.search(r"# htree weight = (\S+)", out).group(1))
    return data, t, w


def score(model, data, *extra):
    st, out, err = run([MODEL, "score", "--model", model, "--data", data] + list(extra))
    vals = dict(re.findall(r"^(rows|skipped rows|total log-likelihood|mean log-likelihood|"
                           r"free parameters|BIC) = (\S+)", out, re.M))
    rows = [float(x) if x != "skipped" else None
            for x in re.findall(r"^row \d+: (\S+)$", out, re.M)]
    return st, vals, rows, err


def fit(data, htree, model, *extra):
    return run([MODEL, "fit", "--data", data, "--htree", htree, "--model", model] + list(extra))


# --- The mean log-likelihood is the hypertree's weight -----------------------

PIPELINES = [
    # name, nv, k, n, generator options, header
    ("k1", 10, 1, 3000, ["--skew", "2"], True),
    ("k2", 14, 2, 4000, ["--skew", "2", "--missing", "0.05", "--constant", "1"], True),
    ("k3", 12, 3, 5000, ["--missing", "0.1", "--weak", "0.5", "--categories", "2-4"], True),
    ("blanks", 9, 2, 2000, ["--sep", "space", "--constant", "2"], False),
]
for name, nv, k, n, extra, header in PIPELINES:
    data, t, w = learn(name, nv, k, n, 10 + nv, extra, header)
    model = path(name + ".json")
    hdr = ["--header"] if header else []
    st, out, err = fit(data, t, model, *hdr)
    ncols = len(open(data).readline().replace(",", " ").split())
    report(name + " fit", st == 0 and "model: %d variables" % ncols in out, err or out)
    st, vals, rows, err = score(model, data, "--per-row", *hdr)
    if st != 0:
        report(name + " score", False, err)
        continue
    mean = float(vals["mean log-likelihood"])
    report(name + " mean = htree weight", abs(mean - w) <= 1e-9 * abs(w), (mean, w))
    report(name + " rows", int(vals["rows"]) == n == len(rows), vals)
    total = float(vals["total log-likelihood"])
    report(name + " per-row sum", abs(math.fsum(rows) - total) <= 1e-12 * abs(total),
           (math.fsum(rows), total))
    # BIC from the model file's tables: each row of a table has categories - 1
    # free parameters.
    doc = json.load(open(model))
    params = sum(len(t["p"]) * (len(doc["variables"][t["variable"]]["categories"]) - 1)
                 for t in doc["tables"])
    bic = total - 0.5 * params * math.log(n)
    report(name + " BIC", int(vals["free parameters"]) == params and
           abs(float(vals["BIC"]) - bic) <= 1e-12 * abs(bic), (vals, params, bic))
    # Smoothing moves the tables away from the data: a lower likelihood.
    st, out, err = fit(data, t, path(name + "_a.json"), "--alpha", "1", *hdr)
    st2, vals2, _, err2 = score(path(name + "_a.json"), data, *hdr)
    report(name + " smoothed below ML", st == st2 == 0 and
           float(vals2["mean log-likelihood"]) < mean, err or err2)

# --- Columns by name; unseen categories ---------------------------------------

data, t, w = learn("names", 6, 1, 500, 7, ["--categories", "3"])
model = path("names.json")
fit(data, t, model, "--header")
lines = open(data).read().splitlines()
cols = [line.split(",") for line in lines]
order = [3, 0, 5, 1, 4, 2]
write("shuffled.csv", "\n".join(",".join(r[i] for i in order) for r in cols) + "\n")
_, base, base_rows, _ = score(model, data, "--header", "--per-row")
st, vals, rows, err = score(model, path("shuffled.csv"), "--header", "--per-row")
report("columns matched by name", st == 0 and rows == base_rows, err or vals)

cols[3][2] = "never_seen"
write("unseen.csv", "\n".join(",".join(r) for r in cols) + "\n")
st, vals, rows, err = score(model, path("unseen.csv"), "--header")
report("unseen category names its row and column",
       st == 2 and len(err.splitlines()) == 1 and
       "unseen.csv: line 4: row 3, column 3 ('%s'): the model has no category 'never_seen'" % cols[0][2]
       in err,
       err)
st, vals, rows, err = score(model, path("unseen.csv"), "--header", "--unseen", "skip", "--per-row")
report("unseen category skipped and counted",
       st == 0 and vals.get("skipped rows") == "1" and int(vals["rows"]) == len(cols) - 2 and
       rows[2] is None and rows[:2] == base_rows[:2] and rows[3:] == base_rows[3:], (err, vals))

# --- Bad input: one line, status 2, nothing written ---------------------------

good = open(model).read()
bad_models = {
    "cut": good[: len(good) // 2],
    "version": good.replace('"version": 1', '"version": 7'),
    "sum": re.sub(r'("p": \[\[)([0-9.e-]+)', r"\g<1>0.999", good, count=1),
    "parent": good.replace('"parents": [', '"parents": [99, ', 1),
    "empty": "",
}
verbs = [
    ("score", ["--data", data, "--header"], None),
    ("query", ["--mpe"], None),
    ("export", ["--format", "bif", "--out", path("out.bif")], "out.bif"),
    ("sample", ["--rows", "5", "--seed", "1", "--out", path("out.csv")], "out.csv"),
]
for bad, text in bad_models.items():
    m = write("bad_%s.json" % bad, text)
    for verb, args, target in verbs:
        st, out, err = run([MODEL, verb, "--model", m] + args)
        ok = st == 2 and len(err.splitlines()) == 1 and "bad_%s.json: " % bad in err
        if target:
            ok = ok and not os.path.exists(path(target))
        report("model %s refused by %s" % (bad, verb), ok, (st, err))

# A cycle among the parents, made by hand on a chain a -> b -> c.
chain = """{"format": "htree_model", "version": 1, "k": 1, "rows": 4,
 "estimator": {"method": "ml"},
 "variables": [{"name": "a", "categories": ["0", "1"]}, {"name": "b", "categories": ["0", "1"]},
               {"name": "c", "categories": ["0", "1"]}],
 "hyperedges": [[0, 1], [1, 2]], "junction_tree": {"order": [0, 1], "parent": [-1, 0]},
 "tables": [%s]}"""
tables = ['{"variable": 0, "parents": [%s], "p": %s}', '{"variable": 1, "parents": [0], "p": [[0.5, 0.5], [0.5, 0.5]]}',
          '{"variable": 2, "parents": [1], "p": [[0.5, 0.5], [0.5, 0.5]]}']
write("chain_ok.json", chain % ", ".join([tables[0] % ("", "[[0.5, 0.5]]")] + tables[1:]))
st, out, err = run([MODEL, "score", "--model", path("chain_ok.json"), "--data",
                    write("chain.csv", "0,1,1\n")])
report("hand-made chain reads", st == 0 and "total log-likelihood = %.15g nats" % math.log(0.125) in out,
       err or out)
write("cycle.json", chain % ", ".join([tables[0] % ("1", "[[0.5, 0.5], [0.5, 0.5]]")] + tables[1:]))
st, out, err = run([MODEL, "score", "--model", path("cycle.json"), "--data", path("chain.csv")])
report("cycle refused", st == 2 and "the parents form a cycle (parent -> child): 'a' -> 'b' -> 'a'" in err,
       err)

# Data and htree that do not fit.
four = write("four.csv", "a,b,c,d\n0,1,0,1\n1,1,0,0\n")
cyc = write("cycle.htree", "4 3 1\n2 0 1\n2 1 2\n2 0 2\n")
path_ht = write("path.htree", "4 3 1\n2 0 1\n2 1 2\n2 2 3\n")
three = write("three.csv", "a,b,c\n0,1,0\n")
dup = write("dup.csv", "a,b,a,d\n0,1,0,1\n")
out_model = path("never.json")
for name, args, frag in [
    ("htree with a cycle", ["--data", four, "--htree", cyc, "--header"], "cycle"),
    ("htree of other columns", ["--data", three, "--htree", path_ht, "--header"],
     "three.csv: 3 columns, but the htree has 4 vertices"),
    ("two columns of one name", ["--data", dup, "--htree", path_ht, "--header"],
     "columns 1 and 3 are both named 'a'"),
    ("no rows", ["--data", write("hdr.csv", "a,b,c,d\n"), "--htree", path_ht, "--header"],
     "no samples after the header line"),
    # 64 binary columns in one hyperedge (k = 63), each column's 1 in a row
    # of its own: the counts have room for 2 categories of each column seen
    # so far, and the 29th column's second makes 2^29 cells.
    ("a hyperedge of 64 varying vertices",
     ["--data", write("w64.csv", "\n".join(",".join("1" if j == i - 1 else "0" for j in range(64))
                                           for i in range(65)) + "\n"),
      "--htree", write("w64.htree", "64 1 63\n64 %s\n" % " ".join(map(str, range(64))))],
     "more than 2^28 cells: 2 (column 1) x 2 (column 2) x"),
    # Columns 1 and 2 count each row's number; room grows one at a time up
    # to 16 categories, then by half: 16, 24, 36, ..., 10390, 15585, 23377.
    # Row 15586 brings column 1's 15586th category: 23377 x 15585 cells.
    ("counts past 2^28 cells",
     ["--data", write("wide.csv", "".join("%d,%d,%d\n" % (i, i, i % 2) for i in range(16385))),
      "--htree", write("wide.htree", "3 2 1\n2 0 1\n2 1 2\n")],
     "more than 2^28 cells: 15586 (column 1) x 15585 (column 2) categories so far"),
]:
    st, out, err = run([MODEL, "fit", "--model", out_model] + args)
    report("fit: " + name, st == 2 and len(err.splitlines()) == 1 and frag in err and
           not os.path.exists(out_model), (st, err))

# A hyperedge of 64 vertices of which 3 vary: small tables, so it fits.
st, out, err = run([MODEL, "fit", "--model", path("w64.json"), "--htree", path("w64.htree"), "--data",
                    write("w64few.csv", "\n".join(",".join(str((i >> j) & 1) for j in range(64))
                                                  for i in range(5)) + "\n")])
report("fit: a hyperedge of 64 vertices, 3 of them varying", st == 0 and "64 variables" in out,
       (st, err))

fit(four, path_ht, path("four.json"), "--header")
for name, args, frag in [
    ("fewer columns", ["--data", three, "--header"], "three.csv: 3 columns, but the model has 4 variables"),
    ("a name the model lacks",
     ["--data", write("renamed.csv", "a,b,x,d\n0,1,0,1\n"), "--header"],
     "column 3 is named 'x', which is no variable of the model"),
    # Texts of two lines in quotes: the message shows the line end as \x0a
    # and stays on one line.
    ("a name of two lines",
     ["--data", write("renamed2.csv", 'a,b,"x\ny",d\n0,1,0,1\n'), "--header"],
     "line 1: column 3 is named 'x\\x0ay', which is no variable of the model"),
    ("a value of two lines",
     ["--data", write("value2.csv", 'a,b,c,d\n0,1,"0\n1",1\n'), "--header"],
     "line 2: row 1, column 3 ('c'): the model has no category '0\\x0a1'"),
]:
    st, out, err = run([MODEL, "score", "--model", path("four.json")] + args)
    report("score: " + name, st == 2 and len(err.splitlines()) == 1 and frag in err, (st, err))

for name, args, frag in [
    ("unknown variable", ["--evidence", "zz=0", "--mpe"], "zz"),
    ("unknown category", ["--evidence", "a=7", "--mpe"], "7"),
    ("marginal of no variable", ["--marginal", "zz"], "zz"),
]:
    st, out, err = run([MODEL, "query", "--model", path("four.json")] + args)
    report("query: " + name, st == 2 and len(err.splitlines()) == 1 and frag in err, (st, err))

# Usage errors: status 1.
for name, args in [
    ("both smoothings", ["fit", "--data", four, "--htree", path_ht, "--model", out_model,
                         "--alpha", "1", "--bdeu", "1"]),
    ("alpha not above 0", ["fit", "--data", four, "--htree", path_ht, "--model", out_model,
                           "--alpha", "0"]),
    # alpha times the categories would overflow, leaving rows of 0
    ("alpha above 1e300", ["fit", "--data", four, "--htree", path_ht, "--model", out_model,
                           "--alpha", "1e308"]),
    ("unseen policy", ["score", "--model", path("four.json"), "--data", four, "--unseen", "drop"]),
    ("unknown verb", ["fitt"]),
]:
    st, out, err = run([MODEL] + args)
    report("usage: " + name, st == 1 and len(err.splitlines()) == 1 and
           not os.path.exists(out_model), (st, err))

kit.finish()
