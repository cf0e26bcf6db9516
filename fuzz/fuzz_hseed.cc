// Fuzzes the seed reader against a fixed hypergraph (nv = 7, k = 2, weights
// with many ties), running the construction around whatever seed it accepts.
#include <sstream>

#include "fuzz/harness.h"
#include "greedy_htree/greedy.h"
#include "greedy_htree/htree_writer.h"
#include "greedy_htree/whgraph_reader.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static MemFile graph("whgraph"), seed("hseed");
  static const std::string graph_text = fixed_whgraph();
  reset_run_state();
  quiet_options();
  const std::string &graph_name = graph.write(graph_text);
  hseed_file = seed.write(data, size);
  run_guarded([&] {
    read_whgraph(graph_name);
    compute();
    output();
  });
  return 0;
}
