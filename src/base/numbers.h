// Numbers as the programs print them, one format per meaning.
#pragma once

#include <math.h>
#include <stdio.h>

#include <charconv>
#include <string>

// The weight of a hypertree (the sum of the weights it covers), which with
// the weights of whgraph_from_data is the mean log-likelihood per row of its
// model: "%.16f", as greedy_htree reports it. htree_check, htree_improve and
// htree_model score print it so too, so that the numbers can be compared
// as text.
inline std::string weight_text(double x) {
  char b[400];
  snprintf(b, sizeof b, "%.16f", x);
  return b;
}

// Probabilities, log-likelihoods and the like that score and query print:
// 15 significant digits, the most that every double keeps through decimal
// and back, so that a result such as 0.6 reads 0.6 whatever rounding the
// last bit took on its way; "inf", "-inf" and "nan" as such.
inline std::string num(double x) {
  if (!isfinite(x)) return isnan(x) ? "nan" : x > 0 ? "inf" : "-inf";
  char b[32];
  snprintf(b, sizeof b, "%.15g", x);
  return b;
}

// num's text appended to out, without printf: std::to_chars with a precision
// writes what printf writes for it, faster, for the columns of numbers that
// predict writes row by row.
inline void append_num(std::string &out, double x) {
  if (!isfinite(x)) {
    out += num(x);
    return;
  }
  char b[32];
  auto r = std::to_chars(b, b + sizeof b, x, std::chars_format::general, 15);
  out.append(b, r.ptr);
}

// A double in the shortest text that reads back to the same double, as the
// model file and the exports write probabilities (and messages show a value
// that must not look rounded): appended to out, or as a string.
inline void append_exact(std::string &out, double x) {
  char b[32];
  auto r = std::to_chars(b, b + sizeof b, x);
  out.append(b, r.ptr);
}
inline std::string exact(double x) {
  std::string s;
  append_exact(s, x);
  return s;
}
