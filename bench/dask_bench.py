#!/usr/bin/env python3
"""Counting a long table on a local Dask cluster: 4 workers of 3 threads
against 1 worker of 3 threads, both split by rows (or --split), on the same partitioned
CSV files, each whgraph checked byte for byte against whgraph_from_data on
the concatenated file. Prints the time of each run split into reading
(reading and coding the partitions on the workers), counting (every
partition's counts), adding (the counts added pairwise in the cluster and
fetched) and the weights (entropies and the whgraph, on the client), and
the ratio of the two runs' times, from this one run. The files are read
as `python3 -m htree` reads them: a partition each, by the programs'
reader on the workers.

    python3 bench/dask_bench.py [--build build] [--rows 10000000] [--columns 50] [--k 2] [--split rows]

(`--rows 20000 --columns 200 --split subsets`: a wide table, split by
subsets.)

The data (rows x columns of 2 to 5 categories, in 24 files, and the
concatenated file) is generated once into /tmp/htree_dask_bench. Every
scheduler and worker listens on 127.0.0.1 only, without a dashboard.
"""

import argparse
import os
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[1]
DATA = Path("/tmp/htree_dask_bench")
FILES = 24


def generate(rows, columns, seed=7):
    """24 files part-XX.csv with a header each, and all.csv, their rows one
    after the other: single-letter values, each column depending on the one
    before."""
    d = DATA / f"{rows}x{columns}"
    if (d / "done").exists():
        return d
    d.mkdir(parents=True, exist_ok=True)
    rng = np.random.default_rng(seed)
    header = (",".join(f"v{j}" for j in range(columns)) + "\n").encode()
    bounds = [rows * i // FILES for i in range(FILES + 1)]
    with open(d / "all.csv", "wb") as whole:
        whole.write(header)
        for i in range(FILES):
            n = bounds[i + 1] - bounds[i]
            cells = np.empty((n, 2 * columns), dtype=np.uint8)
            prev = rng.integers(0, 5, n)
            for j in range(columns):
                r = 2 + j % 4
                x = np.where(rng.random(n) < 0.5, prev % r, rng.integers(0, r, n))
                cells[:, 2 * j] = ord("a") + x
                cells[:, 2 * j + 1] = ord(",")
                prev = x
            cells[:, -1] = ord("\n")
            body = cells.tobytes()
            with open(d / f"part-{i:02d}.csv", "wb") as f:
                f.write(header)
                f.write(body)
            whole.write(body)
    (d / "done").write_text("")
    return d


def run(d, k, workers, threads, split):
    import logging

    from distributed import Client, LocalCluster

    # The workers' connections closing at the end are no news.
    logging.getLogger("distributed").setLevel(logging.CRITICAL)

    import htree

    with LocalCluster(
        n_workers=workers,
        threads_per_worker=threads,
        processes=True,
        host="127.0.0.1",
        dashboard_address=None,
        memory_limit=0,
    ) as cluster, Client(cluster) as client:
        files = sorted(str(f) for f in d.glob("part-*.csv"))
        report = {}
        t0 = time.perf_counter()
        text = htree.weights(files, k, client=client, split=split, report=report)
        total = time.perf_counter() - t0
    return text, total, report


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=str(ROOT / "build"))
    ap.add_argument("--rows", type=int, default=10_000_000)
    ap.add_argument("--columns", type=int, default=50)
    ap.add_argument("--k", type=int, default=2)
    ap.add_argument("--split", choices=("rows", "subsets", "auto"), default="rows")
    a = ap.parse_args()
    sys.path.insert(0, os.path.join(a.build, "python"))
    os.environ["PYTHONPATH"] = os.path.join(a.build, "python") + os.pathsep + os.environ.get("PYTHONPATH", "")
    t0 = time.perf_counter()
    d = generate(a.rows, a.columns)
    print(f"data: {a.rows} rows x {a.columns} columns in {FILES} files ({time.perf_counter() - t0:.1f} s to make)")

    out = d / f"k{a.k}.whgraph"
    if not out.exists():
        t0 = time.perf_counter()
        subprocess.run(
            [os.path.join(a.build, "whgraph_from_data"), "--data", str(d / "all.csv"), "--header", "--k", str(a.k),
             "--threads", "12", "--nocomments", "--out", str(out)],
            check=True,
        )
        print(f"whgraph_from_data --threads 12 on all.csv: {time.perf_counter() - t0:.1f} s")
    want = out.read_bytes()

    times = {}
    for workers, threads in ((1, 3), (4, 3)):
        text, total, rep = run(d, a.k, workers, threads, a.split)
        same = text.encode() == want
        s = rep["seconds"]
        print(
            f"{workers} worker(s) x {threads} threads: {total:.1f} s; reading {s['reading']:.1f}, counting "
            f"{s['counting']:.1f}, adding {s['adding']:.2f}, weights {s['weights']:.2f}; "
            f"{rep['partitions']} partitions, by {rep['split']}; same bytes as whgraph_from_data: {same}"
        )
        if not same:
            sys.exit("the whgraphs differ")
        times[workers] = (total, s)
    (t1, s1), (t4, s4) = times[1], times[4]
    print(
        f"ratio 1 worker / 4 workers: {t1 / t4:.2f} in all; reading {s1['reading'] / s4['reading']:.2f}, "
        f"counting {s1['counting'] / s4['counting']:.2f}"
    )


if __name__ == "__main__":
    main()
