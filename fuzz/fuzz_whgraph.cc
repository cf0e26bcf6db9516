// Fuzzes the whgraph reader, and for every input it accepts the whole
// construction and the writer.
#include "fuzz/harness.h"
#include "greedy_htree/greedy.h"
#include "greedy_htree/htree_writer.h"
#include "greedy_htree/whgraph_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static MemFile input("whgraph");
  const std::string &name = input.write(data, size);
  reset_run_state();
  quiet_options();
  run_guarded([&] {
    read_whgraph(name);
    compute();
    output();
  });
  return 0;
}
