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
  line on standard error and status 2, and write nothing;
- the mean log-likelihood is printed as htree_check prints the weight;
- fit refuses a model past --max-cells (2^25 by default) with its size,
  before it allocates it: under 1 KB of data can name a model of 1 GB;
- a hypertree of k = nv (no hyperedges) is fitted, and every verb takes
  its model;
- a hyperforest (two pairs and a variable in none) is fitted, its
  log-likelihood, free parameters and BIC as worked out by hand, its
  marginals and most probable assignment as its counts give them;
- an output that is the file standard input comes from is refused, the file
  unchanged; an empty option value is a usage error;
- messages show an out-of-range probability exactly and a full disk as
  "No space left on device"; hints for likely slips (--unseen, --header,
  smoothing) appear where they apply and not elsewhere.

    python3 model_cases.py BUILD_DIR GEN_SAMPLES
"""
import itertools
import json
import math
import os
import re
import subprocess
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
    w = re.search(r"# htree weight = (\S+)", out).group(1)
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
    data, t, w_text = learn(name, nv, k, n, 10 + nv, extra, header)
    w = float(w_text)
    model = path(name + ".json")
    hdr = ["--header"] if header else []
    st, out, err = fit(data, t, model, *hdr)
    ncols = len(open(data).readline().replace(",", " ").split())
    # Samples without names on their first line: no note on --header.
    report(name + " fit", st == 0 and "model: %d variables" % ncols in out and err == "",
           err or out)
    st, vals, rows, err = score(model, data, "--per-row", *hdr)
    if st != 0:
        report(name + " score", False, err)
        continue
    mean = float(vals["mean log-likelihood"])
    report(name + " mean = htree weight", abs(mean - w) <= 1e-9 * abs(w), (mean, w))
    # One number, one format: the mean as htree_check prints the weight,
    # "%.16f".
    report(name + " mean printed as the weight is",
           all(re.fullmatch(r"-\d+\.\d{16}", x) for x in (vals["mean log-likelihood"], w_text)),
           (vals["mean log-likelihood"], w_text))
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

data, t, _ = learn("names", 6, 1, 500, 7, ["--categories", "3"])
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
    # of its own (row i, line i + 1). The tables are a chain, column j given
    # columns 1..j-1, so on line i + 1, with i columns of 2 categories, they
    # hold sum over j of 2^min(j, i) = 2^(i+1) - 2 + (64 - i) 2^i
    # probabilities, beside the 2^i counts of the hyperedge. Line 21 is the
    # first past 2^25: 48234494 + 1048576.
    ("a hyperedge of 64 varying vertices",
     ["--data", write("w64.csv", "\n".join(",".join("1" if j == i - 1 else "0" for j in range(64))
                                           for i in range(65)) + "\n"),
      "--htree", write("w64.htree", "64 1 63\n64 %s\n" % " ".join(map(str, range(64))))],
     "w64.csv: line 21: the model would take at least %d cells, more than --max-cells %d: "
     "counts of %d cells and tables of %d probabilities"
     % (2 ** 21 - 2 + 44 * 2 ** 20 + 2 ** 20, 2 ** 25, 2 ** 20, 2 ** 21 - 2 + 44 * 2 ** 20)),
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

# --- The limit on a model's size (fit --max-cells) ------------------------------

# Under 1 KB of data: 4 columns of 81 values each, one hyperedge (k = 3).
# The model would hold 81^4 counts and a chain of tables of 81 + 81^2 +
# 81^3 + 81^4 probabilities, a model file of about 1 GB: refused by default,
# before the counts grow to that, with its size in the message: the counts
# of the hyperedge, the product of the categories seen, and the tables of
# the chain a, ab, abc, abcd.
perm = [list(range(81)) for _ in range(4)]
for j, col in enumerate(perm):
    col[:] = col[j * 7:] + col[:j * 7]
tiny = write("tiny.csv", "".join(",".join(str(perm[j][i]) for j in range(4)) + "\n"
                                 for i in range(81)))
tiny_ht = write("tiny.htree", "4 1 3\n4 0 1 2 3\n")
st, out, err = fit(tiny, tiny_ht, out_model)
m = re.search(r"tiny\.csv: line (\d+): the model would take at least (\d+) cells, more than "
              r"--max-cells 33554432: counts of (\d+) cells and tables of (\d+) probabilities "
              r"\(a model file of about (\d+) MB\); its largest table has (\d+) x (\d+) x (\d+) x "
              r"(\d+) categories \(columns 1, 2, 3, 4\) so far; lower k, or raise --max-cells$",
              err.strip())
ok = st == 2 and len(err.splitlines()) == 1 and m is not None and not os.path.exists(out_model)
if ok:
    line, cells, counts, probs, mb = (int(m.group(i)) for i in range(1, 6))
    cats = [int(m.group(i)) for i in range(6, 10)]
    want_probs = cats[0] + cats[0] * cats[1] + cats[0] * cats[1] * cats[2] + \
        cats[0] * cats[1] * cats[2] * cats[3]
    ok = (cells == counts + probs > 2 ** 25 and probs == want_probs and
          counts == cats[0] * cats[1] * cats[2] * cats[3] and
          mb == round(22 * probs / 1e6) and cats[0] <= line <= 81)
report("fit: under 1 KB of data, a model of about 1 GB refused by default", ok, (st, err))

# Two columns of a new value each row, one hyperedge (k = 1): the tables a
# and b|a and the counts of (a, b). Row i (line i + 1) brings the (i+1)th
# category of each column; its second brings the tables to (i+1) + (i+1)^2
# probabilities and the counts to (i+1)^2 cells. With 7 rows that is 7 + 49
# + 49 = 105 cells.
pairs = write("pairs.csv", "".join("%d,%d\n" % (i, i) for i in range(7)))
pairs_ht = write("pairs.htree", "2 1 1\n2 0 1\n")
for limit, fits in [(105, True), (104, False)]:
    st, out, err = fit(pairs, pairs_ht, out_model, "--max-cells", limit)
    if fits:
        report("fit: --max-cells %d takes a model of 105 cells" % limit, st == 0, (st, err))
    else:
        report("fit: --max-cells %d refuses a model of 105 cells" % limit,
               st == 2 and not os.path.exists(out_model) and
               "pairs.csv: line 7: the model would take at least 105 cells, more than --max-cells "
               "104: counts of 49 cells and tables of 56 probabilities (a model file of "
               "about 1 KB); its largest table has 7 x 7 categories (columns 1, 2) so far" in err,
               (st, err))
    if os.path.exists(out_model):
        os.remove(out_model)
# Three columns of 150, 140 and 5 values in one hyperedge (k = 2): 150 x 140
# x 5 = 105000 counts and tables of 150 + 150 x 140 + 105000 probabilities,
# 231150 cells. At that limit the count arrays cannot keep room for more
# categories (half again would pass it), and the model is the one fitted
# without a limit in sight.
tri = write("tri.csv", "".join("%d,%d,%d\n" % (i % 150, i * 11 % 140, i * 13 % 5)
                               for i in range(6000)))
tri_ht = write("tri.htree", "3 1 2\n3 0 1 2\n")
fit(tri, tri_ht, path("tri.json"))
for limit, fits in [(231150, True), (231149, False)]:
    st, out, err = fit(tri, tri_ht, out_model, "--max-cells", limit)
    same = fits and st == 0 and open(out_model).read() == open(path("tri.json")).read()
    report("fit: --max-cells %d, a model of 231150 cells" % limit,
           same if fits else st == 2 and "at least 231150 cells, more than --max-cells 231149: "
           "counts of 105000 cells and tables of 126150 probabilities" in err, (st, err))
    if os.path.exists(out_model):
        os.remove(out_model)
st, out, err = run([MODEL, "fit", "--help"])
report("fit --help names --max-cells", st == 0 and "--max-cells N" in out, out)

# --- A hypertree of k = nv: no hyperedges, a table for each variable ----------

# One column (htree "1 0 1") and two (htree "2 0 2"): each variable's table
# is its frequencies, and every verb takes the model.
for name, rows, ht, names in [("k1nv1", ["a", "b", "b"], "1 0 1\n", ["x"]),
                              ("k2nv2", ["0,u", "1,u", "1,w", "1,u"], "2 0 2\n", ["x", "y"])]:
    kdata = write(name + ".csv", ",".join(names) + "\n" + "\n".join(rows) + "\n")
    kt = write(name + ".htree", ht)
    mfile = path(name + ".json")
    st, out, err = fit(kdata, kt, mfile, "--header")
    if st != 0:
        report(name + ": fit", False, err)
        continue
    doc = json.load(open(mfile))
    cols = list(zip(*(r.split(",") for r in rows)))
    want = []
    for j, col in enumerate(cols):
        cats = sorted(set(col))
        want.append({"variable": j, "parents": [],
                     "p": [[col.count(c) / len(col) for c in cats]]})
    report(name + ": fit, a table of its own for each variable",
           doc["hyperedges"] == [] and doc["tables"] == want, doc)
    loglik = sum(math.log(t_["p"][0][sorted(set(cols[t_["variable"]])).index(r.split(",")[j])])
                 for r in rows for j, t_ in enumerate(want))
    st, vals, _, err = score(mfile, kdata, "--header")
    report(name + ": score", st == 0 and abs(float(vals["total log-likelihood"]) - loglik) < 1e-12,
           (vals, loglik, err))
    st, out, err = run([MODEL, "sample", "--model", mfile, "--rows", 20, "--seed", 3])
    drawn = out.splitlines()
    report(name + ": sample", st == 0 and drawn[0] == ",".join(names) and len(drawn) == 21 and
           all(all(v in cols[j] for j, v in enumerate(r.split(","))) for r in drawn[1:]),
           (st, out, err))
    marg = ",".join(names)
    st, out, err = run([MODEL, "query", "--model", mfile, "--marginal", marg])
    got = [line.split("\t") for line in out.splitlines()[1:]]
    # Independent variables: the joint is the product of the tables.
    want_q = []
    for combo in itertools.product(*(sorted(set(c)) for c in cols)):
        p = 1.0
        for j, c in enumerate(combo):
            p *= cols[j].count(c) / len(cols[j])
        want_q.append((",".join("%s=%s" % (names[j], c) for j, c in enumerate(combo)), p))
    report(name + ": query --marginal", st == 0 and len(got) == len(want_q) and
           all(g[0] == w[0] and abs(float(g[1]) - w[1]) < 1e-13 for g, w in zip(got, want_q)),
           (out, want_q, err))
    st, out, err = run([MODEL, "query", "--model", mfile, "--mpe"])
    best = ["%s=%s" % (names[j], max(sorted(set(c)), key=c.count)) for j, c in enumerate(cols)]
    report(name + ": query --mpe", st == 0 and out.splitlines()[2:] == best, (out, best, err))
    for fmt in ["bif", "xmlbif", "uai", "net"]:
        st, out, err = run([MODEL, "export", "--model", mfile, "--format", fmt])
        report(name + ": export " + fmt, st == 0 and out and not err, (st, err))

# --- A hyperforest: independent parts, a variable in no hyperedge -----------

# Width 2, two pairs and a variable alone: a b, c d, e. Counted by hand:
# a b: 00 x3, 11 x3, 10, 01; c d: xx x3, yy x3, xy, yx; e: u x6, w x2. The
# maximum-likelihood model is the product of the three parts' frequencies,
# so the log-likelihood is 2 (6 log 3/8 + 2 log 1/8) + 6 log 3/4 + 2 log 1/4,
# with 3 + 3 + 1 free parameters.
frows = ["0,0,x,x,u", "0,0,x,y,u", "1,1,y,y,w", "1,0,y,y,u", "0,0,x,x,u", "1,1,y,x,w",
         "0,1,x,x,u", "1,1,y,y,u"]
fdata = write("forest.csv", "a,b,c,d,e\n" + "\n".join(frows) + "\n")
fht = write("forest.htree", "5 2 2\n2 0 1\n2 2 3\n")
fmodel = path("forest.json")
loglik = 2 * (6 * math.log(3 / 8) + 2 * math.log(1 / 8)) + 6 * math.log(3 / 4) + 2 * math.log(1 / 4)
st, out, err = fit(fdata, fht, fmodel, "--header")
report("forest: fit", st == 0 and out == "model: 5 variables, 2 hyperedges, k = 2, 8 rows, "
       "7 free parameters\n" and err == "", (st, out, err))
doc = json.load(open(fmodel)) if st == 0 else {}
report("forest: two roots, e a table of its own",
       doc.get("hyperedges") == [[0, 1], [2, 3]] and
       doc.get("junction_tree") == {"order": [0, 1], "parent": [-1, -1]} and
       {"variable": 4, "parents": [], "p": [[0.75, 0.25]]} in doc.get("tables", []), doc)
st, vals, rows, err = score(fmodel, fdata, "--header", "--per-row")
report("forest: score, the log-likelihood by hand",
       st == 0 and abs(float(vals["total log-likelihood"]) - loglik) < 1e-12 and
       abs(math.fsum(rows) - loglik) < 1e-12, (vals, loglik, err))
report("forest: free parameters and BIC",
       st == 0 and vals["free parameters"] == "7" and
       abs(float(vals["BIC"]) - (loglik - 3.5 * math.log(8))) < 1e-12, vals)
# htree_check's weight of the same file on whgraph_from_data's weights is
# the mean log-likelihood.
fwh = path("forest.whgraph")
st, out, err = run([WFD, "--data", fdata, "--header", "--k", 2, "--out", fwh])
st2, out2, err2 = run([CHECK, "--whgraph", fwh, "--htree", fht])
m = re.search(r"^# hforest weight = (\S+)$", out2, re.M)
report("forest: htree_check's weight is the mean log-likelihood",
       st == st2 == 0 and m is not None and abs(float(m.group(1)) - loglik / 8) < 1e-12,
       (out2, err, err2))


def query(*args):
    st, out, err = run([MODEL, "query", "--model", fmodel] + list(args))
    lines = out.splitlines()
    return st, lines[:1], [line.split("\t") for line in lines[1:]], err


QUERIES = [
    # arguments, log P(evidence), the answer lines worked out from the counts
    (["--marginal", "e"], 0, [("e=u", 0.75), ("e=w", 0.25)]),
    # e lies in no hyperedge: evidence elsewhere leaves it at its frequency.
    (["--evidence", "a=1,c=y", "--marginal", "e"], math.log(1 / 2 * 1 / 2),
     [("e=u", 0.75), ("e=w", 0.25)]),
    (["--evidence", "a=1", "--marginal", "b"], math.log(1 / 2), [("b=0", 0.25), ("b=1", 0.75)]),
    # No clique holds both: the product of the marginals.
    (["--evidence", "e=w", "--marginal", "a,c"], math.log(1 / 4),
     [("a=0,c=x", 0.25), ("a=0,c=y", 0.25), ("a=1,c=x", 0.25), ("a=1,c=y", 0.25)]),
]
for args, lpe, want in QUERIES:
    st, head, got, err = query(*args)
    report("forest: query %s" % " ".join(args),
           st == 0 and head == ["log P(evidence) = %.15g" % lpe] and len(got) == len(want) and
           all(g[0] == w[0] and abs(float(g[1]) - w[1]) < 1e-14 for g, w in zip(got, want)),
           (st, head, got, err))
# 00 and 11 tie for a b, xx and yy for c d: the smallest categories win.
st, out, err = run([MODEL, "query", "--model", fmodel, "--mpe"])
report("forest: query --mpe", st == 0 and out == "log P(evidence) = 0\nlog P(assignment) = %.15g\n"
       "a=0\nb=0\nc=x\nd=x\ne=u\n" % (2 * math.log(3 / 8) + math.log(3 / 4)), (out, err))
st, out, err = run([MODEL, "sample", "--model", fmodel, "--rows", 50, "--seed", 4,
                    "--out", path("forest_sample.csv")])
st2, out2, err2 = fit(path("forest_sample.csv"), fht, path("forest2.json"), "--header")
report("forest: sample, fitted again on the forest", st == st2 == 0 and "50 rows" in out2,
       (err, err2))
for fmt in ["bif", "xmlbif", "uai", "net"]:
    st, out, err = run([MODEL, "export", "--model", fmodel, "--format", fmt])
    report("forest: export " + fmt, st == 0 and out and not err, (st, err))
# A hyperedge inside another is no hyperforest's.
st, out, err = fit(fdata, write("nested.htree", "5 2 2\n2 0 1\n3 0 1 2\n"), out_model, "--header")
report("forest: fit refuses a hyperedge inside another",
       st == 2 and err.count("\n") == 1 and "nested.htree: line 2: hyperedge 1 (2 0 1): lies "
       "inside hyperedge 2 (line 3)" in err and not os.path.exists(out_model), (st, err))

# --- An input on standard input is not overwritten by the output -------------

def run_stdin(args, stdin_path):
    with open(stdin_path, "rb") as f:
        p = subprocess.run([str(a) for a in args], stdin=f, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


four_model = path("four.json")
# Each case on copies, so that a run that overwrites its input spoils no
# other case.
for name, source, args, frag in [
    ("export --model - --out M < M", four_model,
     ["export", "--model", "-", "--format", "bif", "--out", "{}"], "--model '-'"),
    ("sample --model - --out M < M", four_model,
     ["sample", "--model", "-", "--rows", "3", "--seed", "1", "--out", "{}"], "--model '-'"),
    ("fit --data - --model D < D", four,
     ["fit", "--data", "-", "--header", "--htree", path_ht, "--model", "{}"], "--data '-'"),
    ("fit --htree - --model T < T", path_ht,
     ["fit", "--data", four, "--header", "--htree", "-", "--model", "{}"], "--htree '-'"),
]:
    before = open(source, "rb").read()
    target = path("copy_" + os.path.basename(source))
    with open(target, "wb") as f:
        f.write(before)
    st, out, err = run_stdin([MODEL] + [target if a == "{}" else a for a in args], target)
    report("refused: " + name, st == 2 and len(err.splitlines()) == 1 and
           "is the same file as " + frag + " (standard input)" in err and
           open(target, "rb").read() == before, (st, err))
# Standard input from one file, the output another: done.
st, out, err = run_stdin([MODEL, "export", "--model", "-", "--format", "bif", "--out",
                          path("four.bif")], four_model)
report("export --model - < M to another file", st == 0 and os.path.getsize(path("four.bif")) > 0,
       (st, err))

# --- Empty option values are refused, not taken as absent ---------------------

for verb, args in [
    ("fit", ["--data", four, "--htree", path_ht, "--model", out_model, "--header", "--alpha", ""]),
    ("fit", ["--data", four, "--htree", path_ht, "--model", out_model, "--header", "--bdeu", ""]),
    ("fit", ["--data", four, "--htree", path_ht, "--model", out_model, "--header",
             "--max-cells", ""]),
    ("fit", ["--data", "", "--htree", path_ht, "--model", out_model]),
    ("fit", ["--data", four, "--htree", path_ht, "--model", ""]),
    ("score", ["--model", four_model, "--data", four, "--header", "--unseen", ""]),
    ("score", ["--model", "", "--data", four, "--header"]),
    ("sample", ["--model", four_model, "--rows", "3", "--seed", ""]),
    ("sample", ["--model", four_model, "--rows", "", "--seed", "1"]),
    ("sample", ["--model", four_model, "--rows", "3", "--seed", "1", "--out", ""]),
    ("query", ["--model", four_model, "--evidence", "", "--mpe"]),
    ("query", ["--model", four_model, "--marginal", ""]),
    ("export", ["--model", four_model, "--format", "", "--out", out_model]),
    ("export", ["--model", four_model, "--format", "bif", "--out", ""]),
]:
    opt = args[[a for a in args].index("") - 1]
    st, out, err = run([MODEL, verb] + args)
    report("empty value: %s %s ''" % (verb, opt),
           st == 1 and out == "" and len(err.splitlines()) == 1 and
           "option %s needs a value, not an empty one" % opt in err and
           not os.path.exists(out_model), (st, out, err))

# --- Messages that name the thing that is wrong --------------------------------

# A probability just above 1 is shown as it is written, not rounded to 1.
over = good.replace('"p": [[', '"p": [[1.0000000001, ', 1)
over = re.sub(r'(\[\[1\.0000000001, )[0-9.e-]+(, )?', r"\g<1>", over, count=1)
st, out, err = run([MODEL, "score", "--model", write("over.json", over), "--data", data,
                    "--header"])
report("a probability of 1.0000000001 shown exactly",
       st == 2 and "row 1 holds 1.0000000001, outside [0, 1]" in err, (st, err, over[:300]))

# A full disk is "No space left on device" for every named output, a model
# larger than any output buffer included.
big = write("big.csv", "".join("%d,%d\n" % (i, i % 7) for i in range(2000)))
big_ht = write("big.htree", "2 1 1\n2 0 1\n")
for name, args in [
    ("fit", ["fit", "--data", big, "--htree", big_ht, "--model", "/dev/full"]),
    ("fit, a small model", ["fit", "--data", four, "--header", "--htree", path_ht,
                            "--model", "/dev/full"]),
    ("export", ["export", "--model", four_model, "--format", "xmlbif", "--out", "/dev/full"]),
    ("sample", ["sample", "--model", four_model, "--rows", "100000", "--seed", "1",
                "--out", "/dev/full"]),
]:
    st, out, err = run([MODEL] + args)
    report("full disk: " + name, st == 2 and len(err.splitlines()) == 1 and
           err.strip().endswith("/dev/full: cannot write: No space left on device"), (st, err))

# --- Hints where a slip is the likely cause ----------------------------------------

# An unseen category points to --unseen.
st, vals, rows, err = score(model, path("unseen.csv"), "--header")
report("hint: an unseen category ends with '; see --unseen'",
       st == 2 and err.rstrip().endswith("the model has no category 'never_seen'; see --unseen"), err)

# A first line of the model's names, scored without --header: the hint is
# --header (the names in any order); a first line of other unseen values, or
# the names on a later line, get --unseen's.
names_line = lines[0].split(",")
body = lines[1:]
for name, text, hint in [
    ("the names on line 1", [lines[0]] + body, "did you forget --header?"),
    ("the names shuffled on line 1", [",".join(names_line[::-1])] + body, "did you forget --header?"),
    ("other values on line 1", [",".join("zz%d" % j for j in range(len(names_line)))] + body,
     "see --unseen"),
    ("the names on line 2", [body[0], lines[0]] + body[1:], "see --unseen"),
]:
    st, vals, _, err = score(model, write("hdr_slip.csv", "\n".join(text) + "\n"))
    report("hint: score, " + name, st == 2 and len(err.splitlines()) == 1 and
           err.rstrip().endswith(hint), err)

# Held-out rows of probability 0: under maximum likelihood the report stands
# and a note on standard error suggests smoothing; under --alpha no row has
# probability 0 and there is no note.
# (x, y) seen only as 0,0 and 1,1: the held-out row 0,1 has probability 0.
xy = write("xy.csv", "x,y\n0,0\n1,1\n0,0\n1,1\n")
xy_ht = write("xy.htree", "2 1 1\n2 0 1\n")
fit(xy, xy_ht, path("xy.json"), "--header")
held = write("held.csv", "x,y\n0,1\n0,0\n")
st, out, err = run([MODEL, "score", "--model", path("xy.json"), "--data", held, "--header"])
report("hint: rows of probability 0 under maximum likelihood",
       st == 0 and "rows of probability 0 = 1" in out and
       "total log-likelihood = -inf nats" in out and len(err.splitlines()) == 1 and
       err.startswith("htree_model score: note: 1 row has probability 0") and
       "--alpha or --bdeu" in err, (st, out, err))
fit(xy, xy_ht, path("xy_a.json"), "--header", "--alpha", "0.5")
st, out, err = run([MODEL, "score", "--model", path("xy_a.json"), "--data", held, "--header"])
report("no hint: rows scored under --alpha", st == 0 and "rows of probability 0" not in out and
       err == "", (st, out, err))

# fit without --header on data whose first line is names: every column's
# first value occurs there only, and every other value repeats. Not for the
# same data with --header, nor for columns of numbers or identifiers whose
# values do not repeat, nor for a column whose other values repeat while the
# first value occurs again.
hdr_data = write("hdr_fit.csv", "a,b,c,d\n" + "0,1,0,1\n1,1,0,0\n" * 5)
NOTE = "htree_model fit: note: each column's first value occurs on the first line only"
for name, args, want in [
    ("names read as data", ["--data", hdr_data], True),
    ("with --header", ["--data", hdr_data, "--header"], False),
    ("identifiers", ["--data", write("ids.csv", "".join("%d,%d,%d,%d\n" % (i, i + 1, 2 * i, i % 3)
                                                     for i in range(40)))], False),
    ("the first value again", ["--data", write("again.csv", "a,b,c,d\n" + "0,1,0,1\na,1,0,0\n" * 5)],
     False),
]:
    st, out, err = run([MODEL, "fit", "--htree", path_ht, "--model", out_model] + args)
    # Columns of many distinct numbers get a note of their own.
    err = "".join(ln for ln in err.splitlines(True) if "distinct numbers" not in ln)
    report("hint: fit, " + name, st == 0 and (err.strip() == NOTE + ", as column names would; "
                                              "did you forget --header?" if want else err == ""),
           (st, err))
    if os.path.exists(out_model):
        os.remove(out_model)


kit.finish()
