// htree_model sample: rows drawn from a model, as a CSV file with a header
// line of the variables' names.
#include <stdint.h>

#include "htree_model/model_file.h"
#include "htree_model/sample.h"
#include "htree_model/verbs.h"
#include "std/check.h"
#include "std/output_file.h"
#include "std/progress.h"
#include "std/strict_options.h"

namespace {

// A whole decimal number of digits only, at most max; leading zeros allowed.
bool parse_u64(const string &text, uint64_t max, uint64_t &out) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    unsigned d = c - '0';
    if (v > (max - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

}  // namespace

int verb_sample(int argc, char **argv) {
  static const ProgramInfo kInfo = {"htree_model sample", "--model M --rows N --seed S [--out F]",
                                    HTREE_VERSION};
  string model, rows_text, seed_text, out_name = "-";
  std::vector<OptInfo<bool>> bools;
  std::vector<OptInfo<int>> ints;
  std::vector<OptInfo<string>> strings = {
      {"model", &model, "model file (input)", true},
      {"rows", &rows_text, "the number of rows to draw, from 0 to 2^63 - 1", true},
      {"seed", &seed_text, "the seed of the generator, from 0 to 2^64 - 1", true},
      {"out", &out_name, "the samples, CSV with a header line (output; default: standard output)",
       false},
  };
  OptProcessStrict(argc, argv, kInfo, OptTables{&bools, &ints, &strings});
  progress_begin();
  uint64_t rows = 0, seed = 0;
  if (!parse_u64(rows_text, INT64_MAX, rows))
    strict_usage_error(kInfo, "--rows " + rows_text + ": not a whole number from 0 to " +
                                  std::to_string(INT64_MAX));
  if (!parse_u64(seed_text, UINT64_MAX, seed))
    strict_usage_error(kInfo, "--seed " + seed_text + ": not a whole number from 0 to " +
                                  std::to_string(UINT64_MAX));
  if (out_name.empty()) out_name = "-";
  check_not_an_input("out", out_name, "model", model);
  OutputFile out;
  out.open(out_name);

  Model m;
  read_model(model, m);
  write_samples(m, (int64_t)rows, seed, out.stream(),
                out_name == "-" ? string("standard output") : out_name);
  out.commit();
  return 0;
}
