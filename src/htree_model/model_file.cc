#include "htree_model/model_file.h"

#include "std/check.h"

std::string model_text(const Model &) { return "{}\n"; }
bool parse_model(std::string_view, Model &, std::string &why) {
  why = "not built yet";
  return false;
}
void read_model(const std::string &name, Model &) {
  FAIL_CHECK("void read_model(const std::string &, Model &)", "model read", "%s: not built yet",
             name.c_str());
}
