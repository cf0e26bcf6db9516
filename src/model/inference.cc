#include "model/inference.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <limits>

#include "base/alloc.h"
#include "base/error.h"

namespace {

// A clique whose largest entry falls below this is scaled back up to 1.
const double kRescaleBelow = 0x1p-600;
const double kMinusInf = -std::numeric_limits<double>::infinity();

}  // namespace

Inference::Inference(const Model &m, double budget) : m_(m) {
  const int nv = m.nv();
  const int ne = (int)m.hyperedges.size();
  cl_.resize(ne);
  std::vector<char> in_edge(nv, 0);
  for (int e = 0; e < ne; e++) {
    cl_[e].vars = m.hyperedges[e];
    cl_[e].parent = m.jt_parent[e];
    for (int v : m.hyperedges[e]) in_edge[v] = 1;
  }
  order_ = m.jt_order;
  std::vector<int> single(nv, -1);
  for (int v = 0; v < nv; v++)
    if (!in_edge[v]) {
      single[v] = (int)cl_.size();
      order_.push_back((int)cl_.size());
      cl_.emplace_back();
      cl_.back().vars = {v};
    }

  // What inference will hold, counted before anything is allocated: the
  // model's probabilities (8 bytes each), three tables of doubles per clique
  // (24 bytes an entry), a double per separator entry and two per entry of
  // the largest separator (the messages and their scratch), and the index
  // maps of each clique below a parent (4 bytes for each of its entries and
  // each of its parent's). Sizes are products of categories, so they are
  // counted in doubles, which cannot overflow here.
  {
    std::vector<double> size(cl_.size(), 1.0);
    for (size_t ci = 0; ci < cl_.size(); ci++)
      for (int v : cl_[ci].vars) size[ci] *= m.ncat(v);
    double entries = 0, seps = 0, max_sep = 1, maps = 0, probs = 0;
    for (size_t ci = 0; ci < cl_.size(); ci++) {
      entries += size[ci];
      const int p = cl_[ci].parent;
      if (p < 0) continue;
      maps += size[ci] + size[p];
      const IntVec &a = cl_[ci].vars, &b = cl_[p].vars;
      double sep = 1;
      for (int v : a)
        if (std::binary_search(b.begin(), b.end(), v)) sep *= m.ncat(v);
      seps += sep;
      max_sep = std::max(max_sep, sep);
    }
    for (const Cpt &c : m.cpts) probs += (double)c.p.size();
    const double bytes = 8 * probs + 24 * entries + 8 * seps + 16 * max_sep + 4 * maps;
    bytes_ = bytes;
    if (bytes > budget) {
      status_ = input_error(CheckSite::none, "", 0,
                            "inference would hold %.1f GiB (%.0f clique entries, %.0f separator "
                            "entries, %.0f probabilities), more than the %lld GiB it may use",
                            bytes / (1 << 30), entries, seps, probs,
                            (long long)(kMaxInferenceBytes >> 30));
      return;
    }
  }

  // Layout: each table in mixed radix with the first variable slowest.
  size_t off = 0;
  for (size_t ci = 0; ci < cl_.size(); ci++) {
    Clique &c = cl_[ci];
    const int n = (int)c.vars.size();
    c.card.resize(n);
    c.stride.resize(n);
    int64_t size = 1;
    for (int q = n - 1; q >= 0; q--) {
      c.card[q] = m.ncat(c.vars[q]);
      c.stride[q] = (int)size;
      size *= c.card[q];
    }
    c.size = (int)size;
    c.off = off;
    off += size;
  }
  int64_t map_entries = 0;
  for (const Clique &c : cl_)
    if (c.parent >= 0) map_entries += c.size + cl_[c.parent].size;
  AllocScope scope("the clique tables");
  base_.assign(off, 1.0);
  logbase_.assign(off, 0.0);
  psi_.assign(off, 0.0);
  maps_.reserve(map_entries);

  // Each table multiplied into its home clique.
  std::vector<int> home = home_hyperedges(m);
  for (size_t t = 0; t < m.cpts.size(); t++) {
    const Cpt &cpt = m.cpts[t];
    const Clique &c = cl_[home[t] >= 0 ? home[t] : single[cpt.var]];
    std::vector<int> ppos;
    for (int u : cpt.parents) ppos.push_back(position(c, u));
    const int vpos = position(c, cpt.var);
    const int r = m.ncat(cpt.var);
    double *b = base_.data() + c.off;
    double *lb = logbase_.data() + c.off;
    for (int i = 0; i < c.size; i++) {
      int64_t config = 0;
      for (size_t j = 0; j < ppos.size(); j++) {
        int q = ppos[j];
        config = config * c.card[q] + i / c.stride[q] % c.card[q];
      }
      const double x = cpt.p[config * r + i / c.stride[vpos] % c.card[vpos]];
      b[i] *= x;
      lb[i] += x > 0 ? log(x) : kMinusInf;
    }
  }

  // The separators and their index maps.
  size_t sep_off = 0, map_off = 0;
  int max_sep = 1;
  for (Clique &c : cl_) {
    if (c.parent < 0) continue;
    const Clique &p = cl_[c.parent];
    IntVec sep;
    std::set_intersection(c.vars.begin(), c.vars.end(), p.vars.begin(), p.vars.end(),
                          std::back_inserter(sep));
    std::vector<int> ppos;
    c.sep_pos.clear();
    for (int v : sep) {
      c.sep_pos.push_back(position(c, v));
      ppos.push_back(position(p, v));
    }
    c.sep_stride.assign(sep.size(), 1);
    int size = 1;
    for (int j = (int)sep.size() - 1; j >= 0; j--) {
      c.sep_stride[j] = size;
      size *= c.card[c.sep_pos[j]];
    }
    c.sep_size = size;
    max_sep = std::max(max_sep, size);
    c.sep_off = sep_off;
    sep_off += size;
    c.to_sep = map_off;
    map_off += c.size;
    c.from_parent = map_off;
    map_off += p.size;
    maps_.resize(map_off);
    uint32_t *ts = maps_.data() + c.to_sep;
    for (int i = 0; i < c.size; i++) {
      int s = 0;
      for (size_t j = 0; j < sep.size(); j++) {
        int q = c.sep_pos[j];
        s += i / c.stride[q] % c.card[q] * c.sep_stride[j];
      }
      ts[i] = (uint32_t)s;
    }
    uint32_t *fp = maps_.data() + c.from_parent;
    for (int i = 0; i < p.size; i++) {
      int s = 0;
      for (size_t j = 0; j < sep.size(); j++) {
        int q = ppos[j];
        s += i / p.stride[q] % p.card[q] * c.sep_stride[j];
      }
      fp[i] = (uint32_t)s;
    }
  }
  sep_.assign(sep_off, 0.0);
  nu_.assign(max_sep, 0.0);
  ratio_.assign(max_sep, 0.0);

  clique_of_var_.assign(nv, -1);
  for (int ci : order_)
    for (int v : cl_[ci].vars)
      if (clique_of_var_[v] < 0) clique_of_var_[v] = ci;
}

void Inference::load(const Clique &c, const int *ev, const double *src, double fill) {
  double *dst = psi_.data() + c.off;
  src += c.off;
  const int n = (int)c.vars.size();
  int idx = 0;
  free_pos_.clear();
  for (int q = 0; q < n; q++) {
    int x = ev[c.vars[q]];
    if (x >= 0)
      idx += x * c.stride[q];
    else
      free_pos_.push_back(q);
  }
  const int nf = (int)free_pos_.size();
  if (nf == n) {
    memcpy(dst, src, sizeof(double) * c.size);
    return;
  }
  std::fill(dst, dst + c.size, fill);
  // The entries that agree with the evidence: an odometer over the free
  // positions, the last one fastest.
  digit_.assign(nf, 0);
  for (;;) {
    dst[idx] = src[idx];
    int t = nf - 1;
    for (; t >= 0; t--) {
      int q = free_pos_[t];
      if (++digit_[t] < c.card[q]) {
        idx += c.stride[q];
        break;
      }
      digit_[t] = 0;
      idx -= (c.card[q] - 1) * c.stride[q];
    }
    if (t < 0) break;
  }
}

bool Inference::collect_sum(const int *ev, double &log_pe) {
  for (const Clique &c : cl_) load(c, ev, base_.data(), 0.0);
  double ls = 0;
  for (int r = (int)order_.size() - 1; r >= 0; r--) {
    const Clique &c = cl_[order_[r]];
    const double *psi = psi_.data() + c.off;
    if (c.parent < 0) {
      double z = 0;
      for (int i = 0; i < c.size; i++) z += psi[i];
      if (!(z > 0)) return false;
      ls += log(z);
      continue;
    }
    // The message: the clique summed onto the separator (kept, unscaled,
    // for the way back), sent to the parent normalised.
    double *msg = sep_.data() + c.sep_off;
    std::fill(msg, msg + c.sep_size, 0.0);
    const uint32_t *ts = maps_.data() + c.to_sep;
    for (int i = 0; i < c.size; i++) msg[ts[i]] += psi[i];
    double z = 0;
    for (int s = 0; s < c.sep_size; s++) z += msg[s];
    if (!(z > 0)) return false;
    ls += log(z);
    const double inv = 1 / z;
    for (int s = 0; s < c.sep_size; s++) nu_[s] = msg[s] * inv;
    const Clique &p = cl_[c.parent];
    double *pp = psi_.data() + p.off;
    const uint32_t *fp = maps_.data() + c.from_parent;
    double mx = 0;
    for (int j = 0; j < p.size; j++) {
      double x = pp[j] * nu_[fp[j]];
      pp[j] = x;
      mx = x > mx ? x : mx;
    }
    if (mx < kRescaleBelow) {
      if (!(mx > 0)) return false;
      // Scaling by a power of 2 is exact, even from a subnormal maximum.
      int e;
      frexp(mx, &e);
      for (int j = 0; j < p.size; j++) pp[j] = ldexp(pp[j], -e);
      ls += e * M_LN2;
    }
  }
  log_pe = ls;
  return true;
}

void Inference::distribute_to(int t) {
  std::vector<int> path;
  for (int c = t; c >= 0; c = cl_[c].parent) path.push_back(c);
  {
    const Clique &root = cl_[path.back()];
    double *psi = psi_.data() + root.off;
    double z = 0;
    for (int i = 0; i < root.size; i++) z += psi[i];
    const double inv = 1 / z;
    for (int i = 0; i < root.size; i++) psi[i] *= inv;
  }
  for (int k = (int)path.size() - 2; k >= 0; k--) {
    const Clique &c = cl_[path[k]];
    const Clique &p = cl_[c.parent];
    const double *pp = psi_.data() + p.off;
    const uint32_t *fp = maps_.data() + c.from_parent;
    std::fill(nu_.begin(), nu_.begin() + c.sep_size, 0.0);
    for (int j = 0; j < p.size; j++) nu_[fp[j]] += pp[j];
    // The parent's posterior on the separator over what this clique sent:
    // its entries then sum to its posterior. A separator entry it sent as 0
    // has only zero entries here, and the parent's posterior is 0 there too.
    const double *msg = sep_.data() + c.sep_off;
    for (int s = 0; s < c.sep_size; s++) ratio_[s] = msg[s] > 0 ? nu_[s] / msg[s] : 0;
    double *psi = psi_.data() + c.off;
    const uint32_t *ts = maps_.data() + c.to_sep;
    for (int i = 0; i < c.size; i++) psi[i] *= ratio_[ts[i]];
  }
}

int Inference::clique_holding(int v, int w) const {
  if (w < 0) return clique_of_var_[v];
  for (int ci : order_) {
    const IntVec &vs = cl_[ci].vars;
    if (std::binary_search(vs.begin(), vs.end(), v) && std::binary_search(vs.begin(), vs.end(), w))
      return ci;
  }
  return -1;
}

bool Inference::any_evidence(const std::vector<int> &ev) const {
  for (int x : ev)
    if (x >= 0) return true;
  return false;
}

bool Inference::log_evidence(const std::vector<int> &ev, double &log_pe) {
  if (!any_evidence(ev)) return log_pe = 0, true;
  if (collect_sum(ev.data(), log_pe)) return true;
  log_pe = kMinusInf;
  return false;
}

bool Inference::posterior(const std::vector<int> &ev, int t, double &log_pe) {
  if (!collect_sum(ev.data(), log_pe)) {
    log_pe = kMinusInf;
    return false;
  }
  if (!any_evidence(ev)) log_pe = 0;
  distribute_to(t);
  return true;
}

bool Inference::marginal(const std::vector<int> &ev, int v, std::vector<double> &p,
                         double &log_pe) {
  p.assign(m_.ncat(v), 0.0);
  const int t = clique_of_var_[v];
  if (!posterior(ev, t, log_pe)) return false;
  const Clique &c = cl_[t];
  const int q = position(c, v);
  const double *psi = psi_.data() + c.off;
  for (int i = 0; i < c.size; i++) p[i / c.stride[q] % c.card[q]] += psi[i];
  double z = 0;
  for (double x : p) z += x;
  for (double &x : p) x /= z;
  return true;
}

bool Inference::marginal2(const std::vector<int> &ev, int v, int w, std::vector<double> &p,
                          double &log_pe) {
  const int nvc = m_.ncat(v), nwc = m_.ncat(w);
  p.assign((size_t)nvc * nwc, 0.0);
  const int t = clique_holding(v, w);
  if (t >= 0) {
    if (!posterior(ev, t, log_pe)) return false;
    const Clique &c = cl_[t];
    const int qv = position(c, v), qw = position(c, w);
    const double *psi = psi_.data() + c.off;
    for (int i = 0; i < c.size; i++)
      p[(size_t)(i / c.stride[qv] % c.card[qv]) * nwc + i / c.stride[qw] % c.card[qw]] += psi[i];
  } else {
    // P(v, w = b | e) = P(v | e, w = b) P(e, w = b) / P(e), P(e) being the
    // sum of the P(e, w = b).
    std::vector<double> lpe(nwc, kMinusInf), pv;
    std::vector<std::vector<double>> pb(nwc);
    std::vector<int> ev2 = ev;
    double top = kMinusInf;
    for (int b = 0; b < nwc; b++) {
      if (ev[w] >= 0 && ev[w] != b) continue;
      ev2[w] = b;
      if (!marginal(ev2, v, pb[b], lpe[b])) continue;
      top = std::max(top, lpe[b]);
    }
    if (top == kMinusInf) {
      log_pe = kMinusInf;
      return false;
    }
    double total = 0;
    for (int b = 0; b < nwc; b++) {
      if (lpe[b] == kMinusInf) continue;
      const double f = exp(lpe[b] - top);
      total += f;
      for (int a = 0; a < nvc; a++) p[(size_t)a * nwc + b] = pb[b][a] * f;
    }
    log_pe = any_evidence(ev) ? top + log(total) : 0;
  }
  double z = 0;
  for (double x : p) z += x;
  for (double &x : p) x /= z;
  return true;
}

bool Inference::mpe(const std::vector<int> &ev, std::vector<int> &x, double &log_p) {
  for (const Clique &c : cl_) load(c, ev.data(), logbase_.data(), kMinusInf);
  for (int r = (int)order_.size() - 1; r >= 0; r--) {
    const Clique &c = cl_[order_[r]];
    if (c.parent < 0) continue;
    const double *psi = psi_.data() + c.off;
    double *msg = sep_.data() + c.sep_off;
    std::fill(msg, msg + c.sep_size, kMinusInf);
    const uint32_t *ts = maps_.data() + c.to_sep;
    for (int i = 0; i < c.size; i++)
      if (psi[i] > msg[ts[i]]) msg[ts[i]] = psi[i];
    const Clique &p = cl_[c.parent];
    double *pp = psi_.data() + p.off;
    const uint32_t *fp = maps_.data() + c.from_parent;
    for (int j = 0; j < p.size; j++) pp[j] += msg[fp[j]];
  }
  // Backtracking: each clique after its parent, which has set its separator.
  x.assign(m_.nv(), kUnobserved);
  double total = 0;
  for (int ci : order_) {
    const Clique &c = cl_[ci];
    const double *psi = psi_.data() + c.off;
    double best = kMinusInf;
    int at = -1;
    if (c.parent < 0) {
      for (int i = 0; i < c.size; i++)
        if (psi[i] > best) best = psi[i], at = i;
      if (at < 0) {
        log_p = kMinusInf;
        return false;
      }
      total += best;
    } else {
      int s = 0;
      for (size_t j = 0; j < c.sep_pos.size(); j++) s += x[c.vars[c.sep_pos[j]]] * c.sep_stride[j];
      const uint32_t *ts = maps_.data() + c.to_sep;
      for (int i = 0; i < c.size; i++)
        if (ts[i] == (uint32_t)s && psi[i] > best) best = psi[i], at = i;
      ENSURE_WHY(CheckSite::none, at >= 0,
                 "max-product: clique %d has no entry for its parent's choice", ci);
    }
    for (size_t q = 0; q < c.vars.size(); q++) x[c.vars[q]] = at / c.stride[q] % c.card[q];
  }
  log_p = total;
  return true;
}

double log_joint(const Model &m, const std::vector<int> &x) {
  double s = 0;
  for (const Cpt &c : m.cpts) {
    int64_t config = 0;
    for (int u : c.parents) config = config * m.ncat(u) + x[u];
    double p = c.p[config * m.ncat(c.var) + x[c.var]];
    if (!(p > 0)) return -std::numeric_limits<double>::infinity();
    s += log(p);
  }
  return s;
}

MixtureInference::MixtureInference(const Mixture &x) : x_(x) {
  if (x.size() > 1) {
    // The components' junction trees together within the one limit, each
    // counted first by an object that may hold nothing.
    double bytes = 0;
    for (const Model &m : x.components) bytes += Inference(m, 0).bytes();
    if (bytes > (double)kMaxInferenceBytes) {
      status_ = input_error(CheckSite::none, "", 0,
                            "inference on the mixture's %d components would hold %.1f GiB, more "
                            "than the %lld GiB it may use",
                            x.size(), bytes / (1 << 30), (long long)(kMaxInferenceBytes >> 30));
      return;
    }
  }
  for (const Model &m : x.components) {
    inf_.emplace_back(new Inference(m));
    if (!inf_.back()->status()) {
      status_ = inf_.back()->status();
      return;
    }
  }
  lpe_.assign(x.size(), 0);
  post_.assign(x.size(), 0);
}

bool MixtureInference::mix(double &log_pe) {
  const int nc = x_.size();
  double top = -INFINITY;
  for (int c = 0; c < nc; c++) top = std::max(top, log(x_.weights[c]) + lpe_[c]);
  if (top == -INFINITY) {
    log_pe = -INFINITY;
    return false;
  }
  double sum = 0;
  for (int c = 0; c < nc; c++) sum += post_[c] = exp(log(x_.weights[c]) + lpe_[c] - top);
  for (int c = 0; c < nc; c++) post_[c] /= sum;
  log_pe = top + log(sum);
  return true;
}

bool MixtureInference::log_evidence(const std::vector<int> &ev, double &log_pe) {
  if (x_.size() == 1) {
    post_[0] = 1;
    return inf_[0]->log_evidence(ev, log_pe);
  }
  for (int c = 0; c < x_.size(); c++)
    if (!inf_[c]->log_evidence(ev, lpe_[c])) lpe_[c] = -INFINITY;
  return mix(log_pe);
}

bool MixtureInference::marginal(const std::vector<int> &ev, int v, std::vector<double> &p,
                                double &log_pe) {
  if (x_.size() == 1) {
    post_[0] = 1;
    return inf_[0]->marginal(ev, v, p, log_pe);
  }
  std::vector<std::vector<double>> pc(x_.size());
  for (int c = 0; c < x_.size(); c++)
    if (!inf_[c]->marginal(ev, v, pc[c], lpe_[c])) lpe_[c] = -INFINITY;
  if (!mix(log_pe)) return false;
  p.assign(x_.first().ncat(v), 0.0);
  for (int c = 0; c < x_.size(); c++)
    if (post_[c] > 0)
      for (size_t a = 0; a < p.size(); a++) p[a] += post_[c] * pc[c][a];
  return true;
}

bool MixtureInference::marginal2(const std::vector<int> &ev, int v, int w, std::vector<double> &p,
                                 double &log_pe) {
  if (x_.size() == 1) {
    post_[0] = 1;
    return inf_[0]->marginal2(ev, v, w, p, log_pe);
  }
  std::vector<std::vector<double>> pc(x_.size());
  for (int c = 0; c < x_.size(); c++)
    if (!inf_[c]->marginal2(ev, v, w, pc[c], lpe_[c])) lpe_[c] = -INFINITY;
  if (!mix(log_pe)) return false;
  p.assign((size_t)x_.first().ncat(v) * x_.first().ncat(w), 0.0);
  for (int c = 0; c < x_.size(); c++)
    if (post_[c] > 0)
      for (size_t a = 0; a < p.size(); a++) p[a] += post_[c] * pc[c][a];
  return true;
}

bool MixtureInference::mpe(const std::vector<int> &ev, int &component, std::vector<int> &x,
                           double &log_p) {
  component = -1;
  std::vector<int> xc;
  double best = -INFINITY;
  for (int c = 0; c < x_.size(); c++) {
    double lc;
    if (!inf_[c]->mpe(ev, xc, lc)) continue;
    // With one component its weight is 1, and the log-probability its own.
    if (x_.size() > 1) lc += log(x_.weights[c]);
    if (component < 0 || lc > best) {
      component = c;
      best = lc;
      x = xc;
    }
  }
  log_p = best;
  return component >= 0;
}

double mixture_log_joint(const Mixture &mix, const std::vector<int> &x, std::vector<double> *pair) {
  if (mix.size() == 1) {
    const double l = log_joint(mix.first(), x);
    if (pair) pair->assign(1, l);
    return l;
  }
  std::vector<double> l(mix.size());
  double top = -INFINITY;
  for (int d = 0; d < mix.size(); d++) {
    l[d] = log(mix.weights[d]) + log_joint(mix.components[d], x);
    top = std::max(top, l[d]);
  }
  double sum = 0;
  for (double ld : l) sum += exp(ld - top);
  if (pair) *pair = l;
  return top + log(sum);
}
