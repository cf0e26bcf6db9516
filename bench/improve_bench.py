#!/usr/bin/env python3
"""What htree_improve gains over greedy_htree and over the growth it starts
from, on generated data with a known structure, against a brute force on
tiny inputs, and (with --big) how long it takes on a large file.

    python3 bench/improve_bench.py [--build DIR] [--improve PATH] [--quick] [--big] [--speed]
                                   [--no-table] [--no-brute] [--threads N] [--dir DIR]

The table: samples drawn with bench/gen_samples.py from tree (k = 1) and
k-tree models of 20 to 200 variables, some with weakly dependent variables
(--weak) or of a realistic shape (skewed categories, a missing-value
category, a constant column), are turned into whgraph files with
whgraph_from_data at k = 2 or 3. On each, greedy_htree, htree_improve
--max-moves 0 (the growth alone), htree_improve (improved from the growth)
and htree_improve --htree GREEDY (improved from greedy's result) are run;
every weight printed is the true weight of the written file as htree_check
computes it (the mean log-likelihood of the model, in nats per sample). The
true model's weight is that of gen_samples' --structure, and "recovers"
says whether a result has exactly its hyperedges ("yes", or how many of
them it has; both only when the learned k is the model's, and there is no
constant column). Times are whole-process wall seconds. The
targets checked on every row: each improved result is at least its start,
at least greedy's and at least the growth's; and htree_improve's "start
weight" and "result weight" lines are, digit for digit, what htree_check
prints for the start and the result.

The brute force: on whgraphs of 6 to 8 variables at k = 2 (from
gen_samples data and from bench/gen_whgraph's uniform weights),
bench/brute_htree tries every hypertree; the script counts how many of
greedy, the growth and htree_improve reach its optimum (to 1e-12
relative), and any result above it (a bug in one of the two).

--big: a whgraph of nv = 217, k = 3 (89.8 million records, 2.3 GB, made
once in /tmp/greedy_htree_bench with bench/gen_whgraph 217 3 1):
greedy_htree's whole run time and peak memory against htree_improve's
reading time (its wall time less the search time it reports), its search
time and peak memory.

--speed: the speed targets, on files of bench/gen_whgraph: at k = 1 (nv =
1000 and 1500) htree_improve's whole run at most twice the read floor
(bench/read_floor, the least work any reader of the file must do); at nv =
200, k = 2 and 3, the search with 8 threads at least 3 times as fast as
with 1, to the same bytes; --time-limit 1 stopping within 0.1 s of the
limit; and the share of the gain that a tenth of the search's time brings.
With --improve pointing at an older build the same lines give the numbers
before a change.

Without htree_improve (no file at --improve) its columns read "n/a".
Generated files are kept in --dir (default /tmp/htree_improve_bench) and
reused.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, "gen_samples.py")

# name, gen_samples arguments, the k values to learn at.
DATASETS = [
    ("tree-20", "--nv 20 --k 1 --n 2000 --seed 11", (2, 3)),
    ("tree-60-weak", "--nv 60 --k 1 --n 3000 --seed 12 --weak 0.3", (2,)),
    ("tree-200-shaped", "--nv 200 --k 1 --n 2000 --seed 13 --skew 2 --missing 0.05 --constant 1",
     (2,)),
    ("2tree-20", "--nv 20 --k 2 --n 2000 --seed 21", (2, 3)),
    ("2tree-50-weak", "--nv 50 --k 2 --n 3000 --seed 22 --weak 0.3", (2, 3)),
    ("2tree-100-shaped", "--nv 100 --k 2 --n 3000 --seed 23 --skew 2 --missing 0.05", (2,)),
    ("2tree-150-weak", "--nv 150 --k 2 --n 2000 --seed 25 --weak 0.2", (2,)),
    ("2tree-200", "--nv 200 --k 2 --n 2000 --seed 24", (2,)),
    ("3tree-20", "--nv 20 --k 3 --n 3000 --seed 31", (2, 3)),
    ("3tree-40-weak", "--nv 40 --k 3 --n 4000 --seed 32 --weak 0.3", (3,)),
    ("3tree-60-shaped", "--nv 60 --k 3 --n 4000 --seed 33 --skew 2 --missing 0.05 --constant 1",
     (3,)),
    ("3tree-100", "--nv 100 --k 3 --n 3000 --seed 34", (3,)),
]
QUICK = ("tree-20", "2tree-20", "2tree-50-weak", "3tree-20", "3tree-40-weak")

# Brute-force cases: (nv, model k, samples, strength, seed) from gen_samples,
# and (nv, seed) for gen_whgraph's uniform weights.
BRUTE_SAMPLES = []
for _round in range(3):
    for _nv in (6, 7, 8):
        for _mk, _n, _st in ((2, 200, 0.6), (2, 1000, 0.3), (2, 500, 0.1), (1, 300, 0.4)):
            BRUTE_SAMPLES.append((_nv, _mk, _n, _st, len(BRUTE_SAMPLES) + 1))
BRUTE_SAMPLES = BRUTE_SAMPLES[:34]
BRUTE_UNIFORM = [(6, 1), (6, 2), (7, 3), (7, 4), (8, 5), (8, 6)]


def run(cmd, check=True):
    """(wall seconds, stdout, status) of one process."""
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = p.communicate()
    wall = time.monotonic() - start
    if check and p.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(cmd), p.returncode,
                                        err.decode(errors="replace").strip()))
    return wall, out.decode(), p.returncode


def measure(cmd):
    """(wall seconds, peak RSS in MB, stdout) of one process that must succeed."""
    start = time.monotonic()
    with open(os.devnull, "wb") as null:
        out_path = "/tmp/.improve_bench_out.%d" % os.getpid()
        with open(out_path, "wb") as out:
            p = subprocess.Popen(cmd, stdout=out, stderr=subprocess.PIPE, stdin=null)
            _, status, usage = os.wait4(p.pid, 0)
        wall = time.monotonic() - start
        err = p.stderr.read().decode(errors="replace")
        p.stderr.close()
    text = open(out_path).read()
    os.unlink(out_path)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(cmd), code, err.strip()))
    return wall, usage.ru_maxrss / 1024.0, text


class Tools:
    def __init__(self, build, improve, threads):
        self.build = build
        self.improve = improve if os.path.exists(improve) else None
        self.threads = threads

    def prog(self, name):
        return os.path.join(self.build, name)

    def check_text(self, g, t):
        """htree_check's weight line's number, as printed."""
        _, out, _ = run([self.prog("htree_check"), "--whgraph", g, "--htree", t])
        m = re.search(r"^# htree weight = (\S+)$", out, re.M)
        return m.group(1)

    def greedy(self, g, t):
        wall, _, _ = measure([self.prog("greedy_htree"), "--whgraph", g, "--htree", t,
                              "--nodebug"])
        return {"wall": wall, "weight": self.check_text(g, t), "file": t}

    def htree_improve(self, g, t, start=None, max_moves=None):
        """The run's report and the true weights, or None without the program."""
        if not self.improve:
            return None
        cmd = [self.improve, "--whgraph", g, "--out", t]
        if start:
            cmd += ["--htree", start]
        if max_moves is not None:
            cmd += ["--max-moves", str(max_moves)]
        if self.threads:
            cmd += ["--threads", str(self.threads)]
        wall, rss, out = measure(cmd)
        rep = dict(re.findall(r"^(start weight|result weight|moves|time) = (\S+)", out, re.M))
        res = {"wall": wall, "rss": rss, "weight": self.check_text(g, t), "file": t,
               "report": rep, "cut": "stopped by the time limit" in out}
        return res


def hyperedges(path):
    with open(path) as f:
        lines = [l.split() for l in f if l.strip() and not l.startswith("#")]
    return sorted(tuple(sorted(map(int, l[1:]))) for l in lines[1:])


def fmt_w(r):
    return "n/a" if r is None else "%.4f" % float(r["weight"])


def fmt_t(r):
    return "n/a" if r is None else "%.2f" % r["wall"]


def table(tools, d, quick):
    os.makedirs(d, exist_ok=True)
    rows = []
    problems = []
    head = ("| data set | nv | model k | k | samples | greedy | growth | improved | "
            "improved from greedy | true model | recovers: greedy growth impr. impr.g. | "
            "greedy s | growth s | improve s | improve from greedy s | targets |")
    print(head)
    print("|" + "---|" * (head.count("|") - 1))
    sys.stdout.flush()
    for name, args, ks in DATASETS:
        if quick and name not in QUICK:
            continue
        argv = args.split()
        model_k = int(argv[argv.index("--k") + 1])
        n = int(argv[argv.index("--n") + 1])
        csv = os.path.join(d, name + ".csv")
        truth = os.path.join(d, name + ".truth.htree")
        if not os.path.exists(csv):
            run([sys.executable, GEN] + argv + ["--out", csv + ".part", "--structure", truth])
            os.rename(csv + ".part", csv)
        for k in ks:
            g = os.path.join(d, "%s.k%d.whgraph" % (name, k))
            if not os.path.exists(g):
                run([tools.prog("whgraph_from_data"), "--data", csv, "--header", "--k", str(k),
                     "--whgraph", g + ".part", "--threads", str(tools.threads or 4)])
                os.rename(g + ".part", g)
            with open(g) as f:
                header = next(l for l in f if not l.startswith("#")).split()
            nv = int(header[0])
            base = os.path.join(d, "%s.k%d" % (name, k))
            gr = tools.greedy(g, base + ".greedy.htree")
            grow = tools.htree_improve(g, base + ".growth.htree", max_moves=0)
            imp = tools.htree_improve(g, base + ".improved.htree")
            impg = tools.htree_improve(g, base + ".improved_g.htree", start=gr["file"])
            same_k = k == model_k and "--constant" not in argv
            true_w = tools.check_text(g, truth) if same_k else None
            want = hyperedges(truth) if same_k else None

            def recovers(r):
                if r is None:
                    return "n/a"
                if want is None:
                    return "-"
                got = hyperedges(r["file"])
                if got == want:
                    return "yes"
                return "%d/%d" % (len(set(got) & set(want)), len(want))

            # The targets of the row.
            bad = []
            if imp is not None:
                wg, wgrow = float(gr["weight"]), float(grow["weight"])
                for label, r, start in (("impr.", imp, grow), ("impr. g.", impg, gr)):
                    w = float(r["weight"])
                    if w < wg:
                        bad.append("%s < greedy" % label)
                    if w < wgrow:
                        bad.append("%s < growth" % label)
                    if r["report"].get("result weight") != r["weight"]:
                        bad.append("%s report %s != check %s" % (
                            label, r["report"].get("result weight"), r["weight"]))
                    if r["report"].get("start weight") != start["weight"]:
                        bad.append("%s start %s != check %s" % (
                            label, r["report"].get("start weight"), start["weight"]))
                    if r["cut"]:
                        bad.append("%s cut by the time limit" % label)
                if grow["report"].get("result weight") != grow["weight"]:
                    bad.append("growth report != check")
            problems += ["%s k=%d: %s" % (name, k, b) for b in bad]
            row = {"name": name, "k": k, "model_k": model_k, "gr": gr, "grow": grow,
                   "imp": imp, "impg": impg, "rec": [recovers(r) for r in (gr, grow, imp, impg)]}
            rows.append(row)
            print("| %s | %d | %d | %d | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |"
                  % (name, nv, model_k, k, n, fmt_w(gr), fmt_w(grow), fmt_w(imp), fmt_w(impg),
                     "-" if true_w is None else "%.4f" % float(true_w),
                     "-" if want is None else " ".join(row["rec"]),
                     fmt_t(gr), fmt_t(grow), fmt_t(imp), fmt_t(impg),
                     "n/a" if imp is None else ("ok" if not bad else "FAILED")))
            sys.stdout.flush()
    print()
    # Summary.
    rec_rows = [r for r in rows if r["rec"][0] != "-"]
    print("rows: %d; with the true structure to recover: %d" % (len(rows), len(rec_rows)))
    for i, label in enumerate(("greedy", "growth", "improved", "improved from greedy")):
        print("  %-22s recovers it on %s" % (
            label, "n/a" if rec_rows and rec_rows[0]["rec"][i] == "n/a" else
            "%d of %d" % (sum(r["rec"][i] == "yes" for r in rec_rows), len(rec_rows))))
    if rows and rows[0]["imp"] is not None:
        def above(a, b):
            return sum(float(r[a]["weight"]) > float(r[b]["weight"]) for r in rows)
        print("  improved above greedy on %d of %d rows, above the growth on %d" % (
            above("imp", "gr"), len(rows), above("imp", "grow")))
        print("  improved from greedy above greedy on %d of %d rows" % (above("impg", "gr"),
                                                                        len(rows)))
        print("  growth above greedy on %d of %d rows" % (above("grow", "gr"), len(rows)))
        print("targets: %s" % ("all met" if not problems else "NOT MET"))
        for p in problems:
            print("  " + p)
    return problems


def brute(tools, d, quick):
    bdir = os.path.join(d, "brute")
    os.makedirs(bdir, exist_ok=True)
    cases = []
    samples = BRUTE_SAMPLES[:10] if quick else BRUTE_SAMPLES
    uniform = BRUTE_UNIFORM[:2] if quick else BRUTE_UNIFORM
    for nv, mk, n, st, seed in samples:
        name = "s_nv%d_mk%d_n%d_st%g_s%d" % (nv, mk, n, st, seed)
        g = os.path.join(bdir, name + ".whgraph")
        if not os.path.exists(g):
            csv = os.path.join(bdir, name + ".csv")
            run([sys.executable, GEN, "--nv", str(nv), "--k", str(mk), "--n", str(n),
                 "--strength", str(st), "--seed", str(seed), "--out", csv])
            run([tools.prog("whgraph_from_data"), "--data", csv, "--header", "--k", "2",
                 "--whgraph", g, "--threads", "1"])
        cases.append((name, g))
    for nv, seed in uniform:
        name = "u_nv%d_s%d" % (nv, seed)
        g = os.path.join(bdir, name + ".whgraph")
        if not os.path.exists(g):
            with open(g, "w") as f:
                subprocess.run([tools.prog(os.path.join("bench", "gen_whgraph")), str(nv), "2",
                                str(seed)], stdout=f, check=True)
        cases.append((name, g))

    def optimum(case):
        name, g = case
        bt = os.path.join(bdir, name + ".brute.htree")
        _, out, _ = run([tools.prog(os.path.join("bench", "brute_htree")), g, "--out", bt])
        count = int(re.search(r"^hypertrees = (\d+)$", out, re.M).group(1))
        best = re.search(r"^best weight = (\S+)$", out, re.M).group(1)
        return count, best, tools.check_text(g, bt)

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        optima = list(pool.map(optimum, cases))
    labels = ("greedy", "growth", "improved", "improved from greedy")
    reached = {l: 0 for l in labels}
    above = {l: [] for l in labels}
    ran = {l: 0 for l in labels}
    problems = []
    for (name, g), (count, best, best_check) in zip(cases, optima):
        with open(g) as f:
            nv = int(next(l for l in f if not l.startswith("#")).split()[0])
        # Labelled 2-trees on nv vertices: C(nv,2) (2nv-3)^(nv-4).
        if count != nv * (nv - 1) // 2 * (2 * nv - 3) ** (nv - 4):
            problems.append("%s: brute_htree found %d hypertrees" % (name, count))
        opt = float(best)
        if abs(float(best_check) - opt) > 1e-12 * max(1.0, abs(opt)):
            problems.append("%s: brute_htree's weight %s, htree_check's %s" % (name, best,
                                                                                best_check))
        base = os.path.join(bdir, name)
        gr = tools.greedy(g, base + ".greedy.htree")
        grow = tools.htree_improve(g, base + ".growth.htree", max_moves=0)
        imp = tools.htree_improve(g, base + ".improved.htree")
        impg = tools.htree_improve(g, base + ".improved_g.htree", start=gr["file"])
        for label, r in zip(labels, (gr, grow, imp, impg)):
            if r is None:
                continue
            ran[label] += 1
            w = float(r["weight"])
            tol = 1e-12 * max(1.0, abs(opt))
            if w > opt + tol:
                above[label].append(name)
            elif w >= opt - tol:
                reached[label] += 1
    print("%d cases (%d from samples, %d uniform weights), nv = 6 to 8, k = 2; "
          "the optimum by brute_htree" % (len(cases), len(samples), len(uniform)))
    for label in labels:
        if not ran[label]:
            print("  %-22s n/a" % label)
            continue
        print("  %-22s reaches the optimum on %d of %d, above it on %d%s" % (
            label, reached[label], ran[label], len(above[label]),
            (" (" + ", ".join(above[label]) + ")") if above[label] else ""))
        if above[label]:
            problems.append("%s above the brute-force optimum on %s" % (label,
                                                                        ", ".join(above[label])))
    print("brute force checks: %s" % ("ok" if not problems else "FAILED"))
    for p in problems:
        print("  " + p)
    return problems


def big(tools):
    data = "/tmp/greedy_htree_bench"
    os.makedirs(data, exist_ok=True)
    g = os.path.join(data, "nv217_k3.whgraph")
    if not os.path.exists(g):
        print("generating %s (2.3 GB) ..." % g)
        sys.stdout.flush()
        with open(g + ".part", "w") as f:
            subprocess.run([tools.prog(os.path.join("bench", "gen_whgraph")), "217", "3", "1"],
                           stdout=f, check=True)
        os.rename(g + ".part", g)
    wall, rss, _ = measure([tools.prog("greedy_htree"), "--whgraph", g, "--htree",
                            os.path.join(data, "nv217_k3.greedy.htree"), "--nodebug"])
    print("nv = 217, k = 3, 89,752,946 records")
    print("  greedy_htree: %.2f s, peak %.0f MB" % (wall, rss))
    if not tools.improve:
        print("  htree_improve: n/a")
        return []
    cmd = [tools.improve, "--whgraph", g, "--htree", os.path.join(data, "nv217_k3.greedy.htree"),
           "--out", os.path.join(data, "nv217_k3.improved.htree")]
    if tools.threads:
        cmd += ["--threads", str(tools.threads)]
    iwall, irss, out = measure(cmd)
    search = float(re.search(r"^time = (\S+) s$", out, re.M).group(1))
    moves = re.search(r"^moves = (\S+)$", out, re.M).group(1)
    cut = "stopped by the time limit" in out
    print("  htree_improve from greedy's result: %.2f s in all, reading %.2f s, search %.3f s "
          "(%s moves%s), peak %.0f MB" % (iwall, iwall - search, search, moves,
                                          ", stopped by the time limit" if cut else "", irss))
    print("  search / greedy_htree's run = %.3f; peak memory / greedy_htree's = %.3f" % (
        search / wall, irss / rss))
    problems = []
    if search > wall:
        problems.append("the search took longer than greedy_htree's whole run")
    if irss > rss:
        problems.append("htree_improve took more memory than greedy_htree")
    print("time and memory targets: %s" % ("met" if not problems else "NOT MET: " +
                                            "; ".join(problems)))
    return problems


def speed(tools, d):
    """The speed targets: k = 1 against reading the file twice, 8 threads
    against 1 at nv = 200, k = 2 and 3, how far past --time-limit a run
    stops, and what share of the gain the first tenth of the time brings."""
    if not tools.improve:
        print("htree_improve: n/a")
        return []
    os.makedirs(d, exist_ok=True)
    problems = []

    def gen(nv, k, seed):
        g = os.path.join(d, "u%d_k%d_s%d.whgraph" % (nv, k, seed))
        if not os.path.exists(g):
            with open(g + ".part", "w") as f:
                subprocess.run([tools.prog(os.path.join("bench", "gen_whgraph")), str(nv), str(k),
                                str(seed)], stdout=f, check=True)
            os.rename(g + ".part", g)
        return g

    def best_of(cmd, n=3):
        return min(measure(cmd)[0] for _ in range(n))

    print("k = 1 (gen_whgraph NV 1 1): htree_improve's whole run against twice the read floor "
          "(bench/read_floor: every number parsed, nothing kept), best of 3 runs")
    for nv in (1000, 1500):
        g = gen(nv, 1, 1)
        floor = best_of([tools.prog(os.path.join("bench", "read_floor")), g])
        gt = os.path.join(d, "k1_%d.greedy.htree" % nv)
        run([tools.prog("greedy_htree"), "--whgraph", g, "--htree", gt, "--nodebug"])
        for label, start in (("its growth", []), ("greedy's tree", ["--htree", gt])):
            t = best_of([tools.improve, "--whgraph", g, "--out", os.path.join(d, "k1.htree")] +
                        start)
            ratio = t / (2 * floor)
            print("  nv = %d, from %-13s %.3f s; read floor %.3f s; run / (2 x floor) = %.2f" % (
                nv, label + ":", t, floor, ratio))
            if ratio > 1:
                problems.append("k = 1, nv = %d, from %s: %.2f x twice the read floor" % (
                    nv, label, ratio))

    print("threads (gen_whgraph 200 K 1, from its growth): the search's time "
          "(the report's time line) with 1 and with 8 threads")
    for k in (2, 3):
        g = gen(200, k, 1)
        res = {}
        for th in (1, 8):
            t = os.path.join(d, "th_k%d_%d.htree" % (k, th))
            wall, _, out = measure([tools.improve, "--whgraph", g, "--out", t, "--threads",
                                    str(th)])
            secs = float(re.search(r"^time = (\S+) s$", out, re.M).group(1))
            res[th] = (wall, secs, open(t).read(), out)
        same = res[1][2] == res[8][2]
        ratio = res[1][1] / res[8][1]
        print("  k = %d: 1 thread %.2f s (wall %.2f), 8 threads %.2f s (wall %.2f): "
              "1 / 8 = %.2f; same file: %s" % (k, res[1][1], res[1][0], res[8][1], res[8][0], ratio,
                                               "yes" if same else "NO"))
        if ratio < 3:
            problems.append("k = %d: 8 threads only %.2f x faster than 1" % (k, ratio))
        if not same:
            problems.append("k = %d: the result depends on the threads" % k)
        # The first tenth of the search's time: what share of the gain.
        rep = dict(re.findall(r"^(start weight|result weight) = (\S+)", res[8][3], re.M))
        full = float(rep["result weight"]) - float(rep["start weight"])
        limit = res[8][1] / 10
        _, _, out = measure([tools.improve, "--whgraph", g, "--out", os.path.join(d, "tenth.htree"),
                             "--threads", "8", "--time-limit", "%.3f" % limit])
        rep = dict(re.findall(r"^(start weight|result weight|time) = (\S+)", out, re.M))
        part = float(rep["result weight"]) - float(rep["start weight"])
        print("  k = %d: a tenth of the time (--time-limit %.3f, 8 threads) brings %.1f%% of the "
              "gain" % (k, limit, 100 * part / full if full > 0 else 100))
        for lim in (1.0,):
            _, _, out = measure([tools.improve, "--whgraph", g, "--out",
                                 os.path.join(d, "limit.htree"), "--threads", "1",
                                 "--time-limit", str(lim)])
            secs = float(re.search(r"^time = (\S+) s$", out, re.M).group(1))
            print("  k = %d: --time-limit %g (1 thread) stopped after %.3f s" % (k, lim, secs))
            if secs > lim + max(0.1, lim / 10):
                problems.append("k = %d: --time-limit %g stopped after %.3f s" % (k, lim, secs))
    print("speed targets: %s" % ("met" if not problems else "NOT MET"))
    for p in problems:
        print("  " + p)
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--improve", help="htree_improve [BUILD/htree_improve]")
    ap.add_argument("--quick", action="store_true", help="fewer data sets and brute-force cases")
    ap.add_argument("--big", action="store_true", help="also the timing run on nv = 217, k = 3")
    ap.add_argument("--no-table", action="store_true")
    ap.add_argument("--no-brute", action="store_true")
    ap.add_argument("--speed", action="store_true",
                    help="also the speed targets (k = 1, threads at nv = 200, time limit)")
    ap.add_argument("--threads", type=int, default=4,
                    help="for whgraph_from_data and htree_improve (0: their default) [4]")
    ap.add_argument("--dir", default="/tmp/htree_improve_bench")
    a = ap.parse_args()
    tools = Tools(a.build, a.improve or os.path.join(a.build, "htree_improve"), a.threads)
    print("htree_improve: %s" % (tools.improve or "not found, its columns read n/a"))
    problems = []
    if not a.no_table:
        print("\n## table\n")
        problems += table(tools, a.dir, a.quick)
    if not a.no_brute:
        print("\n## brute force\n")
        problems += brute(tools, a.dir, a.quick)
    if a.speed:
        print("\n## speed\n")
        problems += speed(tools, os.path.join(a.dir, "speed"))
    if a.big:
        print("\n## time on a large file\n")
        problems += big(tools)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
