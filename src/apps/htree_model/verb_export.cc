// htree_model export: the model in the format of another tool.
#include "apps/common/program.h"
#include "apps/htree_model/verbs.h"
#include "base/input.h"
#include "base/output_file.h"
#include "model/export.h"
#include "model/fit.h"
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
    Mixture mix;
    TRY(read_mixture(model, mix));
    if (mix.size() > 1 && format == "uai") {
      out.write(uai_text(mix));
      return out.commit();
    }
    // A mixture as one Bayesian network with the component a hidden root,
    // as large as fit would let a model be.
    Model bn;
    if (mix.size() > 1) {
      Status st = mixture_network(mix, bn, kDefaultMaxCells);
      if (!st) {
        st.error().source = source_name(model);
        return st;
      }
    }
    const Model &m = mix.size() > 1 ? bn : mix.first();
    out.write(format == "bif"      ? bif_text(m)
              : format == "xmlbif" ? xmlbif_text(m)
              : format == "uai"    ? uai_text(m)
                                   : net_text(m));
    return out.commit();
  });
}
