"""A fit as a Python user runs one: the same model on any number of
threads, a progress report when asked, and Ctrl-C that stops it, leaves no
thread behind and lets the next fit run."""

import os
import re
import signal
import threading
import time

import numpy as np
import pandas as pd
import pytest

import htree


def os_threads():
    """The threads of this process, C++ ones too (Linux), else Python's."""
    try:
        return len(os.listdir("/proc/self/task"))
    except OSError:
        return threading.active_count()


def wide_table(n=60000, cols=30, seed=0):
    rng = np.random.default_rng(seed)
    a = rng.integers(0, 4, (n, 1))
    X = (a + rng.integers(0, 2, (n, cols))) % 4
    return pd.DataFrame(X, columns=[f"c{i}" for i in range(cols)])


def test_the_model_does_not_depend_on_the_threads():
    frame = wide_table(n=3000, cols=8)
    one = htree.HypertreeModel(threads=1).fit(frame).model_.text()
    assert htree.HypertreeModel(threads=3).fit(frame).model_.text() == one


def test_verbose_shows_the_stages(capsys):
    htree.HypertreeModel(k=2, verbose=True).fit(wide_table(n=20000, cols=12))
    err = capsys.readouterr()
    assert "chosen: k = 2" in err.out
    # The stage is looked at every 50 ms, so a short one may go unseen; those
    # shown are the learner's, in the order of the run, one line each.
    order = [
        "choosing: k = 2",
        "choosing: k = 2 from the greedy hypertree",
        "the model of all rows",
    ]
    seen = []
    for line in err.err.splitlines():
        m = re.fullmatch(r"htree: (.+) \(\d+\.\d s\)", line)
        assert m, line
        assert m.group(1) in order, line
        seen.append(order.index(m.group(1)))
    assert seen == sorted(set(seen))


@pytest.mark.skipif(not hasattr(signal, "SIGINT"), reason="no SIGINT")
def test_ctrl_c_stops_a_fit_and_leaves_nothing_behind():
    frame = wide_table()
    threads_before = os_threads()
    timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    t0 = time.perf_counter()
    timer.start()
    finished = False
    with pytest.raises(KeyboardInterrupt):
        # About 5 s of work on this machine, far more than the timer's wait.
        htree.HypertreeModel(threads=2).fit(frame)
        finished = True
    timer.join()
    assert not finished and time.perf_counter() - t0 < 3
    assert os_threads() == threads_before
    # The request is cleared: the next fit runs to its end; one that fails
    # leaves no thread either.
    assert htree.HypertreeModel(k=1).fit(frame.head(2000)).k_ == 1
    with pytest.raises(ValueError):
        htree.HypertreeModel(k=40, threads=2).fit(frame.head(2000))
    assert os_threads() == threads_before
