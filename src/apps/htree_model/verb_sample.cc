// htree_model sample: rows drawn from a model, as a CSV file with a header
// line of the variables' names.
#include <stdint.h>

#include "apps/common/program.h"
#include "apps/htree_model/verbs.h"
#include "base/output_file.h"
#include "model/model_file.h"
#include "model/sample.h"

int verb_sample(int argc, char **argv) {
  std::string model, out_name = "-";
  int64_t rows = 0;
  uint64_t seed = 0;
  Options opts({"htree_model sample", "--model M --rows N --seed S [--out F]", HTREE_VERSION});
  opts.text("model", &model, "model file (input)").required().value("M");
  opts.int64("rows", &rows, 0, INT64_MAX, "the number of rows to draw").required();
  opts.uint64("seed", &seed, UINT64_MAX, "the seed of the generator").required().value("S");
  opts.text("out", &out_name, "the samples, CSV with a header line (output)")
      .value("F")
      .shown_default("standard output");
  return run_program(opts, argc, argv, [&]() -> Status {
    TRY(check_not_an_input("out", out_name, "model", model));
    OutputFile out;
    TRY(out.open(out_name));
    Mixture mix;
    TRY(read_mixture(model, mix));
    write_samples(mix, rows, seed, out);
    return out.commit();
  });
}
