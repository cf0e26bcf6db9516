// Numbers as the verbs print them: 15 significant digits, the most that
// every double keeps through decimal and back, so that a result such as
// 0.6 reads 0.6 whatever rounding the last bit took on its way; "inf",
// "-inf" and "nan" as such.
#pragma once

#include <math.h>
#include <stdio.h>

#include <charconv>
#include <string>

inline std::string num(double x) {
  if (!isfinite(x)) return isnan(x) ? "nan" : x > 0 ? "inf" : "-inf";
  char b[32];
  snprintf(b, sizeof b, "%.15g", x);
  return b;
}

// A double in the shortest text that reads back to the same double, as the
// model file and the exports write probabilities: appended to out, or as a
// string.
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
