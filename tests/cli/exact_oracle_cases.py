#!/usr/bin/env python3
"""bench/exact_htree2, the dynamic program for the best hypertree of width
2, against bench/brute_htree, which tries every hypertree, on small
generated whgraph files (uniform weights, many ties, and weights of data
from whgraph_from_data): the same best weight, a tree of that weight by
htree_check's count, and no htree_improve result above it.

    python3 exact_oracle_cases.py EXACT BRUTE GEN_WHGRAPH HTREE_CHECK HTREE_IMPROVE \\
                                  WHGRAPH_FROM_DATA GEN_SAMPLES
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from casekit import kit  # noqa: E402

EXACT, BRUTE, GEN, CHECK, IMPROVE, FROM_DATA, SAMPLES = sys.argv[1:8]
TMP = kit.start("exact_oracle_")


def best(out):
    m = re.search(r"^best weight = (\S+)$", out, re.M)
    return float(m.group(1)) if m else None


cases = []
for nv, seed, extra in [(3, 1, []), (4, 2, []), (5, 3, []), (6, 4, []), (7, 5, []), (8, 6, []),
                        (7, 7, ["--ties"]), (6, 8, ["--ties"])]:
    g = os.path.join(TMP, "u%d_%d.whgraph" % (nv, seed))
    with open(g, "w") as f:
        subprocess.run([GEN, str(nv), "2", str(seed)] + extra, stdout=f, check=True)
    cases.append(("uniform nv = %d seed %d%s" % (nv, seed, " ties" if extra else ""), g))
for nv, mk, seed in [(6, 2, 1), (7, 1, 2), (8, 2, 3)]:
    csv = os.path.join(TMP, "s%d.csv" % seed)
    g = os.path.join(TMP, "s%d.whgraph" % seed)
    subprocess.run([sys.executable, SAMPLES, "--nv", str(nv), "--k", str(mk), "--n", "400",
                    "--seed", str(seed), "--out", csv], check=True)
    subprocess.run([FROM_DATA, "--data", csv, "--header", "--k", "2", "--out", g, "--threads", "1"],
                   check=True)
    cases.append(("from data nv = %d seed %d" % (nv, seed), g))

for name, g in cases:
    t = os.path.join(TMP, "exact.htree")
    rc, out, err = kit.run([EXACT, g, "--out", t, "--threads", "2"])
    rcb, outb, errb = kit.run([BRUTE, g])
    we, wb = best(out), best(outb)
    report_ok = rc == 0 and rcb == 0 and we is not None and wb is not None
    tol = 1e-12 * max(1.0, abs(wb or 0))
    kit.report("same optimum as the brute force, " + name,
               report_ok and abs(we - wb) <= tol, "%r %r %r" % (out, outb, err + errb))
    rc, cout, err = kit.run([CHECK, "--whgraph", g, "--htree", t])
    m = re.search(r"# htree weight = (\S+)", cout)
    kit.report("its tree has that weight, " + name,
               rc == 0 and m is not None and we is not None and abs(float(m.group(1)) - we) <= tol,
               "%r %r" % (cout, err))
    rc, iout, err = kit.run([IMPROVE, "--whgraph", g, "--out", os.path.join(TMP, "i.htree")])
    m = re.search(r"^result weight = (\S+)$", iout, re.M)
    kit.report("htree_improve not above it, " + name,
               rc == 0 and m is not None and we is not None and float(m.group(1)) <= we + tol,
               "%r %r" % (iout, err))

kit.finish()
