/*
 * Reads a hypertree or hyperforest file token by token and ends the run at the first rule it
 * breaks. The reader fills the HtreeFile as it goes, so that htree_invalid can quote the hyperedge
 * at fault from what has been stored so far. Each hyperedge is kept twice, as written for messages
 * and sorted for comparison and later use. The exit status of a failed verdict is one setting for
 * the whole process, so a program that wants another must set it before reading.
 */
#include "htree_tools/htree_file.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>

#include "std/alloc.h"
#include "std/check.h"
#include "std/input.h"

string vertex_text(const IntVec &v) {
  string s;
  for (size_t i = 0; i < v.size(); i++) {
    if (i) s += ' ';
    s += std::to_string(v[i]);
  }
  return s;
}

static int invalid_status = 3;
void set_htree_invalid_status(int status) { invalid_status = status; }

void htree_invalid(const HtreeFile &t, int edge, const char *fmt, ...) {
  // Results already printed come out before the message when both streams go to the same place.
  fflush(stdout);
  fprintf(stderr, "%s: %s: ", program_invocation_short_name, t.name.c_str());
  // The three forms follow how far reading got: vertices stored, only the line known, or not even
  // that. A negative edge, used for the header and for text after the last hyperedge, prints none
  // of them.
  if (edge >= 0 && edge < (int)t.written.size() && !t.written[edge].empty())
    fprintf(stderr, "hyperedge %d (line %d: %d %s): ", edge + 1, t.line[edge],
            (int)t.written[edge].size(), vertex_text(t.written[edge]).c_str());
  else if (edge >= 0 && edge < (int)t.line.size())  // its vertices are not read yet
    fprintf(stderr, "hyperedge %d (line %d): ", edge + 1, t.line[edge]);
  else if (edge >= 0)
    fprintf(stderr, "hyperedge %d: ", edge + 1);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fputs("\n", stderr);
  end_run(invalid_status);
}

void read_htree_file(const string &name, const HtreeRules &rules, HtreeFile &t) {
  static const char kSig[] =
      "void read_htree_file(const string &, const HtreeRules &, HtreeFile &)";
  // Clears what an earlier read left, since the lists below are only appended to; the name is set
  // at once because every verdict prints it.
  t = HtreeFile();
  t.name = name;
  AllocScope scope("the hyperedges of the htree file");
  Input in(name.c_str(), HeaderLines::whole);
  FILE *f = in.file();

  std::string_view tok;
  int tok_line = 0;
  // The next token and its line, or false at the end. A read error ends the
  // run as soon as the reader meets it, before what it cut short is judged.
  // Lines count from where the file begins, which on standard input after
  // another reader of it is not the head of the stream.
  auto next = [&] {
    bool got = in->next(tok);
    CHECK_WHY(kSig, !ferror(f), "cannot read '%s': %s", name.c_str(),
              strerror(in->read_errno()));
    if (got) tok_line = (int)(in->line() - in.first_line() + 1);
    return got;
  };
  // The next number, or the verdict naming what was being read.
  auto number = [&](int edge, const char *what) {
    int v = 0;
    if (!next())
      htree_invalid(t, edge, "%s: the file ends here", what);
    if (!parse_int(tok, v))
      htree_invalid(t, edge, "%s: line %d: %s is not an integer", what, tok_line,
                    quote_token(tok).c_str());
    return v;
  };

  t.nv = number(-1, "header: nv");
  t.n = number(-1, "header: number of hyperedges");
  t.k = number(-1, "header: k");
  if (t.nv < 1 || t.k < 1)
    htree_invalid(t, -1, "header \"%d %d %d\": nv and k must be at least 1", t.nv, t.n, t.k);
  // A negative rules.nv switches off both comparisons, that of k included.
  if (rules.nv >= 0 && (t.nv != rules.nv || t.k != rules.k))
    htree_invalid(t, -1,
                  "header \"%d %d %d\": nv = %d, k = %d, but the whgraph file has nv = %d, k = %d",
                  t.nv, t.n, t.k, t.nv, t.k, rules.nv, rules.k);
  // Both are at least 1 by now, so the difference cannot overflow, but it is negative when k
  // exceeds nv. For a hyperforest that is clamped: nv = 3 and k = 5 allow only 0 hyperedges.
  int want = t.nv - t.k;
  if (rules.full && t.n != want)
    htree_invalid(t, -1,
                  "header \"%d %d %d\": %d hyperedges, but a hypertree of nv = %d, k = %d has "
                  "nv-k = %d",
                  t.nv, t.n, t.k, t.n, t.nv, t.k, want);
  if (!rules.full && (t.n < 0 || t.n > std::max(want, 0)))
    htree_invalid(t, -1,
                  "header \"%d %d %d\": %d hyperedges, but a hyperforest of nv = %d, k = %d has "
                  "0 to %d",
                  t.nv, t.n, t.k, t.n, t.nv, t.k, std::max(want, 0));

  std::map<IntVec, int> first;  // vertex list -> the hyperedge that named it first
  for (int e = 0; e < t.n; e++) {
    int m = number(e, "number of vertices");
    // Stored before the vertices are read, since they may stand on later lines and move tok_line.
    // The three lists grow together, so index e is valid in each of them for any verdict below.
    t.line.push_back(tok_line);
    t.written.emplace_back();
    t.edges.emplace_back();
    if (m != t.k + 1)
      htree_invalid(t, e, "%d vertices, a hyperedge of a hypertree of k = %d has %d", m, t.k,
                    t.k + 1);
    IntVec &w = t.written.back();
    for (int i = 0; i < m; i++) w.push_back(number(e, "vertex"));
    // Ranges are checked only once the whole list is read, so the message can show the hyperedge
    // in full.
    for (int v : w)
      if (v < 0 || v >= t.nv) htree_invalid(t, e, "vertex %d not in 0..%d", v, t.nv - 1);
    // Sorting a copy leaves the written order for messages, puts repeated vertices side by side,
    // and gives equal sets equal keys: 4 0 2 and 2 4 0 both become 0 2 4.
    IntVec s = w;
    std::sort(s.begin(), s.end());
    for (int i = 1; i < m; i++)
      if (s[i - 1] == s[i]) htree_invalid(t, e, "vertex %d repeated", s[i]);
    // When the key is already there, emplace leaves the old entry alone, so ins.first names the
    // earlier hyperedge.
    auto ins = first.emplace(s, e);
    if (!ins.second)
      htree_invalid(t, e, "the same vertex set as hyperedge %d (line %d)", ins.first->second + 1,
                    t.line[ins.first->second]);
    t.edges.back() = s;
  }
  // The header's count decides where the list ends, so any further token is an error and not one
  // more hyperedge.
  if (next())
    htree_invalid(t, -1,
                  "line %d: %s after the last of the %d hyperedges that the header announces",
                  tok_line, quote_token(tok).c_str(), t.n);
}
