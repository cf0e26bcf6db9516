#!/usr/bin/env python3
"""Writes the complete whgraph files that some cases use.

    python3 tests/cli/make_inputs.py

A complete file lists every vertex set of 0 to k+1 vertices once: by size,
and within a size in ascending lexicographic order, so the maximal
hyperedges come last, in ascending order. The results are committed in the
case folders; run this again only after changing a weight table below.
"""

import itertools
import os

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases")


def complete_whgraph(nv, k, weight):
    sets = [s for size in range(k + 2) for s in itertools.combinations(range(nv), size)]
    lines = ["%d %d %d" % (nv, len(sets), k)]
    for s in sets:
        lines.append(" ".join([str(len(s))] + [str(v) for v in s] + [format(weight(s), "g")]))
    return "\n".join(lines) + "\n"


def by_size(empty, single, pair, triple):
    """Weights by the number of vertices; pair may be a table by vertex list."""
    def weight(s):
        if len(s) == 2 and isinstance(pair, dict):
            return pair[s]
        return {0: empty, 1: single, 2: pair, 3: triple}[len(s)]
    return weight


# nv = 5, k = 2: pairs of distinct weights around vertex 4, so that the
# greedy completion of a seed has no ties. Every single vertex weighs 1,
# every triple 0. The total is 5 + 15.5 = 20.5.
FIVE_PAIRS = {
    (0, 1): 1, (0, 2): 1, (0, 3): 1, (0, 4): 2,
    (1, 2): 1, (1, 3): 1, (1, 4): 4,
    (2, 3): 1, (2, 4): 1,
    (3, 4): 2.5,
}
FIVE = complete_whgraph(5, 2, by_size(0, 1, FIVE_PAIRS, 0))

# nv = 6, k = 2 (42 records): every pair weighs 1, every single vertex 0.5,
# every triple 0. The total is 3 + 15 = 18.
SIX = complete_whgraph(6, 2, by_size(0, 0.5, 1, 0))

FILES = {
    "five.whgraph": (FIVE, [
        "seed_example_five_vertices",
        "seed_same_hyperedge_twice",
        "seed_vertex_repeated",
        "seed_vertex_count_not_k_plus_1",
        "seed_vertex_equal_to_nv",
        "seed_nv_k_mismatch",
        "seed_cycle",
        "seed_ends_early",
        "seed_non_integer_token",
    ]),
    "six.whgraph": (SIX, [
        "seed_cycle_with_earlier_records_only",
    ]),
}


def main():
    for name, (text, cases) in FILES.items():
        for case in cases:
            folder = os.path.join(CASES, case)
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, name), "w", newline="\n") as f:
                f.write(text)


if __name__ == "__main__":
    main()
