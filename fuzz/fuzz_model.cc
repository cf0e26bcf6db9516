// Fuzzes the reader of htree_model's model file: parse_model on any bytes
// returns, without crashing and without a broken invariant (a bad file is
// an Error that says why); a model it accepts passes check_model, and its text (model_text)
// parses again to the same model, every probability bit for bit, whose text
// is the same text. The same holds for parse_mixture, which reads a model
// as a mixture of one component and a mixture's file too.
//
// Input: the bytes of the file, as they are.
#include <string.h>

#include "fuzz/harness.h"
#include "model/model_file.h"

namespace {

bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

bool same_model(const Model &a, const Model &b) {
  if (a.names != b.names || a.categories != b.categories || a.k != b.k || a.rows != b.rows ||
      a.hyperedges != b.hyperedges || a.jt_order != b.jt_order || a.jt_parent != b.jt_parent ||
      a.cpts.size() != b.cpts.size())
    return false;
  if (a.estimator.kind != b.estimator.kind || !same_bits(a.estimator.alpha, b.estimator.alpha) ||
      !same_bits(a.estimator.ess, b.estimator.ess))
    return false;
  for (size_t i = 0; i < a.cpts.size(); i++) {
    const Cpt &x = a.cpts[i], &y = b.cpts[i];
    if (x.var != y.var || x.parents != y.parents || x.p.size() != y.p.size()) return false;
    for (size_t j = 0; j < x.p.size(); j++)
      if (!same_bits(x.p[j], y.p[j])) return false;
  }
  return true;
}

// parse_model in a guarded run: a broken invariant inside it is a fault.
Status parse(std::string_view text, Model &m) {
  return run_guarded([&] { return parse_model(text, m); });
}

Status parse_mix(std::string_view text, Mixture &x) {
  return run_guarded([&] { return parse_mixture(text, x); });
}

bool same_mixture(const Mixture &a, const Mixture &b) {
  if (a.size() != b.size()) return false;
  for (int c = 0; c < a.size(); c++)
    if (!same_bits(a.weights[c], b.weights[c]) || !same_model(a.components[c], b.components[c]))
      return false;
  return true;
}

// The mixture's part of a run: what parse_mixture accepts passes its checks
// and reads back from its text to the same mixture and text.
void mixture_round_trip(std::string_view text) {
  Mixture x;
  Status s = parse_mix(text, x);
  if (!s.ok()) {
    if (s.error().what.empty()) abort();
    return;
  }
  std::string why;
  if (x.size() == 1 ? !check_model(x.first(), why) : !check_mixture(x, why))
    fault("an accepted mixture fails its checks", why);
  const std::string once = mixture_text(x);
  Mixture back;
  Status again = parse_mix(once, back);
  if (!again.ok()) fault("the text of an accepted mixture is refused", again.error().what);
  if (!same_mixture(x, back)) abort();
  if (mixture_text(back) != once) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text((const char *)data, size);
  mixture_round_trip(text);
  Model m;
  Status s = parse(text, m);
  if (!s.ok()) {
    if (s.error().what.empty()) abort();  // a refusal always says why
    return 0;
  }
  std::string why;
  if (!check_model(m, why)) fault("an accepted model fails its checks", why);
  const std::string once = model_text(m);
  Model back;
  Status again = parse(once, back);
  if (!again.ok()) fault("the text of an accepted model is refused", again.error().what);
  if (!same_model(m, back)) abort();
  if (model_text(back) != once) abort();
  return 0;
}
