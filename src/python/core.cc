// htree._core: the Python extension over the libraries. It holds no logic of
// its own beyond moving values across: a table comes in as category codes
// (coded once in Python, by pandas and NumPy) with the text of every
// category, and goes through the very calls the programs make; a model is a
// Mixture (a model being a mixture of one) whose file text, scores,
// predictions, samples, queries and exports are those of htree_model.
//
// Nothing here ends the process: every library call returns a Status, and
// what is thrown (a broken invariant, memory running out) is caught and made
// an Error too. An Error is raised as ValueError (MemoryError when memory
// ran out, RuntimeError for a bug) with the text the programs print after
// "PROGRAM: ". Long calls run without the GIL; a fit can be stopped with
// Ctrl-C.
#include <limits.h>
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>
#include <stdint.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/category_index.h"
#include "base/error.h"
#include "base/interrupt.h"
#include "base/output_file.h"
#include "base/text.h"
#include "base/threads.h"
#include "entropy/entropy.h"
#include "entropy/subset_counts.h"
#include "formats/columns.h"
#include "formats/htree_file.h"
#include "formats/samples.h"
#include "learn/em.h"
#include "learn/improve_files.h"
#include "learn/learner.h"
#include "model/export.h"
#include "model/fit.h"
#include "model/inference.h"
#include "model/mixture.h"
#include "model/model.h"
#include "model/model_file.h"
#include "model/predict.h"
#include "model/sample.h"
#include "model/score.h"
#include "model/table_fit.h"
#include "python/blocks.h"

namespace nb = nanobind;

namespace {

// Raises the Error as the Python exception of its kind.
[[noreturn]] void raise(const Error &e) {
  const std::string text = error_text(e);
  if (e.kind == Error::memory) throw std::bad_alloc();
  if (e.kind == Error::internal) throw std::runtime_error(text);
  throw nb::value_error(text.c_str());
}

void check(const Status &s) {
  if (!s) raise(s.error());
}

// Runs body without the GIL; whatever it throws becomes an Error, raised
// once the GIL is back.
void run_released(const std::function<Status()> &body) {
  Status s;
  {
    nb::gil_scoped_release release;
    try {
      s = body();
    } catch (...) {
      s = error_of_current_exception();
    }
  }
  check(s);
}

typedef std::function<void(const std::string &)> Stage;

// Runs body on a thread of its own while this one watches, without the GIL
// but for a moment every 50 ms: for Ctrl-C (PyErr_CheckSignals), which
// asks the run to stop (request_interrupt: the learning loops return an
// Error at their next check) and, once the run has unwound and its thread
// is joined, raises KeyboardInterrupt; and, with verbose, for the stage the
// run reports, written on sys.stderr as it changes.
void run_watched(const std::function<Status(const Stage &)> &body, bool verbose) {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Status s;
  std::string stage, shown;
  const Stage report = [&](const std::string &x) {
    std::lock_guard<std::mutex> l(mu);
    stage = x;
  };
  std::thread worker([&] {
    Status r;
    try {
      r = body(report);
    } catch (...) {
      r = error_of_current_exception();
    }
    std::lock_guard<std::mutex> l(mu);
    s = std::move(r);
    done = true;
    cv.notify_all();
  });
  const auto t0 = std::chrono::steady_clock::now();
  bool stopped = false;
  for (;;) {
    bool finished;
    std::string now;
    {
      nb::gil_scoped_release release;
      std::unique_lock<std::mutex> l(mu);
      cv.wait_for(l, std::chrono::milliseconds(50), [&] { return done; });
      finished = done;
      now = stage;
    }
    if (finished) break;
    if (stopped) continue;
    if (PyErr_CheckSignals() != 0) {
      stopped = true;
      request_interrupt();
      continue;
    }
    if (verbose && now != shown) {
      shown = now;
      const double secs =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      nb::module_::import_("sys").attr("stderr").attr("write")(
          strf("htree: %s (%.1f s)\n", now.c_str(), secs));
    }
  }
  {
    nb::gil_scoped_release release;
    worker.join();
  }
  clear_interrupt();
  if (stopped) throw nb::python_error();  // the KeyboardInterrupt that Ctrl-C raised
  check(s);
}

typedef nb::ndarray<const int32_t, nb::ndim<1>, nb::c_contig, nb::device::cpu> Codes1;
typedef nb::ndarray<const int32_t, nb::ndim<2>, nb::c_contig, nb::device::cpu> Codes2;

template <class T>
nb::ndarray<nb::numpy, T> owned_array(std::vector<T> &&v, std::initializer_list<size_t> shape) {
  auto *p = new std::vector<T>(std::move(v));
  nb::capsule owner(p, [](void *q) noexcept { delete (std::vector<T> *)q; });
  return nb::ndarray<nb::numpy, T>(p->data(), shape, owner);
}

// A table from its columns' codes (from 0, in the order of each category's
// first appearance, as the reader of samples numbers them) and the text of
// every category; names empty for a table without a header.
Status table_of_codes(const std::vector<std::string> &names, const std::vector<Codes1> &columns,
                      const std::vector<std::vector<std::string>> &categories, SampleTable &t) {
  t.comma = true;
  t.names = names;
  t.nv = (int)columns.size();
  t.n = t.nv > 0 ? (int64_t)columns[0].shape(0) : 0;
  if (t.nv == 0 || t.n == 0)
    return input_error(CheckSite::none, "", 0, "no samples%s",
                       !names.empty() ? " after the header line" : "");
  t.codes.resize(t.nv);
  for (int v = 0; v < t.nv; v++) {
    const int32_t *c = columns[v].data();
    const int64_t ncat = (int64_t)categories[v].size();
    for (int64_t i = 0; i < t.n; i++) {
      ENSURE_WHY(CheckSite::none, c[i] >= 0 && c[i] < ncat, "code %d of column %d", (int)c[i], v);
      t.codes[v].push((uint32_t)c[i]);
    }
    t.codes[v].shrink();
    t.ncat.push_back((uint32_t)ncat);
  }
  t.categories = categories;
  return Status();
}

struct LearnArgs {
  int k = 0;  // 0: auto
  int k_max = 0;
  std::string score = "auto";
  double alpha = 0, bdeu = 0, ess = 1;  // alpha, bdeu: 0 when not given
  bool improve = true;
  int bins = 0;
  int folds = 0;
  int threads = 1;
  double time_limit = 0;
  int wide = 0;        // htree_learn --wide: -1 off, 1 on, 0 auto
  int components = 1;  // 0: auto
  uint64_t seed = 1;
  int restarts = 3, max_iterations = 100;
  double tolerance = 1e-6;
};

struct LearnOutcome {
  Mixture mixture;
  LearnResult single;
  ComponentsChoice choice;
  EmResult em;
  int components = 1;
  int folds = 0, repeats = 0;
};

// What htree_learn does between reading the samples and writing the model.
Status learn_table(SampleTable &t, const std::vector<std::vector<std::string>> &declared,
                   const LearnArgs &a, const Stage &stage, LearnOutcome &out) {
  bool any_declared = false;
  for (const auto &d : declared) any_declared |= !d.empty();
  if (any_declared) {
    SampleTable states;
    states.nv = t.nv;
    states.categories = declared;
    TRY(declare_categories(t, states, "states"));
  }
  TableSetup setup;
  setup.bins = a.bins;
  TRY(prepare_table(t, setup));
  TRY(distinct_names(t, ""));
  LearnOptions o;
  o.threads = worker_threads(a.threads);
  o.folds = a.folds;
  o.time_limit = a.time_limit;
  o.wide = a.wide;
  o.improve = a.improve;
  o.k_max = a.k_max;
  o.ess = a.ess;
  o.k = a.k;
  if (a.alpha > 0) {
    o.estimator_given = true;
    o.estimator.kind = Estimator::lidstone;
    o.estimator.alpha = a.alpha;
  }
  if (a.bdeu > 0) {
    o.estimator_given = true;
    o.estimator.kind = Estimator::bdeu;
    o.estimator.ess = a.bdeu;
  }
  if (a.score != "auto") {
    o.score_given = true;
    o.score = a.score == "ll" ? ScoreForm::ll : a.score == "bic" ? ScoreForm::bic : ScoreForm::bdeu;
  }
  if (o.k > 0 && o.k >= t.nv && t.nv > 1)
    return input_error(CheckSite::none, "", 0,
                       "k = %d, but the data has %d columns: k can be at most %d", o.k, t.nv,
                       t.nv - 1);
  TRY(learn_model(t, o, out.single, stage));
  EmOptions eo;
  eo.seed = a.seed;
  eo.restarts = a.restarts;
  eo.max_iterations = a.max_iterations;
  eo.tolerance = a.tolerance;
  out.components = a.components;
  TRY(learn_components(t, o, out.single, eo, out.components, out.choice, out.em, stage));
  if (out.components > 1) {
    out.mixture = out.em.mixture;
  } else {
    out.mixture = single_mixture(out.single.model);
  }
  out.folds = o.folds;
  out.repeats = o.repeats;
  default_folds(t.n, out.folds, out.repeats);
  out.folds = (int)std::min<int64_t>(out.folds, t.n);
  return Status();
}

nb::dict report_of(const LearnOutcome &o) {
  nb::dict d;
  const LearnResult &r = o.single;
  d["k"] = r.k;
  d["structure"] = way_name(r.way);
  d["tables"] = estimator_name(r.model.estimator);
  d["true_weight"] = r.true_weight;
  d["baseline_kept"] = r.baseline_kept;
  d["timed_out"] = r.timed_out;
  d["folds"] = o.folds;
  d["repeats"] = o.repeats;
  nb::list cands;
  for (size_t i = 0; i < r.candidates.size(); i++) {
    const Candidate &c = r.candidates[i];
    cands.append(nb::make_tuple(c.k, way_name(c.way), estimator_name(c.estimator), c.heldout,
                                (int)i == r.chosen));
  }
  d["candidates"] = cands;
  d["components"] = o.components;
  nb::list tried;
  for (size_t i = 0; i < o.choice.tried.size(); i++)
    tried.append(
        nb::make_tuple(o.choice.tried[i], (bool)o.choice.independent[i], o.choice.heldout[i]));
  d["components_tried"] = tried;
  d["em_log_likelihoods"] = o.em.log_likelihoods;
  return d;
}

// The categories of variable v that texts stand for (bins applied), -1 for
// a text that is none.
std::vector<int32_t> lookup_codes(const Mixture &x, int v, const std::vector<std::string> &texts) {
  const Model &m = x.first();
  CategoryIndex index;
  for (const std::string &c : m.categories[v]) index.intern(c);
  std::vector<int32_t> out(texts.size());
  for (size_t i = 0; i < texts.size(); i++)
    out[i] = (int32_t)index.find(category_text(m, v, texts[i]));
  return out;
}

void check_codes(const Mixture &x, const Codes2 &codes, bool targets_free,
                 const std::vector<int> &targets) {
  const Model &m = x.first();
  if ((int)codes.shape(1) != m.nv())
    throw nb::value_error(
        strf("%d columns of codes, but the model has %d variables", (int)codes.shape(1), m.nv())
            .c_str());
  std::vector<char> is_target(m.nv(), 0);
  for (int t : targets) is_target[t] = 1;
  const int32_t *c = codes.data();
  const int64_t n = (int64_t)codes.shape(0);
  for (int64_t i = 0; i < n; i++)
    for (int v = 0; v < m.nv(); v++) {
      const int32_t a = c[i * m.nv() + v];
      if ((targets_free && is_target[v]) || (a >= 0 && a < m.ncat(v))) continue;
      throw nb::value_error(strf("row %lld: code %d of variable %d is no category of it",
                                 (long long)i + 1, (int)a, v + 1)
                                .c_str());
    }
}

std::vector<int> evidence_vector(const Mixture &x, const std::vector<int> &ev) {
  const Model &m = x.first();
  if ((int)ev.size() != m.nv()) throw nb::value_error("the evidence must give every variable");
  for (int v = 0; v < m.nv(); v++)
    if (ev[v] != kUnobserved && (ev[v] < 0 || ev[v] >= m.ncat(v)))
      throw nb::value_error(strf("evidence of variable %d: no category %d", v + 1, ev[v]).c_str());
  return ev;
}

const Model &checked_variable(const Mixture &x, int v) {
  if (v < 0 || v >= x.first().nv()) throw nb::index_error("no such variable");
  return x.first();
}

std::string export_text(const Mixture &mix, const std::string &format) {
  if (format != "bif" && format != "xmlbif" && format != "uai" && format != "net")
    throw nb::value_error(
        ("format " + quote_name(format) + ": the formats are bif, xmlbif, uai and net").c_str());
  if (mix.size() > 1 && format == "uai") return uai_text(mix);
  Model bn;
  if (mix.size() > 1) check(mixture_network(mix, bn, kDefaultMaxCells));
  const Model &m = mix.size() > 1 ? bn : mix.first();
  return format == "bif"      ? bif_text(m)
         : format == "xmlbif" ? xmlbif_text(m)
         : format == "uai"    ? uai_text(m)
                              : net_text(m);
}

// A block of rows of a table coded by all of its rows: codes below ncat[v]
// in column v.
Status table_of_block(const std::vector<Codes1> &columns, const std::vector<uint32_t> &ncat,
                      SampleTable &t) {
  t.nv = (int)columns.size();
  t.n = t.nv > 0 ? (int64_t)columns[0].shape(0) : 0;
  ENSURE_WHY(CheckSite::none, ncat.size() == columns.size(), "%d columns, %d category counts", t.nv,
             (int)ncat.size());
  t.codes.resize(t.nv);
  for (int v = 0; v < t.nv; v++) {
    ENSURE(CheckSite::none, (int64_t)columns[v].shape(0) == t.n);
    const int32_t *c = columns[v].data();
    for (int64_t i = 0; i < t.n; i++) {
      ENSURE_WHY(CheckSite::none, c[i] >= 0 && (uint32_t)c[i] < ncat[v], "code %d of column %d",
                 (int)c[i], v);
      t.codes[v].push((uint32_t)c[i]);
    }
    t.codes[v].shrink();
  }
  t.ncat = ncat;
  return Status();
}

// SubsetCounts as NumPy arrays (ranks, offsets, keys, counts) and back.
typedef nb::ndarray<const int32_t, nb::ndim<1>, nb::c_contig, nb::device::cpu> I32;
typedef nb::ndarray<const int64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu> I64;
typedef nb::ndarray<const uint64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu> U64;
typedef std::tuple<I32, I64, U64, U64> CountArrays;

template <class T, class A>
std::vector<T> vector_of(const A &a) {
  return std::vector<T>(a.data(), a.data() + a.shape(0));
}

SubsetCounts counts_of(const CountArrays &a) {
  SubsetCounts c;
  c.ranks = vector_of<int32_t>(std::get<0>(a));
  c.offsets = vector_of<int64_t>(std::get<1>(a));
  c.keys = vector_of<uint64_t>(std::get<2>(a));
  c.counts = vector_of<uint64_t>(std::get<3>(a));
  if (c.offsets.size() != c.ranks.size() + 1 || c.keys.size() != c.counts.size() ||
      c.offsets.back() != (int64_t)c.keys.size())
    throw nb::value_error("the arrays of counts do not fit together");
  return c;
}

nb::tuple arrays_of(SubsetCounts &&c) {
  const size_t nr = c.ranks.size(), no = c.offsets.size(), nk = c.keys.size();
  return nb::make_tuple(
      owned_array(std::move(c.ranks), {nr}), owned_array(std::move(c.offsets), {no}),
      owned_array(std::move(c.keys), {nk}), owned_array(std::move(c.counts), {nk}));
}

WeightsArgs weights_args(int k, const std::string &score, double alpha, double bdeu, double ess,
                         bool ess_given, int threads) {
  WeightsArgs a;
  a.k = k;
  a.score = score;
  a.alpha = alpha;
  a.bdeu = bdeu;
  a.ess = ess;
  a.ess_given = ess_given;
  a.threads = threads;
  return a;
}

}  // namespace

NB_MODULE(_core, mod) {
  mod.doc() = "The compiled core of htree: the C++ libraries the programs run.";

  nb::class_<Mixture>(mod, "Mixture",
                      "A model, or a mixture of models, as the model file holds it.")
      .def_static(
          "parse",
          [](const std::string &text) {
            Mixture x;
            check(parse_mixture(text, x));
            return x;
          },
          "The model of a model file's text (checked).")
      .def_static(
          "read",
          [](const std::string &path) {
            Mixture x;
            Status s;
            {
              nb::gil_scoped_release release;
              s = read_mixture(path, x);
            }
            check(s);
            return x;
          },
          "The model of a model file (checked), as htree_model reads it.")
      .def(
          "text", [](const Mixture &x) { return mixture_text(x); }, "The model file's text.")
      .def_prop_ro("names", [](const Mixture &x) { return x.first().names; })
      .def_prop_ro("categories", [](const Mixture &x) { return x.first().categories; })
      .def_prop_ro("cuts", [](const Mixture &x) { return x.first().cuts; })
      .def_prop_ro("k", [](const Mixture &x) { return x.first().k; })
      .def_prop_ro("rows", [](const Mixture &x) { return x.first().rows; })
      .def_prop_ro("weights", [](const Mixture &x) { return x.weights; })
      .def_prop_ro("n_components", [](const Mixture &x) { return x.size(); })
      .def_prop_ro("free_parameters", [](const Mixture &x) { return free_parameters(x); })
      .def_prop_ro("estimator",
                   [](const Mixture &x) {
                     const Estimator &e = x.first().estimator;
                     return nb::make_tuple(e.kind == Estimator::ml         ? "ml"
                                           : e.kind == Estimator::lidstone ? "lidstone"
                                                                           : "bdeu",
                                           e.kind == Estimator::lidstone ? e.alpha : e.ess);
                   })
      .def(
          "hyperedges",
          [](const Mixture &x, int c) {
            if (c < 0 || c >= x.size()) throw nb::index_error("no such component");
            std::vector<std::vector<int>> out;
            for (const IntVec &h : x.components[c].hyperedges) out.emplace_back(h.begin(), h.end());
            return out;
          },
          nb::arg("component") = 0)
      .def(
          "junction_tree",
          [](const Mixture &x, int c) {
            if (c < 0 || c >= x.size()) throw nb::index_error("no such component");
            return std::make_pair(x.components[c].jt_order, x.components[c].jt_parent);
          },
          nb::arg("component") = 0)
      .def(
          "parents",
          [](const Mixture &x, int c) {
            if (c < 0 || c >= x.size()) throw nb::index_error("no such component");
            std::vector<std::pair<int, std::vector<int>>> out;
            for (const Cpt &t : x.components[c].cpts)
              out.emplace_back(t.var, std::vector<int>(t.parents.begin(), t.parents.end()));
            return out;
          },
          nb::arg("component") = 0)
      .def(
          "lookup",
          [](const Mixture &x, int v, const std::vector<std::string> &texts) {
            checked_variable(x, v);
            return owned_array(lookup_codes(x, v, texts), {texts.size()});
          },
          "The category codes of texts of variable v (bins applied), -1 for none.")
      .def(
          "score",
          [](const Mixture &x, const Codes2 &codes) {
            check_codes(x, codes, false, {});
            const int64_t n = (int64_t)codes.shape(0);
            const int nv = x.first().nv();
            std::vector<double> ll(n);
            run_released([&]() -> Status {
              RowScorer scorer(x);
              std::vector<uint32_t> row(nv);
              const int32_t *c = codes.data();
              for (int64_t i = 0; i < n; i++) {
                for (int v = 0; v < nv; v++) row[v] = (uint32_t)c[i * nv + v];
                ll[i] = scorer.log_likelihood(row.data());
              }
              return Status();
            });
            return owned_array(std::move(ll), {(size_t)n});
          },
          "The log-likelihood of every row of codes.")
      .def(
          "predict",
          [](const Mixture &x, const Codes2 &codes, const std::vector<int> &targets, int threads) {
            const Model &m = x.first();
            for (int t : targets) checked_variable(x, t);
            if (targets.empty()) throw nb::value_error("no target");
            check_codes(x, codes, true, targets);
            const int64_t n = (int64_t)codes.shape(0);
            const int nv = m.nv();
            int width = 0;
            for (int t : targets) width += m.ncat(t);
            std::vector<double> p((size_t)n * width);
            std::vector<uint8_t> ok(n);
            run_released([&]() -> Status {
              const int nt =
                  std::max(1, (int)std::min<int64_t>(worker_threads(threads), n / 4096 + 1));
              std::vector<Status> st(nt);
              auto part = [&](int w) {
                try {
                  MixturePredictor pred(x, targets);
                  if (!pred.status()) {
                    st[w] = pred.status();
                    return;
                  }
                  std::vector<int> row(nv);
                  const int32_t *c = codes.data();
                  for (int64_t i = n * w / nt; i < n * (w + 1) / nt; i++) {
                    for (int v = 0; v < nv; v++) row[v] = std::max(0, (int)c[i * nv + v]);
                    ok[i] = pred.predict(row, &p[(size_t)i * width]);
                  }
                } catch (...) {
                  st[w] = error_of_current_exception();
                }
              };
              std::vector<std::thread> pool;
              for (int w = 1; w < nt; w++) pool.emplace_back(part, w);
              part(0);
              for (std::thread &t : pool) t.join();
              for (const Status &s : st) TRY(s);
              return Status();
            });
            return nb::make_tuple(owned_array(std::move(p), {(size_t)n, (size_t)width}),
                                  owned_array(std::move(ok), {(size_t)n}));
          },
          nb::arg("codes"), nb::arg("targets"), nb::arg("threads") = 1,
          "The targets' probabilities given each row's other variables, and whether the "
          "row's evidence has a probability above 0.")
      .def(
          "sample",
          [](const Mixture &x, int64_t rows, uint64_t seed) {
            if (rows < 0) throw nb::value_error("the number of rows is negative");
            const int nv = x.first().nv();
            std::vector<int32_t> out((size_t)rows * nv);
            run_released([&]() -> Status {
              MixtureSampler sampler(x);
              Rng rng(seed);
              std::vector<uint32_t> values(nv);
              for (int64_t i = 0; i < rows; i++) {
                sampler.draw(rng, values.data());
                for (int v = 0; v < nv; v++) out[(size_t)i * nv + v] = (int32_t)values[v];
              }
              return Status();
            });
            return owned_array(std::move(out), {(size_t)rows, (size_t)nv});
          },
          "Rows drawn with the seed, as codes: the rows htree_model sample writes.")
      .def(
          "marginal",
          [](const Mixture &x, const std::vector<int> &evidence, const std::vector<int> &vars) {
            std::vector<int> ev = evidence_vector(x, evidence);
            for (int v : vars) checked_variable(x, v);
            if (vars.empty() || vars.size() > 2 || (vars.size() == 2 && vars[0] == vars[1]))
              throw nb::value_error("one or two distinct variables");
            std::vector<double> p;
            double log_pe = 0;
            bool ok = false;
            run_released([&]() -> Status {
              MixtureInference inf(x);
              TRY(inf.status());
              ok = vars.size() == 1 ? inf.marginal(ev, vars[0], p, log_pe)
                                    : inf.marginal2(ev, vars[0], vars[1], p, log_pe);
              return Status();
            });
            return nb::make_tuple(ok, log_pe, p);
          },
          "(whether the evidence is possible, log P(evidence), the joint marginal of the "
          "variables).")
      .def(
          "mpe",
          [](const Mixture &x, const std::vector<int> &evidence) {
            std::vector<int> ev = evidence_vector(x, evidence);
            std::vector<int> a;
            std::vector<double> pair;
            double log_pe = 0, log_max = 0, log_x = 0;
            int c = 0;
            bool ok = false;
            run_released([&]() -> Status {
              MixtureInference inf(x);
              TRY(inf.status());
              ok = inf.log_evidence(ev, log_pe) && inf.mpe(ev, c, a, log_max);
              if (ok) log_x = mixture_log_joint(x, a, &pair);
              return Status();
            });
            return nb::make_tuple(ok, log_pe, a, log_x, c, ok ? pair[c] : 0.0);
          },
          "(whether the evidence is possible, log P(evidence), the most probable assignment, "
          "its log-probability, its component, log P(component, assignment)).")
      .def(
          "dot",
          [](const Mixture &x, const std::string &out, int c) {
            if (c < 0 || c >= x.size()) throw nb::index_error("no such component");
            check(model_dot(x.components[c], out));
          },
          nb::arg("out"), nb::arg("component") = 0,
          "htree_export --format dot of a component's hyperforest, into the file out.")
      .def("export", &export_text, nb::arg("format"),
           "The model in BIF, XMLBIF, UAI or Hugin's .net format.");

  mod.def(
      "learn",
      [](const std::vector<std::string> &names, const std::vector<Codes1> &columns,
         const std::vector<std::vector<std::string>> &categories,
         const std::vector<std::vector<std::string>> &declared, int k, int k_max,
         const std::string &score, double alpha, double bdeu, double ess, bool improve, int bins,
         int folds, int threads, double time_limit, int wide, int components, uint64_t seed,
         int restarts, int max_iterations, double tolerance, bool verbose) {
        if (columns.size() != categories.size() || columns.size() != declared.size() ||
            (!names.empty() && names.size() != columns.size()))
          throw nb::value_error("columns, categories and names differ in number");
        for (const Codes1 &c : columns)
          if (c.shape(0) != columns[0].shape(0)) throw nb::value_error("columns differ in length");
        LearnArgs a;
        a.k = k;
        a.k_max = k_max;
        a.score = score;
        a.alpha = alpha;
        a.bdeu = bdeu;
        a.ess = ess;
        a.improve = improve;
        a.bins = bins;
        a.folds = folds;
        a.threads = threads;
        a.time_limit = time_limit;
        a.wide = wide;
        a.components = components;
        a.seed = seed;
        a.restarts = restarts;
        a.max_iterations = max_iterations;
        a.tolerance = tolerance;
        auto out = std::make_unique<LearnOutcome>();
        run_watched(
            [&](const Stage &stage) -> Status {
              SampleTable t;
              stage("coding the table");
              TRY(table_of_codes(names, columns, categories, t));
              return learn_table(t, declared, a, stage, *out);
            },
            verbose);
        return nb::make_tuple(std::move(out->mixture), report_of(*out));
      },
      nb::arg("names"), nb::arg("columns"), nb::arg("categories"), nb::arg("declared"),
      nb::arg("k"), nb::arg("k_max"), nb::arg("score"), nb::arg("alpha"), nb::arg("bdeu"),
      nb::arg("ess"), nb::arg("improve"), nb::arg("bins"), nb::arg("folds"), nb::arg("threads"),
      nb::arg("time_limit"), nb::arg("wide"), nb::arg("components"), nb::arg("seed"),
      nb::arg("restarts"), nb::arg("max_iterations"), nb::arg("tolerance"),
      nb::arg("verbose") = false,
      "htree_learn on a table of codes: (the model, the report of the choice).");

  mod.def(
      "quote_name", [](const std::string &s) { return quote_name(s); },
      "A name or category as the programs' messages quote it.");
  mod.def(
      "csv_field", [](const std::string &s) { return csv_field(s, false); },
      "A category as htree_model writes it in a CSV file.");

  mod.def(
      "weights",
      [](const std::vector<std::string> &names, const std::vector<Codes1> &columns,
         const std::vector<std::vector<std::string>> &categories, const std::string &out, int k,
         const std::string &score, double alpha, double bdeu, double ess, bool ess_given, int bins,
         int threads) {
        WeightsArgs a = weights_args(k, score, alpha, bdeu, ess, ess_given, threads);
        a.bins = bins;
        run_released([&]() -> Status {
          SampleTable t;
          TRY(table_of_codes(names, columns, categories, t));
          return table_weights(t, a, out);
        });
      },
      "whgraph_from_data --nocomments on a table of codes, into the file out.");
  mod.def(
      "subset_counts",
      [](const std::vector<Codes1> &columns, const std::vector<uint32_t> &ncat, int k,
         int64_t first, int64_t last, bool small, int threads) {
        SubsetCounts c;
        run_released([&]() -> Status {
          SampleTable t;
          TRY(table_of_block(columns, ncat, t));
          if (k < 1 || k > t.nv)
            return input_error(CheckSite::none, "", 0, "k = %d, but the data has %d variables", k,
                               t.nv);
          if (subset_count(t.nv, k + 1) < 0)
            return input_error(CheckSite::none, "", 0,
                               "nv = %d, k = %d: the whgraph file would hold more than %d records",
                               t.nv, k, INT_MAX);
          SubsetRanks idx;
          idx.init(t.nv, k + 1);
          SubsetBlock b;
          b.first = first;
          b.last = last;
          b.small = small;
          return count_subsets(t, idx, b, worker_threads(threads), c);
        });
        return arrays_of(std::move(c));
      },
      nb::arg("columns"), nb::arg("ncat"), nb::arg("k"), nb::arg("first") = 0, nb::arg("last") = -1,
      nb::arg("small") = true, nb::arg("threads") = 1,
      "The cell counts of subsets of up to k+1 columns on a block of rows coded by the whole "
      "table: (ranks, offsets, keys, counts).");
  mod.def(
      "subset_prefixes",
      [](int nv, int k) {
        SubsetRanks idx;
        idx.init(nv, k + 1);
        return subset_prefixes(idx);
      },
      "The number of prefixes that the blocks of subset_counts run over.");
  mod.def(
      "add_counts",
      [](const CountArrays &a, const CountArrays &b) {
        SubsetCounts ca = counts_of(a), cb = counts_of(b), out;
        run_released([&]() { return add_subset_counts(ca, cb, out); });
        return arrays_of(std::move(out));
      },
      "The counts of two blocks of rows added.");
  mod.def(
      "count_statistics",
      [](const CountArrays &a, int nv, int64_t n, const std::vector<uint32_t> &ncat, int k,
         const std::string &score, double alpha, double bdeu, double ess, bool ess_given) {
        SubsetCounts c = counts_of(a);
        if ((int)ncat.size() != nv || n < 1 || k < 1 || k > nv || subset_count(nv, k + 1) < 0)
          throw nb::value_error("nv, k, n and ncat do not fit together");
        SubsetRanks idx;
        idx.init(nv, k + 1);
        for (int32_t r : c.ranks)
          if (r < 1 || r >= idx.count()) throw nb::value_error("no subset of that rank");
        std::vector<double> h;
        std::vector<std::vector<double>> extra;
        run_released([&]() -> Status {
          ScoreForm form;
          TRY(weights_form(weights_args(k, score, alpha, bdeu, ess, ess_given, 1), form));
          CountConfig cfg;
          request_statistic(form, cfg);
          subset_count_statistics(c, idx, n, ncat, cfg.statistics, h, extra);
          return Status();
        });
        const size_t nr = c.ranks.size();
        std::vector<double> x = extra.empty() ? std::vector<double>() : std::move(extra[0]);
        const size_t nx = x.size();
        return nb::make_tuple(owned_array(std::move(c.ranks), {nr}),
                              owned_array(std::move(h), {nr}), owned_array(std::move(x), {nx}));
      },
      "(ranks, entropies, the score's statistic or an empty array) of summed counts of a table "
      "of n rows.");
  mod.def(
      "statistics_weights",
      [](int nv, int64_t n, const std::vector<uint32_t> &ncat, int k, const std::string &score,
         double alpha, double bdeu, double ess, bool ess_given,
         nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu> h,
         nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu> extra,
         const std::string &out, int threads) {
        std::vector<double> hv = vector_of<double>(h), xv = vector_of<double>(extra);
        run_released([&]() {
          return statistics_weights(nv, n, ncat,
                                    weights_args(k, score, alpha, bdeu, ess, ess_given, threads),
                                    hv, xv, out);
        });
      },
      "whgraph_from_data --nocomments from the entropies and statistic of every subset, by "
      "rank, into the file out.");
  mod.def(
      "family_counts",
      [](const std::vector<std::string> &names, const std::vector<Codes1> &columns,
         const std::vector<std::vector<std::string>> &categories, int k,
         const std::vector<std::vector<int>> &edges) {
        if (columns.size() != categories.size() ||
            (!names.empty() && names.size() != columns.size()))
          throw nb::value_error("columns, categories and names differ in number");
        std::vector<std::vector<double>> counts;
        run_released([&]() -> Status {
          SampleTable t;
          TRY(table_of_codes(names, columns, categories, t));
          Model m;
          std::vector<std::vector<int>> rank;
          TRY(table_structure(t, k, edges, m, rank));
          counts = family_counts(t, m, rank, RowSet());
          return Status();
        });
        nb::list out;
        for (std::vector<double> &c : counts) {
          const size_t size = c.size();
          out.append(owned_array(std::move(c), {size}));
        }
        return out;
      },
      "The counts of the tables of the model of the hyperedges (width k, in the htree file's "
      "order) on a block of rows coded by the whole table, in the layout of its "
      "probabilities.");
  mod.def(
      "model_of_counts",
      [](const std::vector<std::string> &names,
         const std::vector<std::vector<std::string>> &categories, int64_t n, int k,
         const std::vector<std::vector<int>> &edges, const std::string &estimator, double a,
         const std::vector<nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu>>
             &counts) {
        std::vector<std::vector<double>> c;
        for (const auto &x : counts) c.push_back(vector_of<double>(x));
        Mixture mix;
        run_released([&]() -> Status {
          SampleTable t;
          t.nv = (int)categories.size();
          t.n = n;
          t.names = names;
          t.categories = categories;
          for (const auto &cats : categories) t.ncat.push_back((uint32_t)cats.size());
          TRY(distinct_names(t, ""));
          Model m;
          std::vector<std::vector<int>> rank;
          TRY(table_structure(t, k, edges, m, rank));
          if (c.size() != m.cpts.size())
            return input_error(CheckSite::none, "", 0, "%d tables of counts for %d tables",
                               (int)c.size(), (int)m.cpts.size());
          for (size_t i = 0; i < c.size(); i++)
            if ((int64_t)c[i].size() != parent_configs(m, m.cpts[i]) * m.ncat(m.cpts[i].var))
              return input_error(CheckSite::none, "", 0, "table %d: %d counts", (int)i + 1,
                                 (int)c[i].size());
          m.estimator.kind = estimator == "lidstone" ? Estimator::lidstone
                             : estimator == "bdeu"   ? Estimator::bdeu
                                                     : Estimator::ml;
          m.estimator.alpha = estimator == "lidstone" ? a : 0;
          m.estimator.ess = estimator == "bdeu" ? a : 0;
          estimate_tables(m, c);
          mix = single_mixture(std::move(m));
          return Status();
        });
        return mix;
      },
      "The model of the hyperedges whose tables hold the counts (family_counts added over the "
      "blocks of a table of n rows), estimated by estimator (ml, lidstone or bdeu, a its alpha "
      "or ess): the model htree_model fit makes of the whole table.");
  mod.def(
      "code_csv",
      [](nb::bytes data, bool header, const std::string &source) {
        SampleTable t;
        const std::string_view text(data.c_str(), data.size());
        run_released([&]() { return parse_samples(text, source, header, t); });
        nb::list codes, texts;
        for (int v = 0; v < t.nv; v++) {
          const CodeColumn &c = t.codes[v];
          const size_t n = (size_t)c.size();
          if (c.width() == 1)
            codes.append(owned_array(std::vector<uint8_t>(c.u8(), c.u8() + n), {n}));
          else if (c.width() == 2)
            codes.append(owned_array(std::vector<uint16_t>(c.u16(), c.u16() + n), {n}));
          else
            codes.append(owned_array(std::vector<uint32_t>(c.u32(), c.u32() + n), {n}));
          texts.append(nb::cast(t.categories[v]));
        }
        return nb::make_tuple(t.names, t.n, codes, texts);
      },
      nb::arg("data"), nb::arg("header"), nb::arg("source"),
      "The samples of a file's text read as the programs read them: (names, rows, the codes of "
      "each column, the text of each category).");
  mod.def(
      "greedy",
      [](const std::string &whgraph, const std::string &htree) {
        double weight = 0, offset = 0;
        std::vector<IntVec> edges;
        run_released([&]() { return greedy_files(whgraph, htree, weight, offset, edges); });
        std::vector<std::vector<int>> e;
        for (const IntVec &h : edges) e.emplace_back(h.begin(), h.end());
        return nb::make_tuple(weight, offset, e);
      },
      "greedy_htree on the file whgraph, the hypertree into the file htree: (weight, offset, "
      "hyperedges).");
  mod.def(
      "improve",
      [](const std::string &whgraph, const std::string &htree, const std::string &out_name,
         int threads, double time_limit, int max_moves, bool thin) {
        ImproveRunOptions o;
        o.threads = worker_threads(threads);
        o.time_limit = time_limit;
        o.max_moves = max_moves;
        o.thin = thin;
        ImproveRun run;
        run_released([&]() -> Status {
          OutputFile out;
          TRY(out.open(out_name));
          TRY(improve_files(whgraph, htree, o, run));
          TRY(write_htree(out.stream(), out_name, run.nv, run.k, run.edges));
          return out.commit();
        });
        std::vector<std::vector<int>> e;
        for (const IntVec &h : run.edges) e.emplace_back(h.begin(), h.end());
        nb::dict d;
        d["nv"] = run.nv;
        d["k"] = run.k;
        d["start_weight"] = run.start_weight;
        d["result_weight"] = run.result_weight;
        d["moves"] = run.moves;
        d["timed_out"] = run.timed_out;
        d["thinned"] = run.thinned;
        d["hyperedges"] = e;
        return d;
      },
      "htree_improve on the file whgraph from the file htree (\"\": its own growth), the "
      "result into the file out.");
  mod.def(
      "check",
      [](const std::string &whgraph, const std::string &htree) {
        double weight = 0;
        bool full = false;
        run_released([&]() { return check_files(whgraph, htree, weight, full); });
        return nb::make_tuple(weight, full);
      },
      "htree_check: (the true weight, whether it is a whole hypertree).");
}
