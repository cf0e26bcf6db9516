#!/usr/bin/env python3
"""htree_model export read back by readers of our own, standard library only:

- a BIF reader (a tokenizer and the grammar of BIF 0.15), an XMLBIF reader
  (xml.etree) and a Hugin .net reader (a tokenizer with quoted strings and
  nested data lists) each parse an export, check its structure against the
  model file (the parents of every table, the state counts, the table
  sizes) and map its states back to the model's categories, through their
  order and, where the file keeps them, the original texts;
- the log-likelihood of every data row, recomputed from the exported tables
  alone, equals `htree_model score --per-row` (to 1e-12 relative), on
  models fitted to generated samples (k = 1 to 3, skewed, with a missing
  value and constant columns) and on a model whose names and categories
  are hostile: blanks, quotes, commas, braces, '<', '&', non-ASCII text,
  control bytes, bytes that are no UTF-8, BIF and .net keywords, texts that
  map to one identifier, an empty name and category, leading digits; the
  written forms of those are checked against a table worked out by hand;
- the BIF file holds the words that readers search for to find blocks
  (variable, probability, property, table, network) only as its keywords;
- the verb's command line: an unknown format is a usage error that lists
  the formats, --out writes what standard output gets, and an output that
  is the model file is refused.

    python3 export_readers.py BUILD_DIR GEN_SAMPLES
"""
import json
import math
import os
import random
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from casekit import kit  # noqa: E402

BUILD, GEN = sys.argv[1:3]
MODEL = os.path.join(BUILD, "htree_model")
TMP = kit.start("htree_export_")
report = kit.report
BLOCK_WORDS = ("network", "variable", "probability", "property", "table")


def path(name):
    return os.path.join(TMP, name)


def run(args):
    return kit.run([str(a) for a in args], timeout=300)


def export(model, fmt):
    p = subprocess.run([MODEL, "export", "--model", model, "--format", fmt],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    assert p.returncode == 0, p.stderr.decode(errors="replace")
    return p.stdout


class ParseError(Exception):
    pass


def expect(cond, what):
    if not cond:
        raise ParseError(what)


def unpercent(text):
    """The bytes of a text in percent form."""
    expect(re.fullmatch(r"(?:[A-Za-z0-9_\-.+:()\[\]!?@*~|^$]|%[0-9A-F]{2})*", text),
           "not in percent form: %r" % text)
    return re.sub(rb"%([0-9A-F]{2})", lambda g: bytes([int(g.group(1), 16)]), text.encode())


def originals(var, props):
    """Sets var's name and categories (bytes) from original_name and
    original_states, or from the written words where there are none."""
    var["name"] = var["id"].encode()
    var["cats"] = [s.encode() for s in var["states"]]
    for p in props:
        key, _, value = (x.strip() for x in p.partition("="))
        expect(key in ("original_name", "original_states") and "=" not in value,
               "property %r" % p)
        if key == "original_name":
            var["name"] = unpercent(value)
        else:
            var["cats"] = [unpercent(v.strip()) for v in value.split(",")]
            expect(len(var["cats"]) == len(var["states"]), "original_states count")


# --- BIF --------------------------------------------------------------------

class BifTokens:
    TOKEN = re.compile(r"\s*(?:([A-Za-z0-9_.+\-]+)|([{}()\[\],;|]))")

    def __init__(self, text):
        self.text, self.pos, self.keywords = text, 0, {w: 0 for w in BLOCK_WORDS}

    def next(self):
        m = self.TOKEN.match(self.text, self.pos)
        expect(m, "bad token at %r" % self.text[self.pos:self.pos + 30])
        self.pos = m.end()
        tok = m.group(1) or m.group(2)
        if tok in self.keywords:
            self.keywords[tok] += 1
        return tok

    def want(self, tok):
        got = self.next()
        expect(got == tok, "expected %r, got %r" % (tok, got))

    def peek(self):
        save = (self.pos, dict(self.keywords))
        tok = self.next() if self.text[self.pos:].strip() else None
        self.pos, self.keywords = save
        return tok

    def items(self, end, what):
        """Tokens separated by ',' up to the token end (taken)."""
        out = []
        while True:
            out.append(self.next())
            tok = self.next()
            if tok == end:
                return out
            expect(tok == ",", "',' between " + what)

    def rest_of_property(self):
        end = self.text.index(";", self.pos)
        value = self.text[self.pos:end].strip()
        self.pos = end + 1
        return value

    def block_end(self):
        self.want("}")
        expect(self.text[self.pos:self.pos + 1] == "\n", "a block's '}' ends its line")


def ident(tok):
    expect(re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", tok), "not an identifier: %r" % tok)
    return tok


def read_bif(data):
    text = data.decode("ascii")
    t = BifTokens(text)
    t.want("network")
    ident(t.next())
    t.want("{")
    t.block_end()
    net, by_id = [], {}
    while t.peek() == "variable":
        t.next()
        var = {"id": ident(t.next())}
        t.want("{")
        t.want("type")
        t.want("discrete")
        t.want("[")
        n = int(t.next())
        t.want("]")
        t.want("{")
        states = [ident(tok) for tok in t.items("}", "states")]
        t.want(";")
        expect(len(states) == n and len(set(states)) == n, "states of " + var["id"])
        var["states"] = states
        props = []
        while t.peek() == "property":
            t.next()
            props.append(t.rest_of_property())
        t.block_end()
        originals(var, props)
        expect(var["id"] not in by_id, "variable declared twice")
        by_id[var["id"]] = var
        net.append(var)
    while t.peek() == "probability":
        t.next()
        t.want("(")
        var = by_id[t.next()]
        parents = []
        tok = t.next()
        if tok == "|":
            parents = t.items(")", "parents")
        else:
            expect(tok == ")", "')' after the parents")
        expect("parents" not in var, "two tables for " + var["id"])
        var["parents"] = parents
        radix = [by_id[p]["states"] for p in parents]
        rows = {}
        t.want("{")
        while t.peek() != "}":
            tok = t.next()
            if tok == "table":
                expect(not parents, "a table with parents")
                config = ()
            else:
                expect(tok == "(", "a row begins with '(' or table")
                config = []
                for i in range(len(parents)):
                    s = t.next()
                    config.append(radix[i].index(s))
                    t.want(")" if i == len(parents) - 1 else ",")
                config = tuple(config)
            expect(config not in rows, "a row given twice")
            row = [float(tok) for tok in t.items(";", "probabilities")]
            expect(len(row) == len(var["states"]), "row length of " + var["id"])
            rows[config] = row
        t.block_end()
        var["table"] = []
        for config in configs([len(r) for r in radix]):
            var["table"] += rows[config]
    expect(t.peek() is None, "text after the last block")
    # A reader that finds blocks by searching the text finds only these.
    for w in BLOCK_WORDS:
        expect(text.count(w) == t.keywords[w], "%r occurs outside its keywords" % w)
    return net


def configs(radix):
    """Every parent configuration, first parent slowest."""
    out = [()]
    for n in radix:
        out = [c + (i,) for c in out for i in range(n)]
    return out


# --- XMLBIF -----------------------------------------------------------------

def read_xmlbif(data):
    root = ET.fromstring(data)
    expect(root.tag == "BIF" and root.get("VERSION") == "0.3", "root BIF 0.3")
    (network,) = list(root)
    expect(network.tag == "NETWORK" and network[0].tag == "NAME", "NETWORK and its NAME")
    net, by_id = [], {}

    def text(e):
        # Readers keep or trim blanks; a written name has none at its ends
        # (a property "key = value" reads the same either way).
        expect(e.text and len(e) == 0 and (e.tag == "PROPERTY" or e.text == e.text.strip()),
               "text of %s" % e.tag)
        return e.text

    for v in network.findall("VARIABLE"):
        expect(v.get("TYPE") == "nature", "TYPE nature")
        tags = [e.tag for e in v]
        expect(re.fullmatch(r"NAME(,OUTCOME)+(,PROPERTY)*", ",".join(tags)), tags)
        var = {"id": text(v[0]), "states": [text(e) for e in v.findall("OUTCOME")]}
        expect(len(set(var["states"])) == len(var["states"]), "outcomes distinct")
        originals(var, [text(e) for e in v.findall("PROPERTY")])
        expect(var["id"] not in by_id, "variable declared twice")
        by_id[var["id"]] = var
        net.append(var)
    for d in network.findall("DEFINITION"):
        tags = [e.tag for e in d]
        expect(re.fullmatch(r"FOR(,GIVEN)*,TABLE", ",".join(tags)), tags)
        var = by_id[text(d.find("FOR"))]
        expect("parents" not in var, "two tables")
        var["parents"] = [text(e) for e in d.findall("GIVEN")]
        var["table"] = [float(x) for x in d.find("TABLE").text.split()]
        size = len(var["states"])
        for p in var["parents"]:
            size *= len(by_id[p]["states"])
        expect(len(var["table"]) == size, "table size of " + var["id"])
    expect(len(network) == 1 + 2 * len(net), "one DEFINITION per VARIABLE, nothing else")
    return net


# --- Hugin .net -------------------------------------------------------------

class NetTokens:
    TOKEN = re.compile(r'(?:\s|%[^\n]*\n)*(?:("(?:[^"\\\n]|\\["\\])*")|([A-Za-z_][A-Za-z0-9_]*)|'
                       r"([0-9.eE+\-]+)|([(){}=;|]))")

    def __init__(self, text):
        self.text, self.pos = text, 0

    def next(self):
        m = self.TOKEN.match(self.text, self.pos)
        expect(m, "bad token at %r" % self.text[self.pos:self.pos + 30])
        self.pos = m.end()
        if m.group(1):
            return ("str", re.sub(r'\\(["\\])', r"\1", m.group(1)[1:-1]))
        if m.group(3):
            return ("num", float(m.group(3)))
        return ("word", m.group(2) or m.group(4))

    def want(self, word):
        got = self.next()
        expect(got == ("word", word), "expected %r, got %r" % (word, got))

    def peek(self):
        save = self.pos
        tok = self.next() if self.text[self.pos:].strip() else None
        self.pos = save
        return tok

    def nested(self):
        """A data list: ( numbers ) or ( lists ), as nested Python lists."""
        self.want("(")
        items = []
        while self.peek() != ("word", ")"):
            tok = self.peek()
            items.append(self.nested() if tok == ("word", "(") else self.next()[1])
            expect(isinstance(items[-1], (list, float)), "a number or a list")
        self.next()
        return items


def read_net(data):
    t = NetTokens(data.decode("utf-8"))
    t.want("net")
    t.want("{")
    t.want("}")
    net, by_id = [], {}
    while t.peek() == ("word", "node"):
        t.next()
        var = {"id": ident(t.next()[1])}
        t.want("{")
        while t.peek() != ("word", "}"):
            key = t.next()[1]
            t.want("=")
            if key == "states":
                t.want("(")
                var["states"] = []
                while t.peek() != ("word", ")"):
                    kind, s = t.next()
                    expect(kind == "str", "a state is a string")
                    var["states"].append(s)
                t.next()
            else:
                kind, var[key] = t.next()
                expect(kind == "str", key)
            t.want(";")
        t.next()
        expect(len(set(var["states"])) == len(var["states"]), "states distinct")
        expect(var["id"] not in by_id, "node declared twice")
        by_id[var["id"]] = var
        net.append(var)
    while t.peek() == ("word", "potential"):
        t.next()
        t.want("(")
        var = by_id[t.next()[1]]
        parents = []
        tok = t.next()
        if tok == ("word", "|"):
            while t.peek() != ("word", ")"):
                parents.append(t.next()[1])
            tok = t.next()
        expect(tok == ("word", ")"), "')' after the parents")
        expect("parents" not in var, "two potentials")
        var["parents"] = parents
        t.want("{")
        t.want("data")
        t.want("=")
        nested = t.nested()
        t.want(";")
        t.want("}")
        dims = [len(by_id[p]["states"]) for p in parents] + [len(var["states"])]

        def flat(x, d):
            expect(isinstance(x, list) and len(x) == dims[d], "data shape of " + var["id"])
            if d == len(dims) - 1:
                expect(all(isinstance(p, float) for p in x), "numbers at the bottom")
                return x
            return [p for y in x for p in flat(y, d + 1)]

        var["table"] = flat(nested, 0)
    expect(t.peek() is None, "text after the last potential")
    return net


# --- Against the model and the score ------------------------------------------

def load_model(name):
    """Names and categories as bytes (the file writes a byte that is no
    UTF-8 as the surrogate U+DC80 + its value less 0x80), and the tables."""
    m = json.load(open(name, encoding="utf-8"))
    b = lambda s: s.encode("utf-8", "surrogateescape")  # noqa: E731
    return {"names": [b(v["name"]) for v in m["variables"]],
            "cats": [[b(c) for c in v["categories"]] for v in m["variables"]],
            "parents": {t["variable"]: t["parents"] for t in m["tables"]},
            "p": {t["variable"]: [p for row in t["p"] for p in row] for t in m["tables"]}}


def check_export(label, fmt, net, model, rows, scores, texts_kept):
    """Structure and categories against the model; every row's
    log-likelihood from the exported tables against score's."""
    nv = len(model["names"])
    ok = len(net) == nv
    index = {v["id"]: j for j, v in enumerate(net)}
    for j, v in enumerate(net if ok else []):
        ok &= [index[p] for p in v["parents"]] == model["parents"][j]
        ok &= len(v["states"]) == len(model["cats"][j])
        # The numbers read back to the model's doubles, bit for bit.
        ok &= v["table"] == model["p"][j]
        if texts_kept:
            ok &= v["name"] == model["names"][j] and v["cats"] == model["cats"][j]
    report("%s %s: structure, texts and numbers" % (label, fmt), ok)
    if not ok:
        return
    # A row's categories become states by the texts where the file keeps
    # them, else by the order of the states.
    state_of = [{c: i for i, c in enumerate(v["cats"] if texts_kept else model["cats"][j])}
                for j, v in enumerate(net)]
    worst = 0.0
    for row, want in zip(rows, scores):
        code = [state_of[j][row[j]] for j in range(nv)]
        ll = 0.0
        for j, v in enumerate(net):
            config = 0
            for p in v["parents"]:
                config = config * len(net[index[p]]["states"]) + code[index[p]]
            p = v["table"][config * len(v["states"]) + code[j]]
            ll += math.log(p) if p > 0 else -math.inf
        worst = max(worst, abs(ll - want) / max(1.0, abs(want)) if ll != want else 0.0)
    report("%s %s: log-likelihood of %d rows" % (label, fmt, len(rows)),
           worst <= 1e-12 and len(rows) == len(scores), worst)


def per_row(model, data):
    st, out, err = run([MODEL, "score", "--model", model, "--data", data, "--header", "--per-row"])
    assert st == 0, err
    return [float(x) for x in re.findall(r"^row \d+: (\S+)$", out, re.M)]


def check_all(label, model_path, rows, data):
    model = load_model(model_path)
    scores = per_row(model_path, data)
    nets = {}
    for fmt, reader, kept in [("bif", read_bif, True), ("xmlbif", read_xmlbif, True),
                              ("net", read_net, False)]:
        try:
            nets[fmt] = reader(export(model_path, fmt))
        except (ParseError, ValueError, KeyError, ET.ParseError, AssertionError) as e:
            report("%s %s: parses" % (label, fmt), False, repr(e))
            continue
        check_export(label, fmt, nets[fmt], model, rows, scores, kept)
    return nets


# --- Generated samples ----------------------------------------------------------

# The hyperforest, written by hand for the 10 columns of its samples: two
# trees, hyperedges of 1 to 3 vertices, columns 4, 8 and 9 in none.
FOREST = "10 4 2\n3 0 1 2\n3 1 2 3\n2 5 6\n1 7\n"
for name, nv, k, n, extra, fit_extra, forest in [
    ("k1", 8, 1, 800, ["--skew", "2", "--missing", "0.05", "--constant", "1"], [], None),
    ("k2", 10, 2, 1500, ["--skew", "1.5", "--missing", "0.1", "--constant", "2",
                         "--categories", "2-4"], ["--bdeu", "1"], None),
    ("k3", 9, 3, 2000, ["--skew", "2", "--missing", "0.05", "--constant", "1",
                        "--categories", "2-3"], [], None),
    ("forest", 10, 2, 1000, ["--skew", "1.5", "--categories", "2-4"], [], FOREST),
]:
    data, wh, ht, mp = (path(name + s) for s in (".csv", ".whgraph", ".htree", ".json"))
    learn = [[os.path.join(BUILD, "whgraph_from_data"), "--data", data, "--k", k,
              "--whgraph", wh, "--header"],
             [os.path.join(BUILD, "greedy_htree"), "--whgraph", wh, "--htree", ht]]
    if forest:
        with open(ht, "w") as f:
            f.write(forest)
        learn = []
    for args in ([[sys.executable, GEN, "--nv", nv, "--k", k, "--n", n, "--seed", 40 + k,
                   "--out", data] + extra] + learn +
                 [[MODEL, "fit", "--data", data, "--htree", ht, "--model", mp, "--header"] +
                  fit_extra]):
        st, out, err = run(args)
        assert st == 0, (args, err)
    rows = [[c.strip().encode() for c in line.split(",")]
            for line in open(data).read().splitlines()[1:]]
    check_all(name, mp, rows, data)

# --- Hostile names and categories -------------------------------------------------

# name: its BIF (and .net) identifier, its XMLBIF name, its .net label.
HOSTILE_NAMES = [
    (b"a b", "a_b_2", "a b", "a b"),
    (b"a_b", "a_b", "a_b", "a_b"),
    (b'say "hi", {x}', "say_hi_x_", 'say "hi", {x}', 'say "hi", {x}'),
    (b"<tag>&amp;", "_tag_amp_", "<tag>&amp;", "<tag>&amp;"),
    ("caf\u00e9 \u00fcn\u00ef".encode(), "caf_n_", "caf\u00e9 \u00fcn\u00ef",
     "caf\u00e9 \u00fcn\u00ef"),
    (b"variable", "Variable", "variable", "variable"),
    (b"type", "type_", "type", "type"),
    (b"1st", "_1st", "1st", "1st"),
    (b" padded ", "_padded_", r"\x20padded\x20", " padded "),
    (b"tab\there\xff", "tab_here_", r"tab\x09here\xff", r"tab\x09here\xff"),
    (b"vegetable_stable", "vegeTable_sTable", "vegetable_stable", "vegetable_stable"),
    (b"node", "node_", "node", "node"),
    (b"", "_", "_", ""),
    (b"network%probability", "Network_Probability", "network%probability",
     "network%probability"),
]
# category: its BIF state, its XMLBIF outcome and .net state. The model
# sorts them bytewise, and repeats are numbered in that order.
HOSTILE_CATS = [
    (b"", "__2", "__2"),
    (b"\x01", "__3", r"\x01_2"),
    (b" lead", "_lead", r"\x20lead"),
    (b"%41", "_41", "%41"),
    (b"9lives", "_9lives", "9lives"),
    (b"<&>", "__4", "<&>"),
    (b"\\x01", "_x01", r"\x01"),
    (b"_", "_", "_"),
    (b"a,b", "a_b", "a,b"),
    (b'q"uote', "q_uote", 'q"uote'),
    (b"table", "Table", "table"),
    (b"two\nlines", "two_lines", r"two\x0alines"),
    (b"x y", "x_y_2", "x y"),
    (b"x_y", "x_y", "x_y"),
    (b"{", "__5", "{"),
    ("\u00fc".encode(), "__6", "\u00fc"),
    (b"\xff", "__7", r"\xff"),
]
PLAIN = [[b"no", b"yes"], [b"0", b"1", b"10", b"2"], [b"", b"x"]]
HOSTILE_COL = 2
names = [h[0] for h in HOSTILE_NAMES]
cats = [[c[0] for c in HOSTILE_CATS] if j == HOSTILE_COL else PLAIN[j % 3]
        for j in range(len(names))]
rng = random.Random(5)
rows = []
for i in range(600):
    row = []
    for j, cs in enumerate(cats):
        # Every category appears; each column leans on the one before.
        if i < len(cs):
            c = i
        elif j and rng.random() < 0.7:
            c = (cats[j - 1].index(row[-1]) * 3 + 1) % len(cs)
        else:
            c = rng.randrange(len(cs))
        row.append(cs[c])
    rows.append(row)


def quoted(v):
    return b'"' + v.replace(b'"', b'""') + b'"'


with open(path("hostile.csv"), "wb") as f:
    for r in [names] + rows:
        f.write(b",".join(quoted(v) for v in r) + b"\n")
nv = len(names)
with open(path("hostile.htree"), "w") as f:
    f.write("%d %d 2\n" % (nv, nv - 2) + "".join("3 %d %d %d\n" % (i, i + 1, i + 2)
                                               for i in range(nv - 2)))
st, out, err = run([MODEL, "fit", "--data", path("hostile.csv"), "--htree", path("hostile.htree"),
                    "--model", path("hostile.json"), "--header"])
assert st == 0, err
hostile = load_model(path("hostile.json"))
assert hostile["names"] == names and hostile["cats"][HOSTILE_COL] == [c[0] for c in HOSTILE_CATS]
nets = check_all("hostile", path("hostile.json"), rows, path("hostile.csv"))

if "bif" in nets:
    bif = nets["bif"]
    report("hostile bif: identifiers", [v["id"] for v in bif] == [h[1] for h in HOSTILE_NAMES],
           [v["id"] for v in bif])
    report("hostile bif: states", bif[HOSTILE_COL]["states"] == [c[1] for c in HOSTILE_CATS],
           bif[HOSTILE_COL]["states"])
    report("hostile bif: numbers become identifiers",
           bif[1]["states"] == ["_0", "_1", "_2", "_10"], bif[1]["states"])
    text = export(path("hostile.json"), "bif").decode()
    # Percent forms worked out by hand, with the block words broken up.
    for frag in ["  property original_name = %6Eetwork%25%70robability;\n",
                 "  property original_name = %76ariable;\n",
                 "  property original_name = ;\n",
                 "  property original_name = say%20%22hi%22%2C%20%7Bx%7D;\n",
                 "  property original_states = , %01, %20lead, %2541, 9lives, %3C%26%3E, %5Cx01, "
                 "_, a%2Cb, q%22uote, %74able, two%0Alines, x%20y, x_y, %7B, %C3%BC, %FF;\n"]:
        report("hostile bif: holds %r" % frag, frag in text)
    report("hostile bif: no property where nothing changed",
           "variable a_b {\n  type discrete [ 4 ] { _0, _1, _2, _10 };\n"
           "  property original_states = 0, 1, 2, 10;\n}\n" in text)
if "xmlbif" in nets:
    x = nets["xmlbif"]
    report("hostile xmlbif: names", [v["id"] for v in x] == [h[2] for h in HOSTILE_NAMES],
           [v["id"] for v in x])
    report("hostile xmlbif: outcomes", x[HOSTILE_COL]["states"] == [c[2] for c in HOSTILE_CATS],
           x[HOSTILE_COL]["states"])
    raw = export(path("hostile.json"), "xmlbif").decode()
    report("hostile xmlbif: escapes",
           "<NAME>say &quot;hi&quot;, {x}</NAME>" in raw and
           "<NAME>&lt;tag&gt;&amp;amp;</NAME>" in raw and "<OUTCOME>&lt;&amp;&gt;</OUTCOME>" in raw
           and "<OUTCOME>q&quot;uote</OUTCOME>" in raw)
if "net" in nets:
    h = nets["net"]
    report("hostile net: node names", [v["id"] for v in h] == [n[1] for n in HOSTILE_NAMES],
           [v["id"] for v in h])
    report("hostile net: labels", [v.get("label") for v in h] == [n[3] for n in HOSTILE_NAMES],
           [v.get("label") for v in h])
    report("hostile net: states", h[HOSTILE_COL]["states"] == [c[2] for c in HOSTILE_CATS],
           h[HOSTILE_COL]["states"])
    raw = export(path("hostile.json"), "net").decode()
    report("hostile net: quotes and backslashes escaped",
           'label = "say \\"hi\\", {x}";' in raw and '"\\\\x01_2"' in raw, raw[:300])

# A column of texts in another script: every one has the identifier "_", and
# they take "_", "__2", "__3", ... in model order, past "__5", a text of its
# own (its own identifier) in the middle of them.
CYRILLIC = "абвгдежзик"
many = ["".join(CYRILLIC[(i // 10 ** j) % 10] for j in range(4)) for i in range(3000)]
many.insert(100, "__5")
doc = {"format": "htree_model", "version": 1, "k": 1, "rows": 0, "estimator": {"method": "ml"},
       "variables": [{"name": "city", "categories": many}, {"name": "b", "categories": ["0", "1"]}],
       "hyperedges": [[0, 1]], "junction_tree": {"order": [0], "parent": [-1]},
       "tables": [{"variable": 0, "parents": [], "p": [[1 / 4096] * 3001]},
                  {"variable": 1, "parents": [], "p": [[0.5, 0.5]]}]}
doc["tables"][0]["p"][0][0] += 1 - math.fsum(doc["tables"][0]["p"][0])
with open(path("script.json"), "w", encoding="utf-8") as f:
    json.dump(doc, f, ensure_ascii=False)
suffixes = iter(n for n in range(2, 3002) if n != 5)
want = ["_"] + ["__%d" % next(suffixes) for _ in range(2999)]
want.insert(100, "__5")
states = read_bif(export(path("script.json"), "bif"))[0]["states"]
report("bif: texts of one identifier numbered in order", states == want, states[:8])

# --- The command line -----------------------------------------------------------

mp = path("k1.json")
st, out, err = run([MODEL, "export", "--model", mp, "--format", "dot"])
report("unknown format: usage error listing the formats",
       st == 1 and out == "" and len(err.splitlines()) == 1 and
       "option --format: 'dot' is not one of bif, xmlbif, uai or net" in err, (st, err))
st, out, err = run([MODEL, "export", "--model", mp, "--format", "net", "--out", path("k1.net")])
report("--out writes what standard output gets",
       st == 0 and out == "" and open(path("k1.net"), "rb").read() == export(mp, "net"), err)
before = open(mp, "rb").read()
st, out, err = run([MODEL, "export", "--model", mp, "--format", "bif", "--out", mp])
report("output onto the model refused", st == 2 and open(mp, "rb").read() == before, (st, err))
st, out, err = run([MODEL, "export", "--model", path("none.json"), "--format", "bif",
                    "--out", path("none.bif")])
report("missing model: one line, nothing written",
       st == 2 and len(err.splitlines()) == 1 and not os.path.exists(path("none.bif")), err)

kit.finish(keep=bool(os.environ.get("KEEP")))
