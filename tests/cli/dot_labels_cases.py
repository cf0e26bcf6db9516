#!/usr/bin/env python3
"""htree_export --format dot with hostile vertex names, rendered by Graphviz:
every name must reach the SVG, which must be well-formed XML, as itself or
with the bytes that cannot be shown written as the text \\xNN.

    python3 dot_labels_cases.py HTREE_EXPORT

Needs Graphviz's dot; without it the script says so and exits with 77, which
ctest reports as skipped.
"""
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from casekit import kit  # noqa: E402

EXPORT = sys.argv[1]
if not shutil.which("dot"):
    print("skipped: Graphviz's dot is not installed")
    sys.exit(77)

TMP = kit.start("dot_labels_")
report = kit.report


def shown(name):
    """The text a name should draw as, worked out from the bytes: a character
    of well-formed UTF-8 that XML carries and that is no C0/C1 control or DEL
    shows as itself, every other byte as \\xNN."""
    out, i = [], 0
    while i < len(name):
        for n in range(1, 5):
            try:
                c = name[i:i + n].decode("utf-8")
            except UnicodeDecodeError:
                continue
            cp = ord(c)
            if cp >= 0x20 and not 0x7f <= cp <= 0x9f and cp not in (0xfffe, 0xffff):
                out.append(c)
                i += n
                break
            n = 0
            break
        else:
            n = 0
        if n == 0:
            out.append("\\x%02x" % name[i])
            i += 1
    return "".join(out)


# The names, as bytes. The expected text of each comes from shown().
HOSTILE = [
    b"a&b", b"&amp;", b"&lt;tag&gt;", b"<b>bold</b>", b'say "hi"', b"back\\slash",
    b"\\N and \\G and \\n and \\l", b"nul\x00inside", b"\x01\x02ctl\x1f", b"tab\there",
    b"del\x7f", b"caf\xe9 (Latin-1)", "d\u00e9j\u00e0 \u00fcber \u2603".encode(),
    "\U0001f600 four bytes".encode(), b"c1 \xc2\x85 next line", b"noncharacter \xef\xbf\xbe",
    b"surrogate \xed\xa0\x80", b"overlong \xc0\xaf", b"cut \xe2\x98", b"x" * 20000,
    b"&" * 5000, "\u00e9".encode() * 9000, b'"' * 9000, b"\\" * 9000, b"",
]


def quoted_item(v, name):
    """A '# names:' item in the quoted form the reader takes: \\" \\\\ and \\xNN."""
    body = b"".join(b"\\" + bytes([c]) if c in b'"\\' else
                    b"\\x%02x" % c if c < 0x20 or c == 0x7f else bytes([c]) for c in name)
    return b'%d="%s"' % (v, body)


def whgraph_bytes(names, k):
    """A whgraph header naming the vertices, then the counts and records of
    a complete file (htree_export reads only the header)."""
    import itertools
    nv = len(names)
    recs = [b"%d %s 0" % (m, b" ".join(b"%d" % v for v in c))
            for m in range(k + 2) for c in itertools.combinations(range(nv), m)]
    head = b"".join(b"# names: " + quoted_item(v, n) + b"\n" for v, n in enumerate(names))
    return head + b"%d %d %d\n" % (nv, len(recs), k) + b"\n".join(recs) + b"\n"


def svg_labels(svg):
    """Parses the SVG (it must be well-formed XML) and returns the text drawn
    in each node and edge group, by the group's title."""
    root = ET.fromstring(svg)
    ns = "{http://www.w3.org/2000/svg}"
    labels = {}
    for g in root.iter(ns + "g"):
        title = g.find(ns + "title")
        if title is None or g.get("class") not in ("node", "edge"):
            continue
        labels[title.text] = "".join(t.text or "" for t in g.iter(ns + "text"))
    return labels


def render(name, names, source_args, k=2):
    """Runs htree_export on a path of hyperedges over the names and dot on
    its output; checks every node and edge label in the SVG."""
    nv = len(names)
    edges = [list(range(i, i + k + 1)) for i in range(nv - k)]
    htree = os.path.join(TMP, "path.htree")
    with open(htree, "w") as f:
        f.write("%d %d %d\n" % (nv, len(edges), k) +
                "".join("%d %s\n" % (len(e), " ".join(map(str, e))) for e in edges))
    p = subprocess.run([EXPORT, "--htree", htree, "--format", "dot"] + source_args,
                       capture_output=True)
    report("%s: export" % name, p.returncode == 0 and p.stderr == b"", p.stderr)
    d = subprocess.run(["dot", "-Tsvg"], input=p.stdout, capture_output=True)
    report("%s: dot renders without a warning" % name, d.returncode == 0 and d.stderr == b"",
           d.stderr)
    try:
        labels = svg_labels(d.stdout)
    except ET.ParseError as e:
        report("%s: the SVG is well-formed XML" % name, False, e)
        return
    report("%s: the SVG is well-formed XML" % name, True)
    text = lambda vs: ", ".join(shown(names[v]) for v in vs)
    want = {"h%d" % (i + 1): text(e) for i, e in enumerate(edges)}
    # The junction tree of a path is the path; each edge shares k vertices.
    want.update({"h%d&#45;&#45;h%d" % (i, i + 1): text(edges[i][:k]) for i in range(1, len(edges))})
    got = {t.replace("--", "&#45;&#45;"): l for t, l in labels.items()}
    bad = [t for t in want if got.get(t) != want[t]]
    report("%s: every label as expected" % name, not bad and len(got) == len(want),
           [(t, want[t][:60], (got.get(t) or "<none>")[:60]) for t in bad[:3]])


# From the '# names:' lines of a whgraph file: every byte may be given.
g = os.path.join(TMP, "hostile.whgraph")
with open(g, "wb") as f:
    f.write(whgraph_bytes(HOSTILE, 2))
render("names from the whgraph", HOSTILE, ["--whgraph", g])

# From a names file: one name a line, so no line feed; blanks at either end
# and a carriage return at the end are dropped, so none there; and no empty
# name, which a names file refuses.
plain = [n for n in HOSTILE if b"\n" not in n and n == n.strip(b" \t\r\f\v") and n.strip()]
names_file = os.path.join(TMP, "hostile.names")
with open(names_file, "wb") as f:
    f.write(b"\n".join(plain) + b"\n")
render("names from a names file", plain, ["--names", names_file])

# Numbers only: the labels are the vertex numbers.
render("numbered vertices", [b"%d" % v for v in range(7)], [])

# The expectation itself, by hand on a few names.
for name, want in [(b"a&b", "a&b"), (b"nul\x00x", "nul\\x00x"), (b"caf\xe9", "caf\\xe9"),
                   ("\u00e9".encode(), "\u00e9"), (b"\xc2\x85", "\\xc2\\x85"),
                   (b"\xe2\x98", "\\xe2\\x98"), (b"\xed\xa0\x80", "\\xed\\xa0\\x80")]:
    report("shown(%r)" % name, shown(name) == want, shown(name))

kit.finish()
