#include "model/predict.h"

#include <math.h>

#include <algorithm>
#include <unordered_map>

#include "base/alloc.h"
#include "base/category_index.h"
#include "base/input.h"
#include "base/numbers.h"
#include "base/text.h"
#include "formats/samples.h"
#include "model/sample.h"
#include "model/score.h"

namespace {

// The joint is scaled back up whenever its largest entry falls below this.
const double kRescaleBelow = 0x1p-600;

// The most entries that the joint's index tables (one int per entry of the
// joint and table with a target) may take.
const int64_t kMaxJointIndex = (int64_t)1 << 24;

// The strides of a table's family in its p: the variable's is 1, each
// parent's the product of the categories after it.
void family_strides(const Model &m, const Cpt &c, std::vector<int> &vars,
                    std::vector<int64_t> &stride) {
  vars.assign(c.parents.begin(), c.parents.end());
  vars.push_back(c.var);
  stride.assign(vars.size(), 1);
  int64_t s = m.ncat(c.var);
  for (int a = (int)c.parents.size() - 1; a >= 0; a--) {
    stride[a] = s;
    s *= m.ncat(c.parents[a]);
  }
}

}  // namespace

Predictor::Predictor(const Model &m, const std::vector<int> &targets, PredictMethod method,
                     bool evidence, double budget)
    : m_(m), targets_(targets), method_(method), evidence_(evidence) {
  const int nv = m.nv();
  const int nt = (int)targets.size();
  ENSURE(CheckSite::none, nt >= 1);
  std::vector<int> target_at(nv, -1);
  for (int i = 0; i < nt; i++) {
    ENSURE(CheckSite::none, targets[i] >= 0 && targets[i] < nv && target_at[targets[i]] < 0);
    target_at[targets[i]] = i;
  }
  offset_.assign(nt + 1, 0);
  for (int i = 0; i < nt; i++) offset_[i + 1] = offset_[i] + m.ncat(targets[i]);

  // The joint's size, and the tables that hold a target (its factors).
  double joint = 1;
  for (int t : targets) joint *= m.ncat(t);
  int with_target = 0;
  for (const Cpt &c : m.cpts) {
    bool any = target_at[c.var] >= 0;
    for (int u : c.parents) any = any || target_at[u] >= 0;
    with_target += any;
  }
  // What a sum-product per target costs: about the entries of every clique
  // (the hyperedges and the variables in none) for each target.
  double entries = 0;
  std::vector<char> in_edge(nv, 0);
  for (const IntVec &e : m.hyperedges) {
    double s = 1;
    for (int v : e) s *= m.ncat(v), in_edge[v] = 1;
    entries += s;
  }
  for (int v = 0; v < nv; v++)
    if (!in_edge[v]) entries += m.ncat(v);
  const double joint_index = joint * with_target;
  const bool joint_fits =
      joint <= (double)kMaxJointEntries && joint_index <= (double)kMaxJointIndex;
  if (method_ == PredictMethod::automatic)
    method_ = joint_fits && joint * (with_target + nt) <= std::max(4096.0, 4 * nt * entries)
                  ? PredictMethod::joint
                  : PredictMethod::junction_tree;

  if (method_ == PredictMethod::junction_tree) {
    inf_.reset(new Inference(m, budget));
    ev_.assign(nv, kUnobserved);
    // Where the junction tree would hold too much, a joint that fits is
    // taken all the same.
    if (inf_->status() || method != PredictMethod::automatic || !joint_fits) {
      status_ = inf_->status();
      return;
    }
    inf_.reset();
    method_ = PredictMethod::joint;
  }
  if (!joint_fits) {
    status_ =
        input_error(CheckSite::none, "", 0,
                    "the joint of the targets has %.0f entries and %.0f index entries, "
                    "more than %lld and %lld",
                    joint, joint_index, (long long)kMaxJointEntries, (long long)kMaxJointIndex);
    return;
  }
  joint_size_ = (int64_t)joint;
  AllocScope scope("the joint of the targets");
  // Entry j of the joint in mixed radix over the targets, the first slowest.
  digit_.assign(nt, std::vector<int>(joint_size_));
  {
    int64_t stride = joint_size_;
    for (int i = 0; i < nt; i++) {
      const int r = m.ncat(targets[i]);
      stride /= r;
      for (int64_t j = 0; j < joint_size_; j++) digit_[i][j] = (int)(j / stride % r);
    }
  }
  std::vector<int> vars;
  std::vector<int64_t> stride;
  for (size_t t = 0; t < m.cpts.size(); t++) {
    const Cpt &c = m.cpts[t];
    family_strides(m, c, vars, stride);
    if (c.p.size() > (size_t)INT32_MAX) {
      status_ =
          input_error(CheckSite::none, "", 0,
                      "the table of %s has %zu probabilities, more than the joint's index takes",
                      quote_name(m.names[c.var]).c_str(), c.p.size());
      return;
    }
    bool any = false;
    for (int v : vars) any = any || target_at[v] >= 0;
    if (!any) {
      if (!evidence_ && std::find(c.p.begin(), c.p.end(), 0.0) == c.p.end()) continue;
      ZeroCheck z;
      z.p = c.p.data();
      for (size_t a = 0; a < vars.size(); a++) {
        z.var.push_back(vars[a]);
        z.stride.push_back((int)stride[a]);
      }
      zero_checks_.push_back(std::move(z));
      continue;
    }
    Factor f;
    f.p = c.p.data();
    f.off.assign(joint_size_, 0);
    for (size_t a = 0; a < vars.size(); a++) {
      const int i = target_at[vars[a]];
      if (i < 0) {
        f.ev_var.push_back(vars[a]);
        f.ev_stride.push_back((int)stride[a]);
        continue;
      }
      for (int64_t j = 0; j < joint_size_; j++) f.off[j] += (int)stride[a] * digit_[i][j];
    }
    factors_.push_back(std::move(f));
  }
  s_.assign(joint_size_, 0.0);
}

bool Predictor::predict(const std::vector<int> &x, double *p, double *log_pe) {
  ENSURE(CheckSite::none, evidence_ || !log_pe);
  return method_ == PredictMethod::joint ? predict_joint(x, p, log_pe)
                                         : predict_junction_tree(x, p, log_pe);
}

bool Predictor::predict_joint(const std::vector<int> &x, double *p, double *log_pe) {
  // With evidence: the product of the tables without a target, and the
  // powers of 2 that it and the joint were scaled by.
  double constant = 1;
  int shift = 0;
  for (const ZeroCheck &z : zero_checks_) {
    int idx = 0;
    for (size_t a = 0; a < z.var.size(); a++) idx += z.stride[a] * x[z.var[a]];
    if (!(z.p[idx] > 0)) return false;
    if (evidence_) {
      constant *= z.p[idx];
      if (constant < kRescaleBelow) {
        int e;
        constant = frexp(constant, &e);
        shift += e;
      }
    }
  }
  const int64_t n = joint_size_;
  double *s = s_.data();
  std::fill(s, s + n, 1.0);
  for (const Factor &f : factors_) {
    int base = 0;
    for (size_t a = 0; a < f.ev_var.size(); a++) base += f.ev_stride[a] * x[f.ev_var[a]];
    const double *fp = f.p + base;
    const int *off = f.off.data();
    double mx = 0;
    for (int64_t j = 0; j < n; j++) {
      const double y = s[j] * fp[off[j]];
      s[j] = y;
      mx = y > mx ? y : mx;
    }
    if (mx < kRescaleBelow) {
      if (!(mx > 0)) return false;
      // Scaling by a power of 2 is exact, even from a subnormal maximum.
      int e;
      frexp(mx, &e);
      for (int64_t j = 0; j < n; j++) s[j] = ldexp(s[j], -e);
      shift += e;
    }
  }
  double z = 0;
  for (int64_t j = 0; j < n; j++) z += s[j];
  if (log_pe) *log_pe = log(z) + log(constant) + shift * M_LN2;
  const int nt = (int)targets_.size();
  if (nt == 1) {
    for (int64_t j = 0; j < n; j++) p[j] = s[j] / z;
    return true;
  }
  std::fill(p, p + width(), 0.0);
  for (int i = 0; i < nt; i++) {
    double *pi = p + offset_[i];
    const int *d = digit_[i].data();
    for (int64_t j = 0; j < n; j++) pi[d[j]] += s[j];
    for (int a = 0; a < offset_[i + 1] - offset_[i]; a++) pi[a] /= z;
  }
  return true;
}

bool Predictor::predict_junction_tree(const std::vector<int> &x, double *p, double *log_pe) {
  for (int v = 0; v < m_.nv(); v++) ev_[v] = x[v];
  for (int t : targets_) ev_[t] = kUnobserved;
  double log_pe_row = 0;
  for (size_t i = 0; i < targets_.size(); i++) {
    if (!inf_->marginal(ev_, targets_[i], marg_, log_pe_row)) return false;
    std::copy(marg_.begin(), marg_.end(), p + offset_[i]);
  }
  if (log_pe) *log_pe = log_pe_row;
  return true;
}

MixturePredictor::MixturePredictor(const Mixture &mix, const std::vector<int> &targets,
                                   PredictMethod method)
    : nc_(mix.size()), log_w_(mix.size()), lpe_(mix.size()), post_(mix.size()) {
  // With more than one component, each predictor gives its log P_c(evidence)
  // too, and their junction trees, where they take them, share the one
  // limit of inference.
  double used = 0;
  for (int c = 0; c < nc_; c++) {
    preds_.emplace_back(new Predictor(mix.components[c], targets, method, nc_ > 1,
                                      (double)kMaxInferenceBytes - used));
    const Predictor &p = *preds_.back();
    if (!p.status()) {
      if (c == 0 || p.method() != PredictMethod::junction_tree) {
        status_ = p.status();
      } else {
        status_ = input_error(CheckSite::none, "", 0,
                              "the junction trees of the mixture's components 1 to %d would hold "
                              "%.1f GiB, more than the %lld GiB inference may use",
                              c + 1, (used + p.inference_bytes()) / (1 << 30),
                              (long long)(kMaxInferenceBytes >> 30));
      }
      return;
    }
    used += p.inference_bytes();
  }
  for (int c = 0; c < nc_; c++) log_w_[c] = log(mix.weights[c]);
  pc_.assign(nc_, std::vector<double>(preds_[0]->width()));
}

bool MixturePredictor::predict(const std::vector<int> &x, double *p) {
  if (nc_ == 1) return preds_[0]->predict(x, p);
  double top = -INFINITY;
  for (int c = 0; c < nc_; c++) {
    if (!preds_[c]->predict(x, pc_[c].data(), &lpe_[c])) lpe_[c] = -INFINITY;
    top = std::max(top, log_w_[c] + lpe_[c]);
  }
  if (top == -INFINITY) return false;
  double sum = 0;
  for (int c = 0; c < nc_; c++) sum += post_[c] = exp(log_w_[c] + lpe_[c] - top);
  const int w = width();
  std::fill(p, p + w, 0.0);
  for (int c = 0; c < nc_; c++) {
    if (!(post_[c] > 0)) continue;
    const double q = post_[c] / sum;
    for (int a = 0; a < w; a++) p[a] += q * pc_[c][a];
  }
  return true;
}

Status predict_data(const Model &m, const std::string &data_name, bool header,
                    const PredictOptions &o, OutputFile &out, PredictResult &r) {
  return predict_data(single_mixture(m), data_name, header, o, out, r);
}

Status predict_data(const Mixture &mix, const std::string &data_name, bool header,
                    const PredictOptions &o, OutputFile &out, PredictResult &r) {
  const Model &m = mix.first();
  const int nv = m.nv();
  const int nt = (int)o.targets.size();
  const std::string source = source_name(data_name);
  MixturePredictor pred(mix, o.targets, o.method);
  TRY(pred.status());
  auto predict_row = [&](const std::vector<int> &x, double *p) { return pred.predict(x, p); };
  std::vector<int> target_at(nv, -1);
  for (int i = 0; i < nt; i++) target_at[o.targets[i]] = i;
  r = PredictResult();
  r.targets.assign(nt, TargetScore());

  std::vector<CategoryIndex> index(nv);
  std::vector<ShortValueCache> cache(nv);
  // The fields of the output: each target's categories as CSV.
  std::vector<std::vector<std::string>> field(nt);
  for (int v = 0; v < nv; v++)
    for (const std::string &c : m.categories[v]) index[v].intern(c);
  for (int i = 0; i < nt; i++)
    for (const std::string &c : m.categories[o.targets[i]]) field[i].push_back(csv_field(c, false));

  // column[v]: the data column of variable v, -1 for a target the data
  // lacks; known from the header, or from the width.
  std::vector<int> column(nv, -1);
  int64_t ncols = 0;
  auto width = [&](int64_t n) -> Status {
    ncols = n;
    if (n == nv || n == nv - nt || (header && n > nv - nt && n < nv)) {
      if (!header) {
        int c = 0;
        for (int v = 0; v < nv; v++)
          if (n == nv || target_at[v] < 0) column[v] = c++;
      }
      return Status();
    }
    return input_error(CheckSite::none, source, 0,
                       "%lld columns, but the model has %d variables (%d without the %s)",
                       (long long)n, nv, nv - nt, nt == 1 ? "target" : "targets");
  };
  auto names = [&](const std::string_view *values, int64_t line) -> Status {
    std::unordered_map<std::string_view, int> var_of;
    for (int v = 0; v < nv; v++) var_of.emplace(m.names[v], v);
    for (int c = 0; c < (int)ncols; c++) {
      auto it = var_of.find(values[c]);
      if (it == var_of.end())
        return input_error(CheckSite::none, source, line,
                           "column %d is named %s, which is no variable of the model", c + 1,
                           quote_name(values[c]).c_str());
      const int v = it->second;
      if (column[v] >= 0)
        return input_error(CheckSite::none, source, line, "columns %d and %d are both named %s",
                           column[v] + 1, c + 1, quote_name(values[c]).c_str());
      column[v] = c;
    }
    for (int v = 0; v < nv; v++)
      if (column[v] < 0 && target_at[v] < 0)
        return input_error(CheckSite::none, source, line,
                           "no column is named %s, a variable of the model that is no target",
                           quote_name(m.names[v]).c_str());
    return Status();
  };

  // The output, in blocks.
  std::string buf;
  const size_t kFlush = (size_t)1 << 20;
  {
    AllocScope scope("the output buffer");
    buf.reserve(kFlush + 4096);
  }
  for (int i = 0; i < nt; i++) {
    const int t = o.targets[i];
    if (i) buf += ',';
    buf += csv_field(m.names[t], i == 0);
    if (o.proba)
      for (const std::string &c : m.categories[t])
        buf += ',' + csv_field("P(" + m.names[t] + "=" + c + ")", false);
  }
  buf += '\n';
  // A row without predictions: every field empty, as "".
  std::string empty_line;
  for (int i = 0; i < nt; i++) {
    const int fields = 1 + (o.proba ? m.ncat(o.targets[i]) : 0);
    for (int f = 0; f < fields; f++) empty_line += i == 0 && f == 0 ? "\"\"" : ",\"\"";
  }
  empty_line += '\n';

  std::vector<int> x(nv, 0), truth(nt, -1);
  std::vector<double> p(pred.width());
  int64_t row_no = 0;
  auto row = [&](const std::string_view *values, int64_t line) -> Status {
    row_no++;
    r.rows++;
    bool skip = false;
    for (int v = 0; v < nv && !skip; v++) {
      const int i = target_at[v];
      if (column[v] < 0) continue;
      const std::string_view val = category_text(m, v, values[column[v]]);
      uint32_t cached;
      int64_t c;
      if (cache[v].get(val, cached)) {
        c = cached;
      } else {
        c = index[v].find(val);
        if (c >= 0) cache[v].put(val, (uint32_t)c);
      }
      if (c < 0) {
        if (!o.skip_unseen) {
          return unseen_category(m, source, line, row_no, column[v], v, val,
                                 !header && row_no == 1 && is_names_row(m, values, (int)ncols));
        }
        if (i < 0) skip = true;
      }
      if (i >= 0)
        truth[i] = (int)c;
      else
        x[v] = (int)c;
    }
    if (skip || !predict_row(x, p.data())) {
      (skip ? r.skipped : r.impossible)++;
      buf += empty_line;
    } else {
      for (int i = 0; i < nt; i++) {
        const double *pi = p.data() + pred.offset(i);
        const int r_i = pred.offset(i + 1) - pred.offset(i);
        int best = 0;
        for (int a = 1; a < r_i; a++)
          if (pi[a] > pi[best]) best = a;
        if (i) buf += ',';
        buf += field[i][best];
        if (o.proba)
          for (int a = 0; a < r_i; a++) {
            buf += ',';
            append_num(buf, pi[a]);
          }
        const int t = o.targets[i];
        if (column[t] < 0) continue;
        TargetScore &ts = r.targets[i];
        if (truth[i] < 0) {
          ts.unseen++;
          continue;
        }
        ts.scored++;
        ts.correct += best == truth[i];
        const double pt = pi[truth[i]];
        ts.log_loss -= log(pt);  // infinite where pt is 0
        ts.zero += !(pt > 0);
      }
      buf += '\n';
    }
    if (buf.size() >= kFlush) {
      out.write(buf);
      buf.clear();
    }
    return Status();
  };
  StreamedSamples got;
  TRY(stream_samples(data_name, header, width, row, got, header ? names : SampleReader::RowSink()));
  out.write(buf);
  for (int i = 0; i < nt; i++) r.targets[i].present = column[o.targets[i]] >= 0;
  return Status();
}
