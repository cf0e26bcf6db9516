// Fuzzes the command-line parser: the input is the argument list, one
// argument per NUL-separated piece.
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "std/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const int default_seed = rand_seed;
  std::vector<std::string> args{"greedy_htree"};
  std::string cur;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0) {
      args.push_back(cur);
      cur.clear();
    } else {
      cur += (char)data[i];
    }
  }
  args.push_back(cur);
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  quiet_options();
  log_debug = true;
  htree_file.clear();
  rand_seed = default_seed;
  run_guarded([&] { OptProcess((int)args.size(), argv.data()); });
  return 0;
}
