#!/usr/bin/env python3
"""whgraph_from_data as a user runs it, followed by greedy_htree.

    python3 whgraph_from_data_cases.py WHGRAPH_FROM_DATA GREEDY_HTREE GEN_SAMPLES_PY

Checks the file format (counts, canonical record order, '#' lines shorter
than 1,000 characters that greedy_htree reads past, names that can be read
back), the failures (status, message, no file left behind, an existing file
untouched), the weights of a hand-counted table, bytes that do not depend on
the thread count, the recovery of a generated tree, and that greedy_htree's
"# htree weight" is the mean log-likelihood of the learned model, recomputed
here from the counts of the samples. Prints `N passed, M failed`.
"""
import collections
import itertools
import math
import os
import shutil
import subprocess
import sys
import tempfile

WFD, GREEDY, GEN = sys.argv[1:4]
TMP = tempfile.mkdtemp(prefix="wfd_cases_")
passed = failed = 0


def check(name, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAIL %s %s" % (name, detail))


def path(name):
    return os.path.join(TMP, name)


def write(name, text):
    with open(path(name), "w") as f:
        f.write(text)
    return path(name)


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, capture_output=True)


def wfd(*args):
    return run([WFD] + list(args))


def generate(name, *args):
    subprocess.run([sys.executable, GEN, "--out", path(name)] + list(args), check=True)
    return path(name)


def parse_whgraph(text):
    """'#' lines, the counts and the records (vertex tuple, weight text)."""
    lines = text.split("\n")
    comments = []
    while lines and lines[0].startswith("#"):
        comments.append(lines.pop(0))
    nums = " ".join(lines).split()
    nv, nh, k = int(nums[0]), int(nums[1]), int(nums[2])
    pos, records = 3, []
    for _ in range(nh):
        m = int(nums[pos])
        records.append((tuple(int(x) for x in nums[pos + 1:pos + 1 + m]), nums[pos + 1 + m]))
        pos += m + 2
    return comments, nv, nh, k, records, pos == len(nums)


def canonical(nv, m):
    return [c for s in range(m + 1) for c in itertools.combinations(range(nv), s)]


def read_table(p):
    rows = [line.replace(",", " ").split() for line in open(p) if line.strip()]
    return rows[1:]


def neg_entropy(rows, s):
    counts = collections.Counter(tuple(r[v] for v in s) for r in rows)
    n = len(rows)
    return sum(c / n * math.log(c / n) for c in counts.values())


def read_htree(p):
    nums = open(p).read().split()
    nv, n, k = map(int, nums[:3])
    return [tuple(int(x) for x in nums[3 + i * (k + 2) + 1:3 + (i + 1) * (k + 2)])
            for i in range(n)]


def separators(cliques):
    """The separators of a junction tree: a spanning tree of the cliques of
    largest total intersection size (any such tree is one for an acyclic
    hypergraph)."""
    pairs = sorted(((len(set(a) & set(b)), i, j) for i, a in enumerate(cliques)
                    for j, b in enumerate(cliques) if i < j), reverse=True)
    root = list(range(len(cliques)))

    def find(x):
        while root[x] != x:
            x = root[x]
        return x

    seps = []
    for _, i, j in pairs:
        a, b = find(i), find(j)
        if a != b:
            root[a] = b
            seps.append(tuple(sorted(set(cliques[i]) & set(cliques[j]))))
    return seps


def greedy(whgraph, htree):
    r = run([GREEDY, "--whgraph", whgraph, "--htree", htree])
    weight = None
    for line in r.stdout.decode().split("\n"):
        if line.startswith("# htree weight = "):
            weight = float(line.split("=")[1])
    return r.returncode, weight


# --- format: counts, canonical order, '#' lines, read back by greedy_htree
data = generate("seven.csv", "--nv", "7", "--k", "2", "--n", "500", "--seed", "5")
r = wfd("--data", data, "--header", "--k", "2", "--whgraph", path("seven.whgraph"))
check("format: status", r.returncode == 0 and r.stderr == b"", r.stderr)
comments, nv, nh, k, records, whole = parse_whgraph(open(path("seven.whgraph")).read())
check("format: counts", (nv, nh, k) == (7, 1 + 7 + 21 + 35, 2) and whole, (nv, nh, k))
check("format: canonical order", [v for v, _ in records] == canonical(7, 3))
check("format: weights are %.17g doubles",
      all(w == "%.17g" % float(w) for _, w in records) and records[0][1] == "0")
check("format: comments name source, samples, variables",
      any(data in c for c in comments) and any("500 samples of 7 variables" in c for c in comments)
      and any("0=x0 1=x1 2=x2" in c for c in comments), comments)
check("format: greedy_htree reads it", greedy(path("seven.whgraph"), path("seven.htree"))[0] == 0)
r = wfd("--data", data, "--header", "--k", "2", "--whgraph", "-", "--nocomments")
r2 = run([GREEDY, "--whgraph", "-", "--htree", path("pipe.htree")], stdin=r.stdout)
check("format: --nocomments on standard output pipes into greedy_htree",
      r.returncode == 0 and r2.returncode == 0
      and open(path("pipe.htree")).read() == open(path("seven.htree")).read())

# Many long names: split over '#' lines under 1,000 characters, every name
# read back from them.
names = ["a_rather_long_column_name_number_%03d" % i for i in range(300)]
names[5] = "z" * 1500
table = ",".join(names) + "\n" + "".join(
    ",".join(str((i * j) % 3) for j in range(300)) + "\n" for i in range(20))
r = wfd("--data", write("wide.csv", table), "--header", "--k", "1", "--whgraph",
        path("wide.whgraph"))
comments = parse_whgraph(open(path("wide.whgraph")).read())[0]
shown = {}
for c in comments:
    if c.startswith("# names:"):
        for item in c[len("# names:"):].split():
            v, _, name = item.partition("=")
            shown[int(v)] = name
check("format: long '#' lines split", r.returncode == 0 and max(map(len, comments)) < 1000
      and len(comments) > 5, max(map(len, comments)))
check("format: names read back", all(shown[i] == names[i] for i in range(300) if i != 5)
      and shown[5] == "z" * 200 + "...")
check("format: greedy_htree reads past the long lines",
      greedy(path("wide.whgraph"), path("wide.htree"))[0] == 0)

# --- failures: status, message, no file, an existing file untouched
wide = ",".join(["0"] * 65536) + "\n"
FAILURES = [
    # name, data, extra arguments, status, fragment of standard error
    ("rows of different lengths", "1,2\n3,4\n5\n", [], 2, "line 3 has 1 values, line 1 has 2"),
    ("empty table", "", [], 2, "no samples"),
    ("blank lines only", "\n \n", [], 2, "no samples"),
    ("header only", "a b\n", ["--header"], 2, "no samples after the header line"),
    ("k of 0", "1,2\n", ["--k", "0"], 2, "k >= 1"),
    ("negative k", "1,2\n", ["--k", "-3"], 2, "k = -3"),
    ("record count beyond an int", wide, [], 2, "more than 2147483647 records"),
    # The command line: status 1, one line naming what is wrong.
    ("missing k", "1,2\n", ["--k="], 1, "whgraph_from_data: missing option --k; try "),
    ("k not a whole number", "1,2\n", ["--k", "2x"], 1, "option --k: '2x' is not an integer"),
    ("k in exponent form", "1,2\n", ["--k", "1e3"], 1, "option --k: '1e3' is not an integer"),
    ("k beyond int", "1,2\n", ["--k", "4294967297"], 1, "option --k: '4294967297' is out of range"),
    ("threads not a number", "1,2\n", ["--threads", "2x"], 1,
     "option --threads: '2x' is not an integer"),
    ("ambiguous --h", "1,2\n", ["--h"], 1,
     "option '--h' is ambiguous: it fits --header and --help; try 'whgraph_from_data --help'"),
    ("ambiguous --no", "1,2\n", ["--no"], 1, "it fits --noheader and --nocomments"),
    ("unknown option", "1,2\n", ["--x"], 1, "whgraph_from_data: unrecognized option '--x'"),
    ("stray argument", "1,2\n", ["x.csv"], 1, "unexpected argument 'x.csv'"),
    ("no such data file", None, [], 2, "cannot open"),
]
for name, text, extra, status, fragment in FAILURES:
    for existing in (False, True):
        d = os.path.join(TMP, "fail_%d" % existing)
        os.makedirs(d, exist_ok=True)
        out = os.path.join(d, "out.whgraph")
        if existing:
            with open(out, "w") as f:
                f.write("old\n")
        data = write("fail.csv", text) if text is not None else path("missing.csv")
        args = ["--data", data, "--whgraph", out]
        if not any(a.startswith("--k") for a in extra):
            args += ["--k", "1"]
        r = wfd(*(args + extra))
        left = sorted(os.listdir(d))
        check("failure: " + name, r.returncode == status and fragment.encode() in r.stderr
              and r.stderr.count(b"\n") == 1 and r.stdout == b""
              and left == (["out.whgraph"] if existing else [])
              and (not existing or open(out).read() == "old\n"),
              (r.returncode, r.stderr[:300], left))
        os.path.exists(out) and os.remove(out)

# --- help and version: standard output, status 0, nothing written
for args, first in [(["--help"], "usage: whgraph_from_data --data FILE --k K --whgraph OUT"),
                    (["-h", "--k", "x"], "usage: whgraph_from_data "),
                    (["--version"], "whgraph_from_data 1.0\n"),
                    (["--vers", "--whgraph", path("v.whgraph")], "whgraph_from_data 1.0\n")]:
    r = wfd(*args)
    out = r.stdout.decode()
    check("command line: %s" % " ".join(args), r.returncode == 0 and out.startswith(first)
          and r.stderr == b"" and not os.path.exists(path("v.whgraph")), (r.returncode, out, r.stderr))
r = wfd("--help")
listed = {l.split()[0].lstrip("*") for l in r.stdout.decode().splitlines()[1:-1]}
check("--help lists every option", listed == {"header", "comments", "k", "threads", "data",
                                              "whgraph", "help", "version"}, listed)

# --- exact weights of a hand-counted table: X, Y binary with the counts
# (0,0) 3, (0,1) 1, (1,0) 2, (1,1) 4 of n = 10; both separators.
pairs = [("0", "0")] * 3 + [("0", "1")] + [("1", "0")] * 2 + [("1", "1")] * 4
n = 10.0
hx = -(4 / n * math.log(4 / n) + 6 / n * math.log(6 / n))
hy = -(5 / n * math.log(5 / n) * 2)
hxy = -sum(c / n * math.log(c / n) for c in (3, 1, 2, 4))
want = {(): 0.0, (0,): -hx, (1,): -hy, (0, 1): hx + hy - hxy}
for sep in (",", " \t "):
    p = write("hand.txt", "X%sY\n" % sep + "".join("%s%s%s\n" % (a, sep, b) for a, b in pairs))
    r = wfd("--data", p, "--header", "--k", "1", "--whgraph", path("hand.whgraph"))
    got = {v: float(w) for v, w in parse_whgraph(open(path("hand.whgraph")).read())[4]}
    check("hand weights, separator %r" % sep, r.returncode == 0 and got.keys() == want.keys()
          and all(abs(got[v] - want[v]) < 1e-12 for v in want), got)

# --- the bytes do not depend on the thread count; a column of distinct
# ids makes some joint values too many for a direct array.
rows = open(generate("mix.csv", "--nv", "8", "--k", "3", "--n", "3000", "--seed", "9",
                     "--categories", "2-6")).read().split("\n")
mix = write("mix_id.csv", "\n".join(r + ("," + ("id" if i == 0 else str(i * 7919 % 3001)))
                                   for i, r in enumerate(rows) if r) + "\n")
outs = []
for t in ("1", "2", "7", "0"):
    r = wfd("--data", mix, "--header", "--k", "3", "--threads", t, "--whgraph", path("t.whgraph"))
    outs.append((r.returncode, open(path("t.whgraph"), "rb").read()))
check("threads: same bytes", all(o == outs[0] for o in outs) and outs[0][0] == 0)

# --- structure recovery (k = 1: the maximum spanning tree of the mutual
# informations) and the htree weight as the mean log-likelihood.
for k, nv, nsamp, seed in [(1, 15, 5000, 1), (1, 15, 5000, 2), (1, 30, 8000, 3),
                           (2, 10, 4000, 4), (3, 8, 3000, 5)]:
    tag = "k=%d seed=%d" % (k, seed)
    data = generate("gen.csv", "--nv", str(nv), "--k", str(k), "--n", str(nsamp), "--seed",
                    str(seed), "--structure", path("truth.htree"))
    r = wfd("--data", data, "--header", "--k", str(k), "--whgraph", path("gen.whgraph"))
    status, weight = greedy(path("gen.whgraph"), path("gen.htree"))
    check("recovery " + tag + ": runs", r.returncode == 0 and status == 0)
    learned = read_htree(path("gen.htree"))
    if k == 1:
        check("recovery " + tag + ": the true tree", sorted(learned) == read_htree(path("truth.htree")))
    # Every covered subset of 2..k vertices must weigh at least 0 for the
    # identity; mutual informations (k = 2) always do.
    weights = {v: float(w) for v, w in parse_whgraph(open(path("gen.whgraph")).read())[4]}
    covered = {s for c in learned for m in range(2, k + 1) for s in itertools.combinations(c, m)}
    rows = read_table(data)
    loglik = sum(neg_entropy(rows, c) for c in learned) - \
        sum(neg_entropy(rows, d) for d in separators(learned))
    # (At k = 3 a negative three-vertex weight is counted twice; then the
    # report is not the likelihood and the case only checks the run.)
    if all(weights[s] >= -1e-12 for s in covered):
        check("log-likelihood " + tag, weight is not None and abs(weight - loglik) < 1e-9,
              (weight, loglik))

shutil.rmtree(TMP)
print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
