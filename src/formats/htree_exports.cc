#include "formats/htree_exports.h"

#include <stdarg.h>
#include <stdio.h>

#include <algorithm>
#include <set>
#include <utility>

#include "base/error.h"
#include "base/text.h"

namespace {

// Text gathered in a buffer and handed to the output in large pieces. A
// line formatted with f() takes no allocation of its own, so that a file of
// millions of lines costs no more memory than one.
class Writer {
 public:
  explicit Writer(OutputFile &out) : out_(out) {}
  ~Writer() { flush(); }
  void operator()(const std::string &s) {
    buf_ += s;
    if (buf_.size() > (1 << 16)) flush();
  }
  void f(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if ((size_t)n < sizeof line) {
      buf_.append(line, n);
      if (buf_.size() > (1 << 16)) flush();
    } else {
      va_start(ap, fmt);
      (*this)(vstrf_big(n, fmt, ap));
      va_end(ap);
    }
  }
  void flush() {
    out_.write(buf_);
    buf_.clear();
  }

 private:
  static std::string vstrf_big(int n, const char *fmt, va_list ap) {
    std::string s(n + 1, '\0');
    vsnprintf(&s[0], s.size(), fmt, ap);
    s.resize(n);
    return s;
  }
  OutputFile &out_;
  std::string buf_;
};

// The label of a set of vertices: their names, or their numbers.
std::string label(const IntVec &vs, const std::vector<std::string> &names) {
  DotLabel l;
  for (size_t i = 0; i < vs.size(); i++) {
    if (i) l.text(", ");
    l.text(names.empty() ? std::to_string(vs[i]) : names[vs[i]]);
  }
  return l.str();
}

}  // namespace

void write_dot(OutputFile &out, const HtreeFile &t, const JunctionTree &jt,
               const std::vector<std::string> &names) {
  Writer w(out);
  w("graph junction_tree {\n");
  w("  node [shape=box, style=rounded];\n");
  w("  edge [fontsize=10];\n");
  for (int e = 0; e < t.n; e++)
    w(strf("  h%d [label=%s];\n", e + 1, label(t.edges[e], names).c_str()));
  for (int e = 0; e < t.n; e++) {
    int p = jt.parent[e];
    if (p == -1) continue;
    w(strf("  h%d -- h%d [label=%s];\n", p + 1, e + 1,
           label(shared_vertices(t.edges[p], t.edges[e]), names).c_str()));
  }
  w("}\n");
}

// The bags of the vertices in no hyperedge are written as the vertex
// numbers are counted up, so that a header's nv costs output but no memory.
void write_td(OutputFile &out, const HtreeFile &t, const JunctionTree &jt) {
  Writer w(out);
  std::vector<int> held;  // the vertices in some hyperedge, ascending
  size_t width1 = 0;
  for (auto &e : t.edges) {
    held.insert(held.end(), e.begin(), e.end());
    width1 = std::max(width1, e.size());
  }
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  long long lone = (long long)t.nv - (long long)held.size();
  if (lone > 0) width1 = std::max(width1, (size_t)1);
  w.f("s td %lld %d %d\n", t.n + lone, (int)width1, t.nv);
  for (int b = 0; b < t.n; b++) {
    std::string line = strf("b %d", b + 1);
    for (int v : t.edges[b]) line += " " + std::to_string(v + 1);
    w(line + "\n");
  }
  // Calls f(bag, v) for the bag of every vertex v in no hyperedge.
  auto each_lone = [&](auto f) {
    long long bag = t.n;
    size_t h = 0;
    for (int v = 0; v < t.nv; v++) {
      if (h < held.size() && held[h] == v) {
        h++;
        continue;
      }
      f(++bag, v);
    }
  };
  each_lone([&](long long bag, int v) { w.f("b %lld %d\n", bag, v + 1); });
  long long first_root = -1;
  for (int b = 0; b < t.n; b++) {
    if (jt.parent[b] != -1)
      w.f("%d %d\n", jt.parent[b] + 1, b + 1);
    else if (first_root == -1)
      first_root = b + 1;
    else
      w.f("%lld %d\n", first_root, b + 1);
  }
  each_lone([&](long long bag, int) {
    if (first_root == -1)
      first_root = bag;
    else
      w.f("%lld %lld\n", first_root, bag);
  });
}

void write_gr(OutputFile &out, const HtreeFile &t) {
  Writer w(out);
  std::set<std::pair<int, int>> pairs;
  for (auto &e : t.edges)
    for (size_t i = 0; i < e.size(); i++)
      for (size_t j = i + 1; j < e.size(); j++) pairs.insert({e[i], e[j]});
  w.f("p tw %d %d\n", t.nv, (int)pairs.size());
  for (auto &p : pairs) w.f("%d %d\n", p.first + 1, p.second + 1);
}
