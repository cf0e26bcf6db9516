#!/usr/bin/env python3
"""Inputs that claim, or hold, far more than a run can use, as a table: every
run ends with its expected status and one line on standard error (or runs to
its end with the expected output), never with a signal, and its peak memory
stays under a bound that follows what was actually read, never what a header
claims.

    python3 limits_cases.py [--sanitized] GREEDY_HTREE HTREE_CHECK HTREE_EXPORT

(htree_model, found beside HTREE_CHECK, has a case too.)

Each case runs in a Python child of its own, so that the peak memory that
getrusage reports for the child's children is that of the one case. Big
inputs are generated on the fly into a temporary directory, or streamed
through a pipe.

The cases that limit the address space (RLIMIT_AS) are skipped, and listed as
skipped, in a sanitizer build (--sanitized), whose shadow memory needs more
address space than any such limit leaves; there the memory bounds are also
widened by the sanitizer's own overhead.
"""
import hashlib
import json
import math
import os
import resource
import subprocess
import sys
import tempfile

THREE = b"3 7 1\n0 0\n1 0 1.5\n1 1 2\n1 2 0.5\n2 0 1 3\n2 0 2 1\n2 1 2 2.5\n"
THREE_HTREE = b"3 2 1\n2 0 1\n2 1 2\n"
SAMPLES = b"a,b,c\n0,1,0\n1,1,0\n"
# How running out of memory is reported: by greedy_htree as its failed
# check, by the others as the whole line "PROGRAM: out of memory while
# allocating WHAT".
TOOL_OOM = "Assertion `memory available' failed: out of memory while allocating "
OOM = "out of memory while allocating "
# What a run may be allocating when memory runs out.
ALLOCATIONS = ["the hyperedge store", "the priority queue", "the incidence tables",
               "the hyperedges of the htree file", "the junction tree", "the covered subsets",
               "working memory"]
MB = 1 << 20
BLANKS = 200 * MB  # streamed through a pipe: enough to show that memory does not grow


# Inputs, made in the child's temporary directory.

def sparse_whgraph(target_bytes):
    """The header "65535 2147450881 1" (the record count of a complete file
    of 65535 vertices) and distinct pairs spread over the whole range of
    ranks, until the file has target_bytes: the pair numbers j * 1000003
    modulo C(65535, 2), which are distinct since 1000003 is prime, unranked
    into the pairs (b, a), b < a. Returns the bytes and the number of records."""
    pairs = 65535 * 65534 // 2
    out = [b"65535 2147450881 1\n"]
    size = len(out[0])
    j = 0
    while size < target_bytes:
        q = j * 1000003 % pairs
        a = (1 + math.isqrt(1 + 8 * q)) // 2
        b = q - a * (a - 1) // 2
        line = b"2 %d %d 0.5\n" % (b, a)
        out.append(line)
        size += len(line)
        j += 1
    return b"".join(out), j


def complete_whgraph(nv, k):
    """A complete whgraph file in the usual order, with weights from a
    fixed formula of the vertices (no two pairs alike)."""
    import itertools
    lines = []
    n = 0
    for size in range(k + 2):
        for s in itertools.combinations(range(nv), size):
            w = (sum((v + 1) * 7919 ** i for i, v in enumerate(s)) % 100003) / 100003
            lines.append(" ".join([str(size)] + [str(v) for v in s] + ["%.6f" % w]))
            n += 1
    return ("%d %d %d\n" % (nv, n, k) + "\n".join(lines) + "\n").encode()


def td_two_edges_expected(nv):
    """The td output of the hyperforest "3 0 1 2" and "3 1 2 nv-1" of nv
    vertices, by the format's rules: bags 1 and 2 are the hyperedges (vertex
    numbers from 1), then one bag per vertex in no hyperedge, 3 .. nv-2 (from
    0) in ascending order; bag 2 hangs below bag 1 (they share 1 and 2), and
    every lone bag below bag 1, the first root."""
    lone = nv - 4
    parts = [b"s td %d 3 %d\n" % (2 + lone, nv), b"b 1 1 2 3\n", b"b 2 2 3 %d\n" % nv]
    parts.append(b"".join(b"b %d %d\n" % (3 + i, 4 + i) for i in range(lone)))
    parts.append(b"1 2\n")
    parts.append(b"".join(b"1 %d\n" % (3 + i) for i in range(lone)))
    return b"".join(parts)


# name, program, arguments, input, status, fragments of stderr, memory bound in MB.
# Placeholders in the arguments: {three} and {three_htree}, the example and
# its hypertree; {samples}, a table of 3 columns; {file}, the file the input
# makes. The input is
#   None;
#   ("file", make) where make() returns the bytes of {file}, or (bytes, n) where
#       n fills "{n}" in the fragments;
#   ("stream", byte, size): size bytes, all the byte, through standard input;
#   ("stream_file", make): what make() returns, through standard input.
# A last, optional element checks standard output: ("stdout", make) for the
# exact bytes (compared by digest).
TD_NV = 2000000
CASES = [
    # Headers that claim a huge nv: tables by vertex hold only the vertices
    # that hyperedges name.
    ("htree of nv = 2147483647 and no hyperedge as gr", "export",
     ["--htree", "{file}", "--format", "gr"], ("file", lambda: b"2147483647 0 1\n"), 0, [], 20,
     ("stdout", lambda: b"p tw 2147483647 0\n")),
    ("htree of nv = 2147483647 and no hyperedge as dot", "export",
     ["--htree", "{file}", "--format", "dot"], ("file", lambda: b"2147483647 0 1\n"), 0, [], 20,
     ("stdout", lambda: b"graph junction_tree {\n  node [shape=box, style=rounded];\n"
                        b"  edge [fontsize=10];\n}\n")),
    ("hyperedges at both ends of nv = 2147483647 as gr", "export",
     ["--htree", "{file}", "--format", "gr"],
     ("file", lambda: b"2147483647 2 2\n3 0 1 2\n3 1 2 2147483646\n"), 0, [], 20,
     ("stdout", lambda: b"p tw 2147483647 5\n1 2\n1 3\n2 3\n2 2147483647\n3 2147483647\n")),
    ("hyperedges at both ends of nv = 2147483647 as dot", "export",
     ["--htree", "{file}", "--format", "dot"],
     ("file", lambda: b"2147483647 2 2\n3 0 1 2\n3 2147483646 1 2\n"), 0, [], 20,
     ("stdout", lambda: b"graph junction_tree {\n  node [shape=box, style=rounded];\n"
                        b"  edge [fontsize=10];\n"
                        b"  h1 [label=\"0, 1, 2\"];\n  h2 [label=\"1, 2, 2147483646\"];\n"
                        b"  h1 -- h2 [label=\"1, 2\"];\n}\n")),
    ("a cycle far up in nv = 2147483647", "export", ["--htree", "{file}", "--format", "gr"],
     ("file", lambda: b"2147483647 3 1\n2 7 2147483646\n2 2147483646 9\n2 9 7\n"), 3,
     ["input: line 4: hyperedge 3 (2 9 7): closes a cycle: its vertices 7 9,"], 20),
    # td has a bag for every vertex in no hyperedge: the output follows nv,
    # the memory does not.
    ("td of two hyperedges among 2000000 vertices", "export",
     ["--htree", "{file}", "--format", "td"],
     ("file", lambda: b"%d 2 2\n3 0 1 2\n3 1 2 %d\n" % (TD_NV, TD_NV - 1)), 0, [], 30,
     ("stdout", lambda: td_two_edges_expected(TD_NV))),
    # A hyperforest's vertices in no hyperedge are variables of a model: no
    # room is made for them before the data's first line shows how many
    # columns there are.
    ("a hyperforest of nv = 2147483647 fitted to 3 columns", "model",
     ["fit", "--data", "{samples}", "--header", "--htree", "{file}", "--out", "m.json"],
     ("file", lambda: b"2147483647 1 1\n2 0 1\n"), 2,
     ["samples.csv: 3 columns, but the htree has 2147483647 vertices"], 20),
    ("htree of nv = 2147483647 against a whgraph", "check",
     ["--whgraph", "{three}", "--htree", "{file}"], ("file", lambda: b"2147483647 0 1\n"), 3,
     ["header \"2147483647 0 1\": nv = 2147483647, k = 1, but the whgraph file has nv = 3"], 20),
    ("hseed of nv = 100000000 against a whgraph", "check",
     ["--whgraph", "{three}", "--hseed", "{file}"], ("file", lambda: b"100000000 0 1\n"), 3,
     ["nv = 100000000, k = 1, but the whgraph file has nv = 3"], 20),

    # A whgraph header that claims 2^31 records, with a few spread over the
    # whole range of ranks: memory follows the records read.
    ("5 MB of records spread over 2147450881 ranks", "tool",
     ["--whgraph", "{file}", "--htree", "out.htree"], ("file", lambda: sparse_whgraph(5 * MB)), 2,
     ["read_int(in, m)", "record {n}: number of vertices: end of file"], 200),
    ("the same on standard input", "tool", ["--whgraph", "-", "--htree", "out.htree"],
     ("stream_file", lambda: sparse_whgraph(5 * MB)), 2,
     ["record {n}: number of vertices: end of file"], 200),
    ("the same as htree_check's whgraph", "check",
     ["--whgraph", "{file}", "--htree", "{three_htree}"], ("file", lambda: sparse_whgraph(5 * MB)),
     2, ["record {n}: number of vertices: end of file"], 200),

    # Long runs of white space take time, not memory; NUL bytes are no number.
    ("200 MB of blanks as the htree", "check", ["--whgraph", "{three}", "--htree", "-"],
     ("stream", b" ", BLANKS), 3, ["htree_check: standard input: header: nv: the file ends here"],
     30),
    ("200 MB of line feeds as the htree", "export", ["--htree", "-", "--format", "dot"],
     ("stream", b"\n", BLANKS), 3, ["htree_export: standard input: header: nv: the file ends here"],
     30),
    ("200 MB of tabs as the whgraph", "check", ["--whgraph", "-", "--htree", "{three_htree}"],
     ("stream", b"\t", BLANKS), 2, ["htree_check: standard input: line 1: header: nv: end of file"],
     30),
    ("200 MB of blanks as the tool's whgraph", "tool", ["--whgraph", "-", "--htree", "out.htree"],
     ("stream", b" ", BLANKS), 2, ["header: nv: end of file"], 30),
    ("/dev/zero as the htree", "export", ["--htree", "/dev/zero", "--format", "td"], None, 3,
     ["htree_export: /dev/zero: line 1: header: nv: '\\x00", "is not an integer"], 30),
    ("/dev/zero on standard input as the htree", "check", ["--whgraph", "{three}", "--htree", "-"],
     ("stream", b"\0", BLANKS), 3,
     ["htree_check: standard input: line 1: header: nv: '\\x00", "is not an integer"], 30),
    ("/dev/zero as the whgraph", "check", ["--whgraph", "/dev/zero", "--htree", "{three_htree}"],
     None, 2, ["header: nv: '\\x00", "is not an integer"], 30),
    # A names file is read by lines: a line without end is cut off at the
    # bound of the input layer, 64 MB.
    ("/dev/zero as the names", "export",
     ["--htree", "{three_htree}", "--format", "dot", "--names", "/dev/zero"], None, 2,
     ["htree_export: /dev/zero: line 1: longer than 67108864 bytes"],
     150),
    ("200 MB of blanks as the names", "export",
     ["--htree", "{three_htree}", "--format", "dot", "--names", "-"], ("stream", b" ", BLANKS), 2,
     ["htree_export: standard input: line 1: longer than 67108864 bytes"], 150),
]

# When memory runs out anyway: the program under a ladder of address-space
# limits, from the least under which it can start at all. Every run either
# succeeds with the output of a run without a limit, or ends with status 2
# and one line naming the allocation; at least one run ends so.
LADDER = [
    ("the tool under shrinking address space", "tool",
     ["--whgraph", "{file}", "--htree", "out.htree", "--nodebug"]),
    ("htree_check under shrinking address space", "check",
     ["--whgraph", "{file}", "--htree", "{file_htree}"]),
]


def run(cmd, cwd, stdin_data=None, stdin_stream=None, rlimit=None, digest=False):
    """Runs cmd; returns (status, stderr, stdout digest or None)."""
    def limit():
        if rlimit:
            resource.setrlimit(resource.RLIMIT_AS, (rlimit, rlimit))
    with tempfile.TemporaryFile() as err:
        p = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.PIPE if (stdin_data is not None or
                                                                      stdin_stream) else
                             subprocess.DEVNULL,
                             stdout=subprocess.PIPE if digest else subprocess.DEVNULL,
                             stderr=err, preexec_fn=limit)
        h = hashlib.sha256() if digest else None
        try:
            if stdin_data is not None or stdin_stream:
                try:
                    if stdin_data is not None:
                        p.stdin.write(stdin_data)
                    else:
                        byte, size = stdin_stream
                        chunk = byte * MB
                        for _ in range(size // MB):
                            p.stdin.write(chunk)
                except BrokenPipeError:
                    pass  # the program stopped reading: it has its verdict
                try:
                    p.stdin.close()
                except BrokenPipeError:
                    pass
            if digest:
                for block in iter(lambda: p.stdout.read(1 << 16), b""):
                    h.update(block)
            p.wait(timeout=120)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            return None, "did not end within 120 s", None
        err.seek(0)
        return p.returncode, err.read().decode(errors="replace"), h.hexdigest() if digest else None


def programs(argv):
    """The programs by their short names; htree_model is found beside
    htree_check."""
    tool, check, export = [os.path.abspath(p) for p in argv]
    return {"tool": tool, "check": check, "export": export,
            "model": os.path.join(os.path.dirname(check), "htree_model")}


def child_case(index, progs):
    name, prog, args, source, status, fragments, bound = CASES[index][:7]
    expect = CASES[index][7] if len(CASES[index]) > 7 else None
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        paths = {"three": os.path.join(tmp, "three.whgraph"),
                 "three_htree": os.path.join(tmp, "three.htree"),
                 "samples": os.path.join(tmp, "samples.csv"),
                 "file": os.path.join(tmp, "input")}
        open(paths["three"], "wb").write(THREE)
        open(paths["three_htree"], "wb").write(THREE_HTREE)
        open(paths["samples"], "wb").write(SAMPLES)
        n = None
        stdin_data = stdin_stream = None
        if source and source[0] in ("file", "stream_file"):
            made = source[1]()
            if isinstance(made, tuple):
                made, n = made
            if source[0] == "file":
                open(paths["file"], "wb").write(made)
            else:
                stdin_data = made
        elif source:
            stdin_stream = source[1:]
        cmd = [progs[prog]] + [a.format(**paths) for a in args]
        code, err, digest = run(cmd, tmp, stdin_data, stdin_stream, digest=bool(expect))
        if code is None:
            problems.append(err)
        else:
            if code < 0:
                problems.append("ended by signal %d" % -code)
            elif code != status:
                problems.append("status %d, expected %d" % (code, status))
            for f in fragments:
                f = f.replace("{n}", str(n))
                if f not in err:
                    problems.append("no %r in stderr" % f)
            if status != 0 and err.count("\n") != 1:
                problems.append("stderr is not one line")
            if expect and code == 0 and digest != hashlib.sha256(expect[1]()).hexdigest():
                problems.append("standard output differs")
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
        return {"problems": problems, "err": (err or "").strip()[:300], "peak": peak,
                "bound": bound}


def child_ladder(index, progs):
    name, prog, args = LADDER[index]
    problems = []
    notes = []
    with tempfile.TemporaryDirectory() as tmp:
        paths = {"three": os.path.join(tmp, "three.whgraph"),
                 "file": os.path.join(tmp, "g.whgraph"),
                 "file_htree": os.path.join(tmp, "g.htree")}
        open(paths["three"], "wb").write(THREE)
        open(paths["file"], "wb").write(complete_whgraph(50, 3))
        code, err, _ = run([progs["tool"], "--whgraph", paths["file"], "--htree",
                            paths["file_htree"], "--nodebug"], tmp)
        if code != 0:
            return {"problems": ["the run without a limit failed: " + err.strip()], "notes": []}
        cmd = [progs[prog]] + [a.format(**paths) for a in args]
        code, err, unlimited = run(cmd, tmp, digest=True)
        if code != 0:
            return {"problems": ["the run without a limit failed: " + err.strip()], "notes": []}
        # The least limit under which the program starts and reads a small
        # file, in steps of 1 MB.
        start = None
        small = [progs[prog]] + (["--whgraph", paths["three"], "--htree", "out.htree"]
                                 if prog == "tool" else
                                 ["--whgraph", paths["three"], "--htree", "-"])
        for mb in range(2, 257):
            code, err, _ = run(small, tmp, stdin_data=THREE_HTREE if prog == "check" else None,
                               rlimit=mb * MB)
            if code == 0:
                start = mb
                break
        if start is None:
            return {"problems": ["no limit up to 256 MB lets the program start"], "notes": []}
        stopped = succeeded = 0
        for mb in range(start, start + 64, 2):
            code, err, digest = run(cmd, tmp, rlimit=mb * MB, digest=True)
            if code == 0:
                if digest != unlimited:
                    problems.append("%d MB: the output differs from the run without a limit" % mb)
                succeeded += 1
                if stopped and succeeded == 3:
                    break
                continue
            succeeded = 0
            lines = err.strip().split("\n")
            if prog == "tool":
                named = any(TOOL_OOM + a in err for a in ALLOCATIONS)
            else:
                named = any(lines[0] == "htree_%s: %s%s" % (prog, OOM, a) for a in ALLOCATIONS)
            if code != 2 or len(lines) != 1 or not named:
                problems.append("%d MB: status %s, stderr %r" % (mb, code, err.strip()[:300]))
            else:
                stopped += 1
                notes.append("%d MB: %s" % (mb, err.strip().split(OOM)[1]))
        if not stopped:
            problems.append("no limit from %d MB on made the run run out of memory" % start)
    return {"problems": problems, "notes": notes}


def main():
    if len(sys.argv) > 2 and sys.argv[1] in ("--case", "--ladder"):
        index = int(sys.argv[2])
        progs = programs(sys.argv[3:6])
        result = child_case(index, progs) if sys.argv[1] == "--case" else child_ladder(index, progs)
        print(json.dumps(result))
        return
    args = sys.argv[1:]
    sanitized = "--sanitized" in args
    args = [a for a in args if a not in ("--sanitized", "")]
    failed = passed = 0

    def in_child(kind, i, name):
        """The result of case i run by a child of its own, or None if the child failed."""
        out = subprocess.run([sys.executable, __file__, kind, str(i)] + args,
                             capture_output=True, text=True)
        if out.returncode != 0:
            print("FAIL %s: the case's child failed: %s" % (name, out.stderr.strip()[-500:]))
            return None
        return json.loads(out.stdout)

    for i, case in enumerate(CASES):
        name = case[0]
        r = in_child("--case", i, name)
        if r is None:
            failed += 1
            continue
        problems = r["problems"]
        # Under the sanitizers every allocation carries red zones, and freed
        # memory waits in a quarantine before it is reused.
        bound = 2 * r["bound"] + 64 if sanitized else r["bound"]
        if r["peak"] > bound * MB:
            problems.append("peak memory %d MB, bound %d MB" % (r["peak"] // MB, bound))
        if problems:
            print("FAIL %s: %s\n  stderr: %s" % (name, "; ".join(problems), r["err"]))
            failed += 1
        else:
            passed += 1
    for i, (name, _, _) in enumerate(LADDER):
        if sanitized:
            print("SKIP %s: address-space limits do not apply to a sanitizer build" % name)
            continue
        r = in_child("--ladder", i, name)
        if r is None:
            failed += 1
            continue
        if r["problems"]:
            print("FAIL %s: %s" % (name, "; ".join(r["problems"])))
            failed += 1
        else:
            passed += 1
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
