#!/usr/bin/env python3
"""Runs two builds of greedy_htree on the same generated inputs and reports
every difference in standard output, the first line of standard error, the
exit status and the htree bytes.

    compare.py OLD_BINARY NEW_BINARY [--cases N] [--seed S] [--big] [--rows] [--mask-lines]

--mask-lines leaves the source line numbers of failed checks out of the
comparison (for builds of which the older one predates the table that keeps
them).

The inputs: complete whgraph files with k from 1 to 4, tie-heavy or uniform
weights (some negative), records and vertices shuffled or not, nv past 193
for some (so the integer sets grow), with and without --nodebug, and seeds
taken from a run's own result (whole, or a few of its hyperedges, in record
order or reversed) and a few broken inputs. --big adds the larger generated
inputs of bench/gen_whgraph, k = 2 past 128 vertices among them.

--rows adds the inputs on which the two builds are meant to differ, each
named by what the newer build does about it, and reports for each whether it
still differs ("differs, as meant") or not; they do not count as failures.
"""
import argparse
import itertools
import os
import random
import re
import subprocess
import sys
import tempfile


def whgraph(rng, nv, k, ties, shuffle, negative):
    recs = []
    for m in range(min(k + 1, nv) + 1):
        for c in itertools.combinations(range(nv), m):
            if ties:
                w = rng.choice([0, 1, 1, 2, 3])
                if negative and 2 <= m <= k and rng.random() < 0.2:
                    w = -rng.choice([1, 2])
                w = str(w)
            else:
                x = rng.random()
                if negative and 2 <= m <= k and rng.random() < 0.2:
                    x = -x
                w = "%.6f" % x
            vs = list(c)
            if shuffle:
                rng.shuffle(vs)
            recs.append("%d%s %s" % (m, "".join(" %d" % v for v in vs), w))
    if shuffle:
        rng.shuffle(recs)
    return "%d %d %d\n%s\n" % (nv, len(recs), k, "\n".join(recs))


THREE = "3 7 1\n0 0\n1 0 1.5\n1 1 2\n1 2 0.5\n2 0 1 3\n2 0 2 1\n2 1 2 2.5\n"


def dry_queue_whgraph():
    """nv = 11, k = 4, canonical order, weights 0 but for a few: a file on
    which the queue runs dry before the hypertree is complete."""
    special = {(2, 9): 2, (0, 3, 10): 2, (1, 3, 10): 1, (1, 5, 7): 1, (1, 5, 9): 2,
               (1, 8, 10): 2, (2, 6, 10): 2, (2, 9, 10): 1, (3, 5, 7): 1, (3, 5, 9): 1,
               (3, 6, 10): 2, (3, 9, 10): 2, (4, 8, 9): 2, (0, 1, 2, 3): 1, (0, 1, 3, 10): 2,
               (0, 2, 3, 6): 1, (1, 2, 3, 6): 2, (1, 3, 7, 9): 2, (1, 4, 8, 10): 2,
               (1, 5, 7, 9): 2, (1, 8, 9, 10): 2, (2, 3, 9, 10): 1, (3, 5, 7, 9): 1,
               (0, 1, 2, 3, 10): 1, (1, 4, 8, 9, 10): 2}
    recs = ["%d%s %d" % (m, "".join(" %d" % v for v in c), special.get(c, 0))
            for m in range(6) for c in itertools.combinations(range(11), m)]
    return "11 %d 4\n%s\n" % (len(recs), "\n".join(recs))


def meant_differences(tmp):
    """(name, whgraph text, seed text or None, extra arguments, stdout file or None)."""
    four_k5 = "4 16 5\n" + "".join("%d%s 0\n" % (m, "".join(" %d" % v for v in c))
                                  for m in range(5) for c in itertools.combinations(range(4), m))
    big = THREE.replace("2 0 1 3", "2 0 1 1e30").replace("2 1 2 2.5", "2 1 2 2e30")
    huge = THREE.replace("2 0 1 3", "2 0 1 1.5e308").replace("2 1 2 2.5", "2 1 2 1.7e308")
    return [
        ("a queue that runs dry is filled again", dry_queue_whgraph(), None, [], None),
        ("k above nv fails 'k <= nv' with the counts", four_k5, None, [], None),
        ("a seed hyperedge given twice is named", THREE, "3 2 1\n2 0 1\n2 1 0\n", [], None),
        ("a negative seed count fails 'hseed_nh >= 0'", THREE, "3 -1 1\n", [], None),
        ("weights of 1e30 and a seed", big, "3 1 1\n2 0 1\n", [], None),
        ("a hypertree weight beyond a double fails 'isfinite(hforest_weight)'", huge, None, [],
         None),
        ("--htree the same file as --whgraph is refused", THREE, None, ["same"], None),
        ("--htree in a missing directory fails before anything is printed", THREE, None,
         ["missing_dir"], None),
        ("standard output /dev/full leaves no htree file", THREE, None, [], "/dev/full"),
    ]


def compare_meant(old, new, tmp):
    lines = []
    for name, text, seed, extra, stdout in meant_differences(tmp):
        outs = []
        for b in (old, new):
            d = tempfile.mkdtemp(dir=tmp)
            g = os.path.join(d, "g.whgraph")
            open(g, "w").write(text)
            htree = os.path.join(d, "out.htree")
            if "same" in extra:
                htree = g
            if "missing_dir" in extra:
                htree = os.path.join(d, "no", "out.htree")
            args = [b, "--whgraph", g, "--htree", htree]
            if seed is not None:
                open(os.path.join(d, "s.hseed"), "w").write(seed)
                args += ["--hseed", os.path.join(d, "s.hseed")]
            out = open(stdout, "wb") if stdout else subprocess.PIPE
            p = subprocess.run(args, stdout=out, stderr=subprocess.PIPE, timeout=600)
            first = mask(p.stderr.split(b"\n")[0])
            data = open(htree, "rb").read() if os.path.exists(htree) else None
            outs.append((p.returncode, p.stdout, first, data))
        same = outs[0] == outs[1]
        lines.append("row: %s: %s; old status %d, new status %d%s" % (
            name, "SAME, not as meant" if same else "differs, as meant", outs[0][0], outs[1][0],
            "" if outs[1][0] == 0 else " (%s)" % outs[1][2].decode(errors="replace")[-90:]))
    return lines


MASK_LINES = False


def mask(line):
    """The first line of standard error as compared: whole, or with the
    source line numbers of a failed check left out (--mask-lines)."""
    return re.sub(rb"(\.cc):[0-9]+:", rb"\1:N:", line) if MASK_LINES else line


def run(binary, args, stdin=b""):
    p = subprocess.run([binary] + args, input=stdin, capture_output=True, timeout=600)
    return p


def compare(old, new, tmp, name, args_of, stdin=b""):
    outs = []
    for b in (old, new):
        htree = os.path.join(tmp, "out.htree")
        if os.path.exists(htree):
            os.remove(htree)
        p = run(b, args_of(htree), stdin)
        data = open(htree, "rb").read() if os.path.exists(htree) else None
        # The source line of a failed check may move between revisions.
        first = mask(p.stderr.split(b"\n")[0])
        outs.append((p.returncode, p.stdout, first, data))
    if outs[0] != outs[1]:
        return "%s: %s" % (name, "differs in " + ", ".join(
            what for what, a, b in zip(("status", "stdout", "stderr", "htree"), outs[0], outs[1])
            if a != b))
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--cases", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--big", action="store_true")
    ap.add_argument("--rows", action="store_true")
    ap.add_argument("--mask-lines", action="store_true")
    a = ap.parse_args()
    global MASK_LINES
    MASK_LINES = a.mask_lines
    rng = random.Random(a.seed)
    tmp = tempfile.mkdtemp(prefix="compare-")
    g = os.path.join(tmp, "g.whgraph")
    s = os.path.join(tmp, "s.hseed")
    bad = []
    ran = 0
    for case in range(a.cases):
        k = rng.choice([1, 1, 2, 2, 3, 4])
        if k == 1 and rng.random() < 0.1:
            nv = rng.randint(194, 260)
        else:
            nv = rng.randint(k, {1: 30, 2: 14, 3: 11, 4: 10}[k])
        text = whgraph(rng, nv, k, rng.random() < 0.6, rng.random() < 0.5, rng.random() < 0.4)
        if rng.random() < 0.03:  # a broken input: cut short or a bad token
            cut = rng.randint(0, len(text) - 1)
            text = text[:cut] + rng.choice(["", " x", " 1e400", " -1"])
        open(g, "w").write(text)
        flags = ["--nodebug"] if rng.random() < 0.2 else []
        name = "case %d (nv=%d k=%d)" % (case, nv, k)
        r = compare(a.old, a.new, tmp, name, lambda h: ["--whgraph", g, "--htree", h] + flags)
        ran += 1
        if r:
            bad.append(r)
            open(os.path.join(tmp, "bad%d.whgraph" % case), "w").write(text)
            continue
        # Seeds from the run's own result.
        p = run(a.new, ["--whgraph", g, "--htree", s, "--nodebug"])
        if p.returncode != 0 or rng.random() < 0.5:
            continue
        lines = open(s).read().split("\n")[1:]
        lines = [l for l in lines if l]
        pick = rng.random()
        if pick < 0.3:
            chosen = lines
        elif pick < 0.6:
            chosen = [l for l in lines if rng.random() < 0.4]
        else:
            chosen = list(reversed(lines))
        seed_text = "%d %d %d\n%s\n" % (nv, len(chosen), k, "\n".join(chosen))
        open(s, "w").write(seed_text)
        if rng.random() < 0.3:
            r = compare(a.old, a.new, tmp, name + " seed on stdin",
                        lambda h: ["--whgraph", "-", "--hseed", "-", "--htree", h],
                        (text + seed_text).encode())
        else:
            r = compare(a.old, a.new, tmp, name + " seed",
                        lambda h: ["--whgraph", g, "--hseed", s, "--htree", h] + flags)
        ran += 1
        if r:
            bad.append(r)
            open(os.path.join(tmp, "bad%d.whgraph" % case), "w").write(text)
            open(os.path.join(tmp, "bad%d.hseed" % case), "w").write(seed_text)
    if a.big:
        gen = os.path.join(os.path.dirname(a.new), "bench", "gen_whgraph")
        # Past 128 vertices hyperedges of three or more are judged on other
        # paths than on fewer: the k = 2 inputs reach them in seconds.
        for nv, k, extra in [(60, 3, []), (40, 4, ["--ties"]), (2000, 1, []), (300, 1, ["--ties", "--shuffle"]),
                             (30, 3, ["--ties", "--shuffle"]), (150, 2, ["--ties"]),
                             (200, 2, ["--shuffle"]), (256, 2, [])]:
            with open(g, "wb") as f:
                subprocess.run([gen, str(nv), str(k), "7"] + extra, stdout=f, check=True)
            r = compare(a.old, a.new, tmp, "big nv=%d k=%d %s" % (nv, k, " ".join(extra)),
                        lambda h: ["--whgraph", g, "--htree", h])
            ran += 1
            if r:
                bad.append(r)
    for b in bad:
        print(b)
    if a.rows:
        for line in compare_meant(a.old, a.new, tmp):
            print(line)
    print("inputs kept in", tmp)
    print("%d passed, %d failed" % (ran - len(bad), len(bad)))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
