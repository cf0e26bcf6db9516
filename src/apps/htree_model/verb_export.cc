// htree_model export: the model in the format of another tool.
#include "apps/common/program.h"
#include "apps/htree_model/verbs.h"
#include "base/output_file.h"
#include "model/export.h"
#include "model/model_file.h"

int verb_export(int argc, char **argv) {
  std::string model, format, out_name = "-";
  Options opts(
      {"htree_model export", "--model M --format bif|xmlbif|uai|net [--out F]", HTREE_VERSION});
  opts.text("model", &model, "model file (input)").required().value("M");
  opts.choice("format", &format, {"bif", "xmlbif", "uai", "net"}, "the format").required();
  opts.text("out", &out_name, "the exported model (output)")
      .value("F")
      .shown_default("standard output");
  return run_program(opts, argc, argv, [&]() -> Status {
    TRY(check_not_an_input("out", out_name, "model", model));
    OutputFile out;
    TRY(out.open(out_name));
    Model m;
    TRY(read_model(model, m));
    out.write(format == "bif"      ? bif_text(m)
              : format == "xmlbif" ? xmlbif_text(m)
              : format == "uai"    ? uai_text(m)
                                   : net_text(m));
    return out.commit();
  });
}
