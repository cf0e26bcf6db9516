"""The Python package's tests: the package as PYTHONPATH gives it (make test
stages it in the build directory), the programs from HTREE_BUILD (default:
build/ of the project)."""

import os
import subprocess
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("HTREE_BUILD", ROOT / "build"))


def program(name):
    path = BUILD / name
    if not path.exists():
        pytest.skip(f"{name} is not built in {BUILD}")
    return str(path)


class Cli:
    """Runs the programs; run() returns what they print on standard output."""

    def __init__(self, tmp):
        self.tmp = tmp

    def run(self, name, *args, ok=True):
        p = subprocess.run([program(name), *map(str, args)], capture_output=True, text=True)
        if ok:
            assert p.returncode == 0, p.stderr
        return p

    def out(self, name, *args):
        return self.run(name, *args).stdout


@pytest.fixture
def cli(tmp_path):
    return Cli(tmp_path)


def mixed_frame(n=400, seed=3):
    """A frame of every kind of column the package codes, its columns
    dependent on each other so that the learned structure has cliques:
    strings with a missing value and blanks, integers, booleans, a
    categorical with a category no row holds, floats with NaN, and a
    nullable integer with pd.NA."""
    rng = np.random.default_rng(seed)
    a = rng.integers(0, 3, n)
    b = (a + rng.integers(0, 2, n)) % 3
    c = (b + (rng.random(n) < 0.2)) % 2 == 1
    d = np.where(rng.random(n) < 0.7, a, rng.integers(0, 3, n))
    words = np.array(["low", " mid ", "high"], dtype=object)
    s = words[a].copy()
    s[rng.random(n) < 0.05] = None
    f = np.array([0.5, 1.0, 2.25])[b]
    f[rng.random(n) < 0.05] = np.nan
    g = pd.array(np.where(c, 7, -1), dtype="Int64")
    g[rng.random(n) < 0.05] = pd.NA
    return pd.DataFrame(
        {
            "s": s,
            "i": b * 10,
            "flag": c,
            "cat": pd.Categorical(np.array(["x", "y", "z"])[d], categories=["z", "y", "x", "w"]),
            "f": f,
            "g": g,
        }
    )


def states_file(frame, path):
    """A states file that declares each categorical column's categories, as
    --states reads it: every column present, the others holding a value of
    their own."""
    rows = max(len(frame[c].cat.categories) if isinstance(frame[c].dtype, pd.CategoricalDtype) else 1 for c in frame)
    states = {}
    for c in frame:
        if isinstance(frame[c].dtype, pd.CategoricalDtype):
            cats = list(frame[c].cat.categories)
            states[c] = cats + [cats[-1]] * (rows - len(cats))
        else:
            states[c] = [frame[c].iloc[0]] * rows
    pd.DataFrame(states).to_csv(path, index=False)
