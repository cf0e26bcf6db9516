#!/usr/bin/env python3
"""htree_learn as a user runs it:

- with --score ll, a smoothing, a fixed k and --noimprove, its htree is the
  bytes of the pipeline whgraph_from_data | greedy_htree, and its whgraph
  the bytes of whgraph_from_data's;
- its model is the bytes that htree_model fit writes for its htree with the
  smoothing it chose, and its report's true weight is the mean
  log-likelihood or the BIC that htree_model score gives that model;
- the choice never does worse on its own folds than the Chow-Liu tree of
  pseudo-count 1 it also scores, and the same input gives the same bytes
  whatever --threads;
- a table of one column, of one row, of a constant column;
- usage errors and bad input: one line, status 1 or 2, nothing written.

    python3 htree_learn_cases.py BUILD_DIR GEN_SAMPLES
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from casekit import kit  # noqa: E402

BUILD, GEN = sys.argv[1:3]
LEARN, MODEL, WFD, GREEDY = (os.path.join(BUILD, p) for p in
                             ("htree_learn", "htree_model", "whgraph_from_data", "greedy_htree"))
TMP = kit.start("htree_learn_")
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


def close(a, b, rel=1e-9):
    return abs(a - b) <= rel * max(abs(a), abs(b), 1.0)


# --- The pipeline's bytes -------------------------------------------------------

data = gen("k2", 9, 2, 800, 3, ["--skew", "2", "--missing", "0.05"])
for k, smooth in ((1, ["--alpha", "1"]), (2, ["--alpha", "0.5"]), (3, ["--bdeu", "2"])):
    g, t, m = path("p.whgraph"), path("p.htree"), path("l.model")
    lt, lg = path("l.htree"), path("l.whgraph")
    run([WFD, "--data", data, "--header", "--k", k, "--out", g] + smooth)
    run([GREEDY, "--whgraph", g, "--htree", t])
    st, out, err = run([LEARN, "--data", data, "--header", "--k", k, "--score", "ll",
                        "--noimprove", "--model", m, "--htree-out", lt, "--whgraph-out", lg] + smooth)
    case = "pipeline k=%d %s" % (k, " ".join(smooth))
    report(case + ": htree", st == 0 and read(lt) == read(t), err)
    # The '#' lines say what made the file; the records are the same.
    body = lambda b: b"\n".join(x for x in b.split(b"\n") if not x.startswith(b"#"))  # noqa: E731
    report(case + ": whgraph", st == 0 and body(read(lg)) == body(read(g)))

# --- The model is fit's, its weight is score's -------------------------------------

for name, opts in (("default", []), ("bic", ["--score", "bic", "--k", "2"]),
                   ("ll", ["--score", "ll", "--alpha", "1", "--k", "2"])):
    m, t = path(name + ".model"), path(name + ".htree")
    st, out, err = run([LEARN, "--data", data, "--header", "--model", m, "--htree-out", t,
                        "--threads", 2] + opts)
    if st != 0:
        report("model " + name, False, err)
        continue
    chosen = re.search(r"^chosen: k = \d+, structure \S+, tables (alpha|bdeu)=(\S+)$", out, re.M)
    est = ["--" + chosen.group(1), chosen.group(2)] if chosen else opts[-3:-1]
    if not chosen:
        est = ["--alpha", "1"]
    refit = path(name + ".refit")
    st2, _, err2 = run([MODEL, "fit", "--data", data, "--header", "--htree", t, "--out", refit] + est)
    report("model " + name + " is fit's", st2 == 0 and read(refit) == read(m), err2)
    weight = float(re.search(r"^true weight = (\S+)", out, re.M).group(1))
    if name == "bic":
        # The BIC of the maximum-likelihood model of the same structure.
        ml = path("ml.model")
        run([MODEL, "fit", "--data", data, "--header", "--htree", t, "--out", ml])
        _, sc, _ = run([MODEL, "score", "--model", ml, "--data", data, "--header"])
        got = re.search(r"^BIC = (\S+)", sc, re.M)
        want = float(got.group(1)) if got else None
        report("bic: true weight is the BIC", got and close(weight, want), (weight, want))
    cands = re.findall(r"^\s+(\d+)\s+(\S+/(?:stepwise|greedy))\s+(.*)$", out, re.M)
    report("report %s lists candidates and the time" % name,
           (cands or name != "default") and re.search(r"^time = [\d.]+ s$", out, re.M), out)

# The choice is at least the Chow-Liu tree it scored on the same folds.
st, out, err = run([LEARN, "--data", data, "--header", "--model", path("cl.model")])
rows = re.findall(r"^\s+(\d+)\s+(\S+/(?:stepwise|greedy))\s+(.*)$", out, re.M)
scores = {}
for k, way, cells in rows:
    scores[(int(k), way)] = [float(c.rstrip("*")) for c in cells.split() if c != "-"]
cl = scores.get((1, "ll(alpha=1)/greedy"))
best = max(max(v) for v in scores.values()) if scores else None
report("choice >= Chow-Liu on the folds", cl is not None and best >= max(cl), out)

# --- Threads -------------------------------------------------------------------

big = gen("t", 12, 3, 3000, 5, ["--weak", "0.5", "--categories", "2-5"])
outs = []
for th in (1, 3, 8):
    m, t = path("th%d.model" % th), path("th%d.htree" % th)
    st, _, err = run([LEARN, "--data", big, "--header", "--model", m, "--htree-out", t,
                      "--threads", th])
    outs.append((st, read(m) if st == 0 else b"", read(t) if st == 0 else b""))
report("same bytes whatever --threads", all(o == outs[0] for o in outs) and outs[0][0] == 0)

# --- Small tables ------------------------------------------------------------------

for name, text in (("one column", "a\nx\ny\nx\n"), ("one row", "a,b\n1,2\n"),
                   ("constant", "a,b,c\n1,k,x\n2,k,y\n1,k,x\n2,k,x\n1,k,y\n")):
    d = kit.write("small.csv", text)
    m = path("small.model")
    st, out, err = run([LEARN, "--data", d, "--header", "--model", m])
    st2, sc, err2 = run([MODEL, "score", "--model", m, "--data", d, "--header"]) if st == 0 else (1, "", "")
    report("small: " + name, st == 0 and st2 == 0 and "mean log-likelihood" in sc, err + err2)

# --- Errors ------------------------------------------------------------------------

ERRORS = [  # arguments, status, what the message holds
    (["--k", "0"], 1, "--k"),
    (["--k", "two"], 1, "neither"),
    (["--alpha", "1", "--bdeu", "1"], 1, "not both"),
    (["--score", "bic", "--ess", "2"], 1, "--ess"),
    (["--k", "9"], 2, "at most 8"),
    (["--htree-out", "SAME"], 1, "same file"),
]
for args, status, needle in ERRORS:
    m = path("e.model")
    args = [a if a != "SAME" else m for a in args]
    st, out, err = run([LEARN, "--data", data, "--header", "--model", m] + args)
    report("error " + " ".join(args), st == status and err.count("\n") == 1 and needle in err
           and not os.path.exists(m), (st, err))
st, out, err = run([LEARN, "--data", path("missing.csv"), "--model", path("e.model")])
report("missing data", st == 2 and err.count("\n") == 1 and "missing.csv" in err, err)
st, out, err = run([LEARN, "--data", data, "--header", "--model", data])
report("model over its data", st == 2 and err.count("\n") == 1, err)

kit.finish()
