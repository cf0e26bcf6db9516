#include "formats/htree_file.h"

#include <errno.h>
#include <stdarg.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "base/alloc.h"
#include "base/input.h"
#include "base/text.h"
#include "formats/whgraph_file.h"

std::string vertex_text(const IntVec &v) {
  std::string s;
  for (size_t i = 0; i < v.size(); i++) {
    if (i) s += ' ';
    s += std::to_string(v[i]);
  }
  return s;
}

Status write_htree(FILE *f, const std::string &name, int nv, int k,
                   const std::vector<IntVec> &edges) {
  // Every write is checked: a run never ends well with an htree file it
  // could not write (a full disk, /dev/full, a broken pipe).
  auto failed = [&](CheckSite site) {
    Error e = input_error(site, source_name(name), 0, "cannot write: %s", strerror(errno));
    e.tool_reason = "cannot write '" + name + "': " + strerror(errno);
    return e;
  };
  if (fprintf(f, "%d %d %d\n", nv, (int)edges.size(), k) < 0)
    return failed(CheckSite::htree_write_header);
  for (const IntVec &hv : edges) {
    int written = fprintf(f, "%d", (int)hv.size());
    for (int v : hv)
      if (written >= 0) written = fprintf(f, " %d", v);
    if (written >= 0) written = fprintf(f, "\n");
    if (written < 0) return failed(CheckSite::htree_write_line);
  }
  return Status();
}

namespace {

// The Error that says t is no hypertree, at hyperedge edge (-1: none; its
// vertices shown once they are read) and line.
Error invalid(const HtreeFile &t, const HtreeRules &rules, int edge, int line, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));
Error invalid(const HtreeFile &t, const HtreeRules &rules, int edge, int line, const char *fmt,
              ...) {
  std::string head;
  if (edge >= 0 && edge < (int)t.written.size() && !t.written[edge].empty())
    head = strf("hyperedge %d (%d %s): ", edge + 1, (int)t.written[edge].size(),
                vertex_text(t.written[edge]).c_str());
  else if (edge >= 0)
    head = strf("hyperedge %d: ", edge + 1);
  if (line == 0 && edge >= 0 && edge < (int)t.line.size()) line = t.line[edge];
  va_list ap;
  va_start(ap, fmt);
  char buf[1024];
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  Error e = input_error(CheckSite::none, t.name, line, "%s%s", head.c_str(), buf);
  e.kind = rules.invalid;
  return e;
}

}  // namespace

Status read_htree_file(const std::string &name, const HtreeRules &rules, HtreeFile &t) {
  t = HtreeFile();
  t.name = source_name(name);
  AllocScope scope("the hyperedges of the htree file");
  Input in;
  TRY(in.open(name, HeaderLines::whole));

  std::string_view tok;
  int tok_line = 0;
  // The next token and its line, or false at the end. A read error ends the
  // reading as soon as the reader meets it, before what it cut short is
  // judged.
  Status read_status;
  auto next = [&] {
    bool got = in->next(tok);
    if (in->read_error()) read_status = in->status();
    if (got) tok_line = (int)in.line();
    return got;
  };
  // The next number, or the verdict naming what was being read.
  Status verdict;
  auto number = [&](int edge, const char *what, int &v) {
    v = 0;
    if (!next()) {
      if (!read_status) return false;
      verdict = invalid(t, rules, edge, tok_line, "%s: the file ends here", what);
      return false;
    }
    if (!read_status) return false;
    if (!parse_int(tok, v)) {
      verdict = invalid(t, rules, edge, tok_line, "%s: %s is not an integer", what,
                        quote_token(tok).c_str());
      return false;
    }
    return true;
  };
#define NUMBER(edge, what, v)             \
  if (!number(edge, what, v)) {           \
    if (!read_status) return read_status; \
    return verdict;                       \
  }

  NUMBER(-1, "header: nv", t.nv);
  NUMBER(-1, "header: number of hyperedges", t.n);
  NUMBER(-1, "header: k", t.k);
  const int hl = tok_line;
  if (t.nv < 1 || t.k < 1)
    return invalid(t, rules, -1, hl, "header \"%d %d %d\": nv and k must be at least 1", t.nv, t.n,
                   t.k);
  if (rules.nv >= 0 && (t.nv != rules.nv || t.k != rules.k))
    return invalid(t, rules, -1, hl,
                   "header \"%d %d %d\": nv = %d, k = %d, but the whgraph file has nv = %d, k = %d",
                   t.nv, t.n, t.k, t.nv, t.k, rules.nv, rules.k);
  int want = t.nv - t.k;
  if (rules.forest) {
    // A hyperforest: each hyperedge brings at least one vertex that those
    // before it in a junction-tree order lack (else it would lie inside its
    // parent), so there are at most nv.
    if (t.k > t.nv)
      return invalid(t, rules, -1, hl, "header \"%d %d %d\": k = %d is more than nv = %d", t.nv,
                     t.n, t.k, t.k, t.nv);
    if (t.n < 0 || t.n > t.nv)
      return invalid(t, rules, -1, hl,
                     "header \"%d %d %d\": %d hyperedges, but a hyperforest of nv = %d has 0 to %d",
                     t.nv, t.n, t.k, t.n, t.nv, t.nv);
  } else if (rules.full && t.n != want)
    return invalid(t, rules, -1, hl,
                   "header \"%d %d %d\": %d hyperedges, but a hypertree of nv = %d, k = %d has "
                   "nv-k = %d",
                   t.nv, t.n, t.k, t.n, t.nv, t.k, want);
  else if (rules.full && want < 0)
    // nv-k hyperedges, a negative count, would pass the rule above.
    return invalid(t, rules, -1, hl, "header \"%d %d %d\": k = %d is more than nv = %d", t.nv, t.n,
                   t.k, t.k, t.nv);
  else if (!rules.full && (t.n < 0 || t.n > std::max(want, 0)))
    return invalid(t, rules, -1, hl,
                   "header \"%d %d %d\": %d hyperedges, but a hyperforest of nv = %d, k = %d has "
                   "0 to %d",
                   t.nv, t.n, t.k, t.n, t.nv, t.k, std::max(want, 0));

  std::map<IntVec, int> first;  // vertex list -> the hyperedge that named it first
  for (int e = 0; e < t.n; e++) {
    int m;
    NUMBER(e, "number of vertices", m);
    t.line.push_back(tok_line);
    t.written.emplace_back();
    t.edges.emplace_back();
    if (rules.forest && (m < 1 || m > t.k + 1))
      return invalid(t, rules, e, 0,
                     "%d vertices, a hyperedge of a hyperforest of k = %d has 1 to %d", m, t.k,
                     t.k + 1);
    if (!rules.forest && m != t.k + 1)
      return invalid(t, rules, e, 0, "%d vertices, a hyperedge of a hypertree of k = %d has %d", m,
                     t.k, t.k + 1);
    IntVec &w = t.written.back();
    for (int i = 0; i < m; i++) {
      int v;
      NUMBER(e, "vertex", v);
      w.push_back(v);
    }
    for (int v : w)
      if (v < 0 || v >= t.nv) return invalid(t, rules, e, 0, "vertex %d not in 0..%d", v, t.nv - 1);
    IntVec s = w;
    std::sort(s.begin(), s.end());
    for (int i = 1; i < m; i++)
      if (s[i - 1] == s[i]) return invalid(t, rules, e, 0, "vertex %d repeated", s[i]);
    auto ins = first.emplace(s, e);
    if (!ins.second)
      return invalid(t, rules, e, 0, "the same vertex set as hyperedge %d (line %d)",
                     ins.first->second + 1, t.line[ins.first->second]);
    t.edges.back() = s;
  }
#undef NUMBER
  if (next())
    return invalid(t, rules, -1, tok_line,
                   "%s after the last of the %d hyperedges that the header announces",
                   quote_token(tok).c_str(), t.n);
  return read_status;
}

Status checked_junction_tree(const HtreeFile &t, const HtreeRules &rules, JunctionTree &jt) {
  Cycle cycle;
  if (!build_junction_tree(t.nv, t.edges, jt, cycle))
    return invalid(t, rules, cycle.edge, 0,
                   "closes a cycle: its vertices %s, which it shares with the hyperedges met "
                   "before it, lie in no single one of them",
                   vertex_text(cycle.shared).c_str());
  int bad_vertex;
  ENSURE_WHY(CheckSite::none, running_intersection(t.nv, t.edges, jt.parent, bad_vertex),
             "the junction forest breaks the running intersection property at vertex %d",
             bad_vertex);
  // A hyperedge inside another lies inside each hyperedge on the junction
  // tree's path to it (the running intersection property), so inside a
  // neighbour: comparing each hyperedge with its parent finds every one.
  // Hyperedges of one size, as in a hypertree, never do.
  int inner = -1, outer = -1;
  auto holds = [&](int a, int b) {
    const IntVec &x = t.edges[a], &y = t.edges[b];
    return std::includes(x.begin(), x.end(), y.begin(), y.end());
  };
  for (int e = 0; e < (int)t.edges.size(); e++) {
    int p = jt.parent[e];
    if (p < 0) continue;
    int in = holds(p, e) ? e : holds(e, p) ? p : -1;
    if (in >= 0 && (inner < 0 || in < inner)) inner = in, outer = in == e ? p : e;
  }
  if (inner >= 0)
    return invalid(t, rules, inner, 0,
                   "lies inside hyperedge %d (line %d); the hyperedges of a hyperforest are its "
                   "maximal vertex sets",
                   outer + 1, t.line[outer]);
  return Status();
}

bool full_hypertree(const HtreeFile &t) {
  if (t.n != t.nv - t.k) return false;
  for (const IntVec &e : t.edges)
    if ((int)e.size() != t.k + 1) return false;
  return true;
}

Status read_hseed(const std::string &name, const Whgraph &g, Seed &seed) {
  Input in;
  TRY(in.open(name, HeaderLines::pieces));  // closed when the reading is done
  const std::string &src = in.source();
  std::string why;
  const int nv = g.nv, k = g.k;
  seed = Seed();

  int hseed_nv, hseed_nh, hseed_k;
  if (!read_int(*in, hseed_nv, why))
    return input_error(CheckSite::hseed_nv_unreadable, src, in.line(), "seed header: nv: %s",
                       why.c_str());
  if (!read_int(*in, hseed_nh, why))
    return input_error(CheckSite::hseed_nh_unreadable, src, in.line(),
                       "seed header: number of records: %s", why.c_str());
  if (!read_int(*in, hseed_k, why))
    return input_error(CheckSite::hseed_k_unreadable, src, in.line(), "seed header: k: %s",
                       why.c_str());
  if (!(nv == hseed_nv && k == hseed_k))
    return input_error(CheckSite::hseed_header, src, in.line(),
                       "the seed has nv = %d, k = %d; the whgraph file has nv = %d, k = %d",
                       hseed_nv, hseed_k, nv, k);
  if (!(hseed_nh >= 0))
    return input_error(CheckSite::hseed_nh_negative, src, in.line(),
                       "seed header %d %d %d: a negative number of records", hseed_nv, hseed_nh,
                       hseed_k);

  // The record that gave each hyperedge: one named again is an error that
  // names both records.
  std::unordered_map<int, int> given;
  IntVec hv;
  for (int r = 0; r < hseed_nh; r++) {
    int n;
    if (!read_int(*in, n, why))
      return input_error(CheckSite::hseed_size_unreadable, src, in.line(),
                         "seed record %d: number of vertices: %s", r, why.c_str());
    if (!(n == k + 1))
      return input_error(CheckSite::hseed_size, src, in.line(),
                         "seed record %d: %d vertices, a maximal hyperedge has %d", r, n, k + 1);
    // More vertices than nv cannot be distinct, so no hyperedge has them
    // (and a huge k must not make room for them).
    if (n > nv)
      return input_error(CheckSite::hseed_size_beyond_nv, src, in.line(),
                         "seed record %d: %d vertices, more than the %d there are", r, n, nv);
    hv.assign(n, 0);
    for (int i = 0; i < n; i++) {
      if (!read_int(*in, hv[i], why))
        return input_error(CheckSite::hseed_vertex_unreadable, src, in.line(),
                           "seed record %d: vertex %d of %d: %s", r, i + 1, n, why.c_str());
      if (!(0 <= hv[i] && hv[i] < nv))
        return input_error(CheckSite::hseed_vertex_range, src, in.line(),
                           "seed record %d: vertex %d not in 0..%d", r, hv[i], nv - 1);
    }
    std::sort(hv.begin(), hv.end());
    // A list with a repeated vertex is no hyperedge of the file.
    bool distinct = std::adjacent_find(hv.begin(), hv.end()) == hv.end();
    int x = distinct ? g.find(hv) : -1;
    if (x == -1)
      return input_error(CheckSite::hseed_no_hyperedge, src, in.line(),
                         "seed record %d: %s is no hyperedge", r, list_text(hv).c_str());
    auto earlier = given.emplace(x, r);
    if (!earlier.second)
      return input_error(CheckSite::hseed_given_twice, src, in.line(),
                         "seed record %d: hyperedge %s already given by seed record %d", r,
                         list_text(hv).c_str(), earlier.first->second);
    seed.hyperedges.push_back(x);
    seed.records.push_back(r);
  }
  return Status();
}

Status read_checked_htree(const std::string &whgraph, const std::string &htree, bool forest,
                          Whgraph &g, HtreeFile &t, JunctionTree &jt) {
  TRY(read_whgraph(whgraph, g));
  HtreeRules rules;
  rules.nv = g.nv;
  rules.k = g.k;
  rules.full = false;
  rules.forest = forest;
  TRY(read_htree_file(htree, rules, t));
  return checked_junction_tree(t, rules, jt);
}
