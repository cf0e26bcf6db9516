#include "greedy/junction_forest/core_renumbered.h"

namespace renumbered {

bool core_size_of_nodes(const std::vector<int> &nodes, const int *node_verts, int clique_size,
                        const IntVec &shared, const int *up, Marker &codes,
                        std::vector<uint64_t> &local, bits::MaskScratch &scratch, int64_t &r) {
  size_t np = nodes.size();
  local.assign(np + 1, 0);
  Renumbering id(codes);
  auto add = [&](size_t e, int v) {
    int b = id(v);
    if (b < 64) local[e] |= 1ull << b;
  };
  for (size_t e = 0; e < np; e++)
    for (int i = 0; i < clique_size; i++) add(e, node_verts[(size_t)nodes[e] * clique_size + i]);
  for (int v : shared) add(np, v);
  if (id.count() > 64) return false;
  r = bits::core_size_masks<1>(np, up, scratch,
                               [&](size_t e, bits::Bits<1> &m) { m.w[0] = local[e]; });
  return true;
}

}  // namespace renumbered
