"""A table in CSV files counted on a real dask.distributed cluster: a
scheduler and worker processes started here on 127.0.0.1 (no dashboard,
no other address), stopped at the end. The whgraph and the model must be
byte for byte what the programs make of the files concatenated, also when
a worker is killed in the middle of the job."""

import json
import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

from conftest import program

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")

import htree  # noqa: E402
from htree import _dask  # noqa: E402
from htree.__main__ import _write  # noqa: E402

# The workers import htree from where this process does.
PACKAGE = str(Path(htree.__file__).resolve().parents[1])


def _env():
    env = dict(os.environ)
    env["PYTHONPATH"] = PACKAGE + os.pathsep + env.get("PYTHONPATH", "")
    return env


class Cluster:
    """A scheduler and single-threaded workers, each its own process."""

    def __init__(self, tmp, workers):
        self.procs = []
        self.workers = []
        self.tmp = tmp
        sched = tmp / "scheduler.json"
        self.procs.append(
            self._start(
                "dask_scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                "--scheduler-file", str(sched), log="scheduler",
            )
        )
        deadline = time.time() + 60
        while not sched.exists() and time.time() < deadline:
            time.sleep(0.05)
        self.address = json.loads(sched.read_text())["address"]
        assert self.address.startswith("tcp://127.0.0.1:")
        for i in range(workers):
            self.add_worker(f"worker{i}")
        self.client = distributed.Client(self.address, timeout="60s")
        self.client.wait_for_workers(workers, timeout=60)

    def _start(self, cli, *args, log):
        out = open(self.tmp / f"{log}.log", "w")
        return subprocess.Popen(
            [sys.executable, "-m", f"distributed.cli.{cli}", *args],
            stdout=out, stderr=subprocess.STDOUT, env=_env(), start_new_session=True,
        )

    def add_worker(self, name):
        # No nanny: a worker killed stays dead, as a lost machine does.
        p = self._start(
            "dask_worker", self.address, "--nthreads", "1", "--host", "127.0.0.1", "--no-dashboard",
            "--no-nanny", "--name", name, log=name,
        )
        self.procs.append(p)
        self.workers.append(p)
        return p

    def stop(self):
        try:
            self.client.close()
        finally:
            for p in self.procs:
                if p.poll() is None:
                    p.terminate()
            for p in self.procs:
                try:
                    p.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
        assert all(p.poll() is not None for p in self.procs)


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    c = Cluster(tmp_path_factory.mktemp("cluster"), 3)
    try:
        yield c
    finally:
        c.stop()


def table(n, nv, seed):
    """Dependent columns of few categories; each column's categories first
    appear at different rows, some only far into the table, so the
    numbering of the whole table is not that of its first part."""
    rng = np.random.default_rng(seed)
    cols = {}
    prev = rng.integers(0, 3, n)
    for j in range(nv):
        r = 2 + j % 4
        x = np.where(rng.random(n) < 0.6, prev % r, rng.integers(0, r, n))
        late = np.arange(n) > n * (0.5 + 0.4 * rng.random())
        x = np.where(late & (rng.random(n) < 0.02), r, x)  # a category seen only late
        cols[f"v{j}"] = np.array([f"c{c}" for c in range(r + 1)])[x]
        prev = x
    return pd.DataFrame(cols)


def write_parts(frame, d, cuts):
    """The frame in files part-XX.csv cut at the given rows, and whole."""
    d.mkdir(exist_ok=True)
    frame.to_csv(d / "all.csv", index=False)
    bounds = [0, *cuts, len(frame)]
    for i, (a, b) in enumerate(zip(bounds, bounds[1:])):
        frame.iloc[a:b].to_csv(d / f"part-{i:02d}.csv", index=False)
    return str(d / "part-*.csv"), str(d / "all.csv")


def read(pattern, blocksize=None):
    return dd.read_csv(pattern, dtype=str, keep_default_na=False, na_filter=False, blocksize=blocksize)


@pytest.fixture(scope="module")
def parts(tmp_path_factory):
    frame = table(3000, 6, 11)
    return write_parts(frame, tmp_path_factory.mktemp("parts"), [1, 700, 701, 2000])


CASES = [
    ("rows", "ll", {}),
    ("subsets", "ll", {}),
    ("auto", "bic", {}),
    ("rows", "bdeu", {"ess": 2.5}),
    ("subsets", "bdeu", {"ess": 2.5}),
    ("rows", "ll", {"alpha": 0.5}),
    ("subsets", "bic", {"bdeu": 3.0}),
]


@pytest.mark.parametrize("split,score,extra", CASES)
def test_weights_are_those_of_whgraph_from_data(cluster, cli, parts, split, score, extra):
    pattern, whole = parts
    flags = [f"--{k}={v}" for k, v in extra.items()]
    out = cli.tmp / "w.whgraph"
    cli.run("whgraph_from_data", "--data", whole, "--header", "--k", 2, "--score", score, *flags,
            "--out", out, "--nocomments")
    report = {}
    got = htree.weights(read(pattern), 2, score=score, client=cluster.client, split=split, report=report, **extra)
    assert got == out.read_text()
    assert report["split"] == (split if split != "auto" else "rows")
    assert report["partitions"] == 5 and report["rows"] == 3000
    assert set(report["seconds"]) >= {"reading", "counting", "adding"}


def test_wide_table_is_split_by_subsets(cluster, cli, tmp_path):
    # 30 columns of 40 rows: 4060 subsets of 3 columns outweigh the rows.
    pattern, whole = write_parts(table(40, 30, 5), tmp_path, [20])
    out = tmp_path / "w.whgraph"
    cli.run("whgraph_from_data", "--data", whole, "--header", "--k", 2, "--out", out, "--nocomments")
    report = {}
    assert htree.weights(read(pattern), 2, report=report) == out.read_text()  # the default client
    assert report["split"] == "subsets", report["why"]


@pytest.mark.parametrize("improve,smoothing", [(False, {}), (True, {"alpha": 0.5})])
def test_model_is_htree_model_fit_on_the_greedy_hypertree(cluster, cli, parts, improve, smoothing):
    pattern, whole = parts
    t = cli.tmp
    cli.run("whgraph_from_data", "--data", whole, "--header", "--k", 2, "--out", t / "w", "--nocomments")
    cli.run("greedy_htree", "--whgraph", t / "w", "--htree", t / "g.htree")
    tree = t / "g.htree"
    if improve:
        cli.run("htree_improve", "--whgraph", t / "w", "--htree", tree, "--out", t / "i.htree", "--threads", 1)
        tree = t / "i.htree"
    flags = [f"--{k}={v}" for k, v in smoothing.items()]
    cli.run("htree_model", "fit", "--data", whole, "--header", "--htree", tree, "--out", t / "m", *flags)
    model = htree.HypertreeModel(k=2, improve=improve, **smoothing).fit(read(pattern), client=cluster.client)
    assert model.model_.text() == (t / "m").read_text()
    assert model.report_["structure"] == ("greedy, improved" if improve else "greedy")
    # The fitted model scores rows as the one read from the file does.
    frame = pd.read_csv(whole, dtype=str, keep_default_na=False).head(50)
    assert np.array_equal(model.score_samples(frame), htree.load(t / "m").score_samples(frame))


@pytest.mark.parametrize("job", ["weights", "learn"])
def test_a_worker_killed_mid_job_changes_nothing(cluster, cli, tmp_path, job):
    frame = table(60000, 8, 7)
    pattern, whole = write_parts(frame, tmp_path, list(range(2500, 60000, 2500)))
    t = tmp_path
    cli.run("whgraph_from_data", "--data", whole, "--header", "--k", 3, "--out", t / "w", "--nocomments")
    if job == "learn":
        cli.run("greedy_htree", "--whgraph", t / "w", "--htree", t / "g.htree")
        cli.run("htree_model", "fit", "--data", whole, "--header", "--htree", t / "g.htree", "--out", t / "m")
    want = (t / ("w" if job == "weights" else "m")).read_text()
    victim = cluster.add_worker("victim")
    client = cluster.client
    client.wait_for_workers(4, timeout=60)
    result = {}

    def work():
        try:
            if job == "weights":
                result["text"] = htree.weights(read(pattern), 3, client=client, split="rows")
            else:
                model = htree.HypertreeModel(k=3, improve=False).fit(read(pattern), client=client)
                result["text"] = model.model_.text()
        except BaseException as e:  # reported below
            result["error"] = e

    run = threading.Thread(target=work)
    run.start()
    # Killed as soon as it holds a result of the job's.
    deadline = time.time() + 60
    while time.time() < deadline:
        held = {w["name"]: n for w, n in _held(client)}
        if held.get("victim", 0) > 0:
            break
        time.sleep(0.005)
    alive = run.is_alive()
    victim.kill()
    victim.wait()
    run.join(timeout=300)
    assert alive, "the job ended before the worker was killed"
    assert "error" not in result, result.get("error")
    assert result["text"] == want
    client.wait_for_workers(3, timeout=60)


def _held(client):
    info = client.scheduler_info()["workers"]
    keys = client.has_what()
    return [(info[a], len(keys.get(a, ()))) for a in info]


def test_a_job_cut_short_leaves_no_model(cluster, tmp_path):
    frame = table(40000, 8, 9)
    pattern, _ = write_parts(frame, tmp_path, list(range(1000, 40000, 1000)))
    model = tmp_path / "out" / "m.model"
    model.parent.mkdir()
    cmd = [sys.executable, "-m", "htree", "learn", "--scheduler", cluster.address, "--data", pattern,
           "--header", "--k", "3", "--model", str(model)]
    p = subprocess.Popen(cmd, env=_env(), stderr=subprocess.PIPE, text=True)
    try:
        # Stopped once the scheduler holds tasks for its client.
        me = cluster.client.id

        def theirs(dask_scheduler):
            return sum(len(c.wants_what) for name, c in dask_scheduler.clients.items() if name not in (me, "fire-and-forget"))

        deadline = time.time() + 60
        while time.time() < deadline and p.poll() is None:
            if cluster.client.run_on_scheduler(theirs) > 0:
                break
            time.sleep(0.01)
        assert p.poll() is None, p.stderr.read()
        p.send_signal(signal.SIGTERM)
        p.wait(timeout=60)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    assert p.returncode == 143  # SIGTERM's status, after unwinding
    assert list(model.parent.iterdir()) == []
    # The same job run to its end writes the model (and nothing else).
    subprocess.run(cmd, env=_env(), check=True, capture_output=True)
    assert [x.name for x in model.parent.iterdir()] == ["m.model"]
    assert htree.load(model).k_ == 3


def test_a_write_that_fails_leaves_nothing(tmp_path):
    out = tmp_path / "m.model"
    with pytest.raises(UnicodeEncodeError):
        _write(str(out), "5 variables\n" + "\ud800")  # a text that cannot be encoded, half written
    assert list(tmp_path.iterdir()) == []


def test_cli_weights_are_whgraph_from_data_s(cluster, cli, parts):
    pattern, whole = parts
    t = cli.tmp
    cli.run("whgraph_from_data", "--data", whole, "--header", "--k", 1, "--out", t / "w0", "--nocomments")
    p = subprocess.run(
        [sys.executable, "-m", "htree", "weights", "--scheduler", cluster.address, "--data", pattern, "--header",
         "--k", "1", "--out", str(t / "w"), "--verbose"],
        env=_env(), capture_output=True, text=True,
    )
    assert p.returncode == 0, p.stderr
    assert (t / "w").read_text() == (t / "w0").read_text()
    assert "split: by rows" in p.stderr


@pytest.mark.parametrize(
    "args,status,message",
    [
        (["--data", "{d}/none-*.csv", "--k", "2", "--out", "{d}/w"], 1, "htree weights: {d}/none-*.csv: no file matches"),
        (["--data", "{parts}", "--header", "--k", "9", "--out", "{d}/w"], 1, "htree weights: k = 9, but the data has 6 variables"),
        (["--data", "{parts}", "--k", "2", "--out", "{d}/w", "--colour"], 2, "htree weights: unrecognized arguments: --colour; try 'python3 -m htree weights --help'"),
        (["--data", "{parts}", "--k", "2", "--out", "{d}/w", "--alpha", "1", "--bdeu", "1"], 2, "htree weights: give --alpha or --bdeu, not both; try 'python3 -m htree weights --help'"),
        (["--data", "{parts}", "--k", "2", "--out", "{d}/no/w"], 1, "htree weights: {d}/no/w: cannot be written (no such folder, or no permission)"),
    ],
)
def test_cli_errors_are_one_line(cluster, parts, tmp_path, args, status, message):
    fill = {"d": str(tmp_path), "parts": parts[0]}
    args = [a.format(**fill) for a in args]
    p = subprocess.run([sys.executable, "-m", "htree", "weights", "--scheduler", cluster.address, *args],
                       env=_env(), capture_output=True, text=True)
    assert p.returncode == status
    assert p.stderr == message.format(**fill) + "\n"
    assert not (tmp_path / "w").exists()


def test_api_errors(cluster, parts):
    X = read(parts[0])
    with pytest.raises(ValueError, match="bins"):
        htree.weights(X, 2, bins=4, client=cluster.client)
    with pytest.raises(ValueError, match="give k"):
        htree.HypertreeModel().fit(X, client=cluster.client)
    with pytest.raises(ValueError, match="split"):
        htree.weights(X, 2, client=cluster.client, split="columns")


def test_cli_reads_each_file_as_the_programs_do(cluster, cli, tmp_path):
    # A ragged row: the message is the one whgraph_from_data prints for that file.
    (tmp_path / "a.csv").write_text("x,y\n1,2\n3,4\n")
    (tmp_path / "b.csv").write_text("x,y\n5,6\n7\n")
    want = cli.run("whgraph_from_data", "--data", tmp_path / "b.csv", "--header", "--k", 1, "--out", tmp_path / "w",
                   ok=False).stderr
    p = subprocess.run([sys.executable, "-m", "htree", "weights", "--scheduler", cluster.address, "--data",
                        str(tmp_path / "*.csv"), "--header", "--k", "1", "--out", str(tmp_path / "w")],
                       env=_env(), capture_output=True, text=True)
    assert p.returncode == 1
    assert p.stderr == want.replace("whgraph_from_data:", "htree weights:", 1)
    assert not (tmp_path / "w").exists()


def test_cli_values_are_the_readers(cluster, cli, tmp_path):
    # Quotes, blanks and line ends as the reader takes them: " a " is a, "p,q" one value.
    bodies = [' a ,"p,q",1\r\nb,"r",2\r\n', 'b, "p,q" ,1\n a,s,3\nc,r,1\n', '"a",p,2\n']
    for i, body in enumerate(bodies):
        (tmp_path / f"f{i}.csv").write_text("x,y,z\n" + body, newline="")
    (tmp_path / "all.txt").write_text("x,y,z\n" + "".join(bodies), newline="")
    cli.run("whgraph_from_data", "--data", tmp_path / "all.txt", "--header", "--k", 2, "--out", tmp_path / "w0",
            "--nocomments")
    p = subprocess.run([sys.executable, "-m", "htree", "weights", "--scheduler", cluster.address, "--data",
                        str(tmp_path / "f*.csv"), "--header", "--k", "2", "--out", str(tmp_path / "w")],
                       env=_env(), capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    assert (tmp_path / "w").read_text() == (tmp_path / "w0").read_text()
