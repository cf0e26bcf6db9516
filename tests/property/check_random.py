#!/usr/bin/env python3
"""Property checks of greedy_htree on random complete whgraph files.

Usage: check_random.py PATH/TO/greedy_htree [--cases N] [--seed S]

Every case is generated from (S, case number) alone, so a run is repeatable.
For each case the tool is run several times and these properties are checked:

  1. exit status 0; the htree file has the header `nv nv-k k` and nv-k
     distinct lines of k+1 distinct ascending vertices, in whgraph record order;
     the "picked" lines name exactly the hyperedges the greedy loop added.
     A complete file always gives a hypertree: a queue that runs dry (a
     refused hyperedge may fit after later picks) is filled again, so a
     failed run is a failure;
  2. the hyperedges form a hypertree, tested with a junction tree (maximum
     weight spanning tree on intersection sizes plus the running intersection
     property), not with a Graham reduction;
  3. "# htree weight" equals the one-vertex weights plus the weight of every
     subset of 2..k+1 vertices covered by the chosen hyperedges, counted once;
     a negative subset of 2..k vertices is never taken off a queued priority,
     so it counts once for every chosen hyperedge that holds it; "offset" is
     the same without the one-vertex weights;
  4. every picked priority is what the hyperedge adds to the forest before
     it (seed and earlier picks), recomputed as in check 3; the priorities
     never rise, except where the queue has run dry and was filled again,
     which is plausible only if every hyperedge that fits the forest there
     was refused at some earlier moment of that round (see Case.dry_plausible);
  5. the htree file fed back as --hseed reproduces the htree file and the
     weight, with "# removed hyperedges = 0";
  6. a seed made of a few output hyperedges that are acyclic together (in
     record order) yields a hypertree (checks 1-4) that contains them;
  7. two --rand_seed values give byte-identical stdout and htree files;
  8. `--whgraph - --hseed -` with both files on standard input gives the
     same stdout and htree file as the named files.

Failing inputs are kept in a temporary directory with the command that
reproduces them. The last line is `N passed, M failed`.
"""

import argparse
import itertools
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

PICKED_RE = re.compile(r"^picked \[([0-9;]*)\]; add (\S+) weight$")
WEIGHT_RE = re.compile(r"^# htree weight = (\S+)$", re.M)
OFFSET_RE = re.compile(r"^offset = (\S+)$", re.M)
REMOVED_RE = re.compile(r"^# removed hyperedges = (-?\d+) \((-?\d+)-(-?\d+)\)$", re.M)


class CheckFailed(Exception):
    pass


def report_value(regex, stdout, what):
    m = regex.search(stdout)
    if not m:
        raise CheckFailed("check 1: no %s line on stdout" % what)
    return m


# ---------------------------------------------------------------- generation

def random_weight_fn(rng):
    """A weight drawer by subset size: ties are common on purpose."""
    mode = rng.choice(["int", "few", "const"])
    negative = rng.random() < 0.4
    few = rng.sample([0, 0.5, 1, 2, 3.25], rng.randint(1, 3))
    if negative:
        few.append(-1)
    const = rng.choice([0, 1, 2])

    def draw(size):
        if size == 0:
            return rng.choice([0, 1, -1, 2.5])
        if size == 1:
            return rng.choice([0, 1, 2, -1, 0.5])
        if mode == "int":
            return rng.randint(-2 if negative else 0, 3)
        if mode == "few":
            return rng.choice(few)
        return -1 if negative and rng.random() < 0.2 else const

    return draw


def generate_case(rng):
    k = rng.randint(1, 4)
    r = rng.random()
    if r < 0.12:
        nv = k
    elif r < 0.25:
        nv = k + 1
    else:
        nv = rng.randint(k + 2, 12)
    draw = random_weight_fn(rng)
    records = []  # (vertex tuple as written, weight)
    for size in range(k + 2):
        for sub in itertools.combinations(range(nv), size):
            verts = list(sub)
            if rng.random() < 0.5:
                rng.shuffle(verts)
            records.append((verts, draw(size)))
    if rng.random() < 0.6:
        rng.shuffle(records)
    return nv, k, records


def whgraph_text(nv, k, records):
    lines = ["%d %d %d" % (nv, len(records), k)]
    for verts, w in records:
        lines.append(" ".join(str(x) for x in [len(verts)] + verts + [w]))
    return "\n".join(lines) + "\n"


def htree_text(nv, k, edges):
    lines = ["%d %d %d" % (nv, len(edges), k)]
    for e in edges:
        lines.append(" ".join(str(x) for x in [len(e)] + list(e)))
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- acyclicity

def is_acyclic(edges):
    """True when the hyperedges have a junction tree.

    A hypergraph is acyclic exactly when a maximum-weight spanning tree of
    its hyperedges, weighted by intersection sizes, has the running
    intersection property: for every vertex, the hyperedges holding it
    form a connected subtree.
    """
    m = len(edges)
    if m <= 1:
        return True
    sets = [frozenset(e) for e in edges]
    # Prim on the complete graph; weight-0 links join separate components.
    in_tree = [False] * m
    best = [-1] * m
    link = [-1] * m
    adj = [[] for _ in range(m)]
    best[0] = 0
    for _ in range(m):
        u = max((i for i in range(m) if not in_tree[i]), key=lambda i: best[i])
        in_tree[u] = True
        if link[u] >= 0:
            adj[u].append(link[u])
            adj[link[u]].append(u)
        for v in range(m):
            if not in_tree[v]:
                w = len(sets[u] & sets[v])
                if w > best[v]:
                    best[v], link[v] = w, u
    for x in set().union(*sets):
        holders = {i for i in range(m) if x in sets[i]}
        start = next(iter(holders))
        seen, todo = {start}, [start]
        while todo:
            u = todo.pop()
            for v in adj[u]:
                if v in holders and v not in seen:
                    seen.add(v)
                    todo.append(v)
        if seen != holders:
            return False
    return True


def prefixes_acyclic(edges):
    return all(is_acyclic(edges[:i]) for i in range(2, len(edges) + 1))


# ---------------------------------------------------------------- one case

class Case:
    def __init__(self, tool, workdir, nv, k, records):
        self.tool, self.dir = tool, workdir
        self.nv, self.k, self.records = nv, k, records
        self.weight = {}
        self.index = {}
        for i, (verts, w) in enumerate(records):
            key = tuple(sorted(verts))
            self.weight[key] = w
            self.index[key] = i
        self.notes = []
        self.singles = sum(w for verts, w in records if len(verts) == 1)
        self.graph = self.write("graph.whgraph", whgraph_text(nv, k, records))

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def run(self, args, stdin=None, out="out.htree"):
        """Runs the tool; returns its stdout and the htree file."""
        out = os.path.join(self.dir, out)
        cmd = [self.tool, "--htree", out] + args
        self.last_cmd = " ".join(cmd)
        data = b""
        if stdin is not None:
            self.last_cmd = "cat %s | %s" % (" ".join(stdin), self.last_cmd)
            for path in stdin:
                with open(path, "rb") as f:
                    data += f.read()
        if os.path.exists(out):
            os.remove(out)
        proc = subprocess.run(cmd, input=data, capture_output=True, timeout=60)
        if proc.returncode != 0:
            raise CheckFailed("check 1: exit status %d, stderr: %s" % (
                proc.returncode, proc.stderr.decode(errors="replace").strip()))
        with open(out) as f:
            return proc.stdout.decode(), f.read()

    # checks 1-4 on one run; returns the chosen hyperedges in file order
    def check_run(self, stdout, htree, seed=()):
        nv, k = self.nv, self.k
        tok = htree.split("\n")
        header = tok[0].split()
        if header != [str(nv), str(nv - k), str(k)]:
            raise CheckFailed("check 1: htree header %r, expected %d %d %d"
                              % (tok[0], nv, nv - k, k))
        body = [line for line in tok[1:] if line.strip()]
        if len(body) != nv - k or tok[-1] != "" or "" in tok[1:-1]:
            raise CheckFailed("check 1: expected %d hyperedge lines, got %r"
                              % (nv - k, tok[1:]))
        edges = []
        for line in body:
            nums = [int(x) for x in line.split()]
            verts = tuple(nums[1:])
            if (nums[0] != k + 1 or len(verts) != k + 1
                    or list(verts) != sorted(set(verts))
                    or not all(0 <= v < nv for v in verts)):
                raise CheckFailed("check 1: bad hyperedge line %r" % line)
            edges.append(verts)
        order = [self.index[e] for e in edges]
        if order != sorted(set(order)):
            raise CheckFailed("check 1: lines not distinct or not in record "
                              "order (record indices %s)" % order)
        if not is_acyclic(edges):
            raise CheckFailed("check 2: hyperedges %s are not acyclic" % edges)

        picks = []
        for line in stdout.split("\n"):
            m = PICKED_RE.match(line)
            if m:
                verts = tuple(int(x) for x in m.group(1).split(";") if x)
                picks.append((verts, float(m.group(2))))
        picked = [v for v, _ in picks]
        if sorted(picked + list(seed)) != sorted(edges):
            raise CheckFailed("check 1: picked %s plus seed %s is not the "
                              "htree %s" % (picked, list(seed), edges))
        removed = report_value(REMOVED_RE, stdout, "removed-hyperedges")
        if removed.group(2, 3) != (str(nv - k), str(len(self.records))):
            raise CheckFailed("check 1: bad removed-hyperedges line")

        expected = self.expected_weight(edges)
        got_w = float(report_value(WEIGHT_RE, stdout, "htree weight").group(1))
        got_off = float(report_value(OFFSET_RE, stdout, "offset").group(1))
        for name, got, exp in (("htree weight", got_w, expected),
                               ("offset", got_off, expected - self.singles)):
            if abs(got - exp) > 1e-9 * max(1.0, abs(exp)):
                raise CheckFailed("check 3: %s %r, expected %r"
                                  % (name, got, exp))

        forest = list(seed)
        round_start = len(forest)
        for j, (verts, p) in enumerate(picks):
            adds = self.added_weight(forest, verts)
            if abs(p - adds) > 1e-9 * max(1.0, abs(adds)):
                raise CheckFailed("check 4: %s picked with %r, but it adds %r "
                                  "to the forest %s" % (verts, p, adds, forest))
            if j > 0 and p > picks[j - 1][1]:
                # A rise: the queue ran dry after the previous pick.
                self.dry_plausible(forest, round_start)
                round_start = len(forest)
            forest.append(verts)
        return edges

    def added_weight(self, forest, verts):
        """What the hyperedge verts adds to forest: its subsets of 2..k+1
        vertices that no hyperedge of forest holds, and those of 2..k that
        one does hold but whose weight is negative (never taken off)."""
        total = 0
        for size in range(2, self.k + 2):
            for sub in itertools.combinations(verts, size):
                w = self.weight[sub]
                covered = any(set(sub) <= set(f) for f in forest)
                if not covered or w < 0:
                    total += w
        return total

    def dry_plausible(self, forest, round_start):
        """Fails unless the queue may have run dry with this forest.

        A refused hyperedge is not offered again in the same round, yet
        acyclicity is not monotone: one that closed a cycle early may fit
        after later picks. So a round can end with the queue empty. That is
        only plausible if the forest is acyclic and short, and every
        hyperedge that would fit it closed a cycle with the forest at some
        moment of the round, when it could have been offered and refused.
        """
        if len(forest) >= self.nv - self.k or not is_acyclic(forest):
            raise CheckFailed("check 4: priorities rise after the forest %s"
                              % forest)
        for f in itertools.combinations(range(self.nv), self.k + 1):
            if f in forest or not is_acyclic(forest + [f]):
                continue
            if all(is_acyclic(forest[:t] + [f])
                   for t in range(round_start, len(forest))):
                raise CheckFailed("check 4: priorities rise after the forest "
                                  "%s, but %s fits it at every moment of the "
                                  "round" % (forest, f))
        self.notes.append("the queue ran dry (%s) after the forest %s"
                          % (self.stage, forest))

    def expected_weight(self, edges):
        total = self.singles
        counted = set()
        for e in edges:
            for size in range(2, self.k + 2):
                for sub in itertools.combinations(e, size):
                    w = self.weight[sub]
                    if sub not in counted or (size <= self.k and w < 0):
                        total += w
                    counted.add(sub)
        return total

    def check_all(self, rng):
        k, nv = self.k, self.nv
        g = self.graph
        self.stage = "plain run"
        out1, tree1 = self.run(["--whgraph", g, "--rand_seed", "1"])
        edges = self.check_run(out1, tree1)

        self.stage = "other --rand_seed"
        out2, tree2 = self.run(["--whgraph", g, "--rand_seed", "987654"])
        if (out2, tree2) != (out1, tree1):
            raise CheckFailed("check 7: --rand_seed 1 and 987654 differ")

        full = self.write("full.hseed", tree1)
        self.stage = "own htree as seed" + (
            "" if prefixes_acyclic(edges) else
            " (a record-order prefix of it is cyclic)")
        out, tree = self.run(["--whgraph", g, "--hseed", full])
        if tree != tree1:
            raise CheckFailed("check 5: htree %r" % tree)
        weight = report_value(WEIGHT_RE, out, "htree weight").group(1)
        if weight != report_value(WEIGHT_RE, out1, "htree weight").group(1):
            raise CheckFailed("check 5: the htree weight changes")
        if report_value(REMOVED_RE, out, "removed-hyperedges").group(1) != "0":
            raise CheckFailed("check 5: the greedy loop removed hyperedges")

        seed = edges[:1]
        for _ in range(10 if edges else 0):
            size = rng.randint(1, min(4, len(edges)))
            cand = [edges[i] for i in sorted(rng.sample(range(len(edges)), size))]
            if is_acyclic(cand):
                seed = cand
                break
        seed_file = self.write("part.hseed", htree_text(nv, k, seed))
        self.stage = "seeded with %s" % seed + (
            "" if prefixes_acyclic(seed) else
            " (a record-order prefix of it is cyclic)")
        out3, tree3 = self.run(["--whgraph", g, "--hseed", seed_file])
        edges3 = self.check_run(out3, tree3, seed)
        if not set(seed) <= set(edges3):
            raise CheckFailed("check 6: seed %s missing from %s" % (seed, edges3))

        self.stage = "whgraph and seed on standard input"
        out4, tree4 = self.run(["--whgraph", "-", "--hseed", "-"],
                               stdin=[g, seed_file])
        if (out4, tree4) != (out3, tree3):
            raise CheckFailed("check 8: files on standard input give a "
                              "different result than named files")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("tool")
    ap.add_argument("--cases", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    opts = ap.parse_args()
    tool = os.path.abspath(opts.tool)

    passed = failed = 0
    keep = None
    with tempfile.TemporaryDirectory(prefix="htree_prop_") as scratch:
        for n in range(opts.cases):
            rng = random.Random("%d/%d" % (opts.seed, n))
            workdir = os.path.join(scratch, "case%d" % n)
            os.mkdir(workdir)
            case = Case(tool, workdir, *generate_case(rng))
            try:
                case.check_all(rng)
                passed += 1
                for note in case.notes:
                    print("NOTE case %d (--seed %d): nv=%d k=%d: %s"
                          % (n, opts.seed, case.nv, case.k, note))
                shutil.rmtree(workdir)
            except Exception as err:  # any surprise is reported, not fatal
                failed += 1
                if keep is None:
                    keep = tempfile.mkdtemp(prefix="htree_prop_fail_")
                saved = os.path.join(keep, "case%d" % n)
                shutil.copytree(workdir, saved)
                print("FAIL case %d (--seed %d): nv=%d k=%d, %s: %s"
                      % (n, opts.seed, case.nv, case.k, case.stage, err))
                print("  reproduce: " + case.last_cmd.replace(workdir, saved))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
