// Mixtures of models against brute force: small random mixtures (two or
// three components of width 1 or 2, forests among them, on 3 to 6
// variables), whose joint is the weighted sum of the components' joints
// enumerated by random_model.h. Scores, marginals, the most probable pair,
// predictions, samples and the exports (UAI's functions, the one Bayesian
// network) are checked against that joint; the file reads back to the same
// text, and a mixture of one component is its model's file.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/output_file.h"
#include "model/export.h"
#include "model/inference.h"
#include "model/mixture.h"
#include "model/model_file.h"
#include "model/predict.h"
#include "model/sample.h"
#include "model/score.h"
#include "random_model.h"
#include "temp_files.h"

using random_models::agrees;
using random_models::enumerate;
using random_models::random_model;

namespace {

const char kPrefix[] = "mixture_test";

// A random mixture of 2 or 3 components on 3 to 6 variables, k at most 2.
Mixture random_mixture(uint32_t seed) {
  random_models::Rng rng(seed * 7919 + 1);
  Model first;
  for (uint32_t s = seed;; s += 1000) {
    first = random_model(s);
    if (first.nv() <= 6) break;
  }
  first = random_model(seed, &first.categories, 2);
  Mixture x;
  const int nc = rng.uni(2, 3);
  x.components.push_back(first);
  for (int c = 1; c < nc; c++)
    x.components.push_back(random_model(seed * 31 + c, &first.categories, 2));
  int k = 0;
  for (const Model &m : x.components) k = std::max(k, m.k);
  double sum = 0;
  for (Model &m : x.components) {
    m.k = k;
    x.weights.push_back(0.1 + rng.real());
    sum += x.weights.back();
  }
  for (double &w : x.weights) w /= sum;
  return x;
}

// The mixture's joint: every full assignment (in random_models::enumerate's
// order) and its probability, the weighted sum over the components.
random_models::Joint mixture_joint(const Mixture &x) {
  random_models::Joint j = enumerate(x.components[0]);
  for (double &p : j.p) p *= x.weights[0];
  for (int c = 1; c < x.size(); c++) {
    random_models::Joint jc = enumerate(x.components[c]);
    for (size_t i = 0; i < j.p.size(); i++) j.p[i] += x.weights[c] * jc.p[i];
  }
  return j;
}

std::string csv_of(const Model &m, const std::vector<std::vector<int>> &xs) {
  std::string s;
  for (const std::vector<int> &x : xs)
    for (int v = 0; v < m.nv(); v++) s += m.categories[v][x[v]] + (v + 1 < m.nv() ? "," : "\n");
  return s;
}

std::string read_all(const std::string &path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool near(double a, double b, double tol) {
  if (a == b) return true;  // both minus infinity
  return fabs(a - b) <= tol * std::max(1.0, std::max(fabs(a), fabs(b)));
}

const int kMixtures = 40;

}  // namespace

TEST(Mixture, RandomMixturesAreConsistent) {
  for (int s = 0; s < kMixtures; s++) {
    Mixture x = random_mixture(s);
    std::string why;
    EXPECT_TRUE(check_mixture(x, why)) << s << ": " << why;
  }
}

TEST(Mixture, ScoreIsTheLogOfTheSumOverComponents) {
  for (int s = 0; s < kMixtures; s++) {
    const Mixture x = random_mixture(s);
    const random_models::Joint j = mixture_joint(x);
    const std::string data = temp_files::write(kPrefix, "all.csv", csv_of(x.first(), j.xs));
    const std::string rows = temp_files::path(kPrefix, "rows.txt");
    FILE *per_row = fopen(rows.c_str(), "w");
    ASSERT_NE(per_row, nullptr);
    ScoreResult r;
    Status st = score_data(x, data, false, false, per_row, r);
    fclose(per_row);
    ASSERT_TRUE(st) << st.error().what;
    ASSERT_EQ(r.rows, (int64_t)j.p.size());
    double total = 0;
    int64_t zero = 0;
    for (double p : j.p) total += log(p), zero += p == 0;
    EXPECT_EQ(r.impossible, zero) << s;
    EXPECT_TRUE(near(r.total, total, 1e-12)) << s << ": " << r.total << " vs " << total;
    std::istringstream lines(read_all(rows));
    std::string line;
    for (size_t i = 0; i < j.p.size() && std::getline(lines, line); i++) {
      const double got = strtod(line.c_str() + line.find(':') + 1, nullptr);
      EXPECT_TRUE(near(got, log(j.p[i]), 1e-12)) << s << " row " << i + 1 << ": " << line;
    }
    // Free parameters: the components' and K - 1 weights.
    int64_t params = x.size() - 1;
    for (const Model &m : x.components) params += free_parameters(m);
    EXPECT_EQ(free_parameters(x), params);
  }
}

TEST(Mixture, MarginalsAndMostProbablePairByEnumeration) {
  for (int s = 0; s < kMixtures; s++) {
    const Mixture x = random_mixture(s);
    const Model &m = x.first();
    const random_models::Joint j = mixture_joint(x);
    std::vector<random_models::Joint> jc;
    for (const Model &mc : x.components) jc.push_back(enumerate(mc));
    MixtureInference inf(x);
    ASSERT_TRUE(inf.status());
    random_models::Rng rng(s + 100);
    for (int q = 0; q < 6; q++) {
      std::vector<int> ev(m.nv(), kUnobserved);
      for (int v = 0; v < m.nv(); v++)
        if (rng.real() < 0.3) ev[v] = rng.uni(0, m.ncat(v) - 1);
      double pe = 0;
      for (size_t i = 0; i < j.p.size(); i++)
        if (agrees(j.xs[i], ev)) pe += j.p[i];
      const int v = rng.uni(0, m.nv() - 1);
      std::vector<double> p;
      double log_pe;
      const bool ok = inf.marginal(ev, v, p, log_pe);
      ASSERT_EQ(ok, pe > 0) << s;
      if (!ok) continue;
      EXPECT_TRUE(near(log_pe, log(pe), 1e-12)) << s;
      for (int a = 0; a < m.ncat(v); a++) {
        double pa = 0;
        for (size_t i = 0; i < j.p.size(); i++)
          if (agrees(j.xs[i], ev) && j.xs[i][v] == a) pa += j.p[i];
        EXPECT_NEAR(p[a], pa / pe, 1e-12) << s << " v " << v << " a " << a;
      }
      // The posterior of the components.
      for (int c = 0; c < x.size(); c++) {
        double pc = 0;
        for (size_t i = 0; i < j.p.size(); i++)
          if (agrees(j.xs[i], ev)) pc += x.weights[c] * jc[c].p[i];
        EXPECT_NEAR(inf.posterior()[c], pc / pe, 1e-12) << s;
      }
      // Two variables.
      const int w = (v + 1) % m.nv();
      ASSERT_TRUE(inf.marginal2(ev, v, w, p, log_pe));
      for (int a = 0; a < m.ncat(v); a++)
        for (int b = 0; b < m.ncat(w); b++) {
          double pab = 0;
          for (size_t i = 0; i < j.p.size(); i++)
            if (agrees(j.xs[i], ev) && j.xs[i][v] == a && j.xs[i][w] == b) pab += j.p[i];
          EXPECT_NEAR(p[(size_t)a * m.ncat(w) + b], pab / pe, 1e-12) << s;
        }
      // The most probable pair of a component and an assignment.
      double best = 0;
      for (int c = 0; c < x.size(); c++)
        for (size_t i = 0; i < j.p.size(); i++)
          if (agrees(j.xs[i], ev)) best = std::max(best, x.weights[c] * jc[c].p[i]);
      int comp;
      std::vector<int> xb;
      double log_p;
      ASSERT_TRUE(inf.mpe(ev, comp, xb, log_p));
      EXPECT_TRUE(near(log_p, log(best), 1e-12)) << s;
      EXPECT_TRUE(agrees(xb, ev));
      EXPECT_TRUE(near(log(x.weights[comp]) + log_joint(x.components[comp], xb), log(best), 1e-12));
    }
  }
}

TEST(Mixture, PredictionsArePosteriorsByEnumeration) {
  for (int s = 0; s < kMixtures; s++) {
    const Mixture x = random_mixture(s);
    const Model &m = x.first();
    const random_models::Joint j = mixture_joint(x);
    random_models::Rng rng(s + 200);
    PredictOptions o;
    o.proba = true;
    o.targets.push_back(rng.uni(0, m.nv() - 1));
    if (rng.real() < 0.5) o.targets.push_back((o.targets[0] + 1) % m.nv());
    for (PredictMethod method : {PredictMethod::joint, PredictMethod::junction_tree}) {
      o.method = method;
      const std::string data = temp_files::write(kPrefix, "rows.csv", csv_of(m, j.xs));
      const std::string out_name = temp_files::path(kPrefix, "pred.csv");
      PredictResult r;
      {
        OutputFile out;
        ASSERT_TRUE(out.open(out_name));
        Status st = predict_data(x, data, false, o, out, r);
        ASSERT_TRUE(st) << st.error().what;
        ASSERT_TRUE(out.commit());
      }
      std::istringstream lines(read_all(out_name));
      std::string line;
      std::getline(lines, line);  // the header
      for (size_t i = 0; i < j.xs.size(); i++) {
        ASSERT_TRUE((bool)std::getline(lines, line));
        // The evidence: every variable but the targets.
        std::vector<int> ev = j.xs[i];
        for (int t : o.targets) ev[t] = kUnobserved;
        double pe = 0;
        for (size_t i2 = 0; i2 < j.p.size(); i2++)
          if (agrees(j.xs[i2], ev)) pe += j.p[i2];
        std::vector<std::string> f;
        std::stringstream ls(line);
        for (std::string cell; std::getline(ls, cell, ',');) f.push_back(cell);
        if (pe == 0) {
          EXPECT_EQ(f[0], "\"\"") << s;
          continue;
        }
        size_t at = 0;
        for (int t : o.targets) {
          at++;  // the predicted category
          for (int a = 0; a < m.ncat(t); a++, at++) {
            double pa = 0;
            for (size_t i2 = 0; i2 < j.p.size(); i2++)
              if (agrees(j.xs[i2], ev) && j.xs[i2][t] == a) pa += j.p[i2];
            ASSERT_LT(at, f.size());
            EXPECT_NEAR(strtod(f[at].c_str(), nullptr), pa / pe, 1e-12)
                << s << " row " << i + 1 << ": " << line;
          }
        }
      }
    }
  }
}

TEST(Mixture, SamplesFollowTheJoint) {
  const int64_t kRows = 40000;
  for (int s = 0; s < 6; s++) {
    const Mixture x = random_mixture(s);
    const random_models::Joint j = mixture_joint(x);
    const std::string out_name = temp_files::path(kPrefix, "samples.csv");
    {
      OutputFile out;
      ASSERT_TRUE(out.open(out_name));
      write_samples(x, kRows, 17 + s, out);
      ASSERT_TRUE(out.commit());
    }
    // Count each assignment by its text.
    std::vector<std::string> texts;
    {
      std::istringstream all(csv_of(x.first(), j.xs));
      for (std::string line; std::getline(all, line);) texts.push_back(line);
    }
    std::vector<int64_t> count(j.p.size(), 0);
    std::istringstream lines(read_all(out_name));
    std::string line;
    std::getline(lines, line);
    int64_t n = 0;
    while (std::getline(lines, line)) {
      size_t i = std::find(texts.begin(), texts.end(), line) - texts.begin();
      ASSERT_LT(i, texts.size()) << line;
      count[i]++;
      n++;
    }
    ASSERT_EQ(n, kRows);
    // Chi-square over the cells expected at least 5 times, the rest pooled;
    // an assignment of probability 0 never comes.
    double chi = 0, pooled_e = 0, pooled_o = 0;
    int df = 0;
    for (size_t i = 0; i < j.p.size(); i++) {
      if (j.p[i] == 0) {
        EXPECT_EQ(count[i], 0) << s;
        continue;
      }
      const double e = j.p[i] * kRows;
      if (e < 5) {
        pooled_e += e, pooled_o += count[i];
        continue;
      }
      chi += (count[i] - e) * (count[i] - e) / e;
      df++;
    }
    if (pooled_e > 0) chi += (pooled_o - pooled_e) * (pooled_o - pooled_e) / pooled_e, df++;
    df--;
    EXPECT_LT(chi, df + 6 * sqrt(2.0 * df) + 10) << s << ": chi-square " << chi << ", " << df;
  }
}

TEST(Mixture, FileReadsBackToTheSameText) {
  for (int s = 0; s < kMixtures; s++) {
    const Mixture x = random_mixture(s);
    const std::string text = mixture_text(x);
    Mixture y;
    Status st = parse_mixture(text, y);
    ASSERT_TRUE(st) << s << ": " << st.error().what << "\n" << text;
    EXPECT_EQ(mixture_text(y), text);
    EXPECT_EQ(y.weights, x.weights);
    // One model is a mixture of one component, in the model's own file.
    const std::string one = model_text(x.first());
    EXPECT_EQ(mixture_text(single_mixture(x.first())), one);
    ASSERT_TRUE(parse_mixture(one, y));
    EXPECT_EQ(y.size(), 1);
    EXPECT_EQ(model_text(y.first()), one);
    // A mixture is no single model.
    Model m;
    EXPECT_FALSE(parse_model(text, m));
  }
}

TEST(Mixture, CheckSaysWhatIsWrong) {
  const Mixture good = random_mixture(3);
  std::string why;
  struct Case {
    const char *want;
    void (*edit)(Mixture &);
  };
  const Case cases[] = {
      {"the weights sum to", [](Mixture &x) { x.weights[0] += 0.01; }},
      {"not above 0", [](Mixture &x) { x.weights[1] = -x.weights[1]; }},
      {"weights for", [](Mixture &x) { x.weights.push_back(0); }},
      {"other categories of", [](Mixture &x) { x.components[1].categories[0].push_back("new"); }},
      {"component 2: ", [](Mixture &x) { x.components[1].cpts.pop_back(); }},
  };
  for (const Case &c : cases) {
    Mixture x = good;
    c.edit(x);
    why.clear();
    EXPECT_FALSE(check_mixture(x, why)) << c.want;
    EXPECT_NE(why.find(c.want), std::string::npos) << why;
  }
}

TEST(Mixture, ExportsHoldTheJoint) {
  int networks = 0, refused = 0;
  for (int s = 0; s < kMixtures; s++) {
    const Mixture x = random_mixture(s);
    const Model &m = x.first();
    const int nv = m.nv(), nc = x.size();
    const random_models::Joint j = mixture_joint(x);
    std::vector<random_models::Joint> jc;
    for (const Model &mc : x.components) jc.push_back(enumerate(mc));

    // UAI: the product of the functions at (x, c) is w_c P_c(x).
    std::istringstream in(uai_text(x));
    std::string kind;
    int n, nf;
    in >> kind >> n;
    ASSERT_EQ(kind, "MARKOV");
    ASSERT_EQ(n, nv + 1);
    std::vector<int> card(n);
    for (int &c : card) in >> c;
    EXPECT_EQ(card[nv], nc);
    in >> nf;
    std::vector<std::vector<int>> scope(nf);
    for (auto &sc : scope) {
      int size;
      in >> size;
      sc.resize(size);
      for (int &v : sc) in >> v;
    }
    std::vector<std::vector<double>> table(nf);
    for (auto &t : table) {
      int size;
      in >> size;
      t.resize(size);
      for (double &p : t) in >> p;
    }
    ASSERT_TRUE((bool)in);
    for (size_t i = 0; i < j.xs.size(); i++)
      for (int c = 0; c < nc; c++) {
        std::vector<int> y = j.xs[i];
        y.push_back(c);
        double p = 1;
        for (int f = 0; f < nf; f++) {
          int64_t idx = 0;
          for (int v : scope[f]) idx = idx * card[v] + y[v];
          p *= table[f][idx];
        }
        EXPECT_NEAR(p, x.weights[c] * jc[c].p[i], 1e-15) << s;
      }

    // One Bayesian network: its joint summed over the component (its last
    // variable) is the mixture's, or it is refused, when the components
    // make some variable both a parent and a child of another.
    Model bn;
    Status st = mixture_network(x, bn, (int64_t)1 << 25);
    bool cyclic = false;
    for (const Model &a : x.components)
      for (const Model &b : x.components)
        for (const Cpt &ta : a.cpts)
          for (const Cpt &tb : b.cpts)
            for (int u : ta.parents)
              if (u == tb.var)
                for (int w : tb.parents) cyclic = cyclic || w == ta.var;
    if (!st) {
      refused++;
      EXPECT_NE(st.error().what.find("--format uai"), std::string::npos);
      // A refusal needs a cycle; one of two variables is what the check
      // above sees, longer ones are not looked for.
      continue;
    }
    EXPECT_FALSE(cyclic) << s;
    networks++;
    ASSERT_EQ(bn.nv(), nv + 1);
    EXPECT_EQ(bn.names[nv], "component");
    const random_models::Joint jb = enumerate(bn);
    for (size_t i = 0; i < j.xs.size(); i++) {
      double p = 0;
      for (int c = 0; c < nc; c++) p += jb.p[i * nc + c];
      EXPECT_NEAR(p, j.p[i], 1e-14) << s;
    }
  }
  // Both kinds occur among the random mixtures.
  EXPECT_GT(networks, 0);
  EXPECT_GT(refused, 0);
}
