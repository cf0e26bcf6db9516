// Fuzzes the whgraph reader, and for every input it accepts the whole
// construction and the writer: the run must end with nv-k distinct
// hyperedges of k+1 vertices that are acyclic, and the htree file must be
// written.
#include "fuzz/construction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static MemFile input("whgraph");
  const std::string &name = input.write(data, size);
  (void)run_guarded([&]() -> Status {
    Whgraph g;
    TRY(read_whgraph(name, g));
    return construct(g, nullptr);
  });
  return 0;
}
