"""Bad input raises ValueError (TypeError for a wrong type) with the line
the programs print after their name and source, and the interpreter goes
on."""

import numpy as np
import pandas as pd
import pytest

import htree
from conftest import ROOT

SAMPLES = ROOT / "examples" / "samples.csv"


def cli_message(p, program, source):
    """The program's one line on standard error, less "PROGRAM: SOURCE: "."""
    line = p.stderr.strip()
    assert p.returncode == 2 and "\n" not in line, p.stderr
    prefix = f"{program}: {source}: " if source else f"{program}: "
    assert line.startswith(prefix), line
    return line[len(prefix):]


def test_a_width_of_the_columns_or_more(cli):
    p = cli.run("htree_learn", "--data", SAMPLES, "--header", "--k", "3", "--model", "/dev/null", ok=False)
    with pytest.raises(ValueError) as e:
        htree.HypertreeModel(k=3).fit(pd.read_csv(SAMPLES, dtype=str))
    assert str(e.value) == cli_message(p, "htree_learn", SAMPLES)


def test_a_category_the_model_has_not_seen(cli, tmp_path):
    frame = pd.read_csv(SAMPLES, dtype=str)
    model = htree.HypertreeModel(k=1).fit(frame)
    model.save(tmp_path / "m.json")
    test = frame.head(4).copy()
    test.loc[2, "grass"] = "moist"
    test.to_csv(tmp_path / "test.csv", index=False)
    p = cli.run("htree_model", "score", "--model", tmp_path / "m.json", "--data", tmp_path / "test.csv", "--header", ok=False)
    # The program names the line of the file too, and its option --unseen.
    want = cli_message(p, "htree_model score", tmp_path / "test.csv")
    assert want == f"line 4: {'row 3, column 3 (' + repr('grass') + '): the model has no category ' + repr('moist')}; see --unseen"
    for call in (model.score_samples, lambda X: model.predict_proba(X, "rain")):
        with pytest.raises(ValueError) as e:
            call(test)
        assert want == f"line 4: {e.value}; see --unseen"
    # The interpreter and the model are as they were.
    assert model.score(frame) == pytest.approx(htree.load(tmp_path / "m.json").score(frame))


@pytest.mark.parametrize(
    "text",
    [
        "",
        '{"format": "htree_model", "version": 2}',
        (ROOT / "examples" / "samples.csv").read_text(),
    ],
    ids=["empty", "version", "not json"],
)
def test_a_bad_model_file_is_read_as_the_programs_read_it(cli, tmp_path, text):
    path = tmp_path / "bad.json"
    path.write_text(text)
    p = cli.run("htree_model", "sample", "--model", path, "--rows", "1", "--seed", "1", ok=False)
    with pytest.raises(ValueError) as e:
        htree.load(path)
    assert p.stderr.strip() == f"htree_model sample: {e.value}"


def test_queries_of_what_the_model_lacks():
    model = htree.HypertreeModel(k=1, alpha=1).fit(pd.read_csv(SAMPLES, dtype=str))
    cases = [
        (lambda: model.query("snow"), "marginal: no variable 'snow'"),
        (lambda: model.query("rain", {"grass": "moist"}), "evidence: 'grass' has no category 'moist'"),
        (lambda: model.query(["rain", "rain"]), "marginal: 'rain' is given twice"),
        (lambda: model.predict_proba(pd.DataFrame({"sprinkler": ["on"]}), "rain"), "no column is named 'grass', a variable of the model"),
        (lambda: htree.HypertreeModel(k="wide").fit(np.zeros((3, 2))), "k: 'wide' is neither a width of 1 or more nor auto"),
        (lambda: htree.HypertreeModel(alpha=1, bdeu=1).fit(np.zeros((3, 2))), "give alpha or bdeu, not both"),
        (lambda: htree.HypertreeModel().score_samples(np.zeros((3, 2))), "this HypertreeModel is not fitted yet: call fit, or read one with htree.load"),
    ]
    for call, message in cases:
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == message
    with pytest.raises(TypeError):
        htree.HypertreeModel(k=1.5).fit(np.zeros((3, 2)))


def test_impossible_evidence_under_maximum_likelihood(cli, tmp_path):
    # Without smoothing, a = x with b = v has probability 0: no row holds it.
    frame = pd.DataFrame({"a": ["x", "x", "y", "y"], "b": ["u", "u", "v", "v"]})
    frame.to_csv(tmp_path / "d.csv", index=False)
    model = htree.HypertreeModel(k=1, alpha=None).fit(frame)
    cli.run("htree_model", "fit", "--data", tmp_path / "d.csv", "--header", "--htree", _htree(tmp_path), "--out", tmp_path / "m.json")
    ml = htree.load(tmp_path / "m.json")
    p = cli.run("htree_model", "query", "--model", tmp_path / "m.json", "--evidence", "a=x,b=v", "--marginal", "a", ok=False)
    with pytest.raises(ValueError) as e:
        ml.query("a", {"a": "x", "b": "v"})
    assert p.stderr.strip() == f"htree_model query: {e.value}"
    assert model.query("a", {"b": "v"}).sum() == pytest.approx(1)


def _htree(tmp_path):
    path = tmp_path / "t.htree"
    path.write_text("2 1 1\n2 0 1\n")
    return path
