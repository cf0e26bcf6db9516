#!/usr/bin/env python3
"""htree_learn --components K, mixtures of models by EM, as a user runs it:

- on rows drawn from a known mixture of two very different components (one
  where every column copies the first, one where the columns are
  independent and skewed), the mixture's held-out log-likelihood beats the
  single model's and its weights are near the true ones;
- the log-likelihood the report lists never falls from one iteration to
  the next, and htree_model score of the written mixture gives its last
  value per row;
- the same bytes for --threads 1 and 4 and for the same seed twice, and
  --components 1 gives the bytes of the default;
- --components auto tries K = 1, 2, 4, 8 components of the model's width, then
  K = 2, 3, 4, 6, 8, 12, 16 of independent columns, each while the held-out
  score rises, then a lighter smoothing of independent columns at their
  best K, and keeps the best (K = 1 where the best beats it by less than
  the noise), more than one on the known mixture;
- errors: one line, status 1, nothing written.

    python3 htree_learn_mixture_cases.py BUILD_DIR
"""
import json
import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from casekit import kit  # noqa: E402

BUILD = sys.argv[1]
LEARN, MODEL = (os.path.join(BUILD, p) for p in ("htree_learn", "htree_model"))
TMP = kit.start("htree_learn_mixture_")
report = kit.report
COPY_WEIGHT = 0.35


def path(name):
    return os.path.join(TMP, name)


def run(args, timeout=300):
    return kit.run([str(a) for a in args], timeout=timeout)


def read(name):
    with open(name, "rb") as f:
        return f.read()


def mixture_rows(name, n, seed, nv=10):
    """Rows of the mixture: with odds COPY_WEIGHT every column copies the
    first (each flipped with odds 0.05), else every column on its own, a 1
    with odds 0.8 in odd columns and 0.2 in even ones."""
    rnd = random.Random(seed)
    lines = [",".join("c%d" % j for j in range(nv))]
    for _ in range(n):
        if rnd.random() < COPY_WEIGHT:
            x = rnd.randrange(2)
            row = [x] + [x if rnd.random() < 0.95 else 1 - x for _ in range(nv - 1)]
        else:
            row = [int(rnd.random() < (0.8 if j % 2 else 0.2)) for j in range(nv)]
        lines.append(",".join(map(str, row)))
    return kit.write(name, "\n".join(lines) + "\n")


def mean_ll(model, data):
    st, out, err = run([MODEL, "score", "--model", model, "--data", data, "--header"])
    got = re.search(r"^mean log-likelihood = (\S+) nats$", out, re.M)
    return float(got.group(1)) if st == 0 and got else None


def close(a, b, rel=1e-9):
    return abs(a - b) <= rel * max(abs(a), abs(b), 1.0)


train = mixture_rows("train.csv", 2000, 1)
test = mixture_rows("test.csv", 2000, 2)

# --- The known mixture -------------------------------------------------------------

one, two = path("one.model"), path("two.model")
st1, out1, err1 = run([LEARN, "--data", train, "--header", "--k", "1", "--model", one])
st2, out2, err2 = run([LEARN, "--data", train, "--header", "--k", "1", "--model", two,
                       "--components", "2"])
report("known mixture: both learned", st1 == 0 and st2 == 0, err1 + err2)
if st1 == 0 and st2 == 0:
    h1, h2 = mean_ll(one, test), mean_ll(two, test)
    report("known mixture: held-out beats the single model", h1 is not None and h2 is not None
           and h2 > h1, (h1, h2))
    weights = json.load(open(two))["weights"]
    report("known mixture: weights near the true ones", len(weights) == 2
           and abs(min(weights) - COPY_WEIGHT) < 0.1, weights)
    lls = [float(x) for x in re.findall(r"^iteration \d+: log-likelihood = (\S+) ", out2, re.M)]
    report("known mixture: the log-likelihood never falls", len(lls) >= 2 and all(
        b >= a - 1e-9 * abs(a) for a, b in zip(lls, lls[1:])), lls)
    final = re.search(r"^log-likelihood = (\S+) \((\S+) per row\)$", out2, re.M)
    score = mean_ll(two, train)
    report("known mixture: score gives the final log-likelihood per row",
           final and lls and score is not None and close(score, float(final.group(2)))
           and close(float(final.group(1)), lls[-1]), (final and final.group(0), score))
    report("known mixture: the report names its size",
           re.search(r"^mixture: 2 components \(weights \S+ \S+\), 10 variables, \d+ hyperedges, "
                     r"k = 1, 2000 rows, \d+ free parameters$", out2, re.M), out2)

# --- Bytes -------------------------------------------------------------------------

small = mixture_rows("small.csv", 600, 3, nv=6)
outs = {}
for name, args in (("t1", ["--threads", "1"]), ("t4", ["--threads", "4"]),
                   ("again", ["--threads", "1"]), ("seed2", ["--threads", "1", "--seed", "2"])):
    m = path(name + ".model")
    st, out, err = run([LEARN, "--data", small, "--header", "--model", m, "--components", "3",
                        "--restarts", "2"] + args)
    outs[name] = read(m) if st == 0 else None
    report("bytes %s: learned" % name, st == 0, err)
report("bytes: --threads 1 and 4", outs["t1"] is not None and outs["t1"] == outs["t4"])
report("bytes: the same seed twice", outs["t1"] is not None and outs["t1"] == outs["again"])
report("bytes: another seed is a valid mixture", outs["seed2"] is not None
       and len(json.loads(outs["seed2"])["weights"]) == 3)
plain, single = path("plain.model"), path("single.model")
st, _, err = run([LEARN, "--data", small, "--header", "--model", plain])
st1, _, err1 = run([LEARN, "--data", small, "--header", "--model", single, "--components", "1"])
report("--components 1 is the default's bytes", st == 0 and st1 == 0
       and read(plain) == read(single), err + err1)

# --- --components auto --------------------------------------------------------------


def auto_case(name, data, extra, at_least):
    m = path(name + ".model")
    st, out, err = run([LEARN, "--data", data, "--header", "--model", m,
                        "--components", "auto"] + extra)
    got = re.search(r"^components: held-out log-likelihood per row on (\d+) rows \((.*)\), "
                    r"chosen K = (\d+)( of independent columns, tables (\S+)|"
                    r" \(the best beat it by less than its standard error\))?$", out, re.M)
    if st != 0 or not got:
        report("auto %s" % name, False, (err, out))
        return
    tried = [(int(k), est, float(v)) for k, est, v in
             re.findall(r"K = (\d+)(?: independent, tables (\S+))?: (\S+?)(?:,|$)", got.group(2))]
    chosen = (int(got.group(3)), got.group(5) or "")
    kept = bool(got.group(4)) and not got.group(5)

    # Each kind in its order while each rises over the last; then the other
    # smoothings of independent components at the best of their K; the
    # chosen one the best of all.
    def sequence_ok(est, order):
        seq = [(k, v) for k, e, v in tried if e == est]
        rises = all(b > a for (_, a), (_, b) in zip(seq[:-2], seq[1:-1]))
        stops = len(seq) == len(order) or len(seq) < 2 or seq[-1][1] <= seq[-2][1]
        return [k for k, _ in seq] == order[:len(seq)] and rises and stops, seq
    structured_ok, _ = sequence_ok("", [1, 2, 4, 8])
    independent_ok, seq = sequence_ok("alpha=1", [2, 3, 4, 6, 8, 12, 16])
    best_k = max(seq, key=lambda x: x[1])[0]
    others = [(k, e) for k, e, _ in tried if e not in ("", "alpha=1")]
    best = max(tried, key=lambda x: x[2])
    report("auto %s: K tried while the held-out score rises" % name,
           structured_ok and independent_ok
           and others == [(best_k, "alpha=0.1")]
           and (chosen == (best[0], best[1]) or kept and chosen == (1, "") and best[0] != 1)
           and int(got.group(1)) == 2000
           and chosen[0] >= at_least, out)
    if chosen[0] == 1:
        plain = path(name + ".plain")
        run([LEARN, "--data", data, "--header", "--model", plain] + extra)
        report("auto %s: K = 1 is the one model's bytes" % name, read(m) == read(plain))
    else:
        x = json.load(open(m))
        report("auto %s: the file holds K components" % name, len(x["weights"]) == chosen[0] and
               (not chosen[1] or all(c["hyperedges"] == [] for c in x["components"])))


auto_case("known", train, ["--k", "1"], 2)
auto_case("default k", train, [], 1)

# --- Errors ------------------------------------------------------------------------

ERRORS = [  # arguments, what the message holds
    (["--components", "0"], "--components"),
    (["--components", "two"], "--components"),
    (["--components", "1001"], "--components"),
    (["--components", "auto", "--htree-out", "OUT"], "--htree-out"),
    (["--seed", "3"], "--seed"),
    (["--components", "2", "--htree-out", "OUT"], "--htree-out"),
    (["--components", "2", "--whgraph-out", "OUT"], "--whgraph-out"),
    (["--components", "2", "--restarts", "0"], "--restarts"),
    (["--components", "2", "--tolerance", "-1"], "--tolerance"),
]
for args, needle in ERRORS:
    m, o = path("e.model"), path("e.out")
    args = [a if a != "OUT" else o for a in args]
    st, out, err = run([LEARN, "--data", small, "--header", "--model", m] + args)
    report("error " + " ".join(args), st == 1 and err.count("\n") == 1 and needle in err
           and not os.path.exists(m) and not os.path.exists(o), (st, err))

kit.finish()
