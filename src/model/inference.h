// Exact inference on a model's junction tree.
//
// The cliques are the hyperedges, plus one clique of its own for each
// variable that lies in no hyperedge (such a variable has no parents). Each
// table is multiplied into its home hyperedge (home_hyperedges: the first in
// junction-tree order that holds its family), so the product of the clique
// potentials is the joint distribution. Evidence restricts the potentials:
// the entries that disagree with it are zero (minus infinity in log space)
// in every clique that holds an observed variable.
//
// Sum-product: messages are collected from the leaves to the roots of the
// junction forest, each normalised to sum 1 with its logarithm kept aside,
// and a clique that has absorbed messages is rescaled whenever its largest
// entry falls below 2^-600; so evidence on thousands of variables, whose
// probability is far below the smallest double, still gives log P(evidence)
// and the posteriors in full precision. log P(evidence) is the sum over the
// components of the forest. For a marginal the posterior is distributed back
// from the root only along the path to the clique that is asked about.
//
// Max-product runs in log space, collected to the roots and decoded by
// backtracking from each root down the junction tree order. Ties are broken
// in a fixed way: each clique, the roots first and then each clique after its
// parent, takes the first of its best entries in entry order, that is, with
// its separator set by the cliques above it, the smallest categories of its
// variables in lexicographic order (the lowest variable first).
//
// A query whose evidence has probability 0 returns false. With no evidence
// log P(evidence) is 0 by definition (each row of a table sums to 1).
//
// An Inference object precomputes, once, the clique potentials and the index
// maps from clique entries to separator entries; every query then runs in
// time linear in the total size of the clique tables. The object keeps its
// working buffers between queries, so one object serves one thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/error.h"
#include "model/mixture.h"
#include "model/model.h"

// The most memory inference may hold: the model's tables, the clique
// tables, the separators and the index maps together, counted before any is
// allocated. A model file of a few numbers can name a clique whose table is
// huge (many variables with small tables of their own), so this limit is
// what stands between such a file and a machine out of memory.
const int64_t kMaxInferenceBytes = (int64_t)4 << 30;

// An evidence vector holds, by variable, the observed category or kUnobserved.
const int kUnobserved = -1;

class Inference {
 public:
  // m must be a checked model (check_model) that outlives the object. When
  // it would hold more than kMaxInferenceBytes (8 bytes for each of the
  // model's probabilities, 24 for each clique entry, 8 for each separator
  // entry and 16 for each of the largest separator's, and 4 for each entry
  // of a clique below a parent and each of that parent's), nothing is
  // allocated and status() says so; the object must not be asked then.
  // budget: the most it may hold (a mixture's components share the limit).
  explicit Inference(const Model &m, double budget = (double)kMaxInferenceBytes);
  const Status &status() const { return status_; }
  // The bytes it holds (or would have held, when refused).
  double bytes() const { return bytes_; }

  const Model &model() const { return m_; }

  // log P(evidence).
  bool log_evidence(const std::vector<int> &ev, double &log_pe);
  // P(v = a | evidence) in p[a], and log P(evidence).
  bool marginal(const std::vector<int> &ev, int v, std::vector<double> &p, double &log_pe);
  // P(v = a, w = b | evidence) in p[a * ncat(w) + b] (v != w), and
  // log P(evidence). When no clique holds both, the marginal of v is
  // computed given each category of w in turn.
  bool marginal2(const std::vector<int> &ev, int v, int w, std::vector<double> &p, double &log_pe);
  // The most probable full assignment x that agrees with the evidence (ties
  // as above), and its log-probability as max-product found it.
  bool mpe(const std::vector<int> &ev, std::vector<int> &x, double &log_p);

 private:
  struct Clique {
    IntVec vars;              // ascending
    std::vector<int> card;    // by position
    std::vector<int> stride;  // by position; the first variable slowest
    int size = 1;             // entries of the table
    int parent = -1;          // the parent clique, -1 for a root
    size_t off = 0;           // the table in base_, logbase_, psi_
    // With the parent (non-roots only): the separator's entries, the map
    // from this clique's entries to them (at to_sep_) and the map from the
    // parent's entries to them (at from_parent_), and the message (at sep_).
    int sep_size = 0;
    size_t to_sep = 0, from_parent = 0, sep_off = 0;
    std::vector<int> sep_pos;     // positions of the separator's variables here
    std::vector<int> sep_stride;  // their strides in the separator's table
  };

  // Copies a clique's table from src to dst (psi_), with the entries that
  // disagree with the evidence set to fill.
  void load(const Clique &c, const int *ev, const double *src, double fill);
  // Loads every clique and collects the sum-product messages to the roots.
  // log_pe: log P(evidence); false when it is 0.
  bool collect_sum(const int *ev, double &log_pe);
  // After collect_sum: the posterior of clique t, normalised, in its psi_.
  void distribute_to(int t);
  // collect_sum, then distribute_to(t); log P(evidence) is 0 without
  // evidence, minus infinity (and false) when the evidence has probability 0.
  bool posterior(const std::vector<int> &ev, int t, double &log_pe);
  // The position of variable v in the clique's ascending vars.
  static int position(const Clique &c, int v) {
    return (int)(std::lower_bound(c.vars.begin(), c.vars.end(), v) - c.vars.begin());
  }
  // The first clique in junction-tree order that holds v and w (w < 0: v
  // alone), -1 when none does.
  int clique_holding(int v, int w) const;
  bool any_evidence(const std::vector<int> &ev) const;

  const Model &m_;
  Status status_;
  double bytes_ = 0;
  std::vector<Clique> cl_;
  std::vector<int> order_;          // parents before children
  std::vector<int> clique_of_var_;  // the first clique in order_ holding each variable
  std::vector<double> base_, logbase_, psi_, sep_;
  std::vector<uint32_t> maps_;
  // Scratch.
  std::vector<int> free_pos_, digit_;
  std::vector<double> nu_, ratio_;
};

// log P(x) of a full assignment: the sum of the logarithms of its entries of
// the tables, in table order (minus infinity when one of them is 0).
double log_joint(const Model &m, const std::vector<int> &x);

// log P(x) of a full assignment under a mixture: with one component its
// log_joint; else the log of the sum over the components of w_c P_c(x),
// summed about the largest term. pair, if not null, gets by component
// log(w_c) + log_joint(component c, x).
double mixture_log_joint(const Mixture &mix, const std::vector<int> &x,
                         std::vector<double> *pair = nullptr);

// Exact inference on a mixture: each component's junction tree as above,
// and the posterior of the components given the evidence,
//   P(c | e) = w_c P_c(e) / P(e),   P(e) = sum over c of w_c P_c(e),
// which mixes the components' marginals. With one component every answer is
// that model's, bit for bit.
class MixtureInference {
 public:
  // x must be a checked mixture that outlives the object; status() as for
  // Inference, the components' junction trees together held to
  // kMaxInferenceBytes.
  explicit MixtureInference(const Mixture &x);
  const Status &status() const { return status_; }

  bool log_evidence(const std::vector<int> &ev, double &log_pe);
  // P(v = a | evidence) = sum over c of P(c | e) P_c(v = a | e).
  bool marginal(const std::vector<int> &ev, int v, std::vector<double> &p, double &log_pe);
  bool marginal2(const std::vector<int> &ev, int v, int w, std::vector<double> &p, double &log_pe);
  // The most probable pair of a component and a full assignment that agrees
  // with the evidence: the component c and x maximising w_c P_c(x), each
  // component's best x by its max-product (ties: the first component).
  // log_p: log(w_c P_c(x)) as max-product found it.
  bool mpe(const std::vector<int> &ev, int &component, std::vector<int> &x, double &log_p);

  // After a marginal or log_evidence: P(c | e) by component.
  const std::vector<double> &posterior() const { return post_; }

 private:
  // From each component's log P_c(e) (minus infinity when 0) in lpe_:
  // log P(e) and the posterior; false when P(e) is 0.
  bool mix(double &log_pe);

  const Mixture &x_;
  Status status_;
  std::vector<std::unique_ptr<Inference>> inf_;
  std::vector<double> lpe_, post_;
};
