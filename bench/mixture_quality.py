#!/usr/bin/env python3
"""Held-out quality of htree_learn's mixtures against a latent-class model.

    python3 bench/mixture_quality.py BUILD_DIR [--quick] [--tables NAME,...]
                                     [--dir DIR] [--jobs J] [--threads N]

Requires NumPy (`pip install numpy`; e.g. `python3 -m venv /tmp/mixvenv &&
/tmp/mixvenv/bin/pip install numpy`, then run the script with
/tmp/mixvenv/bin/python).

Makes tables with bench/gen_tables.py (cached in DIR, default
/tmp/mixture_quality): `--kind latent` tables, where one hidden class drives
most columns, and `ktree` and `weak` tables, where no single hidden cause
does. Each is split into 5 folds (rows shuffled by a generator seeded with
the table's seed, row i of the shuffle in fold i mod 5; fold f's test file
holds its rows, the train file all others). On every fold, learned on train
and scored on test:

- `htree_learn` with its defaults (one model, K = 1);
- `htree_learn --components auto`;
- `htree_learn --components K` for K = 2, 4, 8;
- a latent-class model: a mixture of K independent categorical
  distributions fitted by EM here (NumPy). The categories are those of the
  train fold; the cell probabilities and the weights are smoothed by a
  pseudo-count a (MAP EM under a Dirichlet prior). K in 1..10 and a in
  {1, 0.1} are chosen on a held-out fifth of the train rows (deterministic),
  each fitted from 5 seeded random starts (the best training objective
  kept); the chosen (K, a) is then fitted on all train rows from 10 starts.
  EM runs until the objective rises by less than 1e-7 per row, at most 500
  iterations.

htree_learn's models are scored with `htree_model score --unseen skip`; the
latent-class model skips the same rows (a test row with a category its train
fold lacks), and the counts are checked equal. A method's result is its total
log-likelihood over the scored rows of the 5 folds over their count (nats
per row, higher is better).

Prints a table per table: every method's score, the best peer (the best
method other than --components auto) and whether --components auto is at
least the best peer or within 1% of it. The programs are copied into DIR/bin
first, so a build relinked while the suite runs does not mix versions. Every
program gets at most N threads (default 4); J folds (default 2) run side by
side. --quick runs 4 smaller tables in under 3 minutes on an idle machine.
"""
import argparse
import concurrent.futures
import json
import os
import re
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("MKL_NUM_THREADS", "1")

try:
    import numpy as np
except ImportError:
    sys.exit("mixture_quality.py: needs NumPy: pip install numpy")

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import learn_quality as lq  # noqa: E402  (the table maker, the split, run and score)

FOLDS = lq.FOLDS
COMPONENTS = (2, 4, 8)
LC_KS = range(1, 11)
LC_ALPHAS = (1.0, 0.1)
LC_CHOICE_STARTS = 5
LC_FINAL_STARTS = 10
LC_MAX_ITER = 500
LC_TOL = 1e-7
EXACT_COLUMNS = 16  # pomegranate's exact search takes minutes at 16 columns, doubling a column
# The methods the issue of mixtures names as the peers to match: the single
# model, the latent-class model, pomegranate's searches. The fixed K are
# shown beside them.
PEERS = ("K=1 (defaults)", "latent class", "pomegranate chow-liu", "pomegranate exact")

# name, kind, rows, columns, seed
SUITE = [
    ("latent500", "latent", 500, 16, 31),
    ("latent2000", "latent", 2000, 20, 32),
    ("latent5000", "latent", 5000, 30, 33),
    ("latent10000", "latent", 10000, 40, 34),
    ("ktree1000", "ktree", 1000, 20, 35),
    ("ktree3000", "ktree", 3000, 30, 36),
    ("weak1000", "weak", 1000, 20, 37),
    ("weak3000", "weak", 3000, 25, 38),
    ("latent300", "latent", 300, 16, 39),
    ("survey1000", "survey", 1000, 20, 40),
    ("survey3000", "survey", 3000, 24, 41),
]
QUICK = ["latent500", "latent2000", "ktree1000", "weak1000"]
PROGRAMS = ("htree_learn", "htree_model")


def read_csv(path):
    with open(path) as f:
        f.readline()
        return [line.rstrip("\n").split(",") for line in f if line.strip()]


class LatentClass:
    """A mixture of independent categorical distributions over columns of
    known categories, as one-hot blocks of a dense matrix."""

    def __init__(self, cats):
        self.cats = cats  # per column, a dict category -> index
        self.offsets = np.cumsum([0] + [len(c) for c in cats])

    def encode(self, rows):
        """The one-hot matrix of the rows whose every category is known, and
        the mask of those rows."""
        n, width = len(rows), int(self.offsets[-1])
        known = np.ones(n, dtype=bool)
        idx = np.zeros((n, len(self.cats)), dtype=np.int64)
        for i, r in enumerate(rows):
            for j, v in enumerate(r):
                c = self.cats[j].get(v)
                if c is None:
                    known[i] = False
                    break
                idx[i, j] = self.offsets[j] + c
        onehot = np.zeros((int(known.sum()), width))
        rows_ok = np.nonzero(known)[0]
        for j in range(len(self.cats)):
            onehot[np.arange(len(rows_ok)), idx[rows_ok, j]] = 1.0
        return onehot, known

    def log_theta(self, counts, alpha):
        """Per component, the log of every cell's smoothed probability."""
        out = np.empty_like(counts)
        for j in range(len(self.cats)):
            a, b = self.offsets[j], self.offsets[j + 1]
            block = counts[:, a:b] + alpha
            out[:, a:b] = np.log(block / block.sum(axis=1, keepdims=True))
        return out

    def fit(self, x, k, alpha, seed, starts):
        """The parameters (log weights, log cells) of the best of `starts` EM
        runs from random responsibilities, by the training objective."""
        best = None
        for s in range(starts):
            rng = np.random.default_rng(seed * 1009 + s * 7 + k * 101)
            resp = rng.dirichlet(np.ones(k), size=x.shape[0])
            prev = -np.inf
            for _ in range(LC_MAX_ITER):
                nk = resp.sum(axis=0)
                lw = np.log((nk + alpha) / (nk.sum() + k * alpha))
                lt = self.log_theta(resp.T @ x, alpha)
                joint = x @ lt.T + lw
                top = joint.max(axis=1, keepdims=True)
                ll = np.log(np.exp(joint - top).sum(axis=1)) + top[:, 0]
                # The MAP objective: the log-likelihood plus the log prior.
                obj = ll.sum() + alpha * (lt.sum() + lw.sum())
                resp = np.exp(joint - ll[:, None])
                if obj - prev < LC_TOL * x.shape[0]:
                    break
                prev = obj
            if best is None or obj > best[0]:
                best = (obj, lw, lt)
        return best[1], best[2]

    @staticmethod
    def loglik(x, params):
        lw, lt = params
        joint = x @ lt.T + lw
        top = joint.max(axis=1, keepdims=True)
        return np.log(np.exp(joint - top).sum(axis=1)) + top[:, 0]


def latent_class(train, test, seed):
    """Fits the latent-class model on train (K and a chosen on a held-out
    fifth of it) and returns (rows scored, rows skipped, total log-lik) on
    test, and the choice."""
    rows = read_csv(train)
    cats = categories_of(rows)
    model = LatentClass(cats)
    x, _ = model.encode(rows)
    order = np.random.default_rng(seed).permutation(x.shape[0])
    hold = order[: x.shape[0] // 5]
    rest = order[x.shape[0] // 5:]
    scores = {}
    for alpha in LC_ALPHAS:
        for k in LC_KS:
            p = model.fit(x[rest], k, alpha, seed, LC_CHOICE_STARTS)
            scores[(k, alpha)] = model.loglik(x[hold], p).mean()
    k, alpha = max(scores, key=scores.get)
    p = model.fit(x, k, alpha, seed + 1, LC_FINAL_STARTS)
    xt, known = model.encode(read_csv(test))
    ll = model.loglik(xt, p)
    return (int(known.sum()), int((~known).sum()), float(ll.sum())), (k, alpha)


def categories_of(rows):
    """By column, each category of the rows numbered by first appearance."""
    cats = [{} for _ in rows[0]]
    for r in rows:
        for j, v in enumerate(r):
            cats[j].setdefault(v, len(cats[j]))
    return cats


def codes_of(rows, cats):
    """The rows' category codes (an int array) and the mask of the rows
    whose every category is in cats."""
    n = len(rows)
    known = np.ones(n, dtype=bool)
    x = np.zeros((n, len(cats)), dtype=np.int64)
    for i, r in enumerate(rows):
        for j, v in enumerate(r):
            c = cats[j].get(v)
            if c is None:
                known[i] = False
                break
            x[i, j] = c
    return x[known], known


def pomegranate_bn(train, test, seed, algorithm):
    """The structure pomegranate's Bayesian network learns by the given
    algorithm ('chow-liu' or 'exact'), with tables smoothed by a pseudo-count
    (1, 0.3, 0.1) chosen on a held-out fifth of train, refitted on all train
    rows; returns (rows scored, rows skipped, total log-lik) on test, and the
    pseudo-count."""
    import torch
    from pomegranate.bayesian_network import BayesianNetwork
    torch.set_num_threads(1)
    rows = read_csv(train)
    cats = categories_of(rows)
    x, _ = codes_of(rows, cats)
    # Every category present in the fits of the choice, so that their
    # tables have a cell for each: rows holding category c of every column
    # (cycled) are put in front of the rows fitted on. The final fit, on all
    # train rows, has every category without them.
    most = max(len(c) for c in cats)
    cover = np.array([[c % len(cats[j]) for j in range(len(cats))] for c in range(most)],
                     dtype=np.int64)

    sizes = [len(c) for c in cats]

    def fit(rows_fit, a, structure=None):
        # The structure by pomegranate's search (its pseudo-count serves the
        # search); the tables of every variable given its parents are then
        # the counts of rows_fit plus a in every cell, normalised, as
        # htree_model's Lidstone smoothing does. pomegranate's own
        # ConditionalCategorical(pseudocount=a) gave -inf to held-out rows
        # of unseen parent values, so its tables are not used.
        if structure is None:
            m = BayesianNetwork(algorithm=algorithm, pseudocount=a)
            m.fit(torch.tensor(rows_fit))
            structure = m.structure
        tables = []
        for i, parents in enumerate(structure):
            fam = tuple(parents) + (i,)
            shape = tuple(sizes[v] for v in fam)
            counts = np.zeros(shape)
            np.add.at(counts, tuple(rows_fit[:, v] for v in fam), 1.0)
            counts += a
            tables.append((fam, np.log(counts / counts.sum(axis=-1, keepdims=True))))
        return tables

    def loglik(tables, xs):
        return sum(lt[tuple(xs[:, v] for v in fam)] for fam, lt in tables)
    order = np.random.default_rng(seed).permutation(x.shape[0])
    hold, rest = order[: x.shape[0] // 5], order[x.shape[0] // 5:]
    # The exact search takes minutes a run, so it runs once, on all train
    # rows (its pseudo-count 1), and only the tables' pseudo-count is chosen
    # on the held-out fifth: the structure has seen those rows, which can
    # only flatter this peer.
    structure = None
    if algorithm == "exact":
        m = BayesianNetwork(algorithm=algorithm, pseudocount=1.0)
        m.fit(torch.tensor(x))
        structure = m.structure
    scores = {}
    for a in (1.0, 0.3, 0.1):
        scores[a] = float(loglik(fit(np.vstack([cover, x[rest]]), a, structure), x[hold]).mean())
    a = max(scores, key=scores.get)
    xt, known = codes_of(read_csv(test), cats)
    ll = loglik(fit(x, a, structure), xt)
    return (int(known.sum()), int((~known).sum()), float(ll.sum())), a


def fold_job(build, d, name, seed, fold, train, test, threads, peers):
    base = os.path.join(d, "%s.f%d" % (name, fold))
    th = ["--threads", str(threads)]
    res, times, info = {}, {}, {}
    runs = [("K=1 (defaults)", [])] + [("auto", ["--components", "auto"])] + [
        ("K=%d" % k, ["--components", str(k)]) for k in COMPONENTS]
    for label, opts in runs:
        model = "%s.%s.json" % (base, re.sub(r"[^a-z0-9]", "", label.lower()))
        try:
            t, out = lq.run([os.path.join(build, "htree_learn"), "--data", train, "--header",
                             "--model", model] + opts + th)
            times[label] = t
            if label == "auto":
                m = re.search(r"chosen K = (\d+)( of independent)?", out)
                info["auto K"] = m.group(1) + ("i" if m.group(2) else "") if m else None
            res[label] = lq.score(build, model, test)
        except lq.Failed as e:
            res[label] = str(e)
    t0 = time.perf_counter()
    res["latent class"], info["latent class (K, a)"] = latent_class(train, test,
                                                                    seed * 31 + fold)
    times["latent class"] = time.perf_counter() - t0
    for algorithm in peers:
        label = "pomegranate " + algorithm
        t0 = time.perf_counter()
        res[label], info[label + " pseudocount"] = pomegranate_bn(train, test, seed * 31 + fold,
                                                                  algorithm)
        times[label] = time.perf_counter() - t0
    counts = {m: (r[0], r[1]) for m, r in res.items() if not isinstance(r, str)}
    if len(set(counts.values())) > 1:
        raise AssertionError("%s fold %d: the methods scored different rows: %s" %
                             (name, fold, counts))
    return dict(fold=fold, results=res, times=times, info=info)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--tables", help="comma-separated names from the suite")
    ap.add_argument("--dir", default="/tmp/mixture_quality")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--pomegranate", default="",
                    help="comma-separated: chow-liu, exact (the latter on tables of at most %d"
                    " columns); needs pomegranate" % 16)
    a = ap.parse_args()
    a.threads = max(1, min(a.threads, 4))
    a.pomegranate = [p for p in a.pomegranate.split(",") if p]
    if any(p not in ("chow-liu", "exact") for p in a.pomegranate):
        sys.exit("mixture_quality.py: --pomegranate takes chow-liu and exact")
    names = [t[0] for t in SUITE]
    want = a.tables.split(",") if a.tables else (QUICK if a.quick else names)
    bad = [w for w in want if w not in names]
    if bad:
        sys.exit("mixture_quality.py: unknown tables %s; the suite: %s" %
                 (",".join(bad), ",".join(names)))
    suite = [t for t in SUITE if t[0] in want]
    os.makedirs(a.dir, exist_ok=True)
    lq.PROGRAMS = PROGRAMS
    bindir, digests = lq.snapshot(a.build, a.dir)
    start = time.perf_counter()
    per_table = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as ex:
        jobs = []
        for name, kind, rows, cols, seed in suite:
            path = lq.make_table(a.dir, name, kind, rows, cols, seed)
            for fold, (train, test) in enumerate(lq.split(a.dir, name, path, seed)):
                peers = [p for p in a.pomegranate if p != "exact" or cols <= EXACT_COLUMNS]
                jobs.append((name, ex.submit(fold_job, bindir, a.dir, name, seed, fold, train,
                                             test, a.threads, peers)))
        for name, fut in jobs:
            per_table.setdefault(name, []).append(fut.result())
    wall = time.perf_counter() - start

    print("build: %s (copied to %s; htree_learn %s); %d tables, %d folds, %d jobs x %d threads;"
          " %.0f s" % (os.path.abspath(a.build), bindir, digests["htree_learn"], len(suite), FOLDS,
                       a.jobs, a.threads, wall))
    print("held-out log-likelihood per scored row (nats; higher is better); best peer: the best"
          " method other than --components auto; ok: auto >= best peer or within 1% of it")
    summary = []
    matched = within = ties = 0
    for name, kind, rows, cols, seed in suite:
        folds = sorted(per_table[name], key=lambda f: f["fold"])
        methods = list(folds[0]["results"])
        mean, errors = {}, {}
        for m in methods:
            rs = [f["results"][m] for f in folds]
            bad = [r for r in rs if isinstance(r, str)]
            if bad:
                errors[m] = bad[0]
            else:
                mean[m] = sum(r[2] for r in rs) / sum(r[0] for r in rs)
        skipped = sum(f["results"]["latent class"][1] for f in folds)
        peers = {m: v for m, v in mean.items() if m in PEERS}
        best = max(peers, key=peers.get)
        others = {m: v for m, v in mean.items() if m != "auto"}
        best_any = max(others, key=others.get)
        auto = mean.get("auto")
        at_least = auto is not None and auto >= peers[best]
        # The paired difference auto - best peer on each fold's held-out
        # rows, and its standard error over the 5 folds: behind by less than
        # it is a tie by this table's noise.
        diffs = [f["results"]["auto"][2] / f["results"]["auto"][0] -
                 f["results"][best][2] / f["results"][best][0] for f in folds] \
            if "auto" in mean else []
        se = (sum((d - sum(diffs) / len(diffs)) ** 2 for d in diffs) / (len(diffs) - 1) /
              len(diffs)) ** 0.5 if len(diffs) > 1 else float("inf")
        tie = auto is not None and not at_least and peers[best] - auto < se
        ties += tie
        ok = auto is not None and auto >= peers[best] - 0.01 * abs(peers[best])
        matched += at_least
        within += ok
        autok = [f["info"].get("auto K") for f in folds]
        lc = [f["info"]["latent class (K, a)"] for f in folds]
        print()
        print("%s: %s, %d rows, %d columns, %d test rows skipped" % (name, kind, rows, cols,
                                                                   skipped))
        print("  %-22s %11s %9s %8s" % ("method", "nats/row", "-peer", "time s"))
        for m in methods:
            t = sum(f["times"].get(m, 0) for f in folds)
            tag = " (peer)" if m in PEERS else ""
            if m in mean:
                print("  %-22s %11.5f %+9.5f %8.2f%s" % (m, mean[m], mean[m] - peers[best], t,
                                                        tag))
            else:
                print("  %-22s %11s %9s %8.2f  %s" % (m, "failed", "-", t, errors[m][:100]))
        print("  best peer: %s; best of all but auto: %s; auto chose K = %s"
              " (i: independent columns); latent class chose (K, a) = %s" % (
                  best, best_any, ",".join(str(k) for k in autok),
                  " ".join("(%d,%g)" % kv for kv in lc)))
        print("  auto >= best peer: %s; within 1%%: %s (%+.5f, %+.2f%%; standard error of the"
              " fold differences %.5f%s)" % (
                  "yes" if at_least else "no", "yes" if ok else "NO",
                  (auto or float("nan")) - peers[best],
                  100 * ((auto or float("nan")) - peers[best]) / abs(peers[best]), se,
                  ", behind by less: a tie" if tie else ""))
        summary.append(dict(name=name, kind=kind, rows=rows, cols=cols, mean=mean, errors=errors,
                            best_peer=best, at_least=at_least, ok=ok, auto_k=autok,
                            latent_class=lc))
    print()
    print("--components auto >= the best peer (%s): %d of %d tables; behind it by less than the"
          " standard error of the fold differences: %d more; within 1%% of it: %d of %d" % (
              ", ".join(p for p in PEERS if any(p in t["mean"] for t in summary)), matched,
              len(suite), ties, within, len(suite)))
    with open(os.path.join(a.dir, "results.json"), "w") as f:
        json.dump(dict(build=os.path.abspath(a.build), programs=digests, tables=summary,
                       folds=per_table), f, indent=1)
    print("every fold: %s" % os.path.join(a.dir, "results.json"))


if __name__ == "__main__":
    main()
