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
import random
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

WFD, GREEDY, GEN = sys.argv[1:4]
EXPORT = os.path.join(os.path.dirname(GREEDY), "htree_export")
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
data = data_seven = generate("seven.csv", "--nv", "7", "--k", "2", "--n", "500", "--seed", "5")
r = wfd("--data", data, "--header", "--k", "2", "--out", path("seven.whgraph"))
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
r = wfd("--data", write("wide.csv", table), "--header", "--k", "1", "--out",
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
K1 = ["--k", "1"]
TRY = "; try 'whgraph_from_data --help'\n"
FAILURES = [
    # name, data, arguments besides --data and --out, status, fragment of
    # standard error ("{data}": the data file's name), or the whole line
    # when it ends with a line feed.
    ("rows of different lengths", "1,2\n3,4\n5\n", K1, 2,
     "whgraph_from_data: {data}: line 3: 1 values, but line 1 has 2\n"),
    ("empty table", "", K1, 2, "{data}: no samples"),
    ("blank lines only", "\n \n", K1, 2, "{data}: no samples"),
    ("header only", "a b\n", K1 + ["--header"], 2, "no samples after the header line"),
    ("record count beyond an int", wide, K1, 2, "more than 2147483647 records"),
    ("k above the variables", "1,2,3,4\n", ["--k", "5"], 2,
     "whgraph_from_data: {data}: k = 5, but the data has 4 variables\n"),
    ("huge k", "1,2\n", ["--k", "100000000"], 2, "k = 100000000, but the data has 2 variables"),
    ("k above the header's names", "a b\n", ["--k", "3", "--header"], 2,
     "k = 3, but the data has 2 variables"),
    ("quote not closed", "a,b\n1,\"2\n3,4\n", K1, 2, "{data}: line 2: a quoted value is not closed"),
    ("text after a quote", "a,b\n\"1\"x,2\n", K1, 2,
     "{data}: line 2: text after the closing quote of a value"),
    ("a lone carriage return ends a row", "1,2\r3\r", K1, 2,
     "{data}: line 2: 1 values, but line 1 has 2"),
    ("no such data file", None, K1, 2, "whgraph_from_data: {data}: No such file or directory\n"),
    # The command line: status 1, the one line naming what is wrong; values
    # out of their option's range are refused here, before anything is read.
    ("missing k", "1,2\n", [], 1, "whgraph_from_data: missing option --k" + TRY),
    ("k of 0", "1,2\n", ["--k", "0"], 1,
     "whgraph_from_data: option --k: '0' is out of range (1 to 1073741823)" + TRY),
    ("negative k", "1,2\n", ["--k", "-3"], 1, "option --k: '-3' is out of range (1 to 1073741823)"),
    ("k at the top of an int", "1,2\n", ["--k", "2147483647"], 1,
     "option --k: '2147483647' is out of range"),
    ("k not a whole number", "1,2\n", ["--k", "2x"], 1, "option --k: '2x' is not an integer"),
    ("k in exponent form", "1,2\n", ["--k", "1e3"], 1, "option --k: '1e3' is not an integer"),
    ("k beyond int", "1,2\n", ["--k", "4294967297"], 1, "option --k: '4294967297' is out of range"),
    ("threads not a number", "1,2\n", K1 + ["--threads", "2x"], 1,
     "option --threads: '2x' is not an integer"),
    ("threads above the limit", "1,2\n", K1 + ["--threads", "257"], 1,
     "whgraph_from_data: option --threads: '257' is out of range (0 to 256)" + TRY),
    ("a thousand threads", "1,2\n", K1 + ["--threads", "1000"], 1,
     "option --threads: '1000' is out of range (0 to 256)"),
    ("threads at the top of an int", "1,2\n", K1 + ["--threads", "2147483647"], 1,
     "option --threads: '2147483647' is out of range (0 to 256)"),
    ("negative threads", "1,2\n", K1 + ["--threads", "-1"], 1,
     "option --threads: '-1' is out of range (0 to 256)"),
    # An empty value is refused, never taken for a value not given.
    ("empty k", "1,2\n", ["--k="], 1,
     "whgraph_from_data: option --k needs a value, not an empty one" + TRY),
    ("empty threads", "1,2\n", K1 + ["--threads", ""], 1,
     "whgraph_from_data: option --threads needs a value, not an empty one" + TRY),
    ("empty threads after =", "1,2\n", K1 + ["--threads="], 1,
     "option --threads needs a value, not an empty one"),
    ("ambiguous --h", "1,2\n", K1 + ["--h"], 1,
     "whgraph_from_data: option '--h' is ambiguous: it fits --header and --help" + TRY),
    ("ambiguous --no", "1,2\n", K1 + ["--no"], 1, "it fits --noheader, --no-header, --nocomments and --no-comments"),
    ("unknown option", "1,2\n", K1 + ["--x"], 1, "whgraph_from_data: unrecognized option '--x'"),
    ("stray argument", "1,2\n", K1 + ["x.csv"], 1, "unexpected argument 'x.csv'"),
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
        r = wfd(*(["--data", data, "--out", out] + extra))
        left = sorted(os.listdir(d))
        want = fragment.replace("{data}", data).encode()
        check("failure: " + name, r.returncode == status
              and (r.stderr == want if want.endswith(b"\n") else want in r.stderr)
              and r.stderr.startswith(b"whgraph_from_data: ")
              and re.search(rb"\.(cc|h):\d|Assertion", r.stderr) is None
              and r.stderr.count(b"\n") == 1 and r.stdout == b""
              and left == (["out.whgraph"] if existing else [])
              and (not existing or open(out).read() == "old\n"),
              (r.returncode, r.stderr[:300], left))
        os.path.exists(out) and os.remove(out)

# --- help and version: standard output, status 0, nothing written
for args, first in [(["--help"], "usage: whgraph_from_data --data FILE --k K --out OUT"),
                    (["-h", "--k", "x"], "usage: whgraph_from_data "),
                    (["--version"], "whgraph_from_data 1.0\n"),
                    (["--vers", "--whgraph", path("v.whgraph")], "whgraph_from_data 1.0\n")]:
    r = wfd(*args)
    out = r.stdout.decode()
    check("command line: %s" % " ".join(args), r.returncode == 0 and out.startswith(first)
          and r.stderr == b"" and not os.path.exists(path("v.whgraph")), (r.returncode, out, r.stderr))
r = wfd("--help")
listed = {m.group(1) for m in re.finditer(r"^  (?:-h, )?--([\w-]+)", r.stdout.decode(), re.M)}
check("--help lists every option", listed == {"header", "comments", "k", "threads", "data",
                                              "out", "help", "version", "score", "ess",
                                              "alpha", "bdeu", "bins", "states"}, listed)
check("--help names --whgraph as the older spelling of --out",
      re.search(r"^  --out OUT .*; also --whgraph$", r.stdout.decode(), re.M) is not None,
      r.stdout)
# --out and its older spelling --whgraph, whole or abbreviated, write the same bytes.
seven_out = []
for opt in ("--out", "--whgraph", "--wh", "--o"):
    o = path("alias.whgraph")
    r = wfd("--data", data_seven, "--header", "--k", "2", opt, o)
    seven_out.append((r.returncode, open(o, "rb").read() if os.path.exists(o) else None))
    os.path.exists(o) and os.remove(o)
check("--out and --whgraph write the same file",
      all(x == seven_out[0] for x in seven_out) and seven_out[0][0] == 0
      and seven_out[0][1] == open(path("seven.whgraph"), "rb").read(), seven_out)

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
    r = wfd("--data", p, "--header", "--k", "1", "--out", path("hand.whgraph"))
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
    r = wfd("--data", mix, "--header", "--k", "3", "--threads", t, "--out", path("t.whgraph"))
    outs.append((r.returncode, open(path("t.whgraph"), "rb").read()))
check("threads: same bytes", all(o == outs[0] for o in outs) and outs[0][0] == 0)

# A table of many pieces (about 3 MB: the reader parses pieces of a quarter
# of a megabyte side by side): a missing-value token, quoted values with
# commas and line ends, carriage returns before the line feeds. The bytes
# are the same on any threads; a short row near the end is named at its line
# (counted here: a quoted value's line end is a line too) on any threads.
rng = random.Random(5)
lines, line = ["a,b,c,d"], 2
for i in range(150000):
    q = '"x,\r\ny"' if i % 9 == 0 else "q%d" % rng.randrange(3)
    lines.append("%d,%s,%s,%d" % (rng.randrange(4), "?" if rng.random() < 0.1 else rng.randrange(3),
                                  q, i % 7))
    line += 1 + (i % 9 == 0)
big = write("pieces.csv", "\r\n".join(lines) + "\r\n")
outs = []
for t in ("1", "3", "0"):
    r = wfd("--data", big, "--header", "--k", "2", "--threads", t, "--out", path("p.whgraph"))
    outs.append((r.returncode, open(path("p.whgraph"), "rb").read()))
check("threads: same bytes on a table of many pieces",
      all(o == outs[0] for o in outs) and outs[0][0] == 0, [o[0] for o in outs])
short = write("short.csv", "\r\n".join(lines) + "\r\n1,2,3\r\n" + "\r\n".join(lines[1:100]) + "\r\n")
for t in ("1", "3", "0"):
    r = wfd("--data", short, "--header", "--k", "1", "--threads", t, "--out", path("s.whgraph"))
    want = "whgraph_from_data: %s: line %d: 3 values, but line 1 has 4\n" % (short, line)
    check("a short row in a later piece, %s threads" % t,
          r.returncode == 2 and r.stderr.decode() == want and not os.path.exists(path("s.whgraph")),
          r.stderr)

# --- structure recovery (k = 1: the maximum spanning tree of the mutual
# informations) and the htree weight as the mean log-likelihood.
for k, nv, nsamp, seed in [(1, 15, 5000, 1), (1, 15, 5000, 2), (1, 30, 8000, 3),
                           (2, 10, 4000, 4), (3, 8, 3000, 5)]:
    tag = "k=%d seed=%d" % (k, seed)
    data = generate("gen.csv", "--nv", str(nv), "--k", str(k), "--n", str(nsamp), "--seed",
                    str(seed), "--structure", path("truth.htree"))
    r = wfd("--data", data, "--header", "--k", str(k), "--out", path("gen.whgraph"))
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

# --- names in the '#' lines read back by the rule of the reader (v=name,
# the name plain or in double quotes with \" \\ \xNN inside), with the cut
# rule redone here: at most 200 characters once escaped, not inside a UTF-8
# character, then "...".
def read_names(comments):
    names = {}
    for c in comments:
        if not c.startswith(b"# names:"):
            continue
        rest, p = c[len(b"# names:"):], 0
        while True:
            while p < len(rest) and rest[p:p + 1].isspace():
                p += 1
            if p == len(rest):
                break
            eq = rest.index(b"=", p)
            v, p = int(rest[p:eq]), eq + 1
            name = b""
            if rest[p:p + 1] == b'"':
                p += 1
                while rest[p:p + 1] != b'"':
                    if rest[p:p + 1] == b"\\" and rest[p + 1:p + 2] == b"x":
                        name += bytes([int(rest[p + 2:p + 4], 16)])
                        p += 4
                    elif rest[p:p + 1] == b"\\":
                        name += rest[p + 1:p + 2]
                        p += 2
                    else:
                        name += rest[p:p + 1]
                        p += 1
                p += 1
            else:
                while p < len(rest) and not rest[p:p + 1].isspace():
                    name += rest[p:p + 1]
                    p += 1
            names[v] = name
    return names


# --- reading: quoting, every line end, the byte-order mark. Each case is
# the bytes of a table with a header and the table it stands for; the
# weights are recomputed here from that table (H(X) = ln 2 for a balanced
# binary column, so w({X}) = -0.693...).
BALANCED = [("0", "a"), ("0", "b"), ("1", "a"), ("1", "b")]
SKEWED = [("x,y", "1"), ("x,y", "1"), ("x,y", "0"), ('p"q', "1")]
MULTI = [("l1\nl2", "0"), ("l1\nl2", "0"), ("z", "1"), ("z", "0")]
READING = [
    # name, bytes, names, rows
    ("LF", b"u,v\n0,a\n0,b\n1,a\n1,b\n", ["u", "v"], BALANCED),
    ("CRLF", b"u,v\r\n0,a\r\n0,b\r\n1,a\r\n1,b\r\n", ["u", "v"], BALANCED),
    ("CR only", b"u,v\r0,a\r0,b\r1,a\r1,b\r", ["u", "v"], BALANCED),
    ("CR only, white space", b"u v\r0 a\r0 b\r\r1 a\r1 b", ["u", "v"], BALANCED),
    ("byte-order mark", b"\xef\xbb\xbfu,v\n0,a\n0,b\n1,a\n1,b\n", ["u", "v"], BALANCED),
    ("byte-order mark, white space", b"\xef\xbb\xbfu v\n0 a\n0 b\n1 a\n1 b\n", ["u", "v"],
     BALANCED),
    ("byte-order mark, no header", b"\xef\xbb\xbf0,a\n0,b\n1,a\n1,b\n", None, BALANCED),
    ("byte-order mark, CRLF, no header", b"\xef\xbb\xbf0 a\r\n0 b\r\n1 a\r\n1 b\r\n", None,
     BALANCED),
    ("quoted commas and quotes", b'"a,b" , c\n"x,y",1\n"x,y" ,1\n "x,y",0\n"p""q",1\n',
     ["a,b", "c"], SKEWED),
    ("quoted line ends", b'"one\r\nname",n\r\n"l1\nl2",0\r\n"l1\nl2",0\r\nz,1\r\n"z",0\r\n',
     ["one\r\nname", "n"], MULTI),
]
for name, data, names, rows in READING:
    p = path("reading.csv")
    with open(p, "wb") as f:
        f.write(data)
    r = wfd(*(["--data", p, "--k", "1", "--out", path("reading.whgraph")]
              + (["--header"] if names else [])))
    ok = r.returncode == 0
    got, shown = {}, {}
    if ok:
        text = open(path("reading.whgraph"), "rb").read()
        got = {v: float(w) for v, w in parse_whgraph(text.decode())[4]}
        shown = read_names([c for c in text.split(b"\n") if c.startswith(b"#")])
    if names:
        check("reading: " + name + ": names", shown == {i: n.encode() for i, n in enumerate(names)},
              shown)
    want = {(): 0.0, (0,): neg_entropy(rows, (0,)), (1,): neg_entropy(rows, (1,)),
            (0, 1): neg_entropy(rows, (0, 1)) - neg_entropy(rows, (0,)) - neg_entropy(rows, (1,))}
    check("reading: " + name, ok and got.keys() == want.keys()
          and all(abs(got[v] - want[v]) < 1e-12 for v in want), (r.stderr[:200], got))
    if rows is BALANCED:
        check("reading: " + name + ": H = ln 2", ok and abs(got[(0,)] + math.log(2)) < 1e-15)

# --- '#' lines: on for a named file, off for standard output unless asked
# for; what is on standard output pipes into greedy_htree --whgraph -.
COMMENTS = [
    # target, extra arguments, '#' lines expected
    ("-", [], False),
    ("-", ["--comments"], True),
    ("-", ["--nocomments"], False),
    ("file", [], True),
    ("file", ["--nocomments"], False),
    ("file", ["--comm"], True),
]
seven = generate("seven.csv", "--nv", "7", "--k", "2", "--n", "500", "--seed", "5")
for target, extra, want in COMMENTS:
    out = "-" if target == "-" else path("c.whgraph")
    r = wfd(*(["--data", seven, "--header", "--k", "2", "--out", out] + extra))
    text = r.stdout if target == "-" else open(out, "rb").read()
    check("comments: %s %s" % (target, extra), r.returncode == 0
          and text.startswith(b"#") == want, r.stderr[:200])
r = wfd("--data", seven, "--header", "--k", "2", "--whgraph", "-")
g = run([GREEDY, "--whgraph", "-", "--htree", path("pipe2.htree")], stdin=r.stdout)
check("comments: the default pipes into greedy_htree --whgraph -",
      r.returncode == 0 and g.returncode == 0
      and open(path("pipe2.htree")).read() == open(path("seven.htree")).read(), g.stderr[:200])


def expected_name(name):
    plain = name != b"" and all(c > 32 and c not in b'"\\' and c != 127 for c in name)
    used, cut = 0, 0
    while cut < len(name):
        c = name[cut]
        room = 1 if plain else 2 if c in b'"\\' else 4 if c < 32 or c == 127 else 1
        if used + room > 200:
            break
        used, cut = used + room, cut + 1
    if cut == len(name):
        return name
    lead = cut
    while lead > 0 and cut - lead < 3 and name[lead] & 0xC0 == 0x80:
        lead -= 1
    if name[lead] & 0xC0 != 0x80:
        cut = lead
    return name[:cut] + b"..."


def csv_field(name):
    return b'"' + name.replace(b'"', b'""') + b'"'


NAMES = [b"plain", b"two words", b'say "hi"', b"back\\slash", b"a=b", b"=", b"x" * 200,
         b"x" * 201, (b"long name " * 30), (b'"q" ' * 80), b"tab\there" * 40,
         b"nul\0byte", b"line\nend", b"\x01\x7f", "é".encode() + "é".encode() * 150,
         b"a" + "é".encode() * 150, b"comma, inside", b" edge blanks ", b""]
header = b",".join(csv_field(n) for n in NAMES) + b"\n"
body = b"".join(b",".join(b"%d" % ((i * (j + 1)) % 3) for j in range(len(NAMES))) + b"\n"
                for i in range(12))
with open(path("names.csv"), "wb") as f:
    f.write(header + body)
r = wfd("--data", path("names.csv"), "--header", "--k", "1", "--out", path("names.whgraph"))
raw = open(path("names.whgraph"), "rb").read().split(b"\n")
comments = [c for c in raw if c.startswith(b"#")]
got = read_names(comments)
check("names: status", r.returncode == 0, r.stderr[:300])
check("names: '#' lines under 1,000 characters", max(map(len, comments)) < 1000)
for i, n in enumerate(NAMES):
    check("names: %r read back" % n[:30], got.get(i) == expected_name(n),
          (got.get(i, b"")[:80], expected_name(n)[:80]))
check("names: greedy_htree reads past them",
      greedy(path("names.whgraph"), path("names.htree"))[0] == 0)
# Through htree_export: the DOT labels name the vertices of each hyperedge.
if os.path.exists(EXPORT):
    r = run([EXPORT, "--htree", path("names.htree"), "--format", "dot", "--whgraph",
             path("names.whgraph")])
    labels = {}
    for line in r.stdout.split(b"\n"):
        line = line.strip()
        if line.startswith(b"h") and b" -- " not in line and b"[label=" in line:
            labels[int(line[1:line.index(b" ")])] = line[line.index(b'label="') + 7:-3]
    edges = read_htree(path("names.htree"))

    def dot(name):
        return name.replace(b"\\", b"\\\\").replace(b'"', b'\\"')

    printable = [all(32 <= c < 127 or c >= 128 for c in expected_name(n))
                 for n in NAMES]
    for e, vs in enumerate(edges):
        if all(printable[v] for v in vs):
            want = b", ".join(dot(expected_name(NAMES[v])) for v in vs)
            check("names: htree_export label of %s" % (vs,), labels.get(e + 1) == want,
                  (labels.get(e + 1, b"")[:100], want[:100]))
    check("names: htree_export runs", r.returncode == 0, r.stderr[:300])

# --- an empty header cell: written as v="", read back as the empty name,
# drawn as an empty label by htree_export (and by dot, where it is
# installed). Cells 1 and 3 are empty, cell 2 is blanks around c.
SVG = "{http://www.w3.org/2000/svg}"
with open(path("empty_cell.csv"), "w") as f:
    f.write("a,, c ,\n" + "".join("%d,%d,%d,%d\n" % (i % 2, i // 2 % 2, i // 4 % 2, (i * 5) % 3)
                                   for i in range(16)))
r = wfd("--data", path("empty_cell.csv"), "--header", "--k", "1", "--out", path("empty_cell.whgraph"))
comments = [c for c in open(path("empty_cell.whgraph"), "rb").read().split(b"\n") if c.startswith(b"#")]
want_names = [b"a", b"", b"c", b""]
check("empty cell: written as v=\"\", read back", r.returncode == 0
      and b'# names: 0=a 1="" 2=c 3=""' in comments
      and read_names(comments) == dict(enumerate(want_names)), (r.stderr, comments))
status, _ = greedy(path("empty_cell.whgraph"), path("empty_cell.htree"))
if status == 0 and os.path.exists(EXPORT):
    r = run([EXPORT, "--htree", path("empty_cell.htree"), "--format", "dot", "--whgraph",
             path("empty_cell.whgraph")])
    edges = read_htree(path("empty_cell.htree"))
    want = {"h%d" % (i + 1): ", ".join(want_names[v].decode() for v in e) for i, e in enumerate(edges)}
    got = {m.group(1).decode(): m.group(2).decode() for m in
           re.finditer(rb'^  (h\d+) \[label="([^"]*)"\];$', r.stdout, re.M)}
    check("empty cell: htree_export draws it as an empty label", r.returncode == 0
          and r.stderr == b"" and got == want, (r.stderr[:200], got, want))
    if shutil.which("dot"):
        d = run(["dot", "-Tsvg"], stdin=r.stdout)
        drawn = {}
        try:
            for g in ET.fromstring(d.stdout).iter(SVG + "g"):
                if g.get("class") == "node":
                    drawn[g.find(SVG + "title").text] = "".join(t.text or "" for t in g.iter(SVG + "text"))
        except ET.ParseError as e:
            drawn = {"the SVG is no XML": str(e)}
        check("empty cell: dot renders the labels", d.returncode == 0 and d.stderr == b""
              and {h: t.strip() for h, t in drawn.items()} == {h: t.strip() for h, t in want.items()},
              (d.stderr[:200], drawn, want))
    else:
        print("note: Graphviz's dot is not installed; the empty label is not rendered")
else:
    check("empty cell: greedy_htree and htree_export", False, (status, os.path.exists(EXPORT)))

# --- memory: a table of 30 MB (skewed categories, a missing value, a
# constant column) read with a peak at most twice its size plus 20 MB,
# measured in a child of its own.
rng = random.Random(4)
cats = [[str(c) for c in range(2 + j % 9)] + ["?"] for j in range(40)]
weights = [[1.0 / (c + 1) ** 2 for c in range(len(cs))] for cs in cats]
block = "".join(",".join(rng.choices(cats[j], weights[j])[0] for j in range(40)) + ",c\n"
                for _ in range(20000))
with open(path("mem.csv"), "w") as f:
    f.write(",".join("x%d" % j for j in range(41)) + "\n")
    size = 0
    while size < 30e6:
        f.write(block)
        size += len(block)
size = os.path.getsize(path("mem.csv"))
probe = ("import resource, subprocess, sys\n"
         "r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)\n"
         "print(r.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
# A sanitizer's shadow memory is no part of the program's own.
sanitized = b"__asan_init" in open(WFD, "rb").read()
if sanitized:
    print("memory: skipped, the program is built with a sanitizer")
for k in () if sanitized else ("1", "2"):
    r = run([sys.executable, "-c", probe, WFD, "--data", path("mem.csv"), "--header", "--k", k,
             "--out", path("mem.whgraph")])
    status, peak_kb = map(int, r.stdout.split())
    check("memory: k = %s: peak %d kB for %d bytes" % (k, peak_kb, size),
          status == 0 and peak_kb * 1024 <= 2 * size + 20 * 2 ** 20, (status, peak_kb))

# A first line that looks like the columns' names, read without --header, gets one note on
# standard error, and the file is written all the same: each column's first value occurs there
# only while its other values recur, in 40 rows (chance would do so for two columns less than
# once in 1000 times). Not with --header, nor where the first values recur, nor beside a column
# of identifiers, whose values occur once each.
NOTE = (b"whgraph_from_data: note: each column's first value occurs on the first line only, as "
        b"column names would; did you forget --header?\n")
pairs = "red,small\nblue,big\n" * 20
for name, text, extra, note in [
        ("names without --header", "colour,size\n" + pairs, [], True),
        ("names with --header", "colour,size\n" + pairs, ["--header"], False),
        ("no names", pairs, [], False),
        ("a column of identifiers", "id,colour\n" + "".join(
            "%d,%s\n" % (i, "red" if i % 2 else "blue") for i in range(40)), [], False)]:
    r = wfd("--data", write("note.csv", text), "--k", "1", "--out", path("note.whgraph"), *extra)
    # A column of many distinct numbers gets a note of its own.
    err = b"".join(ln for ln in r.stderr.splitlines(True) if b"distinct numbers" not in ln)
    check("header note: %s" % name, r.returncode == 0 and os.path.exists(path("note.whgraph"))
          and err == (NOTE if note else b""), (r.returncode, r.stderr))
    if os.path.exists(path("note.whgraph")):
        os.remove(path("note.whgraph"))

shutil.rmtree(TMP)
print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
