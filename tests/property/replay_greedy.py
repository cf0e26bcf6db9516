#!/usr/bin/env python3
"""A second, independent reading of the greedy construction, to derive the
expected result of inputs too big to work through by hand.

    replay_greedy.py FILE.whgraph [--log]

It replays the rules on a whgraph file without a seed: the queue of
accumulated weights (a binary max-heap with its tie rules: an item never
passes a parent of equal priority, sinks below an equal child, and of two
equal children the right one rises), acyclicity by a GYO reduction (not by
the tool's Graham reduction or junction forest), the coverage update in its
visiting order, and the refill of a queue that runs dry. It prints the htree
file, then the lines "# htree weight" and "offset" as --nodebug prints them;
--log lists every offer (picked or refused, with its priority and the size of
the forest) and every refill on standard error.
"""
import itertools, sys

INF = float("inf")


class PQ:
    def __init__(self, n):
        self.heap, self.prio, self.pos = [], [0.0] * n, [-1] * n

    def up(self, i):
        h, pr, pos = self.heap, self.prio, self.pos
        while i > 0:
            p = (i - 1) // 2
            x, y = h[i], h[p]
            if not (pr[y] < pr[x]):
                return
            h[i], h[p], pos[x], pos[y] = y, x, p, i
            i = p

    def down(self, i):
        h, pr, pos = self.heap, self.prio, self.pos
        n = len(h)
        while i < n:
            l, r = 2 * i + 1, 2 * i + 2
            if l >= n:
                return
            j = r
            if r >= n or pr[h[r]] < pr[h[l]]:
                j = l
            x, y = h[i], h[j]
            if pr[y] < pr[x]:
                return
            h[i], h[j], pos[x], pos[y] = y, x, j, i
            i = j

    def push(self, x, p):
        if self.pos[x] == -1:
            self.pos[x] = len(self.heap)
            self.heap.append(x)
            self.prio[x] = p
            self.up(self.pos[x])
        elif not (p < self.prio[x]):
            self.prio[x] = p
            self.up(self.pos[x])

    def decrease(self, x, p):
        if p > self.prio[x]:
            return
        self.prio[x] = p
        self.down(self.pos[x])

    def pop(self):
        h = self.heap
        x, y = h[0], h[-1]
        h[0], h[-1] = y, x
        self.pos[y] = 0
        self.pos[x] = -1
        h.pop()
        self.down(0)
        return x


def acyclic(edges):
    """GYO: drop vertices in one edge only and edges inside another edge."""
    es = [set(e) for e in edges]
    changed = True
    while changed:
        changed = False
        count = {}
        for e in es:
            for v in e:
                count[v] = count.get(v, 0) + 1
        for e in es:
            lone = {v for v in e if count[v] == 1}
            if lone:
                e -= lone
                changed = True
        keep = []
        for i, e in enumerate(es):
            inside = not e or any(j != i and e <= f and (e != f or j < i)
                                  for j, f in enumerate(es))
            if inside:
                changed = True
            else:
                keep.append(e)
        es = keep
    return not es


def main():
    tok = open(sys.argv[1]).read().split()
    pos = 0

    def nxt():
        nonlocal pos
        pos += 1
        return tok[pos - 1]

    nv, nh, k = int(nxt()), int(nxt()), int(nxt())
    hedges, weights, index = [], [], {}
    for i in range(nh):
        m = int(nxt())
        hv = tuple(sorted(int(nxt()) for _ in range(m)))
        w = float(nxt())
        hedges.append(hv)
        weights.append(w)
        index[hv] = i
    in_hf = [len(h) == 1 for h in hedges]
    hforest_weight = 0.0
    for i in range(nh):
        if len(hedges[i]) == 1:
            hforest_weight += weights[i]
    singles = hforest_weight

    def acc(i, sub, hv, zero_covered):
        if i == len(hv):
            if len(sub) < 2:
                return 0.0
            s = index[tuple(sub)]
            w = weights[s]
            if zero_covered and len(sub) <= k and in_hf[s] and w > 0:
                return 0.0
            return w
        sub.append(hv[i])
        a = 0 + acc(i + 1, sub, hv, zero_covered)
        sub.pop()
        b = acc(i + 1, sub, hv, zero_covered)
        return b + a

    pq = PQ(nh)
    for i in range(nh):
        if len(hedges[i]) == k + 1:
            pq.push(i, acc(0, [], hedges[i], False))
    forest = []
    log = []

    def subsets_in_order(hv):
        # those with hv[0] before those without, recursively
        if not hv:
            yield ()
            return
        for rest in subsets_in_order(hv[1:]):
            yield (hv[0],) + rest
        for rest in subsets_in_order(hv[1:]):
            yield rest

    def add(x, p):
        nonlocal hforest_weight
        if not acyclic([hedges[e] for e in forest] + [hedges[x]]):
            log.append(("refused", hedges[x], p, len(forest)))
            return False
        forest.append(x)
        in_hf[x] = True
        hforest_weight += p
        log.append(("picked", hedges[x], p, len(forest)))
        for S in subsets_in_order(hedges[x]):
            if not (2 <= len(S) <= k):
                continue
            s = index[S]
            if in_hf[s]:
                continue
            w = weights[s]
            others = [v for v in range(nv) if v not in S]
            for extra in itertools.combinations(others, k + 1 - len(S)):
                t = index[tuple(sorted(S + extra))]
                if pq.pos[t] != -1:
                    pq.decrease(t, pq.prio[t] - w)
            in_hf[s] = True
        return True

    while True:
        before = len(forest)
        while pq.heap and len(forest) < nv - k:
            x = pq.heap[0]
            p = pq.prio[x]
            pq.pop()
            add(x, p)
        if len(forest) >= nv - k or len(forest) == before:
            break
        log.append(("refill", None, None, len(forest)))
        for i in range(nh):
            if len(hedges[i]) == k + 1 and not in_hf[i]:
                pq.push(i, acc(0, [], hedges[i], True))
    if "--log" in sys.argv:
        for e in log:
            print(*e, file=sys.stderr)
    if len(forest) != nv - k:
        print("dry for good", file=sys.stderr)
        sys.exit(2)
    print("%d %d %d" % (nv, len(forest), k))
    for i in sorted(forest):
        print(" ".join(str(v) for v in (k + 1,) + hedges[i]))
    print("# htree weight = %.16f" % hforest_weight)
    print("offset = %.16f" % (hforest_weight - singles))


main()
