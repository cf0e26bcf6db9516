#!/usr/bin/env python3
"""Hostile inputs, as a table: every one must end in a failed check (or, where
the format allows it, a normal run) with the expected status and message,
quickly, in little memory, with no signal, and without touching an existing
htree file.

    python3 hostile_cases.py PATH/TO/greedy_htree
"""
import os
import resource
import subprocess
import sys
import tempfile

THREE = b"3 7 1\n0 0\n1 0 1.5\n1 1 2\n1 2 0.5\n2 0 1 3\n2 0 2 1\n2 1 2 2.5\n"
READER = "void read_whgraph(const string &)"
SEEDER = "void read_hseed(const string &)"


def three_with(old, new):
    assert old in THREE
    return THREE.replace(old, new, 1)


# name, whgraph bytes (or a path), extra arguments, status, fragments of stderr.
# "{g}" in the arguments is the whgraph file, "{s}" the seed file (the seed
# bytes follow the whgraph bytes after a NUL-free marker, see SEEDS), "{o}"
# the htree file.
CASES = [
    ("empty file", b"", [], 2, ["nv >= 1 && nh >= 1 && k >= 1", "header: nv: end of file"]),
    ("only comment lines", b"# one\n# two\n", [], 2, ["header: nv: end of file"]),
    ("count of zero", b"0 1 1\n0 0\n", [], 2, ["nv >= 1 && nh >= 1 && k >= 1", "nv = 0"]),
    ("negative count", b"3 7 -1\n", [], 2, ["nv >= 1 && nh >= 1 && k >= 1", "k = -1"]),
    ("count beyond int", b"3 99999999999 1\n", [], 2,
     ["nv >= 1 && nh >= 1 && k >= 1", "header: nh: '99999999999' is not an integer"]),
    ("far more records than the file holds", b"65535 2147450881 1\n0 0\n", [], 2,
     ["read_int(in, m)", "record 1: number of vertices: end of file"]),
    ("record count beyond int", b"65536 7 1\n", [], 2, ["complete_nh() <= INT_MAX"]),
    # More than 12 vertices per hyperedge: the closed formula for the record
    # count would overflow; the count is still exact (2^12 subsets).
    ("k beyond the closed formula", None, [], 0, []),
    # A k above nv is refused with the header, before any record is read.
    ("k above nv", b"4 16 5\n", [], 2, ["k <= nv", "header: k = 5, nv = 4"]),
    ("huge k and a record of many vertices", b"2 4 2100400000\n1 0 0\n1 1 0\n0 0\n492391040 0 1\n", [], 2,
     ["k <= nv", "header: k = 2100400000, nv = 2"]),
    ("k at the top of the int range", b"2 4 2147483647\n", [], 2, ["k <= nv"]),
    ("k and nv at the top of the int range", b"2147483647 4 2147483647\n", [], 2, ["k < INT_MAX"]),
    # A record may hold more vertices than nv (k = nv), but none that many.
    ("record longer than nv", b"2 4 2\n1 0 0\n1 1 0\n0 0\n3 0 1 1 0\n", [], 2,
     ["0 <= m && m <= k+1 && m <= nv", "record 3: 3 vertices, not 0 to 2"]),
    ("seed record longer than nv", b"2 4 2\n0 0\n1 0 0\n1 1 0\n2 0 1 1\n",
     ["--hseed", b"2 1 2\n3 0 1 1\n"], 2,
     ["it != invhedges.end()", "seed record 0: 3 vertices, more than the 2 there are"]),
    ("vertex count above k+1", three_with(b"2 0 1 3", b"3 0 1 2 3"), [], 2,
     ["0 <= m && m <= k+1", "record 4: 3 vertices"]),
    ("negative vertex count", three_with(b"2 0 1 3", b"-1 0 1 3"), [], 2, ["record 4: -1 vertices"]),
    ("vertex nv", three_with(b"2 0 1 3", b"2 0 3 3"), [], 2,
     ["0 <= hv[i] && hv[i] < nv", "record 4: vertex 3 not in 0..2"]),
    ("vertex -1", three_with(b"1 2 0.5", b"1 -1 0.5"), [], 2, ["record 3: vertex -1 not in 0..2"]),
    ("repeated vertex", three_with(b"2 0 1 3", b"2 1 1 3"), [], 2,
     ["hv[i-1] != hv[i]", "record 4: vertex 1 repeated"]),
    ("duplicate subset, so another one missing", three_with(b"2 0 2 1", b"2 1 0 1"), [], 2,
     ["earlier == -1", "record 5: vertex list [0;1] already given by record 4"]),
    ("one record short", b"3 6 1\n0 0\n1 0 1\n1 1 1\n1 2 1\n2 0 1 1\n2 0 2 1\n", [], 2,
     ["nh == complete_nh()"]),
    ("nan weight", three_with(b"2 0 1 3", b"2 0 1 nan"), [], 2, ["isfinite(w)", "'nan'"]),
    ("inf weight", three_with(b"2 0 1 3", b"2 0 1 -inf"), [], 2, ["'-inf' is not a finite double"]),
    ("weight beyond a double", three_with(b"2 0 1 3", b"2 0 1 1e400"), [], 2, ["'1e400'"]),
    ("weight below the smallest double reads as zero", three_with(b"2 0 2 1", b"2 0 2 1e-400"), [], 0, []),
    # Every priority finite, the total of the hypertree not.
    ("hypertree weight beyond a double",
     b"3 7 1\n0 0\n1 0 0\n1 1 0\n1 2 0\n2 0 1 1e308\n2 0 2 1e308\n2 1 2 1e308\n", [], 2,
     ["void output(): Assertion `isfinite(hforest_weight)' failed", "adds up to inf"]),
    # Priorities of 1e30 and more stay below the mark remove() raises a seed
    # hyperedge to.
    ("weights of 1e30 and a seed",
     b"3 7 1\n0 0\n1 0 0\n1 1 0\n1 2 0\n2 0 1 1e30\n2 0 2 1e30\n2 1 2 1e300\n",
     ["--hseed", b"3 1 1\n2 0 2\n"], 0, []),
    ("weights that add up beyond a double",
     b"3 8 2\n0 0\n1 0 0\n1 1 0\n1 2 0\n2 0 1 1e308\n2 0 2 1e308\n2 1 2 1e308\n3 0 1 2 1e308\n",
     [], 2, ["void compute(): Assertion `isfinite(a)' failed: hyperedge 7"]),
    ("hexadecimal weight", three_with(b"2 0 2 1", b"2 0 2 0x1p-2"), [], 0, []),
    ("binary garbage", bytes(range(256)) * 4, [], 2, ["header: nv:", "is not an integer"]),
    ("record split by a NUL byte", three_with(b"2 0 1 3", b"2 0\x001 3"), [], 2,
     ["record 4: vertex 1 of 2: '0\\x001' is not an integer"]),
    ("carriage returns are white space", THREE.replace(b"\n", b"\r\n"), [], 0, []),
    ("a file that cannot be read", "/proc/self/mem", [], 2, ["read error"]),
    ("a directory", "/", [], 2, ["read error"]),
    ("a missing file", "/nonexistent/whgraph", [], 2, ["Assertion `f' failed", "No such file"]),
    ("htree in a read-only place", THREE, ["--htree", "/proc/version"], 2,
     ["cannot write '/proc/version'"]),
    ("htree on a full disk", THREE, ["--htree", "/dev/full"], 2, ["cannot write '/dev/full'"]),
    ("htree is a directory", THREE, ["--htree", "/"], 2, ["Assertion `f' failed"]),
    ("seed with a different nv", THREE, ["--hseed", b"4 0 1\n"], 2, ["nv == hseed_nv && k == hseed_k"]),
    ("seed with a different k", THREE, ["--hseed", b"3 0 2\n"], 2, ["nv == hseed_nv && k == hseed_k"]),
    ("seed hyperedge of the wrong size", THREE, ["--hseed", b"3 1 1\n3 0 1 2\n"], 2, ["n == k+1"]),
    ("seed with a negative record count", THREE, ["--hseed", b"3 -1 1\n"], 2,
     ["void read_hseed(const string &): Assertion `hseed_nh >= 0' failed", "seed header 3 -1 1"]),
    ("seed hyperedge repeated", THREE, ["--hseed", b"3 2 1\n2 0 1\n2 1 0\n"], 2,
     ["double pqueue::remove(int): Assertion `pos[x] != -1' failed",
      "seed record 1: hyperedge [0;1] already given by seed record 0"]),
    # 02 closes a cycle with 01 and 12 and waits in the queue for a retry.
    ("seed hyperedge repeated after it waits", THREE,
     ["--hseed", b"3 4 1\n2 0 1\n2 1 2\n2 0 2\n2 2 0\n"], 2,
     ["double pqueue::remove(int): Assertion `pos[x] != -1' failed",
      "seed record 3: hyperedge [0;2] already given by seed record 2"]),
    ("cyclic seed", THREE, ["--hseed", b"3 3 1\n2 0 1\n2 1 2\n2 0 2\n"], 2,
     ["Assertion `r' failed", "seed record 2: [0;2] closes a cycle"]),
    ("seed cut short", THREE, ["--hseed", b"3 2 1\n2 0 1\n2 1\n"], 2,
     ["seed record 1: vertex 2 of 2: end of file"]),
    ("seed with a token that is no integer", THREE, ["--hseed", b"3 1 1\n2 0 1.0\n"], 2,
     ["seed record 0: vertex 2 of 2: '1.0' is not an integer"]),
]


def k_beyond_formula():
    # nv = 12, k = 12: every subset of 0..11 is a record (2^12 of them), and
    # with nv == k the hypertree has no maximal hyperedge.
    lines = [b"12 4096 12"]
    for mask in range(1 << 12):
        vs = [v for v in range(12) if mask >> v & 1]
        lines.append(b"%d%s 1" % (len(vs), b"".join(b" %d" % v for v in vs)))
    return b"\n".join(lines) + b"\n"


def main():
    tool = sys.argv[1]
    failed = 0
    for name, graph, extra, status, fragments in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            if graph is None:
                graph = k_beyond_formula()
            if isinstance(graph, bytes):
                g = os.path.join(tmp, "g.whgraph")
                open(g, "wb").write(graph)
            else:
                g = graph
            out = os.path.join(tmp, "out.htree")
            args = ["--whgraph", g, "--htree", out]
            rest = list(extra)
            if "--hseed" in rest:
                i = rest.index("--hseed")
                s = os.path.join(tmp, "s.hseed")
                open(s, "wb").write(rest[i + 1])
                rest[i + 1] = s
            if "--htree" in rest:
                i = rest.index("--htree")
                args[3] = rest[i + 1]
                del rest[i:i + 2]
            args += rest
            open(out, "w").write("sentinel\n")
            p = subprocess.Popen([tool] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                _, err = p.communicate(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.communicate()
                print("FAIL %s: did not end within 20 s" % name)
                failed += 1
                continue
            err = err.decode(errors="replace")
            problems = []
            if p.returncode != status:
                problems.append("status %d, expected %d" % (p.returncode, status))
            for f in fragments:
                if f not in err:
                    problems.append("no %r in stderr" % f)
            if status != 0 and args[3] == out and open(out).read() != "sentinel\n":
                problems.append("the htree file was changed")
            if status != 0 and err.count("\n") != 1:
                problems.append("stderr is not one line")
            if problems:
                print("FAIL %s: %s\n  stderr: %s" % (name, "; ".join(problems), err.strip()))
                failed += 1
    # None of them may need much memory (the largest input here is 60 kB).
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
    if peak > 256 << 20:
        print("FAIL memory: a run took %d MB" % (peak >> 20))
        failed += 1
    print("%d passed, %d failed" % (len(CASES) - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
