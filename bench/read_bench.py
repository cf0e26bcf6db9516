#!/usr/bin/env python3
"""whgraph_from_data against its floors: the reading and the counting.

    python3 bench/read_bench.py [--build BUILD] [--rows N] [--columns C]
                                [--threads T] [--repeat R]

Generates once (into /tmp/read_bench) a table of N = 1,000,000 rows of C =
50 columns with bench/gen_samples.py (a model of k = 2, 2 or 3 categories,
one digit a value), then times, best of R interleaved runs, each program as
a whole process:

- the read floor: bench/read_floor, which parses every value as the number
  it is (std::from_chars) into a sum and keeps nothing, on one thread;
- whgraph_from_data --k 1 on every core (its default), and on one thread:
  read, count every pair, write; its time over the read floor;
- the counting floor: bench/count_floor, which reads the table (untimed)
  and times only the counting of every subset of at most 3 columns on T =
  15 threads, the kernel whgraph_from_data counts with;
- whgraph_from_data --k 2 --threads T: its whole run over the counting floor;
- the peak resident memory of whgraph_from_data at k = 1 and k = 2 and of
  the reading alone (count_floor after reading), over the bytes of the
  table's codes (one byte a value here), and what it holds beyond them:
  mostly the bit sets of the columns with few categories, which speed the
  counting up and take at most 512 MB (so their share falls as the rows
  grow: run with --rows 100000000 to see it at 1e8 rows).

All ratios come from this one run. The machine may be shared: T threads run
only for a few seconds in all, and every time is the best of R runs.
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(args):
    """Wall seconds and standard output of one process."""
    start = time.perf_counter()
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = p.communicate()
    wall = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(args), err.decode()))
    return wall, out.decode()


def run_peak(args):
    """Wall seconds and peak resident kilobytes of one process."""
    start = time.perf_counter()
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(args))
    return wall, usage.ru_maxrss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--rows", type=int, default=1000000)
    ap.add_argument("--columns", type=int, default=50)
    ap.add_argument("--threads", type=int, default=15)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--dir", default="/tmp/read_bench")
    a = ap.parse_args()
    wfd = os.path.join(a.build, "whgraph_from_data")
    floor = os.path.join(a.build, "bench", "read_floor")
    count = os.path.join(a.build, "bench", "count_floor")
    os.makedirs(a.dir, exist_ok=True)
    data = os.path.join(a.dir, "t%d_%d.csv" % (a.columns, a.rows))
    if not os.path.exists(data):
        subprocess.run([sys.executable, os.path.join(HERE, "gen_samples.py"), "--nv",
                        str(a.columns), "--k", "2", "--n", str(a.rows), "--seed", "1",
                        "--out", data + ".part"], check=True)
        os.rename(data + ".part", data)
    out = os.path.join(a.dir, "out.whgraph")
    t = str(a.threads)
    runs = {
        "read floor": [floor, data],
        "k=1, every core": [wfd, "--data", data, "--header", "--k", "1", "--out", out],
        "k=1, one thread": [wfd, "--data", data, "--header", "--k", "1", "--threads", "1",
                            "--out", out],
        "k=2, %s threads" % t: [wfd, "--data", data, "--header", "--k", "2", "--threads", t,
                                "--out", out],
    }
    best = {name: float("inf") for name in runs}
    count_best = float("inf")
    code_bytes = 0
    read_peak_kb = 0
    run(runs["read floor"])  # the file into the page cache
    for _ in range(a.repeat):
        for name, args in runs.items():
            best[name] = min(best[name], run(args)[0])
        _, text = run([count, data, "2", t, "--header"])
        f = text.split()
        stats = dict(zip(f[0::2], f[1::2]))
        count_best = min(count_best, float(stats["count_s"]))
        code_bytes = int(stats["code_bytes"])
        read_peak_kb = int(stats["read_peak_kb"])
    size = os.path.getsize(data)
    print("table: %d rows x %d columns, %.1f MB of text, %.1f MB of codes; best of %d runs" %
          (a.rows, a.columns, size / 1e6, code_bytes / 1e6, a.repeat))
    print("%-28s %9s %9s" % ("", "seconds", "ratio"))
    rf = best["read floor"]
    print("%-28s %9.3f %9s" % ("read floor (one thread)", rf, ""))
    for name in ("k=1, every core", "k=1, one thread"):
        print("%-28s %9.3f %9.2f  (over the read floor)" % ("whgraph_from_data " + name,
                                                            best[name], best[name] / rf))
    print("%-28s %9.3f %9s" % ("counting floor, %s threads" % t, count_best, ""))
    k2 = best["k=2, %s threads" % t]
    print("%-28s %9.3f %9.2f  (over the counting floor)" %
          ("whgraph_from_data k=2, %s thr" % t, k2, k2 / count_best))
    print("peak memory over the codes' bytes:")
    for name, args in (("reading alone", None), ("k=1, every core", runs["k=1, every core"]),
                       ("k=2, %s threads" % t, runs["k=2, %s threads" % t])):
        kb = read_peak_kb if args is None else run_peak(args)[1]
        ratio = kb * 1024 / code_bytes
        print("  %-26s %8.1f MB %6.2f  (%.1f MB beyond the codes)" %
              (name, kb * 1024 / 1e6, ratio, (kb * 1024 - code_bytes) / 1e6))


if __name__ == "__main__":
    main()
