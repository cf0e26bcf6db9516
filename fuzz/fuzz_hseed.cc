// Fuzzes the seed reader against a fixed hypergraph (nv = 7, k = 2, weights
// with many ties), running the construction around whatever seed it accepts.
#include <sstream>

#include "fuzz/construction.h"

static std::string fixed_whgraph() {
  const int nv = 7, k = 2;
  std::ostringstream records;
  int count = 0;
  // Every subset of at most k+1 vertices, as a bit mask.
  for (int mask = 0; mask < (1 << nv); mask++) {
    int m = __builtin_popcount(mask);
    if (m > k + 1) continue;
    records << m;
    for (int v = 0; v < nv; v++)
      if (mask >> v & 1) records << ' ' << v;
    records << ' ' << (mask * 7 % 5) - 1 << '\n';
    count++;
  }
  std::ostringstream file;
  file << nv << ' ' << count << ' ' << k << '\n' << records.str();
  return file.str();
}

// The hypergraph, read once: the construction only reads it.
static const Whgraph &graph() {
  static Whgraph g;
  static bool read = false;
  if (!read) {
    MemFile file("whgraph");
    Status s = read_whgraph(file.write(fixed_whgraph()), g);
    if (!s.ok()) fault("the fixed hypergraph is refused", s.error().what);
    read = true;
  }
  return g;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static MemFile seed_file("hseed");
  const Whgraph &g = graph();
  const std::string &name = seed_file.write(data, size);
  (void)run_guarded([&]() -> Status {
    Seed seed;
    TRY(read_hseed(name, g, seed));
    if (seed.hyperedges.size() != seed.records.size()) fault("a seed record without its number");
    for (int h : seed.hyperedges)
      if (h < 0 || h >= g.nh || g.size_of(h) != g.k + 1)
        fault("a seed record of no maximal hyperedge");
    return construct(g, &seed);
  });
  return 0;
}
