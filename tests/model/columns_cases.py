#!/usr/bin/env python3
"""Columns of numbers and declared categories:

- `fit --bins N` keeps cut points that give bins of about equal rows
  (checked against the definition on a column of known numbers), and its
  model scores raw rows as the model fitted without bins scores the same
  rows binned here: the bins are applied by score, predict and query alike;
- a missing-value token in a column of numbers stays a category of its own;
- whgraph_from_data --bins weighs the binned table: its file is the file of
  the table binned here;
- `--states FILE` declares categories the training rows lack: the model
  has them, their probability is the smoothing's share (Lidstone: alpha /
  (n + alpha r)), and score takes rows that hold them;
- without --bins, a column of many distinct numbers gets a one-line note
  that names it and the option; a column of few does not.

    python3 columns_cases.py BUILD_DIR
"""
import json
import math
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from casekit import kit  # noqa: E402

BUILD = sys.argv[1]
MODEL, WFD, LEARN = (os.path.join(BUILD, p) for p in ("htree_model", "whgraph_from_data",
                                                      "htree_learn"))
TMP = kit.start("columns_")
report, write = kit.report, kit.write


def path(name):
    return os.path.join(TMP, name)


def run(args):
    return kit.run([str(a) for a in args], timeout=120)


# A table: c a class of 3, x a number that follows it (60 distinct values
# and a missing token), y a column of few numbers (kept as categories).
rows = []
for i in range(240):
    c = i % 3
    x = "?" if i % 17 == 0 else str(c * 20 + (i * 7) % 20 + 0.5)
    y = str((i // 3) % 4)
    rows.append((str(c), x, y))
train = write("train.csv", "c,x,y\n" + "".join(",".join(r) + "\n" for r in rows))
htree = write("t.htree", "3 2 1\n2 0 1\n2 0 2\n")


def bins_of(values, nbins):
    """Cut points by the rule: after the number where the running count
    first reaches the next share of the total, never between equal ones."""
    nums = sorted(float(v) for v in values if v != "?")
    total, cuts, run_, b = len(nums), [], 0, 0
    distinct = sorted(set(nums))
    count = {v: nums.count(v) for v in distinct}
    for i, v in enumerate(distinct):
        run_ += count[v]
        if i + 1 < len(distinct) and b + 1 < nbins and run_ * nbins >= total * (b + 1):
            cuts.append(v)
            b += 1
    return cuts


def label(cuts, v):
    if v == "?":
        return "?"
    x = float(v)
    i = next((j for j, c in enumerate(cuts) if x <= c), len(cuts))
    fmt = lambda c: ("%r" % c).rstrip("0").rstrip(".") if c != int(c) else str(c)  # noqa: E731
    lo = "-inf" if i == 0 else fmt(cuts[i - 1])
    hi = "inf)" if i == len(cuts) else fmt(cuts[i]) + "]"
    return "(%s,%s" % (lo, hi)


cuts = bins_of([r[1] for r in rows], 4)
st, out, err = run([MODEL, "fit", "--data", train, "--header", "--htree", htree, "--out",
                    path("b.model"), "--alpha", "0.5", "--bins", "4"])
m = json.load(open(path("b.model"))) if st == 0 else {}
xs = [v for v in m.get("variables", []) if v["name"] == "x"]
report("fit --bins: the cut points", xs and xs[0].get("bins") == cuts, (xs, cuts, err))
report("fit --bins: few numbers stay categories",
       [v for v in m.get("variables", []) if v["name"] == "y" and "bins" not in v])
report("fit --bins: the missing token is a category", xs and "?" in xs[0]["categories"])
report("fit --bins: bins hold about as many rows",
       len(cuts) == 3 and all(abs(sum(1 for r in rows if r[1] != "?" and label(cuts, r[1]) == lab)
                                  - 56) <= 8 for lab in xs[0]["categories"][:4]) if xs else False)

# The same model from rows binned here, without --bins: the same scores.
binned = write("binned.csv", "c,x,y\n" + "".join("%s,\"%s\",%s\n" % (r[0], label(cuts, r[1]), r[2])
                                              for r in rows))
run([MODEL, "fit", "--data", binned, "--header", "--htree", htree, "--out", path("p.model"),
     "--alpha", "0.5"])
test_rows = [("0", "3.2", "1"), ("2", "55", "0"), ("1", "?", "3"), ("1", "-100", "2"),
             ("2", "1e3", "1")]
test = write("test.csv", "c,x,y\n" + "".join(",".join(r) + "\n" for r in test_rows))
test_b = write("test_b.csv", "c,x,y\n" + "".join("%s,\"%s\",%s\n" % (r[0], label(cuts, r[1]), r[2])
                                                 for r in test_rows))


def per_row(model, data):
    st, out, err = run([MODEL, "score", "--model", model, "--data", data, "--header", "--per-row"])
    return [float(x) for x in re.findall(r"^row \d+: (\S+)$", out, re.M)], err


got, e1 = per_row(path("b.model"), test)
want, e2 = per_row(path("p.model"), test_b)
report("score through the bins", got and len(got) == len(want) and
       all(abs(a - b) < 1e-12 for a, b in zip(got, want)), (got, want, e1, e2))
st, out, err = run([MODEL, "predict", "--model", path("b.model"), "--data", test, "--header",
                    "--target", "c", "--proba"])
st2, out2, err2 = run([MODEL, "predict", "--model", path("p.model"), "--data", test_b, "--header",
                       "--target", "c", "--proba"])
report("predict through the bins", st == 0 and out == out2, (out, out2, err, err2))
q = [run([MODEL, "query", "--model", mo, "--evidence", "x=" + v, "--marginal", "c"])[1]
     for mo, v in ((path("b.model"), "41.5"), (path("p.model"), '"%s"' % label(cuts, "41.5")))]
report("query through the bins", q[0] == q[1] and "c=" in q[0], q)

# whgraph_from_data --bins is the whgraph of the binned table (to rounding:
# the categories are numbered in another order).
a = run([WFD, "--data", train, "--header", "--k", 2, "--bins", 4, "--out", "-"])[1]
b = run([WFD, "--data", binned, "--header", "--k", 2, "--out", "-"])[1]
records = lambda t: [ln.split() for ln in t.splitlines() if not ln.startswith("#")]  # noqa: E731
ra, rb = records(a), records(b)
report("whgraph_from_data --bins", len(ra) == len(rb) == 9 and ra[0] == rb[0] and
       all(x[:-1] == y[:-1] and abs(float(x[-1]) - float(y[-1])) < 1e-12
           for x, y in zip(ra[1:], rb[1:])), (a, b))

# --- Declared categories --------------------------------------------------------

states = write("states.csv", "c,x,y\n0,1,9\n3,1,0\n")
st, out, err = run([MODEL, "fit", "--data", train, "--header", "--htree", htree, "--out",
                    path("s.model"), "--alpha", "0.5", "--states", states])
m = json.load(open(path("s.model"))) if st == 0 else {}
cats = {v["name"]: v["categories"] for v in m.get("variables", [])}
report("--states: declared categories", cats.get("c") == ["0", "1", "2", "3"] and
       "9" in cats.get("y", []), (cats, err))
# c is the root: P(c = 3) = 0.5 / (240 + 0.5 * 4).
root = [t for t in m.get("tables", []) if t["variable"] == 0 and not t["parents"]]
report("--states: the smoothing's share", root and
       abs(root[0]["p"][0][3] - 0.5 / (240 + 2.0)) < 1e-15, root)
unseen = write("unseen.csv", "c,x,y\n3,1.5,9\n")
st, out, err = run([MODEL, "score", "--model", path("s.model"), "--data", unseen, "--header"])
report("--states: score takes declared categories", st == 0 and "rows = 1" in out, err)
st, out, err = run([LEARN, "--data", train, "--header", "--model", path("l.model"), "--states",
                    states, "--bins", 4])
m = json.load(open(path("l.model"))) if st == 0 else {}
report("htree_learn --states --bins", st == 0 and
       [v["categories"] for v in m["variables"]][0] == ["0", "1", "2", "3"] and
       any("bins" in v for v in m["variables"]), err)
bad = write("bad_states.csv", "c,z\n1,2\n")
st, out, err = run([MODEL, "fit", "--data", train, "--header", "--htree", htree, "--out",
                    path("e.model"), "--states", bad])
report("--states: columns that do not match", st == 2 and err.count("\n") == 1 and "'x'" in err and
       not os.path.exists(path("e.model")), err)

# --- The note -----------------------------------------------------------------------

for prog in ([MODEL, "fit", "--data", train, "--header", "--htree", htree, "--out", path("n.model")],
             [WFD, "--data", train, "--header", "--k", 1, "--out", path("n.whgraph")],
             [LEARN, "--data", train, "--header", "--model", path("n2.model")]):
    st, out, err = run(prog)
    report("note: " + os.path.basename(prog[0]), st == 0 and err.count("\n") == 1 and "'x'" in err
           and "--bins" in err, err)
few = write("few.csv", "a,b\n" + "".join("%d,%d\n" % (i % 5, i % 7) for i in range(100)))
st, out, err = run([WFD, "--data", few, "--header", "--k", 1, "--out", path("f.whgraph")])
report("no note for few numbers", st == 0 and err == "", err)

kit.finish()
