#!/usr/bin/env python3
"""Runs the end-to-end cases of greedy_htree.

    python3 run_cases.py PATH/TO/greedy_htree tests/cli/cases

Every folder under the cases directory is one case (see README.md for the
files it may hold). The cases run in sorted order, each in a fresh temporary
directory. One line is printed per failing case, then the summary line
"N passed, M failed"; the exit status is 1 when a case failed.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT = 20  # seconds; only a guard against a run that never ends
SENTINEL = b"sentinel: a failed run must leave this file as it is\n"
PROG_NAME = "greedy_htree"  # argv[0], so that the usage text is the same everywhere
NOW = b"{now}"
NOW_SLACK = 2  # seconds a {now} value may lie outside the run's time span


def read(path):
    with open(path, "rb") as f:
        return f.read()


def substitute(text, case_dir, tmp, out):
    return (text.replace("{case}", case_dir)
                .replace("{tmp}", tmp)
                .replace("{out}", out))


def read_args(case_dir, tmp, out):
    text = read(os.path.join(case_dir, "args")).decode()
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [substitute(line, case_dir, tmp, out) for line in lines]


def show(data, limit=120):
    """A short, unambiguous rendering of some bytes."""
    s = repr(data)[1:]  # drop the b of the bytes literal
    if len(s) > limit:
        s = s[:limit] + "..."
    return s


def first_difference(expected, actual):
    """Describes where two byte strings first part, line by line."""
    exp_lines = expected.split(b"\n")
    act_lines = actual.split(b"\n")
    for n, (e, a) in enumerate(zip(exp_lines, act_lines), start=1):
        if e != a:
            return "line %d: expected %s, got %s" % (n, show(e), show(a))
    if len(exp_lines) > len(act_lines):
        return "ends early: line %d %s missing" % (
            len(act_lines) + 1, show(exp_lines[len(act_lines)]))
    return "extra line %d: %s" % (len(exp_lines) + 1, show(act_lines[len(exp_lines)]))


def match_with_now(expected, actual, t0, t1):
    """Compares actual with expected, where each {now} in expected stands for
    a number of seconds since the epoch within the time span of the run."""
    if NOW not in expected:
        return expected == actual
    parts = [re.escape(p) for p in expected.split(NOW)]
    m = re.fullmatch(rb"(-?\d+)".join(parts), actual, re.S)
    if not m:
        return False
    return all(t0 - NOW_SLACK <= int(g) <= t1 + NOW_SLACK for g in m.groups())


def run_case(tool, case_dir):
    """Runs one case; returns a list of problems, empty when it passed."""
    problems = []
    names = set(os.listdir(case_dir))
    for required in ("args", "status"):
        if required not in names:
            return ["no '%s' file" % required]
    expected_status = int(read(os.path.join(case_dir, "status")).decode().strip())

    tmp = tempfile.mkdtemp(prefix="htree_case_")
    try:
        out = os.path.join(tmp, "out.htree")
        raw_args = read(os.path.join(case_dir, "args")).decode()
        args = read_args(case_dir, tmp, out)
        # A failed run must neither create nor change the htree file. Cases
        # that name some other path as htree (a directory, /dev/full) do not
        # use {out}, and there is nothing to watch.
        watch_out = expected_status != 0 and "{out}" in raw_args
        if watch_out:
            with open(out, "wb") as f:
                f.write(SENTINEL)
        if "setup" in names:
            script = substitute(read(os.path.join(case_dir, "setup")).decode(),
                                case_dir, tmp, out)
            r = subprocess.run(["/bin/sh", "-c", script], cwd=tmp,
                               capture_output=True, timeout=TIMEOUT)
            if r.returncode != 0:
                return ["setup failed with status %d: %s" % (r.returncode, show(r.stderr))]
        stdin = read(os.path.join(case_dir, "stdin")) if "stdin" in names else b""

        t0 = int(time.time())
        try:
            r = subprocess.run([PROG_NAME] + args, executable=tool, cwd=tmp,
                               input=stdin, capture_output=True, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return ["timed out after %d s" % TIMEOUT]
        t1 = int(time.time())

        if r.returncode != expected_status:
            last = r.stderr.strip().split(b"\n")[-1] if r.stderr.strip() else b""
            problems.append("status %d, expected %d (stderr: %s)"
                            % (r.returncode, expected_status, show(last)))
        if "stdout" in names:
            expected = read(os.path.join(case_dir, "stdout"))
            if not match_with_now(expected, r.stdout, t0, t1):
                problems.append("stdout " + first_difference(
                    expected.replace(NOW, str(t0).encode()), r.stdout))
        if "stderr" in names:
            for fragment in read(os.path.join(case_dir, "stderr")).split(b"\n"):
                if fragment and fragment not in r.stderr:
                    problems.append("stderr lacks %s (got %s)"
                                    % (show(fragment), show(r.stderr, 200)))
        if "stderr_empty" in names and r.stderr:
            problems.append("stderr not empty: %s" % show(r.stderr, 200))
        if "htree" in names:
            expected = read(os.path.join(case_dir, "htree"))
            if not os.path.isfile(out):
                problems.append("no htree file written")
            else:
                actual = read(out)
                if actual != expected:
                    problems.append("htree " + first_difference(expected, actual))
        if watch_out:
            if not os.path.exists(out):
                problems.append("the htree file was removed")
            elif not os.path.isfile(out) or read(out) != SENTINEL:
                problems.append("the htree file was changed by a failed run")
        return problems
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: %s PATH/TO/greedy_htree CASES_DIR\n" % argv[0])
        return 2
    tool = os.path.abspath(argv[1])
    cases_dir = os.path.abspath(argv[2])
    if not os.access(tool, os.X_OK):
        sys.stderr.write("%s: not an executable\n" % tool)
        return 2
    cases = sorted(d for d in os.listdir(cases_dir)
                   if os.path.isdir(os.path.join(cases_dir, d)))
    passed = failed = 0
    for name in cases:
        problems = run_case(tool, os.path.join(cases_dir, name))
        if problems:
            failed += 1
            print("FAIL %s: %s" % (name, "; ".join(problems)), flush=True)
        else:
            passed += 1
    if not cases:
        failed += 1
        print("FAIL %s: no case folders" % cases_dir)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
