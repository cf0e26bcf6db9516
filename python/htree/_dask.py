"""Counting a Dask DataFrame on a dask.distributed cluster.

Every weight of whgraph_from_data comes from the cell counts of subsets of
columns, and a count is a sum over rows; so a table in partitions is coded
and counted inside the cluster's tasks, by the same C++ as on one machine:

1. Each partition is read and coded on a worker (by first appearance,
   ``_frame.code_series``), and only the text of each distinct value comes
   back. The categories of the whole table are those texts taken partition
   by partition, in order: the order of first appearance in the
   concatenated table, which is how the programs number a CSV file's
   categories. Each partition's codes are then renumbered into those.
2. Either split by rows: each partition's counts of every subset of up to
   k+1 columns, added pairwise in the cluster (long tables); or split by
   subsets: the coded columns sent to every worker once and blocks of
   subsets counted on all rows, each task returning its subsets'
   entropies (wide tables, whose counts would outweigh the rows).
3. The entropies and the whgraph are computed from the summed counts as
   whgraph_from_data computes them, so the file is the same, byte for byte.

A worker lost in the middle changes nothing: its tasks are run again from
the partitions' files, and every step is a pure function of them.
"""

from __future__ import annotations

import math
import os
import tempfile
import time
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np

from . import _core
from ._frame import as_read, code_series

SPLITS = ("auto", "rows", "subsets")


def is_dask_frame(X: Any) -> bool:
    """Whether X is a Dask DataFrame (without importing Dask)."""
    return (type(X).__module__ or "").startswith("dask") and hasattr(X, "to_delayed") and hasattr(X, "npartitions")


def get_client(client: Any) -> Any:
    """The client given, or the current default one."""
    if client is not None:
        return client
    try:
        from distributed import default_client
    except ImportError:
        raise ImportError(
            "a Dask DataFrame is counted on a dask.distributed cluster: pip install 'dask[distributed]'"
        ) from None
    try:
        return default_client()
    except ValueError:
        raise ValueError(
            "a Dask DataFrame is counted on a dask.distributed cluster: give client=, or start a "
            "Client first"
        ) from None


# What the tasks run on the workers: module-level functions, so that they
# pickle by reference to this module.
def _code_part(df: Any) -> Dict[str, Any]:
    cols = [code_series(df.iloc[:, j], None) for j in range(df.shape[1])]
    # Kept on the worker in the narrowest integers that hold them.
    codes = [c.codes.astype(np.min_scalar_type(max(len(c.texts) - 1, 0))) for c in cols]
    return {"n": len(df), "codes": codes, "texts": [c.texts for c in cols]}


def _code_file(path: str, header: bool) -> Dict[str, Any]:
    """A CSV file read and coded as the programs read it (by the same C++)."""
    with open(path, "rb") as f:
        data = f.read()
    names, n, codes, texts = _core.code_csv(data, header, path)
    return {"n": n, "codes": codes, "texts": texts, "names": names, "source": path}


def _texts_of(part: Dict[str, Any]) -> Tuple[int, List[List[str]], Optional[List[str]], str]:
    return part["n"], part["texts"], part.get("names"), part.get("source", "")


def _global_codes(part: Dict[str, Any], remap: Sequence[np.ndarray]) -> List[np.ndarray]:
    return [np.ascontiguousarray(r[c], dtype=np.int32) for r, c in zip(remap, part["codes"])]


def _count_rows(part: Dict[str, Any], remap: Sequence[np.ndarray], ncat: List[int], k: int, threads: int) -> tuple:
    return _core.subset_counts(_global_codes(part, remap), ncat, k, 0, -1, True, threads)


def _add_counts(a: tuple, b: tuple) -> tuple:
    return _core.add_counts(a, b)


def _columns_of(parts: List[Dict[str, Any]], remaps: List[Sequence[np.ndarray]]) -> List[np.ndarray]:
    pieces = [_global_codes(p, r) for p, r in zip(parts, remaps)]
    return [np.ascontiguousarray(np.concatenate([p[v] for p in pieces])) for v in range(len(pieces[0]))]


def _count_block(
    columns: List[np.ndarray], ncat: List[int], k: int, first: int, last: int, small: bool, threads: int, score: tuple
) -> tuple:
    counts = _core.subset_counts(columns, ncat, k, first, last, small, threads)
    return _core.count_statistics(counts, len(ncat), len(columns[0]), ncat, k, *score)


def _family_counts(
    part: Dict[str, Any], remap: Sequence[np.ndarray], categories: List[List[str]], k: int, edges: list
) -> list:
    return list(_core.family_counts([], _global_codes(part, remap), categories, k, edges))


def _add_tables(a: list, b: list) -> list:
    return [x + y for x, y in zip(a, b)]


def _tree(client: Any, fn: Any, futures: list) -> Any:
    """The futures combined pairwise by fn, in the cluster; the last one."""
    while len(futures) > 1:
        pairs = [client.submit(fn, futures[i], futures[i + 1], pure=False) for i in range(0, len(futures) - 1, 2)]
        if len(futures) % 2:
            pairs.append(futures[-1])
        futures = pairs
    return futures[0]


class Coded:
    """A Dask DataFrame coded in the cluster: each partition's codes stay
    on a worker (futures), with the categories of the whole table here."""

    def __init__(self, client: Any, X: Any, header: bool = True) -> None:
        """X: a Dask DataFrame, or a list of CSV files (a partition each,
        read by the programs' reader)."""
        import dask

        t0 = time.perf_counter()
        self.client = client
        files = isinstance(X, (list, tuple))
        if files:
            tasks = [dask.delayed(_code_file, pure=True)(os.fspath(f), header) for f in X]
            self.names: Optional[List[str]] = None
            self.nv = -1
        else:
            tasks = [dask.delayed(_code_part)(p) for p in X.to_delayed()]
            self.names = [as_read(str(c)) for c in X.columns] if header else None
            self.nv = len(X.columns)
            if self.nv == 0:
                raise ValueError("the table has no columns")
        futures = client.compute(tasks)
        info = client.gather(client.map(_texts_of, futures, pure=False))
        if files:
            self.nv = len(info[0][1])
            self.names = info[0][2] if header else None
            for n, texts, names, source in info:
                if len(texts) != self.nv:
                    raise ValueError(f"{source}: {len(texts)} columns, but {info[0][3]} has {self.nv}")
                if header and names != self.names:
                    raise ValueError(f"{source}: line 1: the names differ from those of {info[0][3]}")
        self.categories: List[List[str]] = [[] for _ in range(self.nv)]
        index: List[Dict[str, int]] = [{} for _ in range(self.nv)]
        self.parts: list = []
        self.remaps: List[List[np.ndarray]] = []
        self.rows: List[int] = []
        for f, (n, texts, _, _) in zip(futures, info):
            if n == 0:
                continue
            remap = []
            for v in range(self.nv):
                cats, at = self.categories[v], index[v]
                r = np.empty(len(texts[v]), dtype=np.int32)
                for i, t in enumerate(texts[v]):
                    j = at.get(t)
                    if j is None:
                        j = at[t] = len(cats)
                        cats.append(t)
                    r[i] = j
                remap.append(r)
            self.parts.append(f)
            self.remaps.append(remap)
            self.rows.append(n)
        self.n = sum(self.rows)
        if self.n == 0:
            raise ValueError("no samples" + (" after the header line" if header else ""))
        self.ncat = [len(c) for c in self.categories]
        self.partitions = len(futures)
        self.seconds_reading = time.perf_counter() - t0

    def workers(self) -> Tuple[int, int]:
        """(workers, their threads in all)."""
        info = self.client.scheduler_info().get("workers", {})
        return len(info), sum(w.get("nthreads", 1) for w in info.values())


def choose_split(n: int, nv: int, k: int, ncat: Sequence[int], partitions: int) -> Tuple[str, str]:
    """By rows or by subsets, and why: by rows while the counts of all
    partitions (a partition's counts of a subset: at most its cells, at most
    its rows) take no more room than the table's codes, else by subsets."""
    m = min(k + 1, nv)
    subsets = math.comb(nv, m)
    mean_log = sum(math.log(max(c, 1)) for c in ncat) / max(len(ncat), 1)
    cells = math.exp(min(m * mean_log, 700.0))
    counts = partitions * subsets * min(cells, n / max(partitions, 1))
    if partitions > 1 and counts <= n * nv:
        return "rows", (
            f"by rows: {partitions} partitions of {subsets} subsets of {m} columns, about "
            f"{counts:.3g} counts to add against {n * nv:.3g} codes"
        )
    return "subsets", (
        f"by subsets: {subsets} subsets of {m} columns, about {counts:.3g} counts by partition "
        f"against {n * nv:.3g} codes sent once"
        if partitions > 1
        else f"by subsets: one partition, its {n * nv:.3g} codes sent once"
    )


def _check_k(k: Any, nv: int) -> int:
    if isinstance(k, bool) or not isinstance(k, (int, np.integer)) or k < 1:
        raise ValueError(f"k = {k!r}: give a width of 1 or more")
    if k > nv:
        raise ValueError(f"k = {k}, but the data has {nv} variables")
    return int(k)


def subset_statistics(
    coded: Coded, k: int, score: tuple, threads: int = 1, split: str = "auto", report: Optional[dict] = None
) -> Tuple[np.ndarray, np.ndarray]:
    """The entropy and the score's statistic (or an empty array) of every
    subset of up to k+1 columns, by rank, counted in the cluster."""
    if split not in SPLITS:
        raise ValueError(f"split: {split!r} is none of 'auto', 'rows', 'subsets'")
    client = coded.client
    why = f"by {split}: as asked"
    if split == "auto":
        split, why = choose_split(coded.n, coded.nv, k, coded.ncat, len(coded.parts))
    t0 = time.perf_counter()
    seconds: Dict[str, float] = {"reading": coded.seconds_reading}
    if split == "rows":
        from distributed import wait

        counted = [
            client.submit(_count_rows, f, r, coded.ncat, k, threads, pure=False)
            for f, r in zip(coded.parts, coded.remaps)
        ]
        wait(counted)
        t1 = time.perf_counter()
        seconds["counting"] = t1 - t0
        total = _tree(client, _add_counts, counted).result()
        del counted
        t2 = time.perf_counter()
        seconds["adding"] = t2 - t1
        ranks, h, x = _core.count_statistics(total, coded.nv, coded.n, coded.ncat, k, *score)
        results = [(ranks, h, x)]
    else:
        columns = _columns_of(client.gather(coded.parts), coded.remaps)
        shared = client.scatter(columns, broadcast=True)
        del columns
        _, nthreads = coded.workers()
        prefixes = _core.subset_prefixes(coded.nv, k)
        nblocks = max(1, min(prefixes, 4 * max(nthreads, 1)))
        cuts = [prefixes * i // nblocks for i in range(nblocks + 1)]
        blocks = [
            client.submit(_count_block, shared, coded.ncat, k, a, b, i == 0, threads, score, pure=False)
            for i, (a, b) in enumerate(zip(cuts, cuts[1:]))
        ]
        results = client.gather(blocks)
        del blocks, shared
        # The columns' gathering and sending, and the blocks' counting.
        seconds["counting"] = time.perf_counter() - t0
        seconds["adding"] = 0.0
    count = 1 + sum(len(r[0]) for r in results)
    h = np.zeros(count)
    x = np.zeros(count) if len(results[0][2]) else np.zeros(0)
    for ranks, hh, xx in results:
        h[ranks] = hh
        if len(x):
            x[ranks] = xx
    if report is not None:
        workers, nthreads = coded.workers()
        report.update(
            split=split,
            why=why,
            partitions=coded.partitions,
            rows=coded.n,
            columns=coded.nv,
            workers=workers,
            worker_threads=nthreads,
            seconds=seconds,
        )
    return h, x


def _score_args(score: str, alpha: Optional[float], bdeu: Optional[float], ess: Optional[float]) -> tuple:
    return (
        score,
        0.0 if alpha is None else float(alpha),
        0.0 if bdeu is None else float(bdeu),
        1.0 if ess is None else float(ess),
        ess is not None,
    )


def coded_weights(
    coded: Coded,
    k: int,
    score: str = "ll",
    alpha: Optional[float] = None,
    bdeu: Optional[float] = None,
    ess: Optional[float] = None,
    threads: int = 1,
    split: str = "auto",
    report: Optional[dict] = None,
) -> str:
    """The text of whgraph_from_data --nocomments on the coded table."""
    k = _check_k(k, coded.nv)
    args = _score_args(score, alpha, bdeu, ess)
    # The options are checked (with the programs' messages) before the cluster works.
    _core.count_statistics(
        (np.zeros(0, np.int32), np.zeros(1, np.int64), np.zeros(0, np.uint64), np.zeros(0, np.uint64)),
        coded.nv, coded.n, coded.ncat, k, *args,
    )
    rep: dict = {} if report is None else report
    h, x = subset_statistics(coded, k, args, threads, split, rep)
    t0 = time.perf_counter()
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "weights.whgraph")
        _core.statistics_weights(coded.nv, coded.n, coded.ncat, k, *args, h, x, out, max(threads, 1))
        with open(out, encoding="utf-8", newline="") as f:
            text = f.read()
    rep["seconds"]["weights"] = time.perf_counter() - t0
    return text


def weights(
    X: Any,
    k: int,
    score: str = "ll",
    alpha: Optional[float] = None,
    bdeu: Optional[float] = None,
    ess: Optional[float] = None,
    bins: Optional[int] = None,
    threads: int = 1,
    client: Any = None,
    split: str = "auto",
    report: Optional[dict] = None,
    header: bool = True,
) -> str:
    """htree.weights of a Dask DataFrame, counted on the client's cluster."""
    if bins:
        raise ValueError("bins: a Dask DataFrame's numbers are not put in bins; give its columns as categories")
    client = get_client(client)
    if not isinstance(X, (list, tuple)):
        _check_k(k, len(X.columns))
    return coded_weights(Coded(client, X, header), k, score, alpha, bdeu, ess, threads, split, report)


def fit(model: Any, X: Any, client: Any = None, split: str = "auto", header: bool = True) -> Any:
    """HypertreeModel.fit on a Dask DataFrame: the weights of the given
    score counted in the cluster, greedy_htree's hypertree of them (made
    heavier by htree_improve unless improve is off), and its tables
    counted in the cluster and estimated as htree_model fit estimates
    them."""
    from ._blocks import greedy, improve

    a = model._learn_args()
    if a["k"] == 0:
        raise ValueError("k: 'auto' chooses k by held-out rows, which a Dask DataFrame is not split into; give k")
    if a["components"] != 1:
        raise ValueError("n_components: a Dask DataFrame is fitted with one component")
    if a["bins"]:
        raise ValueError("bins: a Dask DataFrame's numbers are not put in bins; give its columns as categories")
    if model.states:
        raise ValueError("states: not with a Dask DataFrame")
    client = get_client(client)
    coded = Coded(client, X, header)
    k = _check_k(a["k"], coded.nv)
    if k >= coded.nv and coded.nv > 1:
        raise ValueError(f"k = {k}, but the data has {coded.nv} columns: k can be at most {coded.nv - 1}")
    score = "ll" if a["score"] == "auto" else a["score"]
    report: dict = {}
    text = coded_weights(
        coded,
        k,
        score,
        None,
        None,
        a["ess"] if score == "bdeu" else None,
        a["threads"],
        split,
        report,
    )
    t0 = time.perf_counter()
    g = greedy(text)
    edges = [list(e) for e in g.hyperedges]
    structure = "greedy"
    if a["improve"]:
        edges = [list(e) for e in improve(text, g.htree, threads=max(a["threads"], 1)).hyperedges]
        structure = "greedy, improved"
    report["seconds"]["structure"] = time.perf_counter() - t0
    t0 = time.perf_counter()
    tables = [
        client.submit(_family_counts, f, r, coded.categories, k, edges, pure=False)
        for f, r in zip(coded.parts, coded.remaps)
    ]
    counts = _tree(client, _add_tables, tables).result()
    del tables
    est, value = ("lidstone", a["alpha"]) if a["alpha"] > 0 else ("bdeu", a["bdeu"]) if a["bdeu"] > 0 else ("ml", 0.0)
    mix = _core.model_of_counts(coded.names or [], coded.categories, coded.n, k, edges, est, value, counts)
    report["seconds"]["tables"] = time.perf_counter() - t0
    model._set_fitted(mix, None)
    report.update(k=k, structure=structure, score=score, tables=mix.estimator[0])
    model.report_ = report
    model.k_ = k
    if model.verbose:
        print(report_text(report))
    return model


def report_text(report: dict) -> str:
    """The report of a job on a cluster, a few lines."""
    lines = [
        f"table: {report['rows']} rows, {report['columns']} columns, {report['partitions']} partitions; "
        f"cluster: {report['workers']} workers, {report['worker_threads']} threads",
        f"split: {report['why']}",
        "seconds: " + ", ".join(f"{k} {v:.2f}" for k, v in report["seconds"].items()),
    ]
    if "structure" in report:
        lines.append(
            f"model: k = {report['k']}, structure {report['structure']} ({report['score']}), tables {report['tables']}"
        )
    return "\n".join(lines)
