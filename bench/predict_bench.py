#!/usr/bin/env python3
"""Throughput of htree_model predict, against the read floor and against one
query per row.

    python3 bench/predict_bench.py [--build BUILD] [--dir DIR] [--rows N] [--repeat R]

Generates once (into DIR, default /tmp/htree_predict_bench) with
bench/gen_samples.py 100,000 training rows and N test rows (default 1e6) of
17 columns from one model of k = 3 (2 to 5 categories), learns a hypertree
of width 3 from the training rows (whgraph_from_data, greedy_htree), and
fits its model with --alpha 1. Then measures in this one run, each the best
of R runs (default 3), on the test rows:

- the read floor: bench/model_read_floor, which only splits every line and
  turns every value into its column's category number through the same
  cache and category index as predict (the least any prediction of every
  row must read), writing nothing;
- predict of one target, of one with --proba, and of three with --proba,
  each writing its CSV to a file: rows per second, and time over the floor;
- predict of one target with --proba on a mixture of two components (the
  model above and a tree, k = 1, fitted on the same rows, weights 0.5 and
  0.5): rows per second, time over the floor, and time over predict of the
  k = 3 model alone (per row it runs both components' predictions, so about
  2 is what it should take);
- the old way, one `htree_model query --marginal` process per row (each
  reading the model again) on 200 rows: rows per second, and how many times
  faster predict is.

Prints a table; no pass or fail: the machine is shared and the numbers are
for reading.
"""
import argparse
import csv
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TRAIN = 100000
QUERY_ROWS = 200


def run(cmd, stdout=subprocess.DEVNULL):
    subprocess.run(cmd, check=True, stdout=stdout)


def best(cmd, repeat):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        run(cmd)
        times.append(time.perf_counter() - t)
    return min(times)


def once(path, make):
    if not os.path.exists(path):
        make(path + ".part")
        os.rename(path + ".part", path)
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--dir", default="/tmp/htree_predict_bench")
    ap.add_argument("--rows", type=int, default=1000000)
    ap.add_argument("--repeat", type=int, default=3)
    a = ap.parse_args()
    model_prog = os.path.join(a.build, "htree_model")
    floor_prog = os.path.join(a.build, "bench", "model_read_floor")
    os.makedirs(a.dir, exist_ok=True)

    full = once(os.path.join(a.dir, "all_n%d.csv" % a.rows), lambda out: run(
        [sys.executable, os.path.join(HERE, "gen_samples.py"), "--nv", "17", "--k", "3",
         "--n", str(TRAIN + a.rows), "--seed", "1", "--categories", "2-5", "--out", out]))

    def split(out_train, out_test):
        with open(full) as f, open(out_train, "w") as tr, open(out_test, "w") as te:
            head = f.readline()
            tr.write(head)
            te.write(head)
            for i, line in enumerate(f):
                (tr if i < TRAIN else te).write(line)
    train = os.path.join(a.dir, "train_n%d.csv" % a.rows)
    test = os.path.join(a.dir, "test_n%d.csv" % a.rows)
    if not (os.path.exists(train) and os.path.exists(test)):
        split(train, test)
    whgraph = once(os.path.join(a.dir, "k3.whgraph"), lambda out: run(
        [os.path.join(a.build, "whgraph_from_data"), "--data", train, "--header", "--k", "3",
         "--threads", "4", "--whgraph", out]))
    htree = once(os.path.join(a.dir, "k3.htree"), lambda out: run(
        [os.path.join(a.build, "greedy_htree"), "--whgraph", whgraph, "--htree", out]))
    model = os.path.join(a.dir, "k3.json")
    run([model_prog, "fit", "--data", train, "--header", "--htree", htree, "--alpha", "1",
         "--out", model])

    # The mixture: the model above and a tree fitted on the same rows.
    whgraph1 = once(os.path.join(a.dir, "k1.whgraph"), lambda out: run(
        [os.path.join(a.build, "whgraph_from_data"), "--data", train, "--header", "--k", "1",
         "--threads", "4", "--whgraph", out]))
    htree1 = once(os.path.join(a.dir, "k1.htree"), lambda out: run(
        [os.path.join(a.build, "greedy_htree"), "--whgraph", whgraph1, "--htree", out]))
    model1 = os.path.join(a.dir, "k1.json")
    run([model_prog, "fit", "--data", train, "--header", "--htree", htree1, "--alpha", "1",
         "--out", model1])
    own = ("hyperedges", "junction_tree", "tables")
    m3, m1 = json.load(open(model)), json.load(open(model1))
    mix = {k: v for k, v in m3.items() if k not in own}
    mix["weights"] = [0.5, 0.5]
    mix["components"] = [{k: m[k] for k in own} for m in (m3, m1)]
    mixture = os.path.join(a.dir, "mixture.json")
    with open(mixture, "w") as f:
        json.dump(mix, f)

    floor = best([floor_prog, test, "--header"], a.repeat)
    out = os.path.join(a.dir, "predictions.csv")
    cases = [("one target", ["--target", "x5"]),
             ("one target, --proba", ["--target", "x5", "--proba"]),
             ("three targets, --proba", ["--target", "x5,x1,x9", "--proba"])]
    results = []
    for label, args in cases:
        t = best([model_prog, "predict", "--model", model, "--data", test, "--header",
                  "--out", out] + args, a.repeat)
        results.append((label, t))
    t_mix = best([model_prog, "predict", "--model", mixture, "--data", test, "--header",
                  "--out", out, "--target", "x5", "--proba"], a.repeat)

    # One query process per row, as a classifier had to be run before.
    with open(test) as f:
        reader = csv.reader(f)
        names = next(reader)
        rows = [next(reader) for _ in range(QUERY_ROWS)]
    t0 = time.perf_counter()
    for row in rows:
        ev = ",".join("%s=%s" % (n, v) for n, v in zip(names, row) if n != "x5")
        run([model_prog, "query", "--model", model, "--evidence", ev, "--marginal", "x5"])
    per_query = (time.perf_counter() - t0) / QUERY_ROWS

    print("data: %d test rows x 17 columns (%s); model k = 3, --alpha 1" % (a.rows, test))
    print("%-36s %10s %12s %12s" % ("", "seconds", "rows/s", "time/floor"))
    print("%-36s %10.3f %12.3g %12.2f" % ("read floor (model_read_floor)", floor,
                                          a.rows / floor, 1.0))
    for label, t in results:
        print("%-36s %10.3f %12.3g %12.2f" % ("predict, " + label, t, a.rows / t, t / floor))
    print("%-36s %10.3f %12.3g %12.2f" % ("predict, mixture of 2, --proba", t_mix,
                                          a.rows / t_mix, t_mix / floor))
    print("the mixture of 2 takes %.2f times as long as its k = 3 component alone" %
          (t_mix / results[1][1]))
    print("%-36s %10.3f %12.3g %12s" % ("query, one process a row (x5)", per_query * a.rows,
                                        1 / per_query, "-"))
    print("predict (one target) is %.0f times as fast as one query a row" %
          (per_query * a.rows / results[0][1]))


if __name__ == "__main__":
    main()
