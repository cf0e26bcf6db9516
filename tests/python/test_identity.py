"""A model learned from a frame is the file htree_learn writes for the same
frame written as CSV, byte for byte, and every verb gives the numbers
htree_model prints for that file, to the last printed digit."""

import io
import pickle

import numpy as np
import pandas as pd
import pytest

import htree
from conftest import ROOT, mixed_frame, states_file


def g15(x):
    """A number as the programs print it (%.15g)."""
    if x == -np.inf:
        return "-inf"
    return "%.15g" % x


LEARN_CASES = [
    # (HypertreeModel parameters, the same as htree_learn options)
    ({}, []),
    ({"k": 2, "structure_score": "bic", "alpha": 0.5}, ["--k", "2", "--score", "bic", "--alpha", "0.5"]),
    ({"bins": 2, "improve": False, "folds": 3}, ["--bins", "2", "--noimprove", "--folds", "3"]),
    ({"k": 2, "wide": True}, ["--k", "2", "--wide", "on"]),
    (
        {"n_components": 2, "random_state": 5, "restarts": 1, "max_iter": 5},
        ["--components", "2", "--seed", "5", "--restarts", "1", "--max-iterations", "5"],
    ),
    # The smoothing the user gives serves the components too, and auto's choice.
    (
        {"n_components": 2, "alpha": 0.5, "restarts": 1, "max_iter": 5},
        ["--components", "2", "--alpha", "0.5", "--restarts", "1", "--max-iterations", "5"],
    ),
    (
        {"n_components": "auto", "restarts": 1, "max_iter": 5},
        ["--components", "auto", "--restarts", "1", "--max-iterations", "5"],
    ),
]


@pytest.mark.parametrize("params,options", LEARN_CASES)
def test_fit_of_a_frame_is_the_file_of_its_csv(cli, tmp_path, params, options):
    frame = mixed_frame()
    csv, states = tmp_path / "data.csv", tmp_path / "states.csv"
    frame.to_csv(csv, index=False)
    states_file(frame, states)
    cli.run("htree_learn", "--data", csv, "--header", "--states", states, "--model", tmp_path / "cli.json", *options)
    model = htree.HypertreeModel(**params).fit(frame)
    model.save(tmp_path / "py.json")
    assert (tmp_path / "py.json").read_bytes() == (tmp_path / "cli.json").read_bytes()


def test_fit_of_an_array_is_the_file_of_its_csv_without_header(cli, tmp_path):
    rng = np.random.default_rng(1)
    a = rng.integers(0, 4, (300, 1))
    X = np.hstack([a, (a + rng.integers(0, 2, (300, 1))) % 4, rng.integers(0, 2, (300, 1))])
    np.savetxt(tmp_path / "data.csv", X, fmt="%d", delimiter=",")
    cli.run("htree_learn", "--data", tmp_path / "data.csv", "--model", tmp_path / "cli.json", "--k", "1")
    htree.HypertreeModel(k=1).fit(X).save(tmp_path / "py.json")
    assert (tmp_path / "py.json").read_bytes() == (tmp_path / "cli.json").read_bytes()
    assert list(htree.load(tmp_path / "py.json").feature_names_in_) == ["V1", "V2", "V3"]


@pytest.fixture(params=[1, 2], ids=["model", "mixture"])
def fitted(request, tmp_path):
    frame = mixed_frame()
    model = htree.HypertreeModel(k=2, n_components=request.param, restarts=1, max_iter=5).fit(frame)
    path = tmp_path / "model.json"
    model.save(path)
    test = mixed_frame(n=60, seed=11)
    test.to_csv(tmp_path / "test.csv", index=False)
    return model, path, test, tmp_path / "test.csv"


def test_score_samples_are_the_per_row_scores(cli, fitted):
    model, path, test, csv = fitted
    out = cli.out("htree_model", "score", "--model", path, "--data", csv, "--header", "--per-row")
    rows = [line.split(": ")[1] for line in out.splitlines() if line.startswith("row ")]
    ll = model.score_samples(test)
    assert [g15(x) for x in ll] == rows
    mean = [line for line in out.splitlines() if line.startswith("total log-likelihood")]
    assert mean == [f"total log-likelihood = {g15(np.sum(ll))} nats"]


def test_predict_proba_is_the_predicted_csv(cli, fitted, tmp_path):
    model, path, test, csv = fitted
    out = tmp_path / "pred.csv"
    cli.run("htree_model", "predict", "--model", path, "--data", csv, "--header", "--target", "cat", "--proba", "--out", out)
    want = pd.read_csv(out, dtype=str, keep_default_na=False)
    p = model.predict_proba(test.drop(columns=["cat"]), "cat")
    assert list(p.columns) == ["z", "y", "x", "w"][: p.shape[1]] or set(p.columns) <= {"x", "y", "z", "w"}
    for j, c in enumerate(p.columns):
        assert [g15(x) for x in p[c]] == list(want[f"P(cat={c})"])
    assert [str(x) for x in model.predict(test, "cat")] == list(want["cat"])
    assert model.predict(test, "cat").dtype == test["cat"].dtype


def test_query_and_mpe_are_what_query_prints(cli, fitted):
    model, path, _, _ = fitted
    evidence = {"flag": True, "s": "low"}
    args = ["--model", path, "--evidence", "flag=True,s=low"]
    out = cli.out("htree_model", "query", *args, "--marginal", "i").splitlines()
    q = model.query("i", evidence)
    assert out[0] == f"log P(evidence) = {g15(q.attrs['log_evidence'])}"
    assert out[1:] == [f"i={v}\t{g15(p)}" for v, p in q.items()]
    out = cli.out("htree_model", "query", *args, "--marginal", "i,cat").splitlines()
    q2 = model.query(["i", "cat"], evidence)
    assert out[1:] == [f"i={a},cat={b}\t{g15(q2.loc[a, b])}" for a in q2.index for b in q2.columns]
    out = cli.out("htree_model", "query", *args, "--mpe").splitlines()
    x, log_p = model.mpe(evidence)
    assert f"log P(assignment) = {g15(log_p)}" in out
    assert out[-6:] == [f"{v}={htree._frame.value_text(a)}" for v, a in x.items()]


def test_sample_is_the_sampled_csv(cli, fitted):
    model, path, test, _ = fitted
    out = cli.out("htree_model", "sample", "--model", path, "--rows", 200, "--seed", 42)
    rows = model.sample(200, random_state=42)
    want = pd.read_csv(io.StringIO(out), dtype=str, keep_default_na=False)
    # Each value's category is the field the program wrote.
    got = rows.map(htree._frame.value_text)
    assert list(got.columns) == list(want.columns)
    assert got.to_numpy().tolist() == want.to_numpy().tolist()
    assert list(rows.dtypes) == list(test.dtypes)
    assert list(rows["cat"].cat.categories) == ["z", "y", "x", "w"]


@pytest.mark.parametrize("fmt", ["bif", "xmlbif", "uai", "net"])
def test_exports_are_the_exported_files(cli, fitted, fmt):
    model, path, _, _ = fitted
    assert getattr(model, "to_" + fmt)() == cli.out("htree_model", "export", "--model", path, "--format", fmt)


def test_load_then_save_is_the_same_file(tmp_path, fitted):
    model, path, test, _ = fitted
    loaded = htree.load(path)
    loaded.save(tmp_path / "again.json")
    assert (tmp_path / "again.json").read_bytes() == path.read_bytes()
    np.testing.assert_array_equal(loaded.score_samples(test), model.score_samples(test))
    # A pickled model is the same model, its columns' dtypes kept.
    copy = pickle.loads(pickle.dumps(model))
    assert copy.model_.text() == model.model_.text()
    pd.testing.assert_frame_equal(copy.sample(20, 3), model.sample(20, 3))


def test_building_blocks_are_the_programs(cli, tmp_path):
    frame = pd.read_csv(ROOT / "examples" / "samples.csv", dtype=str)
    csv = ROOT / "examples" / "samples.csv"
    for k, score in [(1, "ll"), (2, "bic")]:
        g = tmp_path / "g.whgraph"
        cli.run("whgraph_from_data", "--data", csv, "--header", "--k", k, "--score", score, "--nocomments", "--out", g)
        w = htree.weights(frame, k, score=score)
        assert w == g.read_text()
        t = tmp_path / "t.htree"
        report = cli.out("greedy_htree", "--whgraph", g, "--htree", t, "--nodebug")
        got = htree.greedy(w)
        assert got.htree == t.read_text()
        # As arrays, the same records and weights give the same hypertree.
        arrays = htree.weights(frame, k, score=score, as_arrays=True)
        assert len(arrays.records) == sum(1 for line in w.splitlines()[1:])
        assert htree.greedy(arrays) == got
        assert report.splitlines() == [f"# htree weight = {got.weight:.16f}", f"offset = {got.offset:.16f}"]
        checked = cli.out("htree_check", "--whgraph", g, "--htree", t).splitlines()[-1]
        assert checked == f"# htree weight = {htree.check(g, t):.16f}" or checked.endswith(repr(htree.check(g, t)))


@pytest.mark.parametrize("start", [False, True], ids=["grown", "greedy start"])
def test_improve_is_htree_improve(cli, tmp_path, start):
    frame = mixed_frame(n=300)
    w = htree.weights(frame, 2, score="bic")
    g = tmp_path / "g.whgraph"
    g.write_text(w)
    args = ["--whgraph", g, "--out", tmp_path / "t.htree", "--thin", "--threads", "1"]
    first = htree.greedy(w).htree if start else None
    if start:
        (tmp_path / "s.htree").write_text(first)
        args += ["--htree", tmp_path / "s.htree"]
    report = cli.out("htree_improve", *args).splitlines()
    got = htree.improve(w, first, thin=True)
    assert got.htree == (tmp_path / "t.htree").read_text()
    assert report[:3] == [f"start weight = {got.start_weight:.16f}", f"result weight = {got.result_weight:.16f}", f"moves = {got.moves}"]
    assert got.result_weight >= got.start_weight
    assert htree.check(w, got.htree) == got.result_weight


def test_values_are_the_texts_to_csv_writes(cli, tmp_path):
    # Values whose text Python's equality or a column's own formatting
    # decides: 1, 1.0, "1" and True are equal in Python but four cells of
    # a CSV file; 0.0 and -0.0 likewise; a float32 is written in its own
    # precision; dates at midnight are written as dates.
    base = {
        "o": [1, "1", 1.0, True, None, b"x", "a b", " pad "],
        "z": [0.0, -0.0, 1e-05, 1e16, np.nan, 1 / 3, 2.5e-300, 0.0],
        "f32": np.array([0.1, 0.2, 0.3, 0.1, 0.2, 0.3, 0.7, 0.8], dtype=np.float32),
        "d": pd.to_datetime(["2020-01-01", "2020-01-02", None, "2020-01-01", "2021-05-05", "2020-01-01", "2020-01-02", "2020-01-01"]),
        "u8": np.array([1, 2, 3, 4, 5, 6, 7, 255], dtype=np.uint8),
    }
    frame = pd.DataFrame(base).iloc[np.random.default_rng(0).integers(0, 8, 60)].reset_index(drop=True)
    frame.to_csv(tmp_path / "d.csv", index=False)
    cli.run("htree_learn", "--data", tmp_path / "d.csv", "--header", "--k", "1", "--alpha", "1", "--model", tmp_path / "cli.json")
    model = htree.HypertreeModel(k=1, alpha=1).fit(frame)
    model.save(tmp_path / "py.json")
    assert (tmp_path / "py.json").read_bytes() == (tmp_path / "cli.json").read_bytes()
    cats = dict(zip(model.feature_names_in_, model.model_.categories))
    assert sorted(cats["o"]) == sorted(["1", "1.0", "True", "", "b'x'", "a b", "pad"])
    assert {"0.0", "-0.0", "0.1", "2020-01-01"} <= set(cats["z"]) | set(cats["f32"]) | set(cats["d"])


def test_two_targets_and_unseen_rows_skipped(cli, fitted, tmp_path):
    model, path, test, _ = fitted
    test = test.copy()
    test["s"] = test["s"].astype(object)
    test.loc[[3, 7], "s"] = "unheard"  # evidence no row of the training held
    test.to_csv(tmp_path / "u.csv", index=False)
    out = tmp_path / "pred.csv"
    cli.run("htree_model", "predict", "--model", path, "--data", tmp_path / "u.csv", "--header", "--target", "cat,flag", "--proba", "--unseen", "skip", "--out", out)
    want = pd.read_csv(out, dtype=str, keep_default_na=False)
    p = model.predict_proba(test, ["cat", "flag"], unseen="skip")
    for (name, c) in p.columns:
        label = htree._frame.value_text(c)
        assert ["" if np.isnan(x) else g15(x) for x in p[(name, c)]] == list(want[f"P({name}={label})"])
    got = model.predict(test, ["cat", "flag"], unseen="skip")
    for name in ("cat", "flag"):
        assert [htree._frame.value_text(x) for x in got[name]] == list(want[name])
    per_row = cli.out("htree_model", "score", "--model", path, "--data", tmp_path / "u.csv", "--header", "--per-row", "--unseen", "skip")
    rows = [line.split(": ")[1] for line in per_row.splitlines() if line.startswith("row ")]
    assert ["skipped" if np.isnan(x) else g15(x) for x in model.score_samples(test, unseen="skip")] == rows


def test_the_structure_is_the_learned_hypertree(cli, tmp_path):
    frame = mixed_frame()
    frame.to_csv(tmp_path / "d.csv", index=False)
    states_file(frame, tmp_path / "st.csv")
    ht = tmp_path / "m.htree"
    cli.run("htree_learn", "--data", tmp_path / "d.csv", "--header", "--states", tmp_path / "st.csv", "--k", "2", "--model", tmp_path / "m.json", "--htree-out", ht)
    model = htree.HypertreeModel(k=2).fit(frame)
    names = list(frame.columns)
    lines = ht.read_text().split("\n")
    assert [tuple(names[int(v)] for v in line.split()[1:]) for line in lines[1:] if line] == model.cliques
    (tmp_path / "names.txt").write_text("\n".join(names) + "\n")
    assert model.to_dot() == cli.out("htree_export", "--htree", ht, "--format", "dot", "--names", tmp_path / "names.txt")
    # The junction tree: each separator is what its two cliques share, and
    # every variable's cliques are connected (the running intersection).
    for (a, b), sep in zip(model.junction_tree, model.separators):
        assert set(sep) == set(model.cliques[a]) & set(model.cliques[b])
    nx = pytest.importorskip("networkx")
    g = model.to_networkx()
    assert nx.is_forest(g) and g.number_of_nodes() == len(model.cliques)
    for v in names:
        holding = [c for c in g if v in c]
        assert not holding or nx.is_connected(g.subgraph(holding))
