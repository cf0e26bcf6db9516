#include "model/sample.h"

#include <errno.h>
#include <math.h>
#include <string.h>

#include "base/alloc.h"
#include "base/progress.h"
#include "base/text.h"

namespace {

uint64_t splitmix64(uint64_t &x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Spare bytes after the pool of texts and after the output buffer, so that
// a short text is copied as one fixed 16-byte block.
const size_t kSlack = 16;

}  // namespace

Rng::Rng(uint64_t seed) {
  uint64_t x = seed;
  for (uint64_t &s : s_) s = splitmix64(x);
}

Sampler::Sampler(const Model &m) {
  AllocScope scope("the cumulative tables");
  tables_.reserve(m.cpts.size());
  for (const Cpt &c : m.cpts) {
    Table t;
    t.var = c.var;
    t.r = m.ncat(c.var);
    t.parents.assign(c.parents.begin(), c.parents.end());
    t.stride.resize(c.parents.size());
    int64_t s = 1;
    for (size_t j = c.parents.size(); j-- > 0;) {
      t.stride[j] = s;
      s *= m.ncat(c.parents[j]);
    }
    t.cum.resize(c.p.size());
    const int64_t rows = (int64_t)c.p.size() / t.r;
    for (int64_t row = 0; row < rows; row++) {
      const double *p = &c.p[row * t.r];
      double *cum = &t.cum[row * t.r];
      double sum = 0;
      int last = 0;  // the last category of positive probability
      for (int x = 0; x < t.r; x++) {
        sum += p[x];
        cum[x] = sum;
        if (p[x] > 0) last = x;
      }
      for (int x = last; x < t.r; x++) cum[x] = INFINITY;
    }
    tables_.push_back(std::move(t));
  }
}

MixtureSampler::MixtureSampler(const Mixture &x) {
  for (const Model &mc : x.components) samplers_.emplace_back(mc);
  cum_w_.resize(x.size());
  double sum = 0;
  for (int c = 0; c < x.size(); c++) cum_w_[c] = sum += x.weights[c];
  cum_w_[x.size() - 1] = INFINITY;
}

std::string csv_field(const std::string &s, bool first_in_file) {
  bool quote = s.empty() || is_blank(s.front()) || is_blank(s.back()) ||
               s.find_first_of(",\"\n\r") != std::string::npos ||
               (first_in_file && s.compare(0, 3, "\xEF\xBB\xBF") == 0);
  return quote ? double_quoted(s) : s;
}

void write_samples(const Model &m, int64_t rows, uint64_t seed, OutputFile &f) {
  write_samples(single_mixture(m), rows, seed, f);
}

void write_samples(const Mixture &x, int64_t rows, uint64_t seed, OutputFile &f) {
  const Model &m = x.first();
  const int nv = m.nv();
  auto put = [&](const char *p, size_t n) { f.write(p, n); };
  {
    std::string header;
    for (int v = 0; v < nv; v++) {
      header += csv_field(m.names[v], v == 0);
      header += v + 1 < nv ? ',' : '\n';
    }
    put(header.data(), header.size());
  }
  if (rows == 0) return;

  // Every category's text, with the separator that follows it in its column,
  // rendered once: variable v's category x is piece first[v] + x.
  struct Piece {
    uint32_t len;
    uint64_t at;
  };
  std::string pool;
  std::vector<Piece> pieces;
  std::vector<size_t> first(nv);
  size_t longest_row = 0;
  {
    AllocScope scope("the texts of the categories");
    for (int v = 0; v < nv; v++) {
      first[v] = pieces.size();
      size_t longest = 0;
      for (const string &c : m.categories[v]) {
        std::string text = csv_field(c, false);
        text += v + 1 < nv ? ',' : '\n';
        pieces.push_back({(uint32_t)text.size(), pool.size()});
        pool += text;
        longest = std::max(longest, text.size());
      }
      longest_row += longest;
    }
    pool.append(kSlack, '\0');
  }
  std::vector<const Piece *> column(nv);
  for (int v = 0; v < nv; v++) column[v] = &pieces[first[v]];

  const size_t kBlock = (size_t)1 << 20;
  std::vector<char> buf;
  {
    AllocScope scope("the output buffer");
    buf.resize(std::max(kBlock, 2 * longest_row) + longest_row + kSlack);
  }
  const size_t flush_at = buf.size() - longest_row - kSlack;
  MixtureSampler sampler(x);
  Rng rng(seed);
  std::vector<uint32_t> values(nv);
  const char *text = pool.data();
  char *out = buf.data(), *at = out;
  for (int64_t i = 0; i < rows; i++) {
    sampler.draw(rng, values.data());
    for (int v = 0; v < nv; v++) {
      const Piece &pc = column[v][values[v]];
      if (pc.len <= kSlack)
        memcpy(at, text + pc.at, kSlack);
      else
        memcpy(at, text + pc.at, pc.len);
      at += pc.len;
    }
    if ((size_t)(at - out) >= flush_at) {
      put(out, at - out);
      at = out;
      if (!f.good()) break;  // commit() says why
      progress("sampling", "rows", i + 1, rows);
    }
  }
  put(out, at - out);
  progress_clear();
}
