#!/usr/bin/env python3
"""htree_model sample as a user runs it, against models this script writes
itself (JSON by the layout of src/model/model_file.h):

- the bytes are fixed by the seed: the same seed gives the same file, on
  standard output and through --out, another seed another file, and every
  byte agrees with the draw redone here from the published generator
  (xoshiro256** seeded by splitmix64) and the documented rules of the draw
  and of the quoting;
- names and categories that need quotes (empty, blanks at the ends,
  commas, quotes, line ends, a byte-order mark at the start of the file)
  get them, and only those: `htree_model fit --header` reads the sample back
  to the same names and categories;
- the frequencies of every table's family in a large sample agree with the
  joint worked out by enumerating the model (a chi-square bound), and
  categories of probability 0 never appear;
- the KL divergence from a model to the model refitted on 1e3, 1e4 and 1e5
  of its rows shrinks, computed exactly by enumerating both joints;
- a k = 1 model with clear dependencies is recovered from 1e5 of its rows by
  whgraph_from_data --k 1 and greedy_htree;
- bad --rows and --seed values are usage errors naming the option, a bad
  model a failed check, and a failed run writes nothing.

    sample_cases.py HTREE_MODEL WHGRAPH_FROM_DATA GREEDY_HTREE
"""
import collections
import itertools
import json
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from casekit import kit  # noqa: E402

HTREE_MODEL, WFD, GREEDY = sys.argv[1:4]
tmp = kit.start("sample_cases_")
check = kit.report


def path(name):
    return os.path.join(tmp, name)


def run(*args, timeout=120):
    return kit.run([HTREE_MODEL] + list(args), timeout=timeout)


def run_bytes(*args):
    import subprocess
    p = subprocess.run([HTREE_MODEL] + list(args), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=120)
    return p.returncode, p.stdout, p.stderr.decode(errors="replace")


# --- models -----------------------------------------------------------------

class M:
    """A model: names, categories, k, hyperedges, junction tree and tables
    [(var, parents, rows)] in sampling order; rows[config][x] with the first
    parent slowest."""

    def __init__(self, names, cats, k, hyperedges, jt_order, jt_parent, tables):
        self.names, self.cats, self.k = names, cats, k
        self.hyperedges, self.jt_order, self.jt_parent = hyperedges, jt_order, jt_parent
        self.tables = tables

    def write(self, name):
        doc = collections.OrderedDict()
        doc["format"] = "htree_model"
        doc["version"] = 1
        doc["k"] = self.k
        doc["rows"] = 0
        doc["estimator"] = {"method": "ml"}
        doc["variables"] = [{"name": n, "categories": c} for n, c in zip(self.names, self.cats)]
        doc["hyperedges"] = self.hyperedges
        doc["junction_tree"] = {"order": self.jt_order, "parent": self.jt_parent}
        doc["tables"] = [{"variable": v, "parents": ps, "p": rows} for v, ps, rows in self.tables]
        p = path(name)
        with open(p, "w", encoding="utf-8") as f:
            json.dump(doc, f, ensure_ascii=False)
        return p

    def htree(self, name):
        """The hyperedges as a hypertree file for fit."""
        lines = ["%d %d %d" % (len(self.names), len(self.hyperedges), self.k)]
        lines += [" ".join(map(str, [len(e)] + e)) for e in self.hyperedges]
        return kit.write(name, "\n".join(lines) + "\n")


def read_model(p):
    with open(p, encoding="utf-8", errors="surrogateescape") as f:
        d = json.load(f)
    v = d["variables"]
    return M([x["name"] for x in v], [x["categories"] for x in v], d["k"], d["hyperedges"],
             d["junction_tree"]["order"], d["junction_tree"]["parent"],
             [(t["variable"], t["parents"], t["p"]) for t in d["tables"]])


def config_of(ps, cats, values):
    c = 0
    for u in ps:
        c = c * len(cats[u]) + values[u]
    return c


def joint(m):
    """Every full assignment (category indices by variable) with its probability."""
    for values in itertools.product(*[range(len(c)) for c in m.cats]):
        p = 1.0
        for v, ps, rows in m.tables:
            p *= rows[config_of(ps, m.cats, values)][values[v]]
        yield values, p


def random_row(rnd, r, floor):
    w = [floor + rnd.random() for _ in range(r)]
    s = sum(w)
    return [x / s for x in w]


def chain_model(rnd, ncats, k, floor, names=None):
    """Vertices 0..nv-1, hyperedges {i..i+k} (k + 1 consecutive), root {0..k}:
    tables 0; 1 | 0; ...; k | 0..k-1; then i | i-k..i-1."""
    nv = len(ncats)
    names = names or ["v%d" % i for i in range(nv)]
    cats = [[str(x) for x in range(r)] for r in ncats]
    edges = [list(range(i, i + k + 1)) for i in range(nv - k)]
    tables = []
    for v in range(nv):
        ps = list(range(max(0, v - k), v))
        q = 1
        for u in ps:
            q *= ncats[u]
        tables.append((v, ps, [random_row(rnd, ncats[v], floor) for _ in range(q)]))
    return M(names, cats, k, edges, list(range(len(edges))),
             [-1] + list(range(len(edges) - 1)), tables)


# --- the reference draw -------------------------------------------------------

MASK = (1 << 64) - 1


class Rng:
    def __init__(self, seed):
        x = seed
        self.s = []
        for _ in range(4):
            x = (x + 0x9E3779B97F4A7C15) & MASK
            z = x
            z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
            z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
            self.s.append(z ^ (z >> 31))

    @staticmethod
    def rotl(x, k):
        return ((x << k) | (x >> (64 - k))) & MASK

    def next(self):
        s = self.s
        result = (self.rotl((s[1] * 5) & MASK, 7) * 9) & MASK
        t = (s[1] << 17) & MASK
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = self.rotl(s[3], 45)
        return result

    def uniform(self):
        return (self.next() >> 11) * 2.0 ** -53


# splitmix64's first output from 0 is 0xE220A8397B1DCDAF (its published
# test value); the state of Rng(0) starts with it.
check("reference: splitmix64 from 0", Rng(0).s[0] == 0xE220A8397B1DCDAF)


def csv_field(s, first):
    quote = (s == "" or s[0] in " \t\v\f" or s[-1] in " \t\v\f" or any(c in s for c in ",\"\n\r")
             or (first and s.startswith("\ufeff")))
    return '"' + s.replace('"', '""') + '"' if quote else s


def reference_sample(m, rows, seed):
    rng = Rng(seed)
    nv = len(m.names)
    out = [",".join(csv_field(n, v == 0) for v, n in enumerate(m.names)) + "\n"]
    for _ in range(rows):
        values = [0] * nv
        for v, ps, trows in m.tables:
            p = trows[config_of(ps, m.cats, values)]
            cum, s = [], 0.0
            for x in p:
                s += x
                cum.append(s)
            last = max(x for x in range(len(p)) if p[x] > 0)
            u = rng.uniform()
            values[v] = next((x for x in range(len(p)) if x >= last or u < cum[x]))
        out.append(",".join(csv_field(m.cats[v][values[v]], False) for v in range(nv)) + "\n")
    return "".join(out).encode("utf-8")


def read_sample(p):
    """The rows of a sample whose fields need no quotes, as category strings."""
    with open(p) as f:
        lines = f.read().split("\n")
    return lines[0].split(","), [ln.split(",") for ln in lines[1:] if ln]


# --- a model whose names and categories need quotes ---------------------------
# k = 1 on a path 0 - 1 - 2 - 3, the tables ordered from the end (3, 2, 1, 0),
# so that the columns are not in the order of the draw.
ODD = ["", " ", "a b", " lead", "trail\t", "c,d", '"', 'in"side', "line\nend", "cr\rx",
       "plain", "1", "caf\u00e9", "\ufeffmark", "a category of more than sixteen bytes",
       "and one, with a comma"]
rnd = random.Random(7)
odd = M(["\ufeffbom", "plain name", "a,b", 'q"uote'],
        [ODD, ["x", "y"], ["\v", "  ", "z"], ["\ufeff", "0"]], 1,
        [[0, 1], [1, 2], [2, 3]], [2, 1, 0], [1, 2, -1],
        [(3, [], [random_row(rnd, 2, 1)]),
         (2, [3], [random_row(rnd, 3, 1) for _ in range(2)]),
         (1, [2], [random_row(rnd, 2, 1) for _ in range(3)]),
         (0, [1], [random_row(rnd, len(ODD), 1) for _ in range(2)])])
odd_model = odd.write("odd.json")

# --- reproducibility ---------------------------------------------------------
r1 = run_bytes("sample", "--model", odd_model, "--rows", "3000", "--seed", "12345")
r2 = run_bytes("sample", "--model", odd_model, "--rows", "3000", "--seed", "12345", "--out", path("o.csv"))
r3 = run_bytes("sample", "--model", odd_model, "--rows", "3000", "--seed", "12346")
r4 = run_bytes("sample", "--model", odd_model, "--rows", "3000", "--seed", "18446744073709551615")
check("seed: runs", all(r[0] == 0 for r in (r1, r2, r3, r4)), [r[2] for r in (r1, r2, r3, r4)])
check("seed: same seed, same bytes (--out and standard output)",
      r2[1] == b"" and open(path("o.csv"), "rb").read() == r1[1])
check("seed: another seed, other bytes", r3[1] != r1[1] and r4[1] != r1[1] and r3[1] != r4[1])
for seed, got in [(12345, r1[1]), (18446744073709551615, r4[1])]:
    want = reference_sample(odd, 3000, seed)
    check("seed %d: the bytes of the reference draw" % seed, got == want,
          next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), "length"))
expected_header = '"\ufeffbom",plain name,"a,b","q""uote"\n'.encode("utf-8")
check("quoting: the header quotes what needs it, and only that",
      r1[1].startswith(expected_header), r1[1][:60])
# A plain category stands as it is; one with a quote inside is quoted.
check("quoting: plain fields stand bare", b",x," in r1[1] or b",y," in r1[1])
check("quoting: a quote inside a field is doubled", b'"in""side"' in r1[1])

# --- round trip through fit --header ------------------------------------------
st, out, err = run("fit", "--data", path("o.csv"), "--header", "--htree", odd.htree("odd.htree"),
                   "--model", path("odd_fit.json"))
check("round trip: fit reads the sample", st == 0, err)
if st == 0:
    back = read_model(path("odd_fit.json"))
    check("round trip: the same names", back.names == odd.names, back.names)
    check("round trip: the same categories",
          [sorted(c) for c in back.cats] == [sorted(c) for c in odd.cats],
          [(a, b) for a, b in zip(back.cats, odd.cats) if sorted(a) != sorted(b)])
    st, out, err = run("score", "--model", path("odd_fit.json"), "--data", path("o.csv"),
                       "--header")
    check("round trip: score reads the sample", st == 0 and "rows = 3000" in out, err)

# --- frequencies against the enumerated joint -------------------------------
# k = 2, six variables numbered out of the order of the draw (logical i is
# variable PERM[i]); families {0,1,2}, {1,2,3}, {3,4}, {3,4,5} with domains
# of different sizes, so that a parent's stride taken from the wrong parent
# shows. One row of 3's table is deterministic, one has a zero, and category
# 2 of 5 has probability 0 everywhere.
PERM = [4, 0, 5, 2, 1, 3]
ncats = [2, 3, 2, 4, 2, 3]
rnd = random.Random(11)
fam = {0: [], 1: [0], 2: [0, 1], 3: [1, 2], 4: [3], 5: [3, 4]}
cats = [None] * 6
tables = []
for i in range(6):
    v = PERM[i]
    cats[v] = ["c%d" % x for x in range(ncats[i])]
    ps = sorted(PERM[u] for u in fam[i])
    q = 1
    for u in ps:
        q *= len(cats[u])
    rows = [random_row(rnd, ncats[i], 0.2) for _ in range(q)]
    if i == 3:
        rows[1] = [0.0, 0.0, 1.0, 0.0]
        rows[4] = [0.5, 0.0, 0.25, 0.25]
    if i == 5:
        for r in rows:
            r[0] += r[2]
            r[2] = 0.0
    tables.append((v, ps, rows))
edges = [sorted(PERM[u] for u in e) for e in ([0, 1, 2], [1, 2, 3], [3, 4, 5])]
freq = M(["n%d" % v for v in range(6)], cats, 2, edges, [0, 1, 2], [-1, 0, 1], tables)
freq_model = freq.write("freq.json")
N = 200000
st, out, err = run("sample", "--model", freq_model, "--rows", str(N), "--seed", "99",
                   "--out", path("freq.csv"))
check("frequencies: runs", st == 0, err)
if st == 0:
    header, data = read_sample(path("freq.csv"))
    check("frequencies: header and rows", header == freq.names and len(data) == N)
    index = [{c: x for x, c in enumerate(cs)} for cs in freq.cats]
    coded = [tuple(index[v][r[v]] for v in range(6)) for r in data]
    pj = list(joint(freq))
    check("frequencies: the enumerated joint sums to 1", abs(sum(p for _, p in pj) - 1) < 1e-12)
    for v, ps, _ in freq.tables:
        famv = sorted(ps + [v])
        want = collections.Counter()
        for values, p in pj:
            want[tuple(values[u] for u in famv)] += p
        got = collections.Counter(tuple(r[u] for u in famv) for r in coded)
        stat, df, never = 0.0, -1, []
        for cell, p in want.items():
            if p == 0:
                if got[cell]:
                    never.append(cell)
                continue
            e = N * p
            stat += (got[cell] - e) ** 2 / e
            df += 1
        # chi-square with df degrees of freedom: mean df, sd sqrt(2 df).
        check("frequencies: family of %s" % freq.names[v],
              not never and stat < df + 6 * math.sqrt(2 * df) + 6 and
              not (set(got) - set(want)), (stat, df, never))
    check("frequencies: a category of probability 0 never appears",
          all(r[PERM[5]] != 2 for r in coded))

# --- KL divergence to refitted models shrinks -------------------------------


def kl(p_model, q_model):
    """KL(p || q) in nats; q's variables and categories matched by name."""
    qv = [q_model.names.index(n) for n in p_model.names]
    qc = [[q_model.cats[qv[v]].index(c) for c in cs] for v, cs in enumerate(p_model.cats)]
    qj = dict(joint(q_model))
    total = 0.0
    for values, p in joint(p_model):
        if p == 0:
            continue
        qvalues = [0] * len(q_model.names)
        for v in range(len(values)):
            qvalues[qv[v]] = qc[v][values[v]]
        total += p * math.log(p / qj[tuple(qvalues)])
    return total


rnd = random.Random(5)
klm = chain_model(rnd, [2, 3, 2, 3, 2, 2, 3, 2], 2, 0.3)
kl_model = klm.write("kl.json")
kl_htree = klm.htree("kl.htree")
kls = []
for n, seed in [(1000, 1), (10000, 2), (100000, 3)]:
    st1, _, err1 = run("sample", "--model", kl_model, "--rows", str(n), "--seed", str(seed),
                       "--out", path("kl.csv"))
    st2, _, err2 = run("fit", "--data", path("kl.csv"), "--header", "--htree", kl_htree,
                       "--model", path("kl_fit.json"), "--alpha", "0.5")
    check("kl %d: sample and fit run" % n, st1 == 0 and st2 == 0, err1 + err2)
    if st1 == 0 and st2 == 0:
        kls.append(kl(klm, read_model(path("kl_fit.json"))))
print("KL(model || refitted) on 1e3, 1e4, 1e5 rows: %s" % ", ".join("%.6g" % x for x in kls))
check("kl: shrinks by more than 3 with each tenfold of rows",
      len(kls) == 3 and kls[0] > 3 * kls[1] > 9 * kls[2] > 0, kls)

# --- structure recovery at k = 1 ---------------------------------------------
rnd = random.Random(3)
nv = 12
order = list(range(nv))
rnd.shuffle(order)
parent = {order[0]: None}
for i in range(1, nv):
    parent[order[i]] = order[rnd.randrange(i)]
rcats = [["s%d" % x for x in range(rnd.choice([2, 3]))] for _ in range(nv)]
edges, edge_of, jt_parent, tables = [], {}, [], []
for w in order:
    p = parent[w]
    r = len(rcats[w])
    if p is None:
        tables.append((w, [], [random_row(rnd, r, 1)]))
        continue
    # The child mostly follows its parent's category, more or less strongly.
    strength = rnd.uniform(0.55, 0.85)
    rows = []
    for j in range(len(rcats[p])):
        row = [(1 - strength) / (r - 1)] * r
        row[j % r] = strength
        rows.append(row)
    tables.append((w, [p], rows))
    edge_of[w] = len(edges)
    edges.append(sorted([w, p]))
    # Hung below the edge of the parent, or below the root's first edge.
    if parent[p] is not None:
        jt_parent.append(edge_of[p])
    else:
        first = next(edge_of[u] for u in order if u in edge_of and parent[u] == p)
        jt_parent.append(-1 if first == len(edges) - 1 else first)
tree = M(["t%d" % v for v in range(nv)], rcats, 1, edges, list(range(len(edges))), jt_parent,
         tables)
tree_model = tree.write("tree.json")
st, _, err = run("sample", "--model", tree_model, "--rows", "100000", "--seed", "4",
                 "--out", path("tree.csv"))
check("recovery: sample runs", st == 0, err)
r = kit.run([WFD, "--data", path("tree.csv"), "--header", "--k", "1", "--whgraph",
             path("tree.whgraph")])
g = kit.run([GREEDY, "--whgraph", path("tree.whgraph"), "--htree", path("tree.htree")])
check("recovery: whgraph_from_data and greedy_htree run", r[0] == 0 and g[0] == 0, r[2] + g[2])
if r[0] == 0 and g[0] == 0:
    nums = open(path("tree.htree")).read().split()
    n_e = int(nums[1])
    learned = sorted(sorted(int(x) for x in nums[3 + 3 * i + 1:3 + 3 * i + 3]) for i in range(n_e))
    check("recovery: the model's hyperedges", learned == sorted(edges), (learned, sorted(edges)))

# --- command-line errors and failed runs ---------------------------------------
for name, args, status, needle in [
        ("rows negative", ["--rows", "-1"], 1, "--rows"),
        ("rows fraction", ["--rows", "1.5"], 1, "--rows"),
        ("rows blank", ["--rows", " 7"], 1, "--rows"),
        ("rows hex", ["--rows", "0x10"], 1, "--rows"),
        ("rows beyond 2^63 - 1", ["--rows", "9223372036854775808"], 1, "--rows"),
        ("seed beyond 2^64 - 1", ["--seed", "18446744073709551616"], 1, "--seed"),
        ("seed far beyond", ["--seed", "99999999999999999999999"], 1, "--seed"),
        ("seed negative", ["--seed", "-1"], 1, "--seed"),
]:
    full = {"--model": odd_model, "--rows": "5", "--seed": "1"}
    full[args[0]] = args[1]
    st, out, err = run("sample", *[x for kv in full.items() for x in kv])
    check("usage: " + name, st == status and needle in err and err.count("\n") == 1 and out == "",
          (st, err))

st, out, err = run("sample", "--model", odd_model, "--rows", "0", "--seed", "0")
check("rows 0: the header alone", st == 0 and out.encode("utf-8") == expected_header, (st, out))
st, out, err = run("sample", "--model", odd_model, "--rows", "0003", "--seed", "007")
check("leading zeros: 3 rows as seed 7", st == 0 and
      out.encode("utf-8") == reference_sample(odd, 3, 7), (st, err))

keep = kit.write("keep.csv", "untouched\n")
for name, model, needle in [("missing model", path("none.json"), "none.json"),
                            ("not a model", kit.write("bad.json", '{"format": "x"}'),
                             "bad.json")]:
    st, out, err = run("sample", "--model", model, "--rows", "5", "--seed", "1", "--out", keep)
    check("failed run: " + name, st == 2 and needle in err and err.count("\n") == 1, (st, err))
check("failed run: --out left as it was", open(keep).read() == "untouched\n")
st, out, err = run("sample", "--model", odd_model, "--rows", "5", "--seed", "1",
                   "--out", odd_model)
check("failed run: --out is the model", st == 2 and err.count("\n") == 1 and
      read_model(odd_model).names == odd.names, (st, err))

kit.finish()
