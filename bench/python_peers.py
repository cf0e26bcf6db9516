#!/usr/bin/env python3
"""The Python package's learner beside pgmpy's own, on the same 5 folds:

    python3 -m venv /tmp/peers_venv
    /tmp/peers_venv/bin/pip install numpy pandas scikit-learn networkx scikit-base statsmodels patsy opt_einsum pyparsing tqdm
    /tmp/peers_venv/bin/pip install --no-deps pgmpy==1.1.2
    /tmp/peers_venv/bin/python bench/python_peers.py [--build build] [--quick]

(the venv's Python of the version `make test` built the package for; the
package is taken from PYTHONPATH, else from BUILD/python.)

On each table (bench/gen_tables.py, into /tmp/htree_python_peers) and each
of the same 5 folds (scikit-learn's KFold, shuffled, seed 0), every method
learns from 4 folds and is scored on the fifth: the mean held-out
log-likelihood per row in nats (higher is better), and the time of the
learning (structure and tables), summed over the folds, on one thread each:

- htree: `htree.HypertreeModel()` with its defaults (its own choice of k,
  structure score and smoothing, by folds of the training rows);
- pgmpy Chow-Liu: `TreeSearch(estimator_type="chow-liu")`, then the tables
  by `DiscreteBayesianEstimator`;
- pgmpy HillClimb BIC: `HillClimbSearch(...).estimate(scoring_method="bic-d")`,
  then the tables by `DiscreteBayesianEstimator`.

pgmpy's tables are smoothed so that every held-out row gets a probability:
BDeu of equivalent sample size 1, 5 (its default) or 10, or a Dirichlet
prior of 0.1, 0.3, 1 (K2) or 3 counts a cell; for each structure learner the prior with the best mean held-out
score over the 5 folds is reported, chosen on the held-out rows themselves,
which favours pgmpy (htree chooses its smoothing on the training rows only).
Every method is given every category of the whole table (htree through
`states`, pgmpy through `state_names`), so that a category missing from 4
folds is no error. Columns of more than 10 distinct integers (the age-like
ones of --kind medical) are put in 5 bins by quantiles for every method
alike. Then scikit-learn's `cross_val_score` on the estimator, with the same
folds, checks that it gives htree's per-fold scores. The ratios are of the
held-out score (htree minus the peer, nats a row) and of the time (the
peer's over htree's).
"""
import argparse
import os
import subprocess
import sys
import time
import warnings

here = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("--build", default=os.path.join(here, "..", "build"))
ap.add_argument("--quick", action="store_true", help="small tables only (a smoke run)")
a = ap.parse_args()
if not any(os.path.isdir(os.path.join(p, "htree")) for p in sys.path if p):
    sys.path.insert(0, os.path.join(os.path.abspath(a.build), "python"))

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from sklearn.model_selection import KFold, cross_val_score  # noqa: E402

import htree  # noqa: E402

warnings.simplefilter("ignore")
from pgmpy.estimators import HillClimbSearch, TreeSearch  # noqa: E402
from pgmpy.models import DiscreteBayesianNetwork  # noqa: E402
from pgmpy.parameter_estimator import DiscreteBayesianEstimator  # noqa: E402

TABLES = [  # kind, rows, columns
    ("survey", 2000, 20),
    ("medical", 5000, 20),
    ("weak", 3000, 15),
    ("latent", 10000, 25),
    ("survey", 20000, 30),
]
if a.quick:
    TABLES = [("survey", 1000, 15), ("medical", 1000, 15)]
PRIORS = [("BDeu 1", dict(prior_type="BDeu", equivalent_sample_size=1)),
          ("BDeu 5", dict(prior_type="BDeu", equivalent_sample_size=5)),
          ("BDeu 10", dict(prior_type="BDeu", equivalent_sample_size=10)),
          ("Dirichlet 0.1", dict(prior_type="dirichlet", pseudo_counts=0.1)),
          ("Dirichlet 0.3", dict(prior_type="dirichlet", pseudo_counts=0.3)),
          ("K2", dict(prior_type="K2")),
          ("Dirichlet 3", dict(prior_type="dirichlet", pseudo_counts=3))]
work = "/tmp/htree_python_peers"
os.makedirs(work, exist_ok=True)


def table(kind, rows, cols):
    path = os.path.join(work, f"{kind}_{rows}x{cols}.csv")
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(here, "gen_tables.py"), "--kind", kind, "--rows", str(rows),
                        "--cols", str(cols), "--seed", "1", "--out", path], check=True)
    frame = pd.read_csv(path, dtype=str, keep_default_na=False)
    for c in frame:
        if frame[c].str.fullmatch(r"-?\d+").all() and frame[c].nunique() > 10:
            binned = pd.qcut(frame[c].astype(int), 5, duplicates="drop")
            frame[c] = [f"b{i}" for i in binned.cat.codes]
    return frame.astype(object)


def peer_log_likelihood(model, test):
    """The mean over test's rows of the log of the product of the CPDs at
    each row's values."""
    ll = np.zeros(len(test))
    for cpd in model.get_cpds():
        index = []
        for v in cpd.variables:
            pos = {s: i for i, s in enumerate(cpd.state_names[v])}
            index.append(test[v].map(pos).to_numpy(dtype=np.int64))
        ll += np.log(cpd.values[tuple(index)])
    return float(np.mean(ll))


def pgmpy_learner(name, train):
    if name == "Chow-Liu":
        return TreeSearch(train, n_jobs=1).estimate(estimator_type="chow-liu", show_progress=False)
    return HillClimbSearch(train).estimate(scoring_method="bic-d", show_progress=False)


print(f"{'table':<24s} {'method':<20s} {'held-out ll/row':>15s} {'learn s':>9s}  tables")
summary = []
for kind, rows, cols in TABLES:
    frame = table(kind, rows, cols)
    label = f"{kind} {rows}x{frame.shape[1]}"
    states = {c: sorted(frame[c].unique()) for c in frame}
    folds = list(KFold(5, shuffle=True, random_state=0).split(frame))

    scores, t_ours, ks = [], 0.0, []
    for train, test in folds:
        t0 = time.perf_counter()
        m = htree.HypertreeModel(states=states).fit(frame.iloc[train])
        t_ours += time.perf_counter() - t0
        scores.append(m.score(frame.iloc[test]))
        ks.append(f"k={m.k_} {m.report_['tables']}")
    ours = float(np.mean(scores))
    cv = cross_val_score(htree.HypertreeModel(states=states), frame, cv=KFold(5, shuffle=True, random_state=0))
    same = np.allclose(cv, scores, rtol=0, atol=1e-12)
    print(f"{label:<24s} {'htree':<20s} {ours:15.4f} {t_ours:9.2f}  {', '.join(sorted(set(ks)))}"
          f"; cross_val_score {'gives the same' if same else 'DIFFERS: ' + str(cv)}")

    for peer in ("Chow-Liu", "HillClimb BIC"):
        by_prior = {p: [] for p, _ in PRIORS}
        t_structure, t_fit = 0.0, {p: 0.0 for p, _ in PRIORS}
        for train, test in folds:
            tr, te = frame.iloc[train], frame.iloc[test]
            t0 = time.perf_counter()
            dag = pgmpy_learner(peer, tr)
            t_structure += time.perf_counter() - t0
            for p, prior in PRIORS:
                t0 = time.perf_counter()
                bn = DiscreteBayesianNetwork(dag.edges())
                bn.add_nodes_from(frame.columns)
                bn.fit(tr, estimator=DiscreteBayesianEstimator(state_names=states, **prior))
                t_fit[p] += time.perf_counter() - t0
                by_prior[p].append(peer_log_likelihood(bn, te))
        best = max(by_prior, key=lambda p: np.mean(by_prior[p]))
        theirs, t_theirs = float(np.mean(by_prior[best])), t_structure + t_fit[best]
        print(f"{'':<24s} {'pgmpy ' + peer:<20s} {theirs:15.4f} {t_theirs:9.2f}  {best} "
              f"(of {', '.join(f'{p} {np.mean(s):.4f}' for p, s in by_prior.items())})")
        summary.append((label, peer, ours - theirs, t_theirs / t_ours))
    sys.stdout.flush()

print()
print(f"{'table':<24s} {'peer':<20s} {'htree - peer (nats/row)':>24s} {'peer time / htree time':>23s}")
for label, peer, gain, ratio in summary:
    print(f"{label:<24s} {peer:<20s} {gain:24.4f} {ratio:23.2f}")
