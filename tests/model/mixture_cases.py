#!/usr/bin/env python3
"""Every verb of htree_model on a mixture written by hand (two components
of different structure over a, b, c; one a forest), against its joint
enumerated here, sum over c of w_c P_c(x):

- score --per-row: each row's log-likelihood; the free parameters are the
  components' and one weight; BIC from them;
- query --marginal (one and two variables) and --mpe (the component and
  the assignment maximising w_c P_c(x), with both log-probabilities);
- predict --proba: the posterior of the target given the other columns;
- sample: the same bytes for the same seed, only possible rows, and each
  row's frequency near its probability;
- export: the UAI file's product of functions, evaluated here, is the joint
  of (component, variables) and sums to the mixture's; toulbar2 (when
  installed) finds log Z = 0; BIF names its hidden root "component", or
  "component_2" when a variable is so named; components whose tables order
  two variables both ways are refused for BIF;
- a mixture file of one component is the model's file in every verb;
- the components' junction trees together are held to query's 4 GiB;
- bad files: weights that do not sum to 1, a weight of 0, a component
  whose table has the wrong number of categories, a file with both forms:
  one line, status 2.

    python3 mixture_cases.py HTREE_MODEL
"""
import copy
import itertools
import json
import math
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from casekit import kit  # noqa: E402

MODEL = sys.argv[1]
TMP = kit.start("htree_mixture_")
report = kit.report

CATS = [["no", "yes"], ["no", "yes"], ["x", "y", "z"]]
NAMES = ["a", "b", "c"]
W = [0.25, 0.75]
COMPONENTS = [
    {"hyperedges": [[0, 1], [1, 2]], "junction_tree": {"order": [0, 1], "parent": [-1, 0]},
     "tables": [{"variable": 0, "parents": [], "p": [[0.5, 0.5]]},
                {"variable": 1, "parents": [0], "p": [[0.9, 0.1], [0.2, 0.8]]},
                {"variable": 2, "parents": [1], "p": [[0.5, 0.25, 0.25], [0.125, 0.125, 0.75]]}]},
    {"hyperedges": [[0, 2]], "junction_tree": {"order": [0], "parent": [-1]},
     "tables": [{"variable": 0, "parents": [], "p": [[0.75, 0.25]]},
                {"variable": 2, "parents": [0], "p": [[1, 0, 0], [0.25, 0.25, 0.5]]},
                {"variable": 1, "parents": [], "p": [[0.5, 0.5]]}]},
]


def document(weights=W, components=COMPONENTS, names=NAMES):
    return {"format": "htree_model", "version": 1, "k": 1, "rows": 0,
            "estimator": {"method": "ml"},
            "variables": [{"name": n, "categories": c} for n, c in zip(names, CATS)],
            "weights": weights, "components": components}


def write_json(name, doc):
    return kit.write(name, json.dumps(doc, indent=1))


def comp_p(comp, x):
    p = 1.0
    for t in comp["tables"]:
        row = 0
        for u in t["parents"]:
            row = row * len(CATS[u]) + x[u]
        p *= t["p"][row][x[t["variable"]]]
    return p


XS = list(itertools.product(*[range(len(c)) for c in CATS]))
JOINT = {x: sum(w * comp_p(c, x) for w, c in zip(W, COMPONENTS)) for x in XS}


def close(a, b, tol=1e-12):
    return abs(a - b) <= tol * max(1.0, abs(a), abs(b))


def run(*args):
    return kit.run([MODEL] + [str(a) for a in args])


def one_line_error(st, out, err):
    return st == 2 and out == "" and len(err.splitlines()) == 1


mix = write_json("mix.json", document())
rows_csv = kit.write("rows.csv", "a,b,c\n" + "".join(
    ",".join(CATS[v][x[v]] for v in range(3)) + "\n" for x in XS))

# --- score ---
st, out, err = run("score", "--model", mix, "--data", rows_csv, "--header", "--per-row")
got = [float(v) for v in re.findall(r"^row \d+: (\S+)$", out, re.M)]
want = [math.log(JOINT[x]) if JOINT[x] > 0 else -math.inf for x in XS]
report("score: every row is the log of the weighted sum", st == 0 and len(got) == len(want) and
       all(g == w or close(g, w) for g, w in zip(got, want)), (st, out, err))
# Component 1: 1 + 2 + 2*2; component 2: 1 + 2*2 + 1; one weight.
params = (1 + 2 + 4) + (1 + 4 + 1) + 1
m = re.search(r"^free parameters = (\d+)$", out, re.M)
report("score: free parameters", m is not None and int(m.group(1)) == params, out)
m = re.search(r"^BIC = (\S+)$", out, re.M)
total = sum(want)
report("score: BIC", m is not None and
       (float(m.group(1)) == -math.inf if total == -math.inf else
        close(float(m.group(1)), total - 0.5 * params * math.log(len(XS)), 1e-13)), out)

# --- query ---
def cond(pred, ev):
    pe = sum(p for x, p in JOINT.items() if all(x[v] == a for v, a in ev.items()))
    return sum(p for x, p in JOINT.items()
               if pred(x) and all(x[v] == a for v, a in ev.items())) / pe, pe


st, out, err = run("query", "--model", mix, "--marginal", "a", "--evidence", "c=x")
lines = out.splitlines()
_, pe = cond(lambda x: True, {2: 0})
ok = st == 0 and close(float(lines[0].split(" = ")[1]), math.log(pe))
for a in range(2):
    ok = ok and lines[1 + a].startswith("a=%s\t" % CATS[0][a]) and close(
        float(lines[1 + a].split("\t")[1]), cond(lambda x: x[0] == a, {2: 0})[0])
report("query --marginal a given c", ok, (st, out, err))

st, out, err = run("query", "--model", mix, "--marginal", "b,c", "--evidence", "a=yes")
lines = out.splitlines()[1:]
ok = st == 0 and len(lines) == 6
for i, (b, c) in enumerate(itertools.product(range(2), range(3))):
    ok = ok and close(float(lines[i].split("\t")[1]),
                      cond(lambda x: x[1] == b and x[2] == c, {0: 1})[0])
report("query --marginal b,c given a", ok, (st, out, err))

st, out, err = run("query", "--model", mix, "--mpe", "--evidence", "b=yes")
pairs = [(w * comp_p(c, x), i, x) for i, (w, c) in enumerate(zip(W, COMPONENTS))
         for x in XS if x[1] == 1]
best = max(pairs, key=lambda t: t[0])
lines = out.splitlines()
want = ["component = %d" % (best[1] + 1)] + ["%s=%s" % (NAMES[v], CATS[v][best[2][v]])
                                            for v in range(3)]
ok = st == 0 and len(lines) == 7 and [lines[1]] + lines[4:] == want
ok = ok and close(float(lines[2].split(" = ")[1]), math.log(best[0]))
ok = ok and close(float(lines[3].split(" = ")[1]), math.log(JOINT[best[2]]))
ok = ok and close(float(lines[0].split(" = ")[1]), math.log(cond(lambda x: True, {1: 1})[1]))
report("query --mpe: the best pair of a component and an assignment", ok, (st, out, err, want))

# --- predict ---
out_csv = os.path.join(TMP, "pred.csv")
st, out, err = run("predict", "--model", mix, "--data", rows_csv, "--header", "--target", "c",
                   "--proba", "--out", out_csv)
ok = st == 0
with open(out_csv) as f:
    pred = f.read().splitlines()[1:]
for x, line in zip(XS, pred):
    f = line.split(",")
    ev = {0: x[0], 1: x[1]}
    for c in range(3):
        ok = ok and close(float(f[1 + c]), cond(lambda y: y[2] == c, ev)[0])
report("predict --proba: the posterior given the other columns", ok and len(pred) == len(XS),
       (st, out, err, pred[:3]))

# --- sample ---
N = 20000
st1, s1, _ = run("sample", "--model", mix, "--rows", N, "--seed", 7)
st2, s2, _ = run("sample", "--model", mix, "--rows", N, "--seed", 7)
report("sample: the same bytes for a seed", st1 == 0 and s1 == s2)
counts = {}
for line in s1.splitlines()[1:]:
    counts[line] = counts.get(line, 0) + 1
ok = s1.splitlines()[0] == "a,b,c"
for x in XS:
    text = ",".join(CATS[v][x[v]] for v in range(3))
    n, p = counts.get(text, 0), JOINT[x]
    ok = ok and (n == 0 if p == 0 else abs(n - N * p) <= 5 * math.sqrt(N * p * (1 - p)) + 1)
report("sample: frequencies near the joint, no impossible row", ok, counts)

# --- export uai ---
def read_uai(text):
    tok = text.split()
    assert tok[0] == "MARKOV"
    i = 1
    n = int(tok[i]); i += 1
    card = [int(t) for t in tok[i:i + n]]; i += n
    nf = int(tok[i]); i += 1
    scopes = []
    for _ in range(nf):
        s = int(tok[i]); scopes.append([int(t) for t in tok[i + 1:i + 1 + s]]); i += 1 + s
    tables = []
    for _ in range(nf):
        e = int(tok[i]); tables.append([float(t) for t in tok[i + 1:i + 1 + e]]); i += 1 + e
    return card, scopes, tables


st, out, err = run("export", "--model", mix, "--format", "uai")
card, scopes, tables = read_uai(out)
ok = st == 0 and card == [2, 2, 3, 2]
for x in XS:
    total = 0
    for c in range(2):
        y = list(x) + [c]
        p = 1.0
        for sc, tab in zip(scopes, tables):
            idx = 0
            for v in sc:  # the last variable fastest
                idx = idx * card[v] + y[v]
            p *= tab[idx]
        ok = ok and close(p, W[c] * comp_p(COMPONENTS[c], x))
        total += p
    ok = ok and close(total, JOINT[x])
report("export uai: the product of the functions is the joint", ok, out[:300])
if shutil.which("toulbar2"):
    uai = kit.write("mix.uai", out)
    st, out, err = kit.run(["toulbar2", uai, "-logz", "-precision=9"])
    m = re.search(r"^(\S+) <= Log\(Z\) <= (\S+) ", out, re.M)
    report("export uai: toulbar2's log Z is 0", m is not None and
           abs(float(m.group(1))) < 1e-3 and abs(float(m.group(2))) < 1e-3, out[-400:])
    # toulbar2's most probable assignment of (variables, component), given
    # b = yes, is query --mpe's pair; toulbar2 shifts the costs of a MARKOV
    # network's functions by their largest entries, and prints the pair's
    # -log probability as its energy, with three decimals.
    evid = kit.write("mix.uai.evid", "1 1 1\n")
    sol = os.path.join(TMP, "mix.sol")
    st, out, err = kit.run(["toulbar2", uai, evid, "-precision=9", "-w=" + sol])
    m = re.search(r"^Optimum: \d+ energy: (\S+) ", out, re.M)
    x = [int(t) for t in open(sol).read().split()] if m and os.path.exists(sol) else None
    report("export uai: toulbar2's most probable pair is query --mpe's",
           x is not None and x[3] == best[1] and tuple(x[:3]) == best[2] and
           abs(-float(m.group(1)) - math.log(best[0])) < 1e-3, (out[-400:], x, best))

# --- export bif ---
st, out, err = run("export", "--model", mix, "--format", "bif")
report("export bif: the hidden root", st == 0 and "variable component {" in out and
       "probability ( component ) {\n  table 0.25, 0.75;" in out and
       "probability ( c | a, b, component ) {" in out, (st, out[:400], err))


def read_bif(text):
    """{variable: (states, parents, {parent states tuple: row})} of a BIF file."""
    states = {name: [t.strip() for t in body.split(",")] for name, body in
              re.findall(r"variable (\S+) \{\n  type discrete \[ \d+ \] \{ ([^}]*) \};", text)}
    nets = {}
    for head, body in re.findall(r"probability \( ([^)]*) \) \{\n(.*?)\n\}", text, re.S):
        var, _, given = head.partition(" | ")
        parents = [p.strip() for p in given.split(",")] if given else []
        rows = {}
        for line in body.splitlines():
            m = re.match(r"\s*(?:table|\(([^)]*)\)) (.*);", line)
            key = tuple(t.strip() for t in m.group(1).split(",")) if m.group(1) else ()
            rows[key] = [float(t) for t in m.group(2).split(",")]
        nets[var] = (states[var], parents, rows)
    return nets


bn = read_bif(out)
ok = set(bn) == {"a", "b", "c", "component"} and bn["component"][0] == ["c1", "c2"]
for x in XS:
    total = 0
    for c in range(2):
        value = {n: CATS[v][x[v]] for v, n in enumerate(NAMES)}
        value["component"] = "c%d" % (c + 1)
        p = 1.0
        for var, (sts, parents, rows) in bn.items():
            p *= rows[tuple(value[u] for u in parents)][sts.index(value[var])]
        total += p
    ok = ok and close(total, JOINT[x])
report("export bif: the network's joint, summed over the component, is the mixture's", ok,
       sorted(bn))
clash = write_json("clash.json", document(names=["component", "b", "c"]))
st, out, err = run("export", "--model", clash, "--format", "xmlbif")
report("export xmlbif: a variable named component", st == 0 and
       "<NAME>component_2</NAME>" in out and "<FOR>component_2</FOR>" in out, (st, err))
both_ways = copy.deepcopy(COMPONENTS)
both_ways[1]["tables"] = [{"variable": 2, "parents": [], "p": [[0.25, 0.25, 0.5]]},
                          {"variable": 0, "parents": [2], "p": [[1, 0], [0.5, 0.5], [0.5, 0.5]]},
                          {"variable": 1, "parents": [], "p": [[0.5, 0.5]]}]
both = write_json("both.json", document(components=both_ways))
for fmt in ("bif", "net"):
    st, out, err = run("export", "--model", both, "--format", fmt)
    report("export %s: opposite orders refused" % fmt,
           one_line_error(st, out, err) and "--format uai" in err, (st, err))
st, out, err = run("export", "--model", both, "--format", "uai")
report("export uai: opposite orders are fine", st == 0, (st, err))

# --- one component: the model's file, in every verb ---
single = dict(document(weights=[1], components=[COMPONENTS[0]]))
one_mix = write_json("one_mix.json", single)
plain = {k: v for k, v in single.items() if k not in ("weights", "components")}
plain.update(COMPONENTS[0])
one_model = write_json("one_model.json", plain)
for verb in (["score", "--data", rows_csv, "--header", "--per-row"],
             ["query", "--marginal", "a", "--evidence", "c=z"],
             ["query", "--mpe", "--evidence", "c=z"],
             ["predict", "--data", rows_csv, "--header", "--target", "a,c", "--proba"],
             ["sample", "--rows", 50, "--seed", 3],
             ["export", "--format", "uai"], ["export", "--format", "bif"]):
    a = run(verb[0], "--model", one_mix, *verb[1:])
    b = run(verb[0], "--model", one_model, *verb[1:])
    report("one component is the model: %s" % " ".join(map(str, verb[:2])),
           a == b and a[0] == 0, (a, b))

# --- the memory of inference: the components together ---
# Two components of one clique of 27 binary variables: 24 x 2^27 bytes of
# clique tables and 8 x 27 of probabilities each, 3.0 GiB, within the 4 GiB
# alone but not together.
WIDE = 27
wide = {"format": "htree_model", "version": 1, "k": WIDE - 1, "rows": 0,
        "estimator": {"method": "ml"},
        "variables": [{"name": "v%d" % v, "categories": ["0", "1"]} for v in range(WIDE)],
        "weights": [0.5, 0.5],
        "components": [{"hyperedges": [list(range(WIDE))],
                        "junction_tree": {"order": [0], "parent": [-1]},
                        "tables": [{"variable": v, "parents": [], "p": [[0.5, 0.5]]}
                                   for v in range(WIDE)]}] * 2}
wide_file = write_json("wide.json", wide)
need = 2 * (24 * 2 ** WIDE + 8 * 2 * WIDE + 16) / 2 ** 30
st, out, err = run("query", "--model", wide_file, "--marginal", "v1")
report("query: the components' junction trees share the limit",
       one_line_error(st, out, err) and "would hold %.1f GiB" % need in err and
       "2 components" in err, (st, err, need))

# --- bad files ---
bad = [("weights sum", document(weights=[0.25, 0.7]), "the weights sum to 0.95, not 1"),
       ("a weight of 0", document(weights=[0, 1]), "the weight of component 1 is 0"),
       ("three weights", document(weights=[0.25, 0.25, 0.5]), "3 weights for 2 components"),
       ("two weights, one component", document(components=COMPONENTS[:1]),
        "2 weights for 1 component")]
other = copy.deepcopy(COMPONENTS)
other[1]["tables"][2]["p"] = [[0.25, 0.25, 0.5]]
bad.append(("a component with other categories", document(components=other),
            "a row of 3 probabilities for 2 categories"))
mixed = document()
mixed.update(COMPONENTS[0])
bad.append(("both forms", mixed, "not both"))
for name, doc, want in bad:
    f = write_json("bad.json", doc)
    for verb in (["score", "--data", rows_csv, "--header"], ["export", "--format", "uai"]):
        st, out, err = run(verb[0], "--model", f, *verb[1:])
        report("bad file, %s: %s" % (verb[0], name),
               one_line_error(st, out, err) and want in err and "bad.json" in err, (st, err))

kit.finish()
