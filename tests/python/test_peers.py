"""Other libraries on our models: pgmpy reads the BIF and XMLBIF exports and
its own inference gives the log-likelihoods and marginals we give; a
Bayesian network of pomegranate fitted by maximum likelihood on our
structure gives the held-out log-likelihood of our maximum-likelihood fit.
Each test is skipped where its library is absent (CI installs pgmpy;
pomegranate needs torch, so it runs where a developer has it)."""

import itertools
import subprocess
import warnings
from urllib.parse import unquote

import numpy as np
import pandas as pd
import pytest

import htree
from conftest import program


def peer_table(n, seed):
    """A table of text columns (None is a missing value), dependent on each
    other (one column on three at once, which needs k = 3): a many-valued skewed column, a column with a missing-value
    category, names that are no BIF identifiers (a blank, a digit first, a
    keyword of BIF)."""
    rng = np.random.default_rng(seed)
    a = rng.integers(0, 3, n)
    b = np.where(rng.random(n) < 0.8, a, rng.integers(0, 3, n))
    c = np.where(rng.random(n) < 0.7, (a + b) % 4, rng.integers(0, 4, n))
    many = np.minimum(rng.geometric(0.3, n) - 1 + 3 * c, 21)  # skewed, about 20 values
    miss = np.where(rng.random(n) < 0.85, b, 3)
    d = np.where(rng.random(n) < 0.75, many % 2, rng.integers(0, 2, n))
    e = np.where(rng.random(n) < 0.9, (a + b + c) % 2, rng.integers(0, 2, n))  # needs a, b and c at once
    pick = lambda words, codes: np.array(words, dtype=object)[codes]  # noqa: E731
    return pd.DataFrame(
        {
            "a": pick(["lo", "mid", "hi"], a),
            "b b": pick(["0", "1", "2"], b),
            "table": pick(["p", "q", "r", "s"], c),
            "many": pick([f"v{i}" for i in range(22)], many),
            "2nd": pick(["x y", "1st", "z", None], miss),
            "d": pick(["no", "yes"], d),
            "e": pick(["off", "on"], e),
        }
    )


def text(x):
    """A value's text as a CSV cell: a missing value is the empty one."""
    return "" if pd.isna(x) else str(x)


def test_peer_table_has_what_it_claims():
    t = peer_table(400, 1)
    assert t["2nd"].isna().sum() > 20 and t["many"].nunique() >= 15
    shares = t["many"].value_counts(normalize=True)
    assert shares.iloc[0] > 5 * shares.iloc[-1]


# pgmpy


@pytest.fixture(scope="module")
def pgmpy():
    pytest.importorskip("pgmpy")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        from pgmpy.inference import VariableElimination
        from pgmpy.readwrite import BIFReader, XMLBIFReader
    return BIFReader, XMLBIFReader, VariableElimination


class Peer:
    """A network pgmpy read, named as our model: each node's text and its
    states' texts, from the exports' original_name and original_states
    properties (percent-encoded) where they differ from the identifiers."""

    def __init__(self, net, names):
        self.net = net
        self.node, self.state = {}, {}
        for node, props in net.nodes(data=True):
            name = unquote(props.get("original_name", node))
            states = net.get_cpds(node).state_names[node]
            if "original_states" in props:
                texts = [unquote(s) for s in props["original_states"].split(", ")]
            else:
                texts = list(states)
            assert len(texts) == len(states)
            self.node[name] = node
            self.state[name] = dict(zip(texts, states))
        self.hidden = [n for n in net.nodes if n not in {self.node[v] for v in names}]
        assert set(self.node) == set(names) | set(self.hidden)

    def evidence(self, ev):
        return {self.node[v]: self.state[v][x] for v, x in ev.items()}

    def log_likelihood(self, row):
        """log of the product of the CPDs at the row's values, summed over
        the states of the hidden nodes (a mixture's component)."""
        cpds = self.net.get_cpds()
        fixed = self.evidence(row)
        total = 0.0
        for states in itertools.product(*[self.net.get_cpds(h).state_names[h] for h in self.hidden]):
            at = dict(fixed, **dict(zip(self.hidden, states)))
            p = 1.0
            for cpd in cpds:
                p *= cpd.get_value(**{v: at[v] for v in cpd.variables})
            total += p
        return np.log(total)


def rows_of(model, frame):
    """Rows to score: some the model was fitted on and some it draws."""
    drawn = model.sample(30, random_state=4)
    return pd.concat([frame.head(30), drawn], ignore_index=True)


@pytest.mark.parametrize(
    "params",
    [{"k": 1}, {"k": 2}, {"k": 3, "alpha": 0.1}, {"k": 2, "n_components": 2, "restarts": 1, "max_iter": 20}],
    ids=["k=1", "k=2", "k=3", "mixture"],
)
@pytest.mark.parametrize("fmt", ["bif", "xmlbif"])
def test_pgmpy_reads_the_export_and_agrees(pgmpy, params, fmt):
    BIFReader, XMLBIFReader, VariableElimination = pgmpy
    frame = peer_table(500, 2)
    model = htree.HypertreeModel(**params).fit(frame)
    assert model.n_components_ == params.get("n_components", 1)
    if model.n_components_ == 1:  # the table fills the width
        assert max(map(len, model.cliques)) == params["k"] + 1
    names = list(model.feature_names_in_)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        reader = BIFReader(string=model.to_bif(), include_properties=True) if fmt == "bif" else XMLBIFReader(string=model.to_xmlbif())
        peer = Peer(reader.get_model(), names)
    assert peer.hidden == ([] if model.n_components_ == 1 else ["component"])
    if peer.hidden:  # the mixing weights are the hidden root's table
        np.testing.assert_allclose(peer.net.get_cpds("component").values, model.weights_, rtol=0, atol=1e-15)

    rows = rows_of(model, frame)
    ours = model.score_samples(rows)
    theirs = [peer.log_likelihood({v: text(r[v]) for v in names}) for _, r in rows.iterrows()]
    np.testing.assert_allclose(ours, theirs, rtol=0, atol=1e-9)

    ve = VariableElimination(peer.net)
    first = {v: text(rows.loc[0, v]) for v in names}
    evidences = [{}, {"2nd": ""}, {"a": first["a"], "many": first["many"]}]
    for ev in evidences:
        for v in names:
            if v in ev:
                continue
            q = model.query(v, ev)
            got = dict(zip(model.model_.categories[names.index(v)], q.to_numpy()))
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                f = ve.query([peer.node[v]], evidence=peer.evidence(ev), show_progress=False)
            want = dict(zip(f.state_names[peer.node[v]], f.values))
            assert set(got) == set(peer.state[v])
            for t, p in got.items():
                assert abs(p - want[peer.state[v][t]]) < 1e-9, (v, ev, t)


# pomegranate


def ml_refit(tmp_path, model, frame):
    """Our structure refitted by maximum likelihood: htree_model fit on the
    model's hyperedges, from the frame as CSV."""
    names = list(frame.columns)
    lines = [f"{len(names)} {len(model.cliques)} {model.k_}"]
    lines += [" ".join([str(len(c))] + [str(names.index(v)) for v in c]) for c in model.cliques]
    (tmp_path / "s.htree").write_text("\n".join(lines) + "\n")
    frame.to_csv(tmp_path / "train.csv", index=False)
    subprocess.run(
        [program("htree_model"), "fit", "--data", tmp_path / "train.csv", "--header", "--htree", tmp_path / "s.htree", "--out", tmp_path / "ml.json"],
        check=True,
        capture_output=True,
    )
    ml = htree.load(tmp_path / "ml.json")
    assert ml.model_.estimator[0] == "ml"
    return ml


def dag_of(model, names):
    """The parents of each variable: the variables before it, in a fixed
    order, of the clique of the junction tree (in its order) that brings it
    in."""
    order, _ = model.model_.junction_tree(0)
    cliques = [sorted(names.index(v) for v in c) for c in model.cliques]
    placed, parents = [], [()] * len(names)
    for h in order:
        for v in cliques[h]:
            if v not in placed:
                parents[v] = tuple(u for u in cliques[h] if u in placed)
                placed.append(v)
    return tuple(parents)


@pytest.mark.parametrize("k", [1, 2, 3])
def test_pomegranate_on_our_structure_gives_our_held_out_log_likelihood(tmp_path, k):
    torch = pytest.importorskip("torch")
    pytest.importorskip("pomegranate")
    from pomegranate.bayesian_network import BayesianNetwork

    frame = peer_table(3000, 5)
    train, test = frame.iloc[:2000], frame.iloc[2000:]
    model = htree.HypertreeModel(k=k).fit(train)
    assert max(map(len, model.cliques)) == k + 1
    ml = ml_refit(tmp_path, model, train)
    names = list(frame.columns)
    # Codes of our own: each column's texts numbered as the training rows
    # show them; -1 for a text they lack.
    X = np.empty(frame.shape, dtype=np.int64)
    for j, v in enumerate(names):
        texts = frame[v].map(text)
        known = {t: i for i, t in enumerate(pd.unique(texts.iloc[:2000]))}
        X[:, j] = [known.get(t, -1) for t in texts]
    # The held-out rows whose every clique's values are in the training
    # rows: those maximum likelihood gives a probability above 0.
    keep = (X[2000:] >= 0).all(axis=1)
    for c in model.cliques:
        cols = [names.index(v) for v in c]
        seen = set(map(tuple, X[:2000, cols]))
        keep &= np.array([tuple(r) in seen for r in X[2000:, cols]])
    assert keep.sum() > 800
    bn = BayesianNetwork(structure=dag_of(model, names))
    bn.fit(torch.tensor(X[:2000]))
    theirs = bn.log_probability(torch.tensor(X[2000:][keep])).numpy()
    ours = ml.score_samples(test[keep])
    assert np.all(np.isfinite(ours))
    # pomegranate computes in float32.
    np.testing.assert_allclose(theirs, ours, rtol=0, atol=2e-5)
    assert abs(np.mean(theirs) - np.mean(ours)) < 1e-6
