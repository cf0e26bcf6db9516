// htree_model export: the model in the format of another tool.
#include <stdio.h>

#include "htree_model/export.h"
#include "htree_model/model_file.h"
#include "htree_model/verbs.h"
#include "std/output_file.h"
#include "std/strict_options.h"

namespace {

struct Format {
  const char *name;
  void (*write)(FILE *, const Model &);
};

const Format kFormats[] = {
    {"bif", write_bif},
    {"xmlbif", write_xmlbif},
    {"uai", write_uai},
    {"net", write_net},
};

}  // namespace

int verb_export(int argc, char **argv) {
  static const ProgramInfo kInfo = {"htree_model export",
                                    "--model M --format bif|xmlbif|uai|net [--out F]",
                                    HTREE_VERSION};
  string model, format, out_name = "-";
  std::vector<OptInfo<bool>> bools;
  std::vector<OptInfo<int>> ints;
  std::vector<OptInfo<string>> strings = {
      {"model", &model, "model file (input)", true},
      {"format", &format, "bif, xmlbif, uai or net", true},
      {"out", &out_name, "the exported model (output; standard output by default)", false},
  };
  OptProcessStrict(argc, argv, kInfo, OptTables{&bools, &ints, &strings});
  if (out_name.empty()) out_name = "-";
  const Format *chosen = nullptr;
  for (const Format &f : kFormats)
    if (format == f.name) chosen = &f;
  if (!chosen)
    strict_usage_error(kInfo, "--format " + format + ": the formats are bif, xmlbif, uai and net");
  check_not_an_input("out", out_name, "model", model);

  OutputFile out;
  out.open(out_name);
  Model m;
  read_model(model, m);
  chosen->write(out.stream(), m);
  out.commit();
  return 0;
}
