// Batch prediction: for every row of a table, the distribution of one or
// more target variables given the row's other columns as evidence, and
// the most probable category of each target.
//
// Every variable but the targets is observed, so the joint of the targets
// given the row is the product of the tables with the evidence put in,
// normalised: a table whose family holds no target is a constant factor,
// and each other one is a factor over the targets of its family. The
// predictor precomputes, once, those factors' strides: per row it puts the
// evidence into each factor's index and multiplies its entries into the
// joint of the targets (for one target of r categories, r entries), scaled
// by a power of 2 whenever the joint's largest entry falls below 2^-600, so
// that evidence far below the smallest double keeps full precision; then it
// normalises. A table that holds no target but has zeros is
// looked up too, since a zero there makes the whole row impossible. When the
// joint of the targets is too large for that (many targets), the predictor
// runs the junction tree's sum-product (Inference) once per target instead;
// both are exact.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/output_file.h"
#include "model/inference.h"
#include "model/mixture.h"
#include "model/model.h"

// How the distribution of the targets is computed. automatic takes the joint
// of the targets when it has at most kMaxJointEntries entries and costs no
// more than a sum-product per target would (the joint's entries times the
// tables with a target, against four times the clique entries of the
// junction tree per target, with 4096 allowed whatever), or when the
// junction tree would hold more than kMaxInferenceBytes; else the junction
// tree.
enum class PredictMethod { automatic, joint, junction_tree };

const int64_t kMaxJointEntries = (int64_t)1 << 20;

class Predictor {
 public:
  // m must be a checked model (check_model) that outlives the object;
  // targets: distinct variables of m, at least one. status() says when the
  // method cannot be had (a joint past kMaxJointEntries, a junction tree
  // past kMaxInferenceBytes); the object must not be asked then.
  // With evidence, predict also gives log P(the row's evidence), for which
  // every table without a target is looked up on each row. budget: the most
  // that the junction tree may hold (Inference's).
  Predictor(const Model &m, const std::vector<int> &targets,
            PredictMethod method = PredictMethod::automatic, bool evidence = false,
            double budget = (double)kMaxInferenceBytes);
  const Status &status() const { return status_; }
  // The method taken (joint or junction_tree).
  PredictMethod method() const { return method_; }
  // The bytes its junction tree holds (or would have held, when refused); 0
  // for the joint.
  double inference_bytes() const { return inf_ ? inf_->bytes() : 0; }

  // x: a category of every variable, by variable; the targets' are not read.
  // Writes P(target i = a | the others) at p[offset(i) + a] for every target
  // and category, and with log_pe (for an object made with evidence) log P
  // of the evidence. False when the evidence has probability 0 (p is then
  // not written).
  bool predict(const std::vector<int> &x, double *p, double *log_pe = nullptr);
  // Where target i's probabilities start in p, and how many doubles p takes.
  int offset(int i) const { return offset_[i]; }
  int width() const { return offset_.back(); }

 private:
  struct Factor {
    const double *p;             // the table's probabilities
    std::vector<int> ev_var;     // the observed variables of the family
    std::vector<int> ev_stride;  // and their strides in the table
    std::vector<int> off;        // by entry of the joint: the targets' part of the index
  };
  struct ZeroCheck {  // a table without targets that has zeros (with evidence: any)
    const double *p;
    std::vector<int> var, stride;
  };

  bool predict_joint(const std::vector<int> &x, double *p, double *log_pe);
  bool predict_junction_tree(const std::vector<int> &x, double *p, double *log_pe);

  const Model &m_;
  std::vector<int> targets_;
  PredictMethod method_;
  bool evidence_;
  Status status_;
  std::vector<int> offset_;
  // The joint: its entries, and each one's category of every target.
  int64_t joint_size_ = 0;
  std::vector<Factor> factors_;
  std::vector<ZeroCheck> zero_checks_;
  std::vector<std::vector<int>> digit_;  // digit_[i][j]: target i's category in entry j
  std::vector<double> s_;
  // The junction tree.
  std::unique_ptr<Inference> inf_;
  std::vector<int> ev_;
  std::vector<double> marg_;
};

// The distribution of the targets given a row under a mixture (a model
// being a mixture of one): a Predictor per component, each also giving
// log P_c(evidence) when there is more than one, mixed by the components'
// posterior as predict_data below says. predict_data predicts every row
// with it; the Python bindings predict arrays of codes.
class MixturePredictor {
 public:
  // x must be a checked mixture that outlives the object; targets as for
  // Predictor. status() says when a component's method cannot be had, or
  // when the components' junction trees together would hold more than
  // kMaxInferenceBytes; the object must not be asked then.
  MixturePredictor(const Mixture &x, const std::vector<int> &targets,
                   PredictMethod method = PredictMethod::automatic);
  const Status &status() const { return status_; }
  // As Predictor::predict; false when the evidence has probability 0 under
  // every component.
  bool predict(const std::vector<int> &x, double *p);
  int offset(int i) const { return preds_[0]->offset(i); }
  int width() const { return preds_[0]->width(); }

 private:
  int nc_;
  Status status_;
  std::vector<std::unique_ptr<Predictor>> preds_;
  std::vector<double> log_w_, lpe_, post_;
  std::vector<std::vector<double>> pc_;
};

struct PredictOptions {
  std::vector<int> targets;  // variables of the model, distinct
  bool proba = false;        // also every category's probability
  bool skip_unseen = false;  // a category the model has not seen: skip, not an error
  PredictMethod method = PredictMethod::automatic;
};

// What a target's column in the data scored, for the rows where it could.
struct TargetScore {
  bool present = false;  // whether the data has the column
  int64_t scored = 0;    // rows whose true category was scored
  int64_t correct = 0;   // of them, rows whose prediction is the true category
  double log_loss = 0;   // the sum of -log P(true category) over them, in nats (inf if zero)
  int64_t zero = 0;      // of them, rows where P(true category) is 0
  int64_t unseen = 0;    // rows whose true category the model has not seen (skipped)
};

struct PredictResult {
  int64_t rows = 0;        // data rows read
  int64_t skipped = 0;     // rows with an evidence category the model has not seen
  int64_t impossible = 0;  // rows whose evidence has probability 0
  std::vector<TargetScore> targets;
};

// Predicts the targets for every row of data_name ("-": standard input) and
// writes the CSV into out: a header line (each target's name, then with
// proba "P(NAME=CATEGORY)" for each of its categories), then one line per
// data row: each target's most probable category (ties: the first in the
// model's order), then with proba its probabilities (15 significant
// digits, as query prints them). A skipped or impossible row has
// every field empty, written "" so that the line is not blank.
//
// With header the columns are matched to the variables by name, in any
// order: every variable but the targets must be there, a target may be.
// Without, the columns are the model's variables in order, all of them or
// all but the targets. A target's column is never evidence; where it is
// there, the row's true category is scored. A category the model has not
// seen fails an Error naming the row, its line, the column and the value
// unless skip_unseen: then a row with one in its evidence is skipped, and a
// target whose true category is one is not scored on that row.
Status predict_data(const Model &m, const std::string &data_name, bool header,
                    const PredictOptions &o, OutputFile &out, PredictResult &r);
// The same for a mixture: per row each component's distribution of the
// targets and log P_c(evidence), mixed by the posterior of the components,
//   P(targets | e) = sum over c of P(c | e) P_c(targets | e),
//   P(c | e) = w_c P_c(e) / sum over d of w_d P_d(e).
// With one component, exactly the model's predictions.
Status predict_data(const Mixture &x, const std::string &data_name, bool header,
                    const PredictOptions &o, OutputFile &out, PredictResult &r);
