#!/usr/bin/env python3
"""Held-out quality of htree_learn against the fixed-k pipelines.

    python3 bench/learn_quality.py BUILD_DIR [--tables NAME,...] [--quick]
                                   [--dir DIR] [--jobs J] [--threads N]

Makes a suite of tables with bench/gen_tables.py (cached in DIR, default
/tmp/learn_quality), splits each into 5 folds of its own (rows shuffled by a
generator seeded with the table's seed, row i of the shuffle in fold i mod 5;
fold f's test file holds its rows, the train file all others, both with the
header), and on every fold learns on train and scores test with:

- htree_learn with its defaults: `htree_learn --data TRAIN --header --model M`
  (with --threads, and --htree-out to read the k it chose);
- the 24 pipeline rows: for k = 1..4, `whgraph_from_data --k K`, then
  `greedy_htree`, the hypertree as it is ("greedy") or after
  `htree_improve --whgraph G --htree T --out T2` ("improved"), fitted by
  `htree_model fit` with `--alpha 1`, `--alpha 0.1` or `--bdeu 1`;
- Chow-Liu with pseudocount 1: `whgraph_from_data --k 1 --alpha 1`,
  `greedy_htree`, `htree_model fit --alpha 1`.

Every model is scored with `htree_model score --unseen skip`; all of them are
fitted on the same train file, so they know the same categories and must skip
the same test rows (checked: the counts are asserted equal). A method's
result on a table is its total log-likelihood over the scored rows of the 5
folds divided by their count (nats per row; higher is better). A pipeline
row that fails (e.g. a fit past the cell limit at k = 4) is left out of the
best and shown in the detail file.

Timing: htree_learn's wall time and that of one pipeline run at the k it
chose (whgraph_from_data + greedy_htree + htree_model fit --alpha 1, on the
same train file, with the same --threads), summed over the folds, and their
ratio. Folds run in J parallel jobs (default 2) of programs that use at most
N threads each (default 4); both time in the same job, so they share its
load, but the machine is shared and the ratio is for reading, not a test.

Prints per table: htree_learn, the best pipeline row and which, Chow-Liu, the
differences, the wins, the times; then the counts against the targets
(htree_learn >= the best pipeline row on at least 4 tables in 5, >= Chow-Liu
on every table); --detail adds every method's result per table. All numbers
go to DIR/results.json as well. The programs are copied into DIR/bin first
(with a digest of each in results.json), so a build relinked while the suite
runs does not mix versions.

--quick runs a smaller suite (4 tables up to 1000 rows), in well under 3
minutes on an idle machine.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDS = 5
KS = (1, 2, 3, 4)
SMOOTHINGS = (("alpha 1", ["--alpha", "1"]), ("alpha 0.1", ["--alpha", "0.1"]),
              ("bdeu 1", ["--bdeu", "1"]))

# name, kind, rows, columns, seed
SUITE = [
    ("survey60", "survey", 60, 12, 11),
    ("medical150", "medical", 150, 16, 12),
    ("mixed300", "mixed", 300, 20, 13),
    ("census1000", "census", 1000, 14, 14),
    ("ktree1000", "ktree", 1000, 30, 15),
    ("weak3000", "weak", 3000, 25, 16),
    ("mixed3000", "mixed", 3000, 40, 17),
    ("medical600", "medical", 600, 9, 18),
    ("survey10000", "survey", 10000, 30, 19),
    ("census10000", "census", 10000, 20, 20),
]
QUICK = ["survey60", "medical150", "mixed300", "census1000"]


PROGRAMS = ("htree_learn", "whgraph_from_data", "greedy_htree", "htree_improve", "htree_model")


def snapshot(build, d):
    """Copies the programs into d/bin and returns that folder and a digest
    of each: the build may be relinked while the suite runs, and every fold
    must run the same version. A program caught mid-link (its copy differs
    from a second read) is copied again."""
    bindir = os.path.join(d, "bin")
    os.makedirs(bindir, exist_ok=True)
    digests = {}
    for p in PROGRAMS:
        src = os.path.join(build, p)
        for attempt in range(30):
            try:
                with open(src, "rb") as f:
                    data = f.read()
                time.sleep(0.2)
                with open(src, "rb") as f:
                    again = f.read()
            except OSError:
                data, again = None, b""
            if data == again and os.access(src, os.X_OK):
                break
            time.sleep(2)
        else:
            sys.exit("learn_quality.py: %s keeps changing or cannot be read" % src)
        dst = os.path.join(bindir, p)
        with open(dst + ".part", "wb") as f:
            f.write(data)
        os.chmod(dst + ".part", 0o755)
        os.replace(dst + ".part", dst)
        digests[p] = hashlib.sha1(data).hexdigest()[:12]
    return bindir, digests


def make_table(d, name, kind, rows, cols, seed):
    path = os.path.join(d, name + ".csv")
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(HERE, "gen_tables.py"), "--kind", kind,
                        "--rows", str(rows), "--cols", str(cols), "--seed", str(seed), "--out",
                        path + ".part"], check=True)
        os.rename(path + ".part", path)
    return path


def split(d, name, path, seed):
    """Writes name.f{F}.train.csv / .test.csv for F in 0..4; returns the
    pairs."""
    with open(path) as f:
        header = f.readline()
        lines = f.readlines()
    order = list(range(len(lines)))
    rng = random.Random(seed * 7919 + 1)
    for i in range(len(order) - 1, 0, -1):
        j = int(rng.random() * (i + 1))
        order[i], order[j] = order[j], order[i]
    fold_of = [0] * len(lines)
    for pos, r in enumerate(order):
        fold_of[r] = pos % FOLDS
    pairs = []
    for fold in range(FOLDS):
        train = os.path.join(d, "%s.f%d.train.csv" % (name, fold))
        test = os.path.join(d, "%s.f%d.test.csv" % (name, fold))
        with open(train, "w") as tr, open(test, "w") as te:
            tr.write(header)
            te.write(header)
            for r, line in enumerate(lines):
                (te if fold_of[r] == fold else tr).write(line)
        pairs.append((train, test))
    return pairs


class Failed(Exception):
    pass


def run(cmd):
    """Runs cmd; its wall time and standard output. Raises Failed with the
    message on a non-zero status."""
    start = time.perf_counter()
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError as e:
        raise Failed("%s: %s" % (os.path.basename(cmd[0]), e))
    wall = time.perf_counter() - start
    if p.returncode != 0:
        raise Failed("%s: status %d: %s" % (os.path.basename(cmd[0]), p.returncode,
                                            p.stderr.decode(errors="replace").strip()[:300]))
    return wall, p.stdout.decode(errors="replace")


def score(build, model, test):
    _, out = run([os.path.join(build, "htree_model"), "score", "--model", model, "--data", test,
                  "--header", "--unseen", "skip"])
    rows = int(re.search(r"^rows = (\d+)", out, re.M).group(1))
    m = re.search(r"^skipped rows = (\d+)", out, re.M)
    skipped = int(m.group(1)) if m else 0
    total = float(re.search(r"^total log-likelihood = (\S+)", out, re.M).group(1))
    return rows, skipped, total


def fold_job(build, d, name, fold, train, test, threads):
    """Every method on one fold: {method: (rows, skipped, total) or error},
    htree_learn's time, its k, and the pipeline time at each k."""
    base = os.path.join(d, "%s.f%d" % (name, fold))
    prog = lambda p: os.path.join(build, p)
    th = ["--threads", str(threads)]
    res = {}
    times = {}
    model = base + ".learn.json"
    htree = base + ".learn.htree"
    chosen = None
    try:
        t, out = run([prog("htree_learn"), "--data", train, "--header", "--model", model,
                      "--htree-out", htree] + th)
        times["learn"] = t
        m = re.search(r"chosen: k = (\d+)", out)
        if m:
            chosen = int(m.group(1))
        else:
            with open(htree) as f:
                chosen = int(f.readline().split()[2])
        res["htree_learn"] = score(build, model, test)
    except Failed as e:
        res["htree_learn"] = str(e)
    for k in KS:
        g = "%s.k%d.whgraph" % (base, k)
        tg = "%s.k%d.greedy.htree" % (base, k)
        ti = "%s.k%d.improved.htree" % (base, k)
        try:
            tw, _ = run([prog("whgraph_from_data"), "--data", train, "--header", "--k", str(k),
                         "--out", g] + th)
            tgr, _ = run([prog("greedy_htree"), "--whgraph", g, "--htree", tg, "--nodebug"])
        except Failed as e:
            for search in ("greedy", "improved"):
                for s, _ in SMOOTHINGS:
                    res["k%d %s %s" % (k, search, s)] = str(e)
            continue
        trees = {"greedy": tg}
        try:
            run([prog("htree_improve"), "--whgraph", g, "--htree", tg, "--out", ti] + th)
            trees["improved"] = ti
        except Failed as e:
            for s, _ in SMOOTHINGS:
                res["k%d improved %s" % (k, s)] = str(e)
        for search, t in trees.items():
            for s, opts in SMOOTHINGS:
                key = "k%d %s %s" % (k, search, s)
                mod = "%s.k%d.%s.%s.json" % (base, k, search, s.replace(" ", ""))
                try:
                    tf, _ = run([prog("htree_model"), "fit", "--data", train, "--header",
                                 "--htree", t, "--out", mod] + opts)
                    if search == "greedy" and s == "alpha 1":
                        times["pipeline k%d" % k] = tw + tgr + tf
                    res[key] = score(build, mod, test)
                except Failed as e:
                    res[key] = str(e)
    g = base + ".cl.whgraph"
    t = base + ".cl.htree"
    mod = base + ".cl.json"
    try:
        run([prog("whgraph_from_data"), "--data", train, "--header", "--k", "1", "--alpha", "1",
             "--out", g] + th)
        run([prog("greedy_htree"), "--whgraph", g, "--htree", t, "--nodebug"])
        run([prog("htree_model"), "fit", "--data", train, "--header", "--htree", t, "--out", mod,
             "--alpha", "1"])
        res["chow-liu"] = score(build, mod, test)
    except Failed as e:
        res["chow-liu"] = str(e)
    # Every model was fitted on the same train file: the same rows of the
    # test file are scored by each.
    counts = {m: (r[0], r[1]) for m, r in res.items() if not isinstance(r, str)}
    if len(set(counts.values())) > 1:
        raise AssertionError("%s fold %d: the methods scored different rows: %s" %
                             (name, fold, counts))
    return dict(fold=fold, results=res, times=times, chosen=chosen)


def scored_rows(r):
    """Rows scored: `rows =` counts the rows scored, `skipped rows =` the
    others; only the scored ones are in the total."""
    return r[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--tables", help="comma-separated names from the suite")
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--dir", default="/tmp/learn_quality")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--detail", action="store_true",
                    help="print every method's result on every table as well")
    a = ap.parse_args()
    a.threads = max(1, min(a.threads, 4))
    names = [t[0] for t in SUITE]
    if a.tables:
        want = a.tables.split(",")
        bad = [w for w in want if w not in names]
        if bad:
            sys.exit("learn_quality.py: unknown tables %s; the suite: %s" %
                     (",".join(bad), ",".join(names)))
    else:
        want = QUICK if a.quick else names
    suite = [t for t in SUITE if t[0] in want]
    os.makedirs(a.dir, exist_ok=True)
    bindir, digests = snapshot(a.build, a.dir)
    start = time.perf_counter()
    jobs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as ex:
        for name, kind, rows, cols, seed in suite:
            path = make_table(a.dir, name, kind, rows, cols, seed)
            for fold, (train, test) in enumerate(split(a.dir, name, path, seed)):
                jobs.append((name, ex.submit(fold_job, bindir, a.dir, name, fold, train, test,
                                             a.threads)))
        per_table = {}
        for name, fut in jobs:
            per_table.setdefault(name, []).append(fut.result())
    wall = time.perf_counter() - start

    summary = []
    for name, kind, rows, cols, seed in suite:
        folds = per_table[name]
        methods = sorted({m for f in folds for m in f["results"]})
        mean = {}
        errors = {}
        for m in methods:
            rs = [f["results"].get(m) for f in folds]
            bad = [r for r in rs if r is None or isinstance(r, str)]
            if bad:
                errors[m] = bad[0] or "missing"
                continue
            mean[m] = sum(r[2] for r in rs) / sum(scored_rows(r) for r in rs)
        skipped = sum(r[1] for f in folds for r in [f["results"].get("htree_learn")]
                      if r is not None and not isinstance(r, str))
        pipe = {m: v for m, v in mean.items() if m.startswith("k")}
        best = max(pipe, key=pipe.get) if pipe else None
        t_learn = sum(f["times"].get("learn", 0) for f in folds)
        t_pipe = sum(f["times"].get("pipeline k%d" % f["chosen"], float("nan"))
                     for f in folds if f["chosen"])
        summary.append(dict(name=name, kind=kind, rows=rows, cols=cols, mean=mean, errors=errors,
                            best=best, chosen=[f["chosen"] for f in folds], skipped=skipped,
                            t_learn=t_learn, t_pipe=t_pipe))

    with open(os.path.join(a.dir, "results.json"), "w") as f:
        json.dump(dict(build=os.path.abspath(a.build), programs=digests, tables=summary,
                       folds=per_table), f, indent=1)

    print("build: %s (copied to %s; htree_learn %s); %d tables, %d folds, %d jobs x %d threads;"
          " %.0f s" % (os.path.abspath(a.build), bindir, digests["htree_learn"], len(suite), FOLDS,
                       a.jobs, a.threads, wall))
    print("held-out log-likelihood per scored row (nats; higher is better); skip: test rows with"
          " a category their train fold lacks, skipped by every method; times: sums over the"
          " folds of htree_learn and of one pipeline run at the k it chose")
    hdr = "%-12s %6s %4s %5s %11s %-22s %11s %11s %8s %8s %4s %4s %-10s %7s %7s %6s" % (
        "table", "rows", "cols", "skip", "htree_learn", "best pipeline row", "best", "chow-liu",
        "-best", "-CL", ">=b", ">=CL", "k chosen", "learn s", "pipe s", "ratio")
    print(hdr)
    wins_best = wins_cl = 0
    eps = 1e-9
    for s in summary:
        hl = s["mean"].get("htree_learn")
        b = s["mean"].get(s["best"]) if s["best"] else None
        cl = s["mean"].get("chow-liu")
        fmt = lambda x: "%11.5f" % x if x is not None else "%11s" % "failed"
        dif = lambda x, y: "%+8.5f" % (x - y) if x is not None and y is not None else "%8s" % "-"
        wb = hl is not None and b is not None and hl >= b - eps
        wc = hl is not None and cl is not None and hl >= cl - eps
        wins_best += wb
        wins_cl += wc
        ratio = s["t_learn"] / s["t_pipe"] if s["t_pipe"] else float("nan")
        print("%-12s %6d %4d %5d %s %-22s %s %s %s %s %4s %4s %-10s %7.2f %7.2f %6.1f" % (
            s["name"], s["rows"], s["cols"], s["skipped"], fmt(hl), s["best"] or "-", fmt(b),
            fmt(cl), dif(hl, b), dif(hl, cl), "yes" if wb else "no", "yes" if wc else "no",
            ",".join(str(k) for k in s["chosen"]), s["t_learn"], s["t_pipe"], ratio))
    n = len(summary)
    need = -(-4 * n // 5)
    print("htree_learn >= best pipeline row: %d of %d tables (target: at least %d) %s" %
          (wins_best, n, need, "met" if wins_best >= need else "NOT met"))
    print("htree_learn >= Chow-Liu:          %d of %d tables (target: all) %s" %
          (wins_cl, n, "met" if wins_cl == n else "NOT met"))
    for s in summary:
        # One line per table and kind of failure, not one per row.
        kinds = {}
        for m, e in sorted(s["errors"].items()):
            why = re.sub(r"/\S+: line \d+: ", "", e)
            why = re.sub(r"\d+", "N", why)[:110]
            kinds.setdefault(why, []).append(m)
        for why, ms in kinds.items():
            print("%s: %d rows failed (%s): %s" % (s["name"], len(ms), ", ".join(ms), why))
    if a.detail:
        for s in summary:
            print("%s:" % s["name"])
            for m, v in sorted(s["mean"].items(), key=lambda mv: -mv[1]):
                print("  %-24s %11.5f" % (m, v))
    print("every row: %s" % os.path.join(a.dir, "results.json"))


if __name__ == "__main__":
    main()
