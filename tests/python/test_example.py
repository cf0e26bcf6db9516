"""The example script runs, and its answers are the programs' own."""

import os
import subprocess
import sys

import htree
from conftest import ROOT


def test_the_quickstart_answers_as_the_programs_do(cli, tmp_path):
    p = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "python_quickstart.py")],
        capture_output=True,
        text=True,
        env=dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(htree.__file__))),
        cwd=tmp_path,
    )
    assert p.returncode == 0, p.stderr
    out = p.stdout.splitlines()
    model = tmp_path / "m.json"
    report = cli.out("htree_learn", "--data", ROOT / "examples" / "samples.csv", "--header", "--model", model)
    assert [l for l in report.splitlines() if l.startswith("chosen:")] == [out[0]]
    query = cli.out("htree_model", "query", "--model", model, "--evidence", "grass=wet", "--marginal", "rain")
    i = out.index(query.splitlines()[0])
    assert out[i : i + 3] == query.splitlines()
    # pgmpy's marginal, where it ran, is the program's.
    if "pgmpy: not installed" not in out:
        theirs = [line[len("pgmpy: ") :].split("\t") for line in out if line.startswith("pgmpy: rain=")]
        ours = [line.split("\t") for line in query.splitlines()[1:]]
        assert [c for c, _ in theirs] == [c for c, _ in ours]
        assert all(abs(float(a) - float(b)) < 1e-9 for (_, a), (_, b) in zip(theirs, ours))
    predicted = cli.out("htree_model", "predict", "--model", model, "--data", ROOT / "examples" / "samples.csv", "--header", "--target", "rain", "--out", tmp_path / "rain.csv")
    accuracy = float(predicted.splitlines()[1].split("accuracy = ")[1].split()[0])
    assert "accuracy of the rain: %.2f" % accuracy in out
