// htree_export: writes a hypertree in other formats: its junction tree as a
// Graphviz drawing (dot), or, for tree-decomposition tools, the tree
// decomposition (td) or the underlying graph (gr).
#include "apps/common/program.h"
#include "base/input.h"
#include "base/output_file.h"
#include "formats/htree_exports.h"
#include "formats/htree_file.h"
#include "formats/whgraph_names.h"

int main(int argc, char **argv) {
  std::string htree, format, whgraph, names_file, out_name = "-";
  Options opts({"htree_export",
                "--htree T --format dot|td|gr [--whgraph G | --names FILE] [--out F]",
                HTREE_VERSION});
  opts.text("htree", &htree, "hypertree (or hyperforest) to export").required().value("T");
  opts.choice("format", &format, {"dot", "td", "gr"}, "the format").required();
  opts.text("whgraph", &whgraph, "vertex names from its '# names:' or '# variables:' lines (dot)")
      .value("G");
  opts.text("names", &names_file, "vertex names, one a line (dot)");
  opts.text("out", &out_name, "where the export goes").value("F").shown_default("standard output");
  return run_program(opts, argc, argv, [&]() -> Status {
    if (!whgraph.empty() && !names_file.empty())
      return usage_error("give --whgraph or --names, not both");
    // Names first: a whgraph file also fixes what nv and k must be.
    const std::string &names_source = whgraph.empty() ? names_file : whgraph;
    TRY(one_standard_input(
        {{"htree", htree}, {whgraph.empty() ? "names" : "whgraph", names_source}}));
    TRY(check_not_an_input("out", out_name, "htree", htree));
    TRY(check_not_an_input("out", out_name, whgraph.empty() ? "names" : "whgraph", names_source));
    OutputFile out;
    TRY(out.open(out_name));

    std::vector<std::string> names;
    HtreeRules rules;
    rules.forest = true;
    // Whether the labels are names: always with --names (an empty file is
    // too short), with --whgraph only if its header names the vertices.
    bool named = !names_file.empty();
    if (!whgraph.empty()) {
      TRY(read_whgraph_names(whgraph, names, rules.nv, rules.k));
      named = !names.empty();
    } else if (!names_file.empty()) {
      TRY(read_names_file(names_file, names));
    }

    HtreeFile t;
    TRY(read_htree_file(htree, rules, t));
    if (named && (int)names.size() != t.nv)
      return input_error(CheckSite::none, source_name(names_source), 0,
                         "%d names for nv = %d vertices", (int)names.size(), t.nv);
    JunctionTree jt;
    TRY(checked_junction_tree(t, rules, jt));

    if (format == "dot")
      write_dot(out, t, jt, names);
    else if (format == "td")
      write_td(out, t, jt);
    else
      write_gr(out, t);
    return out.commit();
  });
}
