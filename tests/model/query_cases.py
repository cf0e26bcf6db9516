#!/usr/bin/env python3
"""htree_model query on a model written by hand, whose answers are worked
out here by enumerating its joint distribution:

- the output format of --marginal (one and two variables, in one clique or
  not, observed or not) and --mpe, names and categories quoted where the
  lists would not read them back as they are (',', '=', '"', a tab, a line
  end, a blank at either end); log P(evidence) = 0 exactly without evidence;
  the most probable assignment, given back whole as evidence, has the
  probability printed for it;
- the list syntax: blanks around items, double quotes holding ',', '=',
  blanks and "" for a quote;
- ties of the most probable assignment go to the lowest categories;
- a category the model has not seen: an error that points to --unseen, or
  with --unseen skip one line "skipped: ..." and status 0;
- errors: a variable given twice, evidence of probability 0 (one line,
  status 2; under maximum likelihood with a hint to smooth); malformed
  lists, saying what is wrong where, more than two variables, both or
  neither of --marginal and --mpe (usage, status 1);
- the memory that inference may hold: the limit that the manual and the
  docs/model.md state, models past it refused with what they would need.

    python3 query_cases.py HTREE_MODEL
"""
import itertools
import json
import math
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from casekit import kit  # noqa: E402

MODEL = sys.argv[1]
kit.start("htree_query_")
report = kit.report

# a - "b c" - "w=1" in two cliques; "solo" in no hyperedge.
NAMES = ["a", "b c", "w=1", "solo"]
V = " v\tw\nx"  # a category with a blank in front, a tab and a line end
CATS = [["0", "1"], ["x,y", "z"], ['say "hi"', "no"], ["u", V]]
TABLES = [  # variable, parents, rows
    (0, [], [[0.25, 0.75]]),
    (1, [0], [[0.5, 0.5], [0.25, 0.75]]),
    (2, [1], [[1, 0], [0.5, 0.5]]),
    (3, [], [[0.5, 0.5]]),
]
doc = {
    "format": "htree_model", "version": 1, "k": 1, "rows": 8, "estimator": {"method": "ml"},
    "variables": [{"name": n, "categories": c} for n, c in zip(NAMES, CATS)],
    "hyperedges": [[0, 1], [1, 2]],
    "junction_tree": {"order": [0, 1], "parent": [-1, 0]},
    "tables": [{"variable": v, "parents": ps, "p": rows} for v, ps, rows in TABLES],
}
model = kit.write("m.json", json.dumps(doc))


def joint(x):
    p = 1.0
    for v, ps, rows in TABLES:
        config = 0
        for u in ps:
            config = config * len(CATS[u]) + x[u]
        p *= rows[config][x[v]]
    return p


ALL = list(itertools.product(*(range(len(c)) for c in CATS)))


def query(*args):
    return kit.run([MODEL, "query", "--model", model] + list(args))


def text(t):
    """A name or category as the answers write it."""
    if t == "" or t[0] in " \t" or t[-1] in " \t" or any(c in t for c in ',="\t\r\n'):
        return '"' + t.replace('"', '""') + '"'
    return t


def item(v, a):
    return text(NAMES[v]) + "=" + text(CATS[v][a])


# One answer line: items, with quoted texts that may hold tabs and line ends.
ANSWER_LINE = re.compile(r'((?:[^"\t\n]|"(?:[^"]|"")*")*)(?:\t([^\n]*))?\n')


def answer_lines(out):
    """The lines of an answer, each split at its unquoted tab."""
    lines, i = [], 0
    while i < len(out):
        m = ANSWER_LINE.match(out, i)
        assert m and m.end() > i, out[i:]
        lines.append([m.group(1)] + ([m.group(2)] if m.group(2) is not None else []))
        i = m.end()
    return lines


def parse(out):
    """log P(evidence), and the other lines split at the tab."""
    lines = answer_lines(out)
    head = lines[0][0]
    assert head.startswith("log P(evidence) = "), head
    return float(head.split(" = ")[1]), head, lines[1:]


def close(a, b):
    return abs(a - b) <= 1e-13 + 1e-13 * abs(b)


# --- Marginals ------------------------------------------------------------------

# evidence text, marginal text, evidence {var: cat}, marginal variables
MARGINALS = [
    ("", "b c", {}, [1]),
    ("", 'a,"w=1"', {}, [0, 2]),  # in no common clique
    (' "w=1" = "say ""hi""" ', "a", {2: 0}, [0]),
    ('"w=1"=no', ' "w=1" , a ', {2: 1}, [2, 0]),  # observed variable in the pair
    ('"b c"=z,solo="%s"' % V, "solo,a", {1: 1, 3: 1}, [3, 0]),
    ('a=1', '"b c",solo', {0: 1}, [1, 3]),
]
for ev_text, marg_text, ev, vars_ in MARGINALS:
    args = (["--evidence", ev_text] if ev_text else []) + ["--marginal", marg_text]
    name = "marginal %s | %s" % (marg_text, ev_text)
    st, out, err = query(*args)
    if st != 0:
        report(name, False, err)
        continue
    lpe, head, lines = parse(out)
    agree = [x for x in ALL if all(x[v] == a for v, a in ev.items())]
    pe = sum(joint(x) for x in agree)
    want_lines, want_p = [], []
    for combo in itertools.product(*(range(len(CATS[v])) for v in vars_)):
        want_lines.append(",".join(item(v, a) for v, a in zip(vars_, combo)))
        want_p.append(sum(joint(x) for x in agree
                          if all(x[v] == a for v, a in zip(vars_, combo))) / pe)
    ok = [line[0] for line in lines] == want_lines and all(len(line) == 2 for line in lines)
    ok = ok and all(close(float(line[1]), p) for line, p in zip(lines, want_p))
    ok = ok and (head == "log P(evidence) = 0" if not ev else close(lpe, math.log(pe)))
    report(name, ok, (out, want_lines, want_p, math.log(pe)))

# --- The most probable assignment -------------------------------------------------

# Without evidence a = 1 and "b c" = z win (0.75 each), and then "w=1" and
# solo tie at 0.5 and must take their first categories.
for ev_text, ev in [("", {}), ('"w=1"=no', {2: 1}), ("a=0", {0: 0})]:
    st, out, err = query(*((["--evidence", ev_text] if ev_text else []) + ["--mpe"]))
    if st != 0:
        report("mpe " + ev_text, False, err)
        continue
    lines = [line[0] for line in answer_lines(out)]
    agree = [x for x in ALL if all(x[v] == a for v, a in ev.items())]
    best = max(joint(x) for x in agree)
    # The cliques (a, "b c"), ("b c", "w=1") and (solo) each take their
    # lowest categories among the best: here the lexicographically smallest
    # maximiser.
    want = min(x for x in agree if joint(x) == best)
    pe = sum(joint(x) for x in agree)
    ok = len(lines) == 2 + len(NAMES)
    ok = ok and (lines[0] == "log P(evidence) = 0" if not ev else
                 close(float(lines[0].split(" = ")[1]), math.log(pe)))
    ok = ok and lines[1].startswith("log P(assignment) = ") and \
        close(float(lines[1].split(" = ")[1]), math.log(best))
    ok = ok and lines[2:] == [item(v, want[v]) for v in range(len(NAMES))]
    report("mpe " + ev_text, ok, (out, want))
    # The answer read back as evidence: its probability is the one printed.
    st, out2, err = query("--evidence", ",".join(lines[2:]), "--mpe")
    report("mpe %s given back as evidence" % ev_text,
           st == 0 and out2.split("\n")[0] == "log P(evidence) = " + lines[1].split(" = ")[1],
           (out2, err))

# --- Errors -----------------------------------------------------------------------

# Evidence or a marginal that the model cannot take: one line, status 2.
for name, args, frag in [
    ("evidence twice", ["--evidence", 'a=0, "a" = 1', "--mpe"], "'a' is given twice"),
    ("marginal twice", ["--marginal", 'a,"a"'], "'a' is given twice"),
    ("probability 0", ["--evidence", '"b c"="x,y","w=1"=no', "--marginal", "a"],
     "the evidence has probability 0"),
    ("probability 0, mpe", ["--evidence", '"b c"="x,y","w=1"=no', "--mpe"],
     "the evidence has probability 0"),
    ("probability 0, pair in no clique",
     ["--evidence", '"b c"="x,y","w=1"=no', "--marginal", "a,solo"],
     "the evidence has probability 0"),
    ("category of another variable", ["--evidence", "a=u", "--mpe"], "'a' has no category 'u'"),
]:
    st, out, err = query(*args)
    report("error: " + name, st == 2 and out == "" and len(err.splitlines()) == 1 and frag in err,
           (st, out, err))

# A category the model has not seen: an error that points to --unseen, or
# with --unseen skip a query skipped (one line, status 0), as score and
# predict skip such a row; evidence that reads is answered as without it,
# and a name that is no variable is an error still.
st, out, err = query("--evidence", "a=u", "--marginal", "a")
report("unseen: an error by default", st == 2 and out == "" and
       err.rstrip().endswith("--evidence: 'a' has no category 'u'; see --unseen"), (st, out, err))
for args in (["--marginal", '"b c"'], ["--mpe"]):
    st, out, err = query("--evidence", 'solo=" v\tw\nx",a=u', "--unseen", "skip", *args)
    report("unseen skip: " + args[0], st == 0 and err == "" and
           out == "skipped: 'a' has no category 'u'\n", (st, out, err))
st, out, err = query("--evidence", "a=1", "--unseen", "skip", "--marginal", '"b c"')
st2, out2, err2 = query("--evidence", "a=1", "--marginal", '"b c"')
report("unseen skip: seen evidence answered", st == 0 and out == out2 and out.count("\n") == 3,
       (out, out2))
st, out, err = query("--evidence", "q=1", "--unseen", "skip", "--mpe")
report("unseen skip: no such variable is an error", st == 2 and "no variable 'q'" in err,
       (st, err))

# The model is maximum likelihood: evidence of probability 0 points to
# smoothing. The same tables labelled as smoothed: no such hint.
HINT = "fit with --alpha or --bdeu to smooth the tables"
st, out, err = query("--evidence", '"b c"="x,y","w=1"=no', "--mpe")
report("hint: probability 0 under maximum likelihood", st == 2 and
       err.rstrip().endswith("the evidence has probability 0; the model is maximum likelihood, "
                             "which gives 0 to every combination missing from its training "
                             "rows: " + HINT), err)
smoothed = kit.write("smoothed.json", json.dumps(dict(doc, estimator={"method": "lidstone",
                                                                       "alpha": 1})))
st, out, err = kit.run([MODEL, "query", "--model", smoothed, "--evidence", '"b c"="x,y","w=1"=no',
                        "--mpe"])
report("no hint: probability 0 under a smoothed model", st == 2 and
       err.rstrip().endswith("the evidence has probability 0") and HINT not in err, err)

# A list that does not read is a wrong option value: a usage error, status 1,
# naming the option.
for name, args, frag in [
    ("three variables", ["--marginal", "a,solo,\"b c\""], "--marginal: 3 variables; give one or two"),
    # An empty name or category says which and where.
    ("'==' where a category should start", ["--evidence", "a==1", "--mpe"],
     "--evidence: an '=' where a category should start, after 'a='"),
    ("'=' where a name should start", ["--evidence", "=1", "--mpe"],
     "--evidence: an '=' where a name should start"),
    ("no category", ["--evidence", "a=,solo=u", "--mpe"],
     "--evidence: no category after 'a='; write \"\" for an empty one"),
    ("a list that ends with ','", ["--evidence", "a=0,", "--mpe"],
     "--evidence: an empty item: the list ends with ','"),
    ("a list that begins with ','", ["--marginal", ",a"],
     "--marginal: an empty item: the list begins with ','"),
    ("empty item", ["--evidence", "a=0,,solo=u", "--mpe"],
     "--evidence: an empty item: ',' where a name should start"),
    ("no '='", ["--evidence", "a", "--mpe"], "--evidence: expected '=' after 'a'"),
    ("two '='", ["--evidence", "a=0=1", "--mpe"], "--evidence: unexpected '='"),
    ("open quote", ["--evidence", 'a="0', "--mpe"], "--evidence: a quote is not closed"),
    ("text after a quote", ["--evidence", 'a="0"1', "--mpe"], "after the closing quote"),
    ("unquoted '=' in a name", ["--marginal", "w=1"], "--marginal: unexpected '='"),
]:
    st, out, err = query(*args)
    report("usage: " + name, st == 1 and out == "" and len(err.splitlines()) == 1 and frag in err
           and err.rstrip().endswith("try 'htree_model query --help'"), (st, out, err))

# --- What inference may hold ------------------------------------------------------

# Inference holds 8 bytes for each of the model's probabilities, 24 for each
# clique entry, 8 for each separator entry and 16 for each of the largest
# separator's, and 4 for each entry of a clique below a parent and for each
# of that parent's (the index maps); the manual and docs/model.md state the
# limit, and query refuses past it before it allocates.
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
LIMIT = re.compile(r"would pass (\d+) GiB")
stated = [LIMIT.findall(open(os.path.join(ROOT, f)).read()) for f in ("man/htree_model.1",
                                                                      "docs/model.md")]
report("the manual and docs/model.md state one limit", all(len(x) == 1 for x in stated) and
       stated[0] == stated[1], stated)
limit = int(stated[0][0]) if stated[0] else 0


def binary_model(name, hyperedges, parent, tables):
    """A model of binary variables v0, v1, ... with the given hyperedges, junction
    tree parents and tables (variable, parents)."""
    nv = 1 + max(max(h) for h in hyperedges)
    d = {"format": "htree_model", "version": 1, "k": max(len(h) for h in hyperedges) - 1,
         "rows": 1, "estimator": {"method": "ml"},
         "variables": [{"name": "v%d" % i, "categories": ["0", "1"]} for i in range(nv)],
         "hyperedges": hyperedges,
         "junction_tree": {"order": list(range(len(hyperedges))), "parent": parent},
         "tables": [{"variable": v, "parents": ps, "p": [[0.5, 0.5]] * 2 ** len(ps)}
                    for v, ps in tables]}
    return kit.write(name, json.dumps(d))


# 28 variables in one hyperedge, each a table of 2 without parents: a file of
# under 3 KB whose clique has 2^28 entries, 6 GiB.
c28 = binary_model("c28.json", [list(range(28))], [-1], [(v, []) for v in range(28)])
# A clique of 2^27 entries (3 GiB of tables) with three children {v0, x}:
# each child's maps hold its 4 entries and its parent's 2^27, 1.5 GiB more.
hub = binary_model("hub.json", [list(range(27)), [0, 27], [0, 28], [0, 29]], [-1, 0, 0, 0],
                   [(v, []) for v in range(27)] + [(x, [0]) for x in (27, 28, 29)])
GIB = 2.0 ** 30
for name, m, entries, seps, max_sep, maps, probs in [
    ("one clique of 2^28 entries", c28, 2 ** 28, 0, 1, 0, 56),
    ("maps past the limit", hub, 2 ** 27 + 12, 6, 2, 3 * (2 ** 27 + 4), 27 * 2 + 3 * 4),
]:
    need = 8 * probs + 24 * entries + 8 * seps + 16 * max_sep + 4 * maps
    st, out, err = kit.run([MODEL, "query", "--model", m, "--marginal", "v1"])
    report("refused: " + name, need > limit * GIB and st == 2 and out == "" and
           err.strip() == "htree_model query: %s: inference would hold %.1f GiB (%d clique "
           "entries, %d separator entries, %d probabilities), more than the %d GiB it may use"
           % (m, need / GIB, entries, seps, probs, limit), (err, need / GIB))
# A clique of 2^20 entries is well within it.
c20 = binary_model("c20.json", [list(range(20))], [-1], [(v, []) for v in range(20)])
st, out, err = kit.run([MODEL, "query", "--model", c20, "--marginal", "v1"])
report("a clique of 2^20 entries answers", st == 0 and out.splitlines()[1:] == ["v1=0\t0.5",
                                                                               "v1=1\t0.5"],
       (st, out, err))

for name, args in [("both", ["--marginal", "a", "--mpe"]), ("neither", ["--evidence", "a=0"]),
                   ("empty marginal", ["--marginal", ""])]:
    st, out, err = query(*args)
    report("usage: " + name, st == 1 and out == "" and len(err.splitlines()) == 1 and
           "--marginal" in err, (st, err))

kit.finish()
