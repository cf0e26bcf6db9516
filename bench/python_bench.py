#!/usr/bin/env python3
"""The Python package against the programs, from one run:

    python3 bench/python_bench.py [--build build] [--rows 1000000] [--cols 50] [--threads 0]

- fit: HypertreeModel.fit on a DataFrame of categories against htree_learn
  on the same data as CSV (its reading included, as a user runs it), the
  model files compared byte for byte; the ratio is Python's time over the
  program's;
- predict_proba: rows per second of one target given 16 columns, on a k = 3
  model of 17 columns;
- import: the time of `import htree` in a fresh interpreter;
- memory: the resident size after 100 and after 1,000 rounds of a fit,
  every verb and a fit that fails, on the README's 20 mornings.

The tables come from bench/gen_tables.py (--kind survey) into
/tmp/htree_python_bench, made once. The package is taken from PYTHONPATH,
else from BUILD/python (make test stages it there).
"""
import argparse
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("--build", default=os.path.join(here, "..", "build"))
ap.add_argument("--rows", type=int, default=1000000)
ap.add_argument("--cols", type=int, default=50)
ap.add_argument("--threads", type=int, default=0)
ap.add_argument("--predict-rows", type=int, default=200000)
a = ap.parse_args()
build = os.path.abspath(a.build)
if not any(os.path.isdir(os.path.join(p, "htree")) for p in sys.path if p):
    sys.path.insert(0, os.path.join(build, "python"))

import pandas as pd  # noqa: E402

import htree  # noqa: E402

work = "/tmp/htree_python_bench"
os.makedirs(work, exist_ok=True)


def table(rows, cols):
    path = os.path.join(work, f"survey_{rows}x{cols}.csv")
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(here, "gen_tables.py"), "--kind", "survey",
                        "--rows", str(rows), "--cols", str(cols), "--seed", "1", "--out", path],
                       check=True)
    return path


# fit
csv = table(a.rows, a.cols)
frame = pd.read_csv(csv, dtype="category")
cli_model = os.path.join(work, "cli.json")
t0 = time.perf_counter()
subprocess.run([os.path.join(build, "htree_learn"), "--data", csv, "--header", "--model", cli_model,
                "--threads", str(a.threads)], check=True, stdout=subprocess.DEVNULL)
t_cli = time.perf_counter() - t0
t0 = time.perf_counter()
model = htree.HypertreeModel(threads=a.threads).fit(frame)
t_py = time.perf_counter() - t0
py_model = os.path.join(work, "py.json")
model.save(py_model)
same = open(py_model, "rb").read() == open(cli_model, "rb").read()
print(f"fit: {a.rows} x {a.cols} categories, k = {model.k_}: DataFrame {t_py:.3f} s, "
      f"htree_learn on the CSV {t_cli:.3f} s, ratio {t_py / t_cli:.2f}; model files "
      f"{'identical' if same else 'DIFFERENT'}")

# predict_proba
csv17 = table(a.predict_rows, 17)
frame17 = pd.read_csv(csv17, dtype="category")
m17 = htree.HypertreeModel(k=3, alpha=1.0, threads=1).fit(frame17)
target = frame17.columns[0]
evidence = frame17.drop(columns=[target])
t0 = time.perf_counter()
m17.predict_proba(evidence, target)
t = time.perf_counter() - t0
print(f"predict_proba: 17 columns, k = 3, {len(evidence)} rows in {t:.3f} s: "
      f"{len(evidence) / t:,.0f} rows/s (1 thread)")

# import
code = "import time; t = time.perf_counter(); import htree; print(time.perf_counter() - t)"
env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(htree.__file__)))
times = [float(subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                              text=True, check=True).stdout) for _ in range(3)]
print(f"import htree: {min(times):.3f} s (best of 3; target 0.3 s)")

# memory
def rss_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


mornings = pd.read_csv(os.path.join(here, "..", "examples", "samples.csv"))
sizes = {}
for i in range(1, 1001):
    m = htree.HypertreeModel().fit(mornings)
    m.score_samples(mornings)
    m.predict_proba(mornings, "rain")
    m.query("rain", {"grass": "wet"})
    m.sample(10)
    try:
        htree.HypertreeModel(k=5).fit(mornings)
    except ValueError:
        pass
    if i in (100, 1000):
        sizes[i] = rss_mib()
print(f"memory: {sizes[100]:.1f} MiB after 100 rounds of fit and verbs, {sizes[1000]:.1f} MiB after 1,000")
