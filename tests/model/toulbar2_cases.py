#!/usr/bin/env python3
"""The UAI export and query --mpe against toulbar2, an outside solver that
reads the exported file.

For models of 10 to 40 variables, k = 1 to 3, fitted with `htree_model fit`
to samples from bench/gen_samples.py through whgraph_from_data and
greedy_htree (and one on a hyperforest written by hand: several trees,
hyperedges of fewer than k+1 variables, variables in none), and exported
with `htree_model export --format uai`:

- toulbar2's most probable assignment, with no evidence and with half of a
  data row as evidence, has the log-probability that `query --mpe` prints;
  when it is another assignment than ours (a tie), our own log-probability
  of it (`score --per-row`) must be the same;
- with a whole data row as evidence, toulbar2's log P(evidence) (-logz) and
  the cost of its only assignment equal `score --per-row` for that row;
- with no evidence, toulbar2's log Z is 0.

toulbar2 turns each table into integer costs, about -log p times
10^PRECISION; measured against the exact sum, its total cost comes out lower
by about one unit per table (never by two), so its log-probabilities are
compared within 2 x 10^-PRECISION per table. Its log Z is printed with three
decimals.

    python3 toulbar2_cases.py BUILD_DIR GEN_SAMPLES

Exits 77 (skipped) when toulbar2 is not installed.
"""
import json
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from casekit import kit  # noqa: E402

TOULBAR2 = shutil.which("toulbar2")
if TOULBAR2 is None:
    print("toulbar2 is not installed: skipped")
    sys.exit(77)

BUILD, GEN = sys.argv[1:3]
MODEL, WFD, GREEDY = (os.path.join(BUILD, p) for p in ("htree_model", "whgraph_from_data",
                                                       "greedy_htree"))
TMP = kit.start("htree_toulbar2_")
report = kit.report
PRECISION = 12
ROWS = 4  # data rows used as evidence per model


def path(name):
    return os.path.join(TMP, name)


def run(args):
    st, out, err = kit.run([str(a) for a in args], timeout=300)
    return st, out, err


def must(args):
    st, out, err = run(args)
    if st != 0:
        raise RuntimeError("%s: status %d: %s" % (" ".join(map(str, args)), st, err))
    return out


def toulbar2(uai, evid=None, logz=False):
    """toulbar2's result on uai: (log Z bounds) with logz, else (its best
    assignment by category index, -cost / 10^PRECISION). The files live in
    folders of their own, so toulbar2 never picks up a stray NAME.uai.evid."""
    sol = path("tb.sol")
    if os.path.exists(sol):
        os.remove(sol)
    args = [TOULBAR2, uai] + ([evid] if evid else []) + ["-precision=%d" % PRECISION]
    args += ["-logz"] if logz else ["-w=" + sol]
    st, out, err = run(args)
    if logz:
        m = re.search(r"^(\S+) <= Log\(Z\) <= (\S+) ", out, re.M)
        return (float(m.group(1)), float(m.group(2))) if m else (out + err)
    m = re.search(r"^Optimum: (\d+) ", out, re.M)
    if not m or not os.path.exists(sol):
        return out + err
    return [int(x) for x in open(sol).read().split()], -int(m.group(1)) / 10.0 ** PRECISION


def write_evidence(name, pairs):
    """A UAI evidence file: the count, then variable and category indices."""
    p = path(name + ".evid")
    with open(p, "w") as f:
        f.write("%d %s\n" % (len(pairs), " ".join("%d %d" % vx for vx in sorted(pairs))))
    return p


class Fitted:
    def __init__(self, name, nv, k, n, seed, extra, fit_extra, forest=None):
        os.makedirs(path(name))
        self.dir = os.path.join(TMP, name)
        f = lambda s: os.path.join(self.dir, s)  # noqa: E731
        self.data, g, t, self.model, self.uai = (f(s) for s in ("d.csv", "d.whgraph", "d.htree",
                                                                "m.json", "m.uai"))
        must([sys.executable, GEN, "--nv", nv, "--k", k, "--n", n, "--seed", seed, "--out",
              self.data] + extra)
        if forest:  # a hyperforest written by hand, not learned
            with open(t, "w") as fh:
                fh.write(forest)
        else:
            must([WFD, "--data", self.data, "--header", "--k", k, "--whgraph", g])
            must([GREEDY, "--whgraph", g, "--htree", t])
        must([MODEL, "fit", "--data", self.data, "--header", "--htree", t, "--model",
              self.model] + fit_extra)
        must([MODEL, "export", "--model", self.model, "--format", "uai", "--out", self.uai])
        doc = json.load(open(self.model))
        self.names = [v["name"] for v in doc["variables"]]
        self.cats = [v["categories"] for v in doc["variables"]]
        self.ntables = len(doc["tables"])
        lines = open(self.data).read().splitlines()
        header = lines[0].split(",")
        self.rows = []  # by variable: category index
        for line in lines[1:]:
            by_name = dict(zip(header, line.split(",")))
            self.rows.append([self.cats[v].index(by_name[nm]) for v, nm in enumerate(self.names)])

    def tol(self):
        return 2 * (self.ntables + 1) * 10.0 ** -PRECISION

    def log_p(self, x):
        """Our log-probability of a full assignment: score --per-row."""
        csv = os.path.join(self.dir, "x.csv")
        with open(csv, "w") as f:
            f.write(",".join(self.names) + "\n")
            f.write(",".join(self.cats[v][a] for v, a in enumerate(x)) + "\n")
        out = must([MODEL, "score", "--model", self.model, "--data", csv, "--header", "--per-row"])
        return float(re.search(r"^row 1: (\S+)$", out, re.M).group(1))

    def mpe(self, pairs):
        args = [MODEL, "query", "--model", self.model, "--mpe"]
        if pairs:
            args += ["--evidence", ",".join("%s=%s" % (self.names[v], self.cats[v][a])
                                            for v, a in pairs)]
        lines = must(args).splitlines()
        y = float(lines[1].split(" = ")[1])
        x = [self.cats[v].index(line.split("=", 1)[1]) for v, line in enumerate(lines[2:])]
        return x, y


CASES = [
    # name, nv, k, rows, gen_samples options, fit options, a hyperforest
    ("k1", 10, 1, 1500, ["--skew", "2"], [], None),
    ("k2", 24, 2, 3000, ["--missing", "0.05", "--categories", "2-4"], [], None),
    ("k2_few_rows", 16, 2, 60, ["--categories", "2-4"], [], None),  # many zeros in the tables
    ("k3", 40, 3, 4000, ["--skew", "1.5", "--weak", "0.3", "--categories", "2-3"], [], None),
    ("k3_bdeu", 20, 3, 800, ["--constant", "1"], ["--bdeu", "2"], None),
    # Three trees with hyperedges of 1 to 3 vertices; variables 4, 9, 10 and
    # 11 in none.
    ("forest", 12, 2, 1500, ["--categories", "2-4"], [],
     "12 5 2\n3 0 1 2\n3 1 2 3\n2 5 6\n2 6 7\n1 8\n"),
]

for name, nv, k, n, extra, fit_extra, forest in CASES:
    try:
        m = Fitted(name, nv, k, n, 100 + nv, extra, fit_extra, forest)
    except RuntimeError as e:
        report(name + " pipeline", False, e)
        continue

    # The most probable assignment, without evidence and given half a row.
    half = [(v, a) for v, a in enumerate(m.rows[7]) if v % 2 == 0]
    for label, pairs in [("no evidence", []), ("half a row", half)]:
        got = toulbar2(m.uai, write_evidence(os.path.join(name, "half"), pairs) if pairs else None)
        if isinstance(got, str):
            report("%s mpe %s: toulbar2" % (name, label), False, got)
            continue
        tx, ty = got
        ox, oy = m.mpe(pairs)
        ok = abs(ty - oy) <= m.tol()
        if ok and tx != ox:  # another assignment: it must tie with ours
            ok = abs(m.log_p(tx) - oy) <= 1e-12 * max(1, abs(oy))
        report("%s mpe %s" % (name, label), ok, (tx, ty, ox, oy))

    # Whole rows as evidence: log P(evidence) is the row's log-likelihood.
    out = must([MODEL, "score", "--model", m.model, "--data", m.data, "--header", "--per-row"])
    per_row = [float(x) for x in re.findall(r"^row \d+: (\S+)$", out, re.M)]
    for i in range(ROWS):
        r = 3 * i + 1
        evid = write_evidence(os.path.join(name, "row%d" % r), list(enumerate(m.rows[r])))
        lz = toulbar2(m.uai, evid, logz=True)
        report("%s row %d -logz" % (name, r + 1), not isinstance(lz, str) and
               lz[0] - 6e-4 <= per_row[r] <= lz[1] + 6e-4, (lz, per_row[r]))
        got = toulbar2(m.uai, evid)
        report("%s row %d cost" % (name, r + 1), not isinstance(got, str) and
               got[0] == m.rows[r] and abs(got[1] - per_row[r]) <= m.tol(), (got, per_row[r]))

    lz = toulbar2(m.uai, logz=True)
    report("%s log Z = 0" % name, not isinstance(lz, str) and -6e-4 <= lz[0] <= lz[1] <= 6e-4, lz)

kit.finish()
