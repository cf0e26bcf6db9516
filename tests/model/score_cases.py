#!/usr/bin/env python3
"""The scores that whgraph_from_data weighs a hypertree by:

- every record of the file, for every score and smoothing, against the
  Moebius transform of f computed here from the table's counts by formulas
  of this test's own (entropies of smoothed counts, BIC, the Dirichlet
  marginal likelihood), on a hand-made table with a constant column, a
  column of one row per category and an unseen combination in every pair;
- the true weight of a hypertree (htree_check) under --score bic equals the
  BIC that htree_model score reports for the maximum-likelihood model
  fitted on it, and under --score bdeu --ess E the BDeu score that
  htree_model fit --bdeu E reports, to 1e-9 relative, on generated tables
  (skewed, many-valued, a missing-value category, constant columns) at
  k = 1 to 3;
- htree_improve --thin on penalised weights returns a hyperforest at least
  as heavy as the hypertree it searched (htree_check's weight), whose fitted
  model's BIC is that weight; on likelihood weights, where no edge can gain,
  the hypertree as it is;
- the file is the same bytes whatever --threads;
- options that do not go together are usage errors.

    python3 score_cases.py BUILD_DIR GEN_SAMPLES
"""
import itertools
import math
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from casekit import kit  # noqa: E402

BUILD, GEN = sys.argv[1:3]
MODEL, WFD, GREEDY, CHECK, IMPROVE = (os.path.join(BUILD, p) for p in
                                      ("htree_model", "whgraph_from_data", "greedy_htree",
                                       "htree_check", "htree_improve"))
TMP = kit.start("score_cases_")
report = kit.report


def path(name):
    return os.path.join(TMP, name)


def run(args):
    return kit.run([str(a) for a in args], timeout=300)


def close(a, b, rel=1e-9, floor=1e-9):
    return abs(a - b) <= max(rel * max(abs(a), abs(b)), floor)


def read_records(text):
    """{vertex tuple: weight} of a whgraph file's records."""
    lines = [ln for ln in text.splitlines() if ln and not ln.startswith("#")]
    recs = {}
    for ln in lines[1:]:
        f = ln.split()
        s = int(f[0])
        recs[tuple(int(x) for x in f[1:1 + s])] = float(f[1 + s])
    return recs


# --- Every record, recomputed ------------------------------------------------

ROWS = [  # a, b, c (constant), d (one row per category but two)
    ("x", "p", "k", "1"), ("x", "p", "k", "2"), ("x", "q", "k", "3"), ("y", "q", "k", "4"),
    ("y", "r", "k", "5"), ("y", "r", "k", "6"), ("z", "p", "k", "7"), ("x", "p", "k", "7"),
    ("x", "q", "k", "8"), ("y", "p", "k", "8"),
]
N = len(ROWS)
NCAT = [len(set(r[v] for r in ROWS)) for v in range(4)]
hand = kit.write("hand.csv", "a,b,c,d\n" + "".join(",".join(r) + "\n" for r in ROWS))


def counts(sub):
    c = {}
    for r in ROWS:
        key = tuple(r[v] for v in sub)
        c[key] = c.get(key, 0) + 1
    return list(c.values())


def cells(sub):
    return math.prod(NCAT[v] for v in sub)


def entropy(sub, pseudo):
    """Entropy of the estimate (c + a) / (n + a M), a = pseudo(M)."""
    m = cells(sub)
    if m == 1:
        return 0.0
    a = pseudo(m)
    cs = counts(sub) + [0] * (m - len(counts(sub)))
    tot = N + a * m
    return -sum((c + a) / tot * math.log((c + a) / tot) for c in cs if c + a > 0)


def marginal(sub, ess):
    m = cells(sub)
    a = ess / m
    return (math.lgamma(ess) - math.lgamma(ess + N) +
            sum(math.lgamma(a + c) - math.lgamma(a) for c in counts(sub)))


def f_of(score, smooth):
    def h(sub):
        if smooth is None:
            return entropy(sub, lambda m: 0.0)
        kind, a = smooth
        return entropy(sub, (lambda m: a) if kind == "alpha" else (lambda m: a / m))

    def f(sub):
        if not sub:
            return 0.0
        if score == "ll":
            return -h(sub)
        if score == "bic":
            return -N * h(sub) - 0.5 * math.log(N) * (cells(sub) - 1)
        return marginal(sub, smooth[1])
    return f


def moebius(f, sub):
    return sum((-1) ** (len(sub) - r) * f(g)
               for r in range(len(sub) + 1) for g in itertools.combinations(sub, r))


FORMS = [  # options, score, smoothing
    ([], "ll", None),
    (["--alpha", "0.5"], "ll", ("alpha", 0.5)),
    (["--bdeu", "2"], "ll", ("bdeu", 2.0)),
    (["--score", "bic"], "bic", None),
    (["--score", "bic", "--alpha", "1"], "bic", ("alpha", 1.0)),
    (["--score", "bdeu"], "bdeu", ("ess", 1.0)),
    (["--score", "bdeu", "--ess", "10"], "bdeu", ("ess", 10.0)),
]
for opts, score, smooth in FORMS:
    st, out, err = run([WFD, "--data", hand, "--header", "--k", 2, "--out", "-"] + opts)
    name = "records " + " ".join(opts)
    if st != 0:
        report(name, False, err)
        continue
    recs = read_records(out)
    f = f_of(score, smooth)
    bad = [(s, w, moebius(f, s)) for s, w in recs.items() if not close(w, moebius(f, s))]
    report(name, len(recs) == 1 + 4 + 6 + 4 and not bad, bad[:3])

# --- BIC and BDeu of a hypertree's model ---------------------------------------

TABLES = [  # name, nv, k, n, generator options
    ("k1", 9, 1, 400, ["--skew", "2", "--categories", "2-6"]),
    ("k2", 10, 2, 1500, ["--skew", "2", "--missing", "0.05", "--constant", "1"]),
    ("k3", 8, 3, 3000, ["--weak", "0.5", "--categories", "2-4"]),
    ("small", 7, 2, 40, ["--categories", "3-8"]),
]
for name, nv, k, n, extra in TABLES:
    data = path(name + ".csv")
    st, _, err = run([sys.executable, GEN, "--nv", nv, "--k", k, "--n", n, "--seed", 7 + nv,
                      "--out", data] + extra)
    assert st == 0, err
    for opts in (["--score", "bic"], ["--score", "bdeu"], ["--score", "bdeu", "--ess", "10"]):
        case = "%s %s" % (name, " ".join(opts))
        g, t, m = path(name + ".whgraph"), path(name + ".htree"), path(name + ".model")
        steps = [[WFD, "--data", data, "--header", "--k", k, "--out", g] + opts,
                 [GREEDY, "--whgraph", g, "--htree", t]]
        if any(run(s)[0] != 0 for s in steps):
            report(case, False, "pipeline failed")
            continue
        st, out, err = run([CHECK, "--whgraph", g, "--htree", t])
        weight = float(re.search(r"# htree weight = (\S+)", out).group(1))
        if opts[1] == "bic":
            run([MODEL, "fit", "--data", data, "--header", "--htree", t, "--out", m])
            st, out, err = run([MODEL, "score", "--model", m, "--data", data, "--header"])
            want = float(re.search(r"^BIC = (\S+)", out, re.M).group(1))
        else:
            ess = opts[3] if len(opts) > 2 else "1"
            st, out, err = run([MODEL, "fit", "--data", data, "--header", "--htree", t, "--out", m,
                                "--bdeu", ess])
            want = float(re.search(r"^BDeu score = (\S+)", out, re.M).group(1))
        report(case, close(weight, want), (weight, want))

# --- The search thins a hypertree under a penalised score ---------------------------


def weight_of(g, t):
    st, out, err = run([CHECK, "--whgraph", g, "--htree", t])
    m = re.search(r"^# h(?:tree|forest) weight = (\S+)", out, re.M)
    return (float(m.group(1)) if st == 0 and m else None), out


thinned_any = False
for name, k, opts in (("k2", 2, ["--score", "bic"]), ("k3", 3, ["--score", "bdeu"]),
                      ("k1", 1, ["--score", "bic"]), ("k2", 2, [])):
    case = "thin %s %s" % (name, " ".join(opts) or "ll")
    data, g = path(name + ".csv"), path("thin.whgraph")
    t, plain, thin = path("thin.htree"), path("plain.htree"), path("thinned.htree")
    run([WFD, "--data", data, "--header", "--k", k, "--out", g] + opts)
    run([GREEDY, "--whgraph", g, "--htree", t])
    st1, out1, err1 = run([IMPROVE, "--whgraph", g, "--htree", t, "--out", plain])
    st2, out2, err2 = run([IMPROVE, "--whgraph", g, "--htree", t, "--out", thin, "--thin"])
    if st1 or st2:
        report(case, False, err1 + err2)
        continue
    w_plain, _ = weight_of(g, plain)
    w_thin, check_out = weight_of(g, thin)
    printed = float(re.search(r"^result weight = (\S+)", out2, re.M).group(1))
    if not opts:
        report(case + ": unchanged", open(plain).read() == open(thin).read())
        continue
    ok = w_thin is not None and w_thin >= w_plain - 1e-9 * abs(w_plain) and close(printed, w_thin)
    if opts[1] == "bic":
        m = path("thin.model")
        run([MODEL, "fit", "--data", data, "--header", "--htree", thin, "--out", m])
        _, sc, _ = run([MODEL, "score", "--model", m, "--data", data, "--header"])
        ok = ok and close(float(re.search(r"^BIC = (\S+)", sc, re.M).group(1)), w_thin)
    report(case, ok and ("thinned" in out2) == (w_thin > w_plain), (w_plain, w_thin, printed,
                                                                     check_out))
    thinned_any = thinned_any or "thinned" in out2

report("thin: some hypertree thinned", thinned_any)

# --- Threads, and options that do not go together --------------------------------

data = path("k2.csv")
for opts in (["--score", "bdeu"], ["--alpha", "1"], ["--score", "bic", "--bdeu", "1"]):
    outs = [run([WFD, "--data", data, "--header", "--k", 3, "--out", "-", "--threads", t] + opts)[1]
            for t in (1, 4)]
    report("threads " + " ".join(opts), outs[0] == outs[1] and outs[0].count("\n") > 100)

for opts, needle in [(["--score", "bdeu", "--alpha", "1"], "--ess"),
                     (["--ess", "2"], "--score bdeu"),
                     (["--alpha", "1", "--bdeu", "1"], "not both"),
                     (["--score", "aic"], "--score")]:
    st, out, err = run([WFD, "--data", hand, "--header", "--k", 1, "--out", path("x")] + opts)
    report("usage " + " ".join(opts), st == 1 and err.count("\n") == 1 and needle in err
           and not os.path.exists(path("x")), err)

kit.finish()
