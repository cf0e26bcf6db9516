#include "whgraph_from_data/samples.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "std/check.h"
#include "std/input.h"
#include "std/progress.h"

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

static bool blank_line(const char *b, const char *e) {
  for (; b < e; b++)
    if (!is_blank(*b)) return false;
  return true;
}

bool detect_comma(const string &text) {
  const char *p = text.data(), *end = p + text.size();
  while (p < end) {
    const char *e = (const char *)memchr(p, '\n', end - p);
    if (!e) e = end;
    if (!blank_line(p, e)) return memchr(p, ',', e - p) != nullptr;
    p = e + 1;
  }
  return false;
}

// The tokens of one line, as views into it.
static void split_views(const char *b, const char *e, bool comma,
                        std::vector<std::string_view> &tokens) {
  tokens.clear();
  if (comma) {
    for (;;) {
      const char *c = (const char *)memchr(b, ',', e - b);
      const char *f = c ? c : e;
      const char *tb = b, *te = f;
      while (tb < te && is_blank(*tb)) tb++;
      while (te > tb && is_blank(te[-1])) te--;
      tokens.emplace_back(tb, te - tb);
      if (!c) break;
      b = c + 1;
    }
  } else {
    while (b < e) {
      while (b < e && is_blank(*b)) b++;
      const char *tb = b;
      while (b < e && !is_blank(*b)) b++;
      if (b > tb) tokens.emplace_back(tb, b - tb);
    }
  }
}

void split_line(const char *b, const char *e, bool comma, std::vector<string> &tokens) {
  std::vector<std::string_view> views;
  split_views(b, e, comma, views);
  tokens.assign(views.begin(), views.end());
}

void parse_samples(const string &text, const string &source, bool header, int threads,
                   SampleTable &t) {
  static const char kSig[] =
      "void parse_samples(const string &, const string &, bool, int, SampleTable &)";
  t = SampleTable();
  t.comma = detect_comma(text);
  // First the tokens of all samples, row by row, as views into the text;
  // then the columns are numbered, each by one thread.
  std::vector<std::string_view> tokens, cells;
  const char *p = text.data(), *end = p + text.size();
  int64_t line = 0, first_line = 0;
  bool have_names = !header;
  while (p < end) {
    const char *e = (const char *)memchr(p, '\n', end - p);
    if (!e) e = end;
    line++;
    progress("reading the samples", "lines", line, -1);
    const char *b = p;
    p = e + 1;
    if (e > b && e[-1] == '\r') e--;
    if (blank_line(b, e)) continue;
    split_views(b, e, t.comma, tokens);
    if (first_line == 0) {
      CHECK_WHY(kSig, tokens.size() < (1u << 30), "%s: line %lld: %zu values", source.c_str(),
                (long long)line, tokens.size());
      t.nv = (int)tokens.size();
      first_line = line;
    }
    CHECK_WHY(kSig, (int64_t)tokens.size() == t.nv,
              "%s: line %lld has %zu values, line %lld has %d", source.c_str(), (long long)line,
              tokens.size(), (long long)first_line, t.nv);
    if (!have_names) {
      t.names.assign(tokens.begin(), tokens.end());
      have_names = true;
      continue;
    }
    cells.insert(cells.end(), tokens.begin(), tokens.end());
    t.n++;
  }
  progress_clear();
  CHECK_WHY(kSig, t.n > 0, "%s: no samples%s", source.c_str(),
            header && t.nv > 0 ? " after the header line" : "");
  CHECK_WHY(kSig, t.n < (int64_t)1 << 32, "%s: %lld samples", source.c_str(), (long long)t.n);

  // Categories numbered by first appearance: the same whatever the threads.
  t.codes.assign(t.nv, std::vector<uint32_t>(t.n));
  t.ncat.assign(t.nv, 0);
  std::atomic<int> next(0);
  auto number = [&] {
    std::unordered_map<std::string_view, uint32_t> cat;
    for (int v; (v = next.fetch_add(1)) < t.nv;) {
      cat.clear();
      std::vector<uint32_t> &code = t.codes[v];
      for (int64_t i = 0; i < t.n; i++)
        code[i] = cat.try_emplace(cells[i * t.nv + v], (uint32_t)cat.size()).first->second;
      t.ncat[v] = (uint32_t)cat.size();
    }
  };
  std::vector<std::thread> pool;
  for (int i = 1; i < std::min(threads, t.nv); i++) pool.emplace_back(number);
  number();
  for (auto &th : pool) th.join();
}

void read_text(const string &name, string &text) {
  // The data's first line is read even if it begins with '#'.
  Input in(name.c_str(), HeaderLines::none);
  text.clear();
  in->read_rest(text);
  FILE *f = in.file();
  CHECK_WHY("void read_text(const string &, string &)", !ferror(f), "cannot read '%s': %s",
            name.c_str(), strerror(in->read_errno()));
}
