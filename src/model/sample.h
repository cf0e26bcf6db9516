// Forward sampling of a model (or of a mixture, below): each row draws its variables in the order
// of the tables (parents first), each from its table's row for the parents' values already drawn.
// The output is a CSV file that `htree_model fit
// --header` reads back to the same names and categories.
//
// A run is fixed by its seed on every machine: the generator is written
// here (xoshiro256**, its state filled by splitmix64 from the seed), the
// uniform number is the top 53 bits of an output times 2^-53, and a draw
// takes one uniform number u and the first category x whose cumulative
// probability p[0] + ... + p[x] (summed in that order, in doubles) exceeds
// u; the last category of positive probability stands for everything from
// its cumulative sum up to 1, so rounding never picks a category of
// probability 0.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "base/output_file.h"
#include "model/mixture.h"
#include "model/model.h"

// xoshiro256** (Blackman and Vigna), seeded by splitmix64.
class Rng {
 public:
  explicit Rng(uint64_t seed);
  uint64_t next() {
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }
  // Uniform in [0, 1): the top 53 bits of the next output.
  double uniform() { return (double)(next() >> 11) * 0x1.0p-53; }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t s_[4];
};

// The model's tables turned into cumulative sums, for drawing rows.
class Sampler {
 public:
  explicit Sampler(const Model &m);
  // Draws one row: values[v] is the category of variable v.
  void draw(Rng &rng, uint32_t *values) const {
    for (const Table &t : tables_) {
      int64_t config = 0;
      for (size_t j = 0; j < t.parents.size(); j++) config += values[t.parents[j]] * t.stride[j];
      values[t.var] = pick(&t.cum[config * t.r], t.r, rng.uniform());
    }
  }

 private:
  struct Table {
    int var;
    int r;  // categories of var
    std::vector<int> parents;
    std::vector<int64_t> stride;  // of each parent in the configuration index
    std::vector<double> cum;      // the rows of the table, each summed up
  };
  // The first x with u < cum[x] (there is one: cum[r - 1] is infinite).
  static uint32_t pick(const double *cum, int r, double u) {
    if (r <= 16) {
      int x = 0;
      while (!(u < cum[x])) x++;
      return x;
    }
    int lo = 0, hi = r - 1;
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      if (u < cum[mid])
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  }
  std::vector<Table> tables_;
};

// Draws rows of a mixture (a model being a mixture of one) as
// write_samples below does: with more than one component, one uniform
// number picks the component, the first whose cumulative weight exceeds it;
// then that component's Sampler draws the row. write_samples writes its
// rows; the Python bindings return them as arrays of codes.
class MixtureSampler {
 public:
  explicit MixtureSampler(const Mixture &x);
  void draw(Rng &rng, uint32_t *values) const {
    int c = 0;
    if (cum_w_.size() > 1) {
      const double u = rng.uniform();
      while (!(u < cum_w_[c])) c++;
    }
    samplers_[c].draw(rng, values);
  }

 private:
  std::vector<Sampler> samplers_;
  // The weights summed up, the last one infinite, as a table's row is.
  std::vector<double> cum_w_;
};

// A name or category as a CSV field: as it is, or in double quotes (with
// '"' doubled inside) when the reader of samples (formats/samples.h)
// would not read it back unchanged: empty, a blank at either end, a comma,
// a '"' or a line end anywhere, and, for the first field of the file, a
// UTF-8 byte-order mark at its start, which the reader drops.
std::string csv_field(const std::string &s, bool first_in_file);

// Writes the header line (the names) and rows rows drawn from m with seed to
// f; a write that fails stops it, and f.commit() reports it.
void write_samples(const Model &m, int64_t rows, uint64_t seed, OutputFile &f);
// The same for a mixture: each row first takes a uniform number u, and the
// first component whose cumulative weight exceeds u (the last one past the
// cumulative sum of the others) draws the row. With one component no number
// is taken, so the rows are the model's.
void write_samples(const Mixture &x, int64_t rows, uint64_t seed, OutputFile &f);
