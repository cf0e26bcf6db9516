// The whole construction on a whgraph that was read, as greedy_htree runs
// it (the queue, the seed if any, the loop, the htree file), and the checks
// of its result that hold whatever the input.
#pragma once

#include <stdio.h>

#include <algorithm>
#include <vector>

#include "formats/htree_file.h"
#include "formats/whgraph_file.h"
#include "fuzz/harness.h"
#include "greedy/greedy.h"
#include "hypertree/junction_tree.h"

// A run that ended without an Error built a hypertree: nv-k hyperedges, each
// of k+1 ascending vertices below nv, no two alike, acyclic.
inline void check_hypertree(const Whgraph &g, const std::vector<IntVec> &edges) {
  if ((int)edges.size() != g.nv - g.k) fault("not nv-k hyperedges");
  for (const IntVec &e : edges) {
    if ((int)e.size() != g.k + 1 || !std::is_sorted(e.begin(), e.end()) || e.front() < 0 ||
        e.back() >= g.nv || std::adjacent_find(e.begin(), e.end()) != e.end())
      fault("a hyperedge that is no vertex list of k+1 vertices");
  }
  std::vector<IntVec> sorted = edges;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) fault("a hyperedge twice");
  JunctionTree jt;
  Cycle cycle;
  if (!build_junction_tree(g.nv, edges, jt, cycle)) fault("the hypertree has a cycle");
}

// Fills the queue, adds the seed (if given), runs the loop, checks the
// result and writes it as an htree file to /dev/null.
inline Status construct(const Whgraph &g, const Seed *seed) {
  GreedyBuilder b(g);
  TRY(b.fill_queue());
  if (seed) TRY(b.apply_seed(seed->hyperedges, seed->records));
  TRY(b.run());
  std::vector<IntVec> edges = b.hypertree();
  check_hypertree(g, edges);
  static FILE *sink = fopen("/dev/null", "w");
  if (!sink) abort();
  return write_htree(sink, "/dev/null", g.nv, g.k, edges);
}
