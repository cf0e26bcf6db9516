"""The building blocks of htree_learn, each the code of its program:
the weights of a table (whgraph_from_data), the greedy hypertree of a
whgraph (greedy_htree) and its true weight (htree_check)."""

from __future__ import annotations

import os
import tempfile
from typing import Any, List, NamedTuple, Optional, Tuple, Union

import numpy as np

from . import _core, _dask
from ._frame import code_table



class Whgraph(NamedTuple):
    """A weighted hypergraph as arrays: nv vertices, width k, and one record
    per set of 0 to k+1 vertices (a tuple, ascending) with its weight, in
    the records' order (which fixes the hyperedges' indices)."""

    nv: int
    k: int
    records: List[Tuple[int, ...]]
    weights: np.ndarray

    def text(self) -> str:
        """The whgraph file's text (weights in the shortest form that reads
        back to the same double)."""
        lines = ["%d %d %d" % (self.nv, len(self.records), self.k)]
        for r, w in zip(self.records, self.weights):
            lines.append(" ".join(map(str, (len(r),) + tuple(r))) + " " + repr(float(w)))
        return "\n".join(lines) + "\n"

    @staticmethod
    def parse(text: str) -> "Whgraph":
        """The arrays of a whgraph file's text ('#' lines skipped)."""
        tokens = " ".join(l for l in text.splitlines() if not l.startswith("#")).split()
        nv, nh, k = int(tokens[0]), int(tokens[1]), int(tokens[2])
        at, records, weights = 3, [], np.empty(nh)
        for i in range(nh):
            m = int(tokens[at])
            records.append(tuple(int(t) for t in tokens[at + 1 : at + 1 + m]))
            weights[i] = float(tokens[at + 1 + m])
            at += m + 2
        return Whgraph(nv, k, records, weights)


PathOrText = Union[str, "os.PathLike[str]", Whgraph]


class Greedy(NamedTuple):
    """The greedy hypertree: its hyperedges (vertex lists, from 0), the
    weight and offset greedy_htree reports, and the htree file's text."""

    hyperedges: List[Tuple[int, ...]]
    weight: float
    offset: float
    htree: str


def _read(path: str) -> str:
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        return f.read()


def _as_file(d: str, name: str, value: PathOrText) -> str:
    """A path for a file's text, a Whgraph or a path: a str that holds a
    line end is the text itself, anything else names a file."""
    if isinstance(value, Whgraph):
        value = value.text()
    if isinstance(value, str) and "\n" in value:
        path = os.path.join(d, name)
        with open(path, "w", encoding="utf-8", errors="surrogateescape", newline="") as f:
            f.write(value)
        return path
    return os.fspath(value)


def weights(
    X: Any,
    k: int,
    score: str = "ll",
    alpha: Optional[float] = None,
    bdeu: Optional[float] = None,
    ess: Optional[float] = None,
    bins: Optional[int] = None,
    threads: int = 1,
    as_arrays: bool = False,
    client: Any = None,
    split: str = "auto",
    report: Optional[dict] = None,
) -> Union[str, Whgraph]:
    """The weighted hypergraph of a table: every set of up to k+1 columns
    weighed by what it adds to the score (``ll``, ``bic`` or ``bdeu``), as
    the text of the whgraph file ``whgraph_from_data --nocomments`` writes
    for X written as CSV, or with as_arrays its records and weights.

    X may be a Dask DataFrame (``dask.dataframe.read_csv("part-*.csv")``):
    it is then coded and counted on the cluster of client (None: the
    current default client), split by rows or by subsets (``split``:
    ``"auto"`` chooses by the table's shape), each task running the C++
    counting with ``threads`` threads; the text is the same. report, a
    dict, gets the split chosen, why, and the seconds of each stage. With
    a client, X may also be a list of CSV files, a partition each, read on
    the workers by the programs' own reader."""
    if _dask.is_dask_frame(X) or (client is not None and isinstance(X, (list, tuple)) and X and isinstance(X[0], (str, os.PathLike))):
        text = _dask.weights(X, k, score, alpha, bdeu, ess, bins, threads, client, split, report)
        return Whgraph.parse(text) if as_arrays else text
    names, cols = code_table(X)
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "weights.whgraph")
        _core.weights(
            names or [],
            [c.codes for c in cols],
            [c.texts for c in cols],
            out,
            int(k),
            score,
            0.0 if alpha is None else float(alpha),
            0.0 if bdeu is None else float(bdeu),
            1.0 if ess is None else float(ess),
            ess is not None,
            0 if bins is None else int(bins),
            int(threads),
        )
        text = _read(out)
    return Whgraph.parse(text) if as_arrays else text


def greedy(whgraph: PathOrText) -> Greedy:
    """greedy_htree on a whgraph (its file's path, its text or a Whgraph): the
    hypertree of width k that it builds, heaviest hyperedge first."""
    with tempfile.TemporaryDirectory() as d:
        src = _as_file(d, "in.whgraph", whgraph)
        out = os.path.join(d, "out.htree")
        weight, offset, edges = _core.greedy(src, out)
        return Greedy([tuple(e) for e in edges], weight, offset, _read(out))


class Improved(NamedTuple):
    """A hypertree made heavier by htree_improve's search: its hyperedges,
    the true weights of the start and of the result, the moves taken,
    whether the time limit cut the search short or thin made it a
    hyperforest, and the htree file's text."""

    hyperedges: List[Tuple[int, ...]]
    start_weight: float
    result_weight: float
    moves: int
    timed_out: bool
    thinned: bool
    htree: str


def improve(
    whgraph: PathOrText,
    htree: Optional[PathOrText] = None,
    threads: int = 1,
    time_limit: Optional[float] = None,
    max_moves: int = -1,
    thin: bool = False,
) -> Improved:
    """htree_improve: the local search for a heavier hypertree of a whgraph
    (a path, or the text), from htree (a path or the text; None: its own
    growth), with ``--threads``, ``--time-limit``, ``--max-moves`` and
    ``--thin``."""
    with tempfile.TemporaryDirectory() as d:
        src = _as_file(d, "in.whgraph", whgraph)
        start = "" if htree is None else _as_file(d, "in.htree", htree)
        out = os.path.join(d, "out.htree")
        limit = 0.0 if time_limit is None else float(time_limit)
        r = _core.improve(src, start, out, int(threads), limit, int(max_moves), bool(thin))
        edges = [tuple(e) for e in r["hyperedges"]]
        return Improved(
            edges, r["start_weight"], r["result_weight"], r["moves"], r["timed_out"], r["thinned"], _read(out)
        )


def check(whgraph: PathOrText, htree: PathOrText) -> float:
    """The true weight of a hypertree or hyperforest (its file's path or
    text) under a whgraph, as htree_check prints it: every one-vertex
    weight plus every covered subset once. A file that is no hyperforest of
    the whgraph raises ValueError with htree_check's message."""
    with tempfile.TemporaryDirectory() as d:
        w, _ = _core.check(_as_file(d, "in.whgraph", whgraph), _as_file(d, "in.htree", htree))
        return w
