#include "python/blocks.h"

#include <limits.h>
#include <math.h>

#include <algorithm>

#include "base/output_file.h"
#include "base/threads.h"
#include "entropy/entropy.h"
#include "entropy/scores.h"
#include "formats/columns.h"
#include "formats/htree_exports.h"
#include "formats/htree_file.h"
#include "formats/whgraph_file.h"
#include "greedy/greedy.h"
#include "hypertree/junction_tree.h"
#include "hypertree/subset_ranks.h"
#include "hypertree/true_weight.h"

Status weights_form(const WeightsArgs &a, ScoreForm &form) {
  form = ScoreForm();
  form.kind = a.score == "bic"    ? ScoreForm::bic
              : a.score == "bdeu" ? ScoreForm::bdeu
                                  : ScoreForm::ll;
  if (a.alpha > 0 && a.bdeu > 0) return usage_error("give --alpha or --bdeu, not both");
  if (form.kind == ScoreForm::bdeu && (a.alpha > 0 || a.bdeu > 0))
    return usage_error(strf("--score bdeu has its own prior: give its size with --ess, not --%s",
                            a.alpha > 0 ? "alpha" : "bdeu"));
  if (a.ess_given && form.kind != ScoreForm::bdeu)
    return usage_error(
        strf("--ess is the prior of --score bdeu; smooth --score %s with --alpha or --bdeu",
             a.score.c_str()));
  form.ess = a.ess;
  if (a.alpha > 0) {
    form.smoothing = ScoreForm::lidstone;
    form.alpha = a.alpha;
  }
  if (a.bdeu > 0) {
    form.smoothing = ScoreForm::bdeu_smoothing;
    form.ess = a.bdeu;
  }
  return Status();
}

Status statistics_weights(int nv, int64_t n, const std::vector<uint32_t> &ncat,
                          const WeightsArgs &a, const std::vector<double> &h,
                          const std::vector<double> &extra, const std::string &out_name) {
  ScoreForm form;
  TRY(weights_form(a, form));
  if (a.k > nv)
    return input_error(CheckSite::none, "", 0, "k = %d, but the data has %lld variables", a.k,
                       (long long)nv);
  if (subset_count(nv, a.k + 1) < 0)
    return input_error(CheckSite::none, "", 0,
                       "nv = %lld, k = %d: the whgraph file would hold more than %d records",
                       (long long)nv, a.k, INT_MAX);
  OutputFile out;
  TRY(out.open(out_name));
  SubsetRanks idx;
  idx.init(nv, a.k + 1);
  CountConfig cfg;
  const int stat = request_statistic(form, cfg);
  ENSURE(CheckSite::none, (int64_t)h.size() == idx.count() &&
                              (stat < 0 ? extra.empty() : (int64_t)extra.size() == idx.count()));
  // What clique_scores reads of the table: its rows and categories.
  SampleTable t;
  t.nv = nv;
  t.n = n;
  t.ncat = ncat;
  SubsetStatistics stats;
  stats.h = h;
  if (stat >= 0) stats.extra.push_back(extra);
  const std::vector<double> f = clique_scores(form, t, idx, stats, stat);
  stats = SubsetStatistics();
  write_whgraph(
      out, nv, a.k, [&](const int *v, int s) { return moebius_of(idx, f, v, s); }, {},
      worker_threads(a.threads));
  return out.commit();
}

Status table_weights(SampleTable &t, const WeightsArgs &a, const std::string &out_name) {
  ScoreForm form;
  TRY(weights_form(a, form));
  if (a.k > t.nv)
    return input_error(CheckSite::none, "", 0, "k = %d, but the data has %lld variables", a.k,
                       (long long)t.nv);
  if (subset_count(t.nv, a.k + 1) < 0)
    return input_error(CheckSite::none, "", 0,
                       "nv = %lld, k = %d: the whgraph file would hold more than %d records",
                       (long long)t.nv, a.k, INT_MAX);
  OutputFile out;
  TRY(out.open(out_name));
  TableSetup setup;
  setup.bins = a.bins;
  TRY(prepare_table(t, setup));
  const int nthreads = worker_threads(a.threads);
  SubsetRanks idx;
  idx.init(t.nv, a.k + 1);
  CountConfig cfg;
  cfg.threads = nthreads;
  const int stat = request_statistic(form, cfg);
  SubsetStatistics stats = subset_statistics(t, idx, cfg, nullptr);
  const std::vector<double> f = clique_scores(form, t, idx, stats, stat);
  stats = SubsetStatistics();
  write_whgraph(
      out, t.nv, a.k, [&](const int *v, int s) { return moebius_of(idx, f, v, s); }, {}, nthreads);
  return out.commit();
}

Status greedy_files(const std::string &whgraph, const std::string &htree, double &weight,
                    double &offset, std::vector<IntVec> &edges) {
  OutputFile out;
  TRY(out.open(htree));
  Whgraph g;
  TRY(read_whgraph(whgraph, g));
  GreedyBuilder b(g);
  TRY(b.fill_queue());
  TRY(b.run(nullptr));
  weight = b.weight();
  if (!isfinite(weight))
    return input_error(CheckSite::report_weight_finite, "", 0,
                       "the hypertree's weight adds up to %f", weight);
  offset = weight - g.singleton_weight;
  edges = b.hypertree();
  TRY(write_htree(out.stream(), htree, g.nv, g.k, edges));
  if ((int)edges.size() != g.nv - g.k)
    return input_error(CheckSite::htree_lines, "", 0, "%d hyperedges, not nv-k = %d",
                       (int)edges.size(), g.nv - g.k);
  return out.commit();
}

Status check_files(const std::string &whgraph, const std::string &htree, double &weight,
                   bool &hypertree) {
  Whgraph g;
  HtreeFile t;
  JunctionTree jt;
  TRY(read_checked_htree(whgraph, htree, true, g, t, jt));
  weight = true_weight(g, t.edges);
  hypertree = full_hypertree(t);
  return Status();
}

Status model_dot(const Model &m, const std::string &out_name) {
  OutputFile out;
  TRY(out.open(out_name));
  HtreeFile t;
  t.name = "the model";
  t.nv = m.nv();
  t.k = std::max(1, m.k);
  t.n = (int)m.hyperedges.size();
  t.edges = m.hyperedges;
  t.written = m.hyperedges;
  t.line.assign(t.n, 0);
  HtreeRules rules;
  rules.nv = t.nv;
  rules.k = t.k;
  rules.forest = true;
  JunctionTree jt;
  TRY(checked_junction_tree(t, rules, jt));
  write_dot(out, t, jt, m.names);
  return out.commit();
}
