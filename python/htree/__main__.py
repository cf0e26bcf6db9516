"""python3 -m htree: the weights and the learning of a table in many CSV
files, counted on a dask.distributed cluster.

    python3 -m htree weights --scheduler ADDRESS --data 'part-*.csv' --header --k 2 --out W
    python3 -m htree learn --scheduler ADDRESS --data 'part-*.csv' --header --k 2 --model M

The whgraph is the file ``whgraph_from_data --nocomments`` writes for the
files read one after the other as one table; the model is the one
``htree_model fit`` fits on greedy_htree's hypertree of that whgraph
(improved by htree_improve unless --noimprove). An output is written to a
temporary file beside it and renamed when complete, so a job cut short
leaves no partial file. Messages are one line, as the programs print
them; the exit status is 2 for a slip in the options, 1 for other errors.
"""

from __future__ import annotations

import argparse
import glob
import os
import signal
import sys
import tempfile
from typing import Any, List, Optional

VERBS = ("weights", "learn")


class Usage(Exception):
    pass


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> None:  # one line, as the programs say it
        raise Usage(message)


def _parser(verb: str) -> _Parser:
    p = _Parser(
        prog=f"python3 -m htree {verb}",
        description=(
            "whgraph_from_data --nocomments of a table in CSV files, counted on a Dask cluster"
            if verb == "weights"
            else "a model of width k of a table in CSV files, counted on a Dask cluster"
        ),
        allow_abbrev=True,
    )
    p.add_argument("--scheduler", required=True, metavar="ADDRESS", help="the Dask scheduler (tcp://HOST:PORT)")
    p.add_argument(
        "--data",
        required=True,
        action="append",
        metavar="FILES",
        help="CSV files (a glob pattern; given again for more), read in the order of their names as one "
        "table, a partition each",
    )
    p.add_argument("--header", action="store_true", help="the first line of each file names the variables")
    p.add_argument("--k", required=True, type=int, metavar="K", help="width of the hypertree")
    if verb == "weights":
        p.add_argument("--out", required=True, metavar="OUT", help="weighted hypergraph (output); - for standard output")
    else:
        p.add_argument("--model", required=True, metavar="OUT", help="model file (output); - for standard output")
        p.add_argument("--noimprove", action="store_true", help="the greedy hypertree as it is, not improved")
    p.add_argument("--score", choices=("ll", "bic", "bdeu"), default="ll", help="what the weights score (default: ll)")
    p.add_argument("--ess", type=float, metavar="E", help="equivalent sample size of --score bdeu")
    if verb == "weights":
        p.add_argument("--alpha", type=float, metavar="A", help="entropies of counts with A added to every cell")
        p.add_argument("--bdeu", type=float, metavar="E", help="entropies of counts with E spread over each subset's cells")
    else:
        p.add_argument("--alpha", type=float, metavar="A", help="tables smoothed by A added to every count")
        p.add_argument("--bdeu", type=float, metavar="E", help="tables smoothed by BDeu of equivalent sample size E")
    p.add_argument("--threads", type=int, default=1, metavar="N", help="C++ threads of each task (default: 1)")
    p.add_argument(
        "--split", choices=("auto", "rows", "subsets"), default="auto", help="how the counting is split (default: auto)"
    )
    p.add_argument("--verbose", action="store_true", help="print the split and the seconds of each stage")
    return p


def _files(patterns: List[str]) -> List[str]:
    files: List[str] = []
    for pat in patterns:
        got = sorted(glob.glob(pat)) if glob.has_magic(pat) else [pat]
        if not got:
            raise ValueError(f"{pat}: no file matches")
        for f in got:
            if not os.path.isfile(f):
                raise ValueError(f"{f}: No such file or directory")
        files += got
    return files


def _write(path: str, text: str) -> None:
    """Writes text to path through a temporary file renamed when complete."""
    if path == "-":
        sys.stdout.write(text)
        sys.stdout.flush()
        return
    d = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=d, prefix="." + os.path.basename(path) + ".", suffix=".part")
    try:
        with os.fdopen(fd, "w", encoding="utf-8", errors="surrogateescape", newline="") as f:
            f.write(text)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def _check_out(path: str) -> None:
    if path == "-":
        return
    d = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(d) or not os.access(d, os.W_OK):
        raise ValueError(f"{path}: cannot be written (no such folder, or no permission)")


def run(verb: str, argv: List[str]) -> int:
    name = f"htree {verb}"
    try:
        a = _parser(verb).parse_args(argv)
    except Usage as e:
        print(f"{name}: {e}; try 'python3 -m htree {verb} --help'", file=sys.stderr)
        return 2
    try:
        out = a.out if verb == "weights" else a.model
        _check_out(out)
        files = _files(a.data)
        if a.alpha is not None and a.bdeu is not None:
            raise Usage("give --alpha or --bdeu, not both")
        if a.k < 1:
            raise Usage(f"--k {a.k}: give a width of 1 or more")
        try:
            from distributed import Client
        except ImportError:
            raise ValueError("needs dask and distributed: pip install 'dask[distributed]'") from None
        import htree
        from . import _dask

        try:
            client = Client(a.scheduler, timeout="20s")
        except (OSError, TimeoutError, ValueError) as e:
            raise ValueError(f"cannot reach the scheduler at {a.scheduler}: {e}") from None
        try:
            # A partition a file, read on a worker by the programs' reader.
            X = files
            if verb == "weights":
                report: dict = {}
                text = _dask.weights(
                    X, a.k, a.score, a.alpha, a.bdeu, a.ess, None, a.threads, client, a.split, report, a.header
                )
                _write(out, text)
            else:
                if a.score != "bdeu" and a.ess is not None:
                    raise Usage(f"--ess is the prior of --score bdeu, not of --score {a.score}")
                model = htree.HypertreeModel(
                    k=a.k,
                    structure_score=a.score,
                    alpha=a.alpha,
                    bdeu=a.bdeu,
                    ess=1.0 if a.ess is None else a.ess,
                    improve=not a.noimprove,
                    threads=a.threads,
                )
                _dask.fit(model, X, client, a.split, a.header)
                report = model.report_
                _write(out, model.model_.text())
            if a.verbose:
                print(_dask.report_text(report), file=sys.stderr)
        finally:
            client.close()
    except Usage as e:
        print(f"{name}: {e}; try 'python3 -m htree {verb} --help'", file=sys.stderr)
        return 2
    except (ValueError, OSError, TypeError, MemoryError, RuntimeError) as e:
        text = " ".join(str(e).split()) or type(e).__name__
        print(f"{name}: {text}", file=sys.stderr)
        return 1
    return 0


def main(argv: Optional[List[str]] = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    # A job stopped by SIGTERM unwinds as one stopped by Ctrl-C: the
    # temporary output is removed and the cluster's client closed.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    if not argv or argv[0] in ("-h", "--help"):
        print(__doc__.strip())
        print("\nverbs: weights, learn; 'python3 -m htree VERB --help' shows the options of a verb.")
        return 0
    if argv[0] not in VERBS:
        print(f"htree: no verb {argv[0]!r}: the verbs are weights and learn; try 'python3 -m htree --help'", file=sys.stderr)
        return 2
    return run(argv[0], argv[1:])


if __name__ == "__main__":
    sys.exit(main())
