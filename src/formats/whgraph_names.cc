#include "formats/whgraph_names.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "base/input.h"
#include "base/text.h"

static std::vector<std::string> split_blanks(const std::string &s) {
  std::vector<std::string> words;
  size_t p = 0;
  for (;;) {
    size_t b = s.find_first_not_of(" \t\r\f\v", p);
    if (b == std::string::npos) return words;
    size_t e = s.find_first_of(" \t\r\f\v", b);
    if (e == std::string::npos) e = s.size();
    words.push_back(s.substr(b, e - b));
    p = e;
  }
}

static std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\f\v");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\f\v") - b + 1);
}

// A name given with its vertex, and the line of the file that gives it.
struct IndexedName {
  int v;
  std::string name;
  int line;
};

// The items of a "names:" line: "v=name" with the name plain or in double
// quotes (with \" \\ and \xNN inside), appended in the order given. They
// are kept as read, not stored at their vertex: the vertex may be any int
// until the counts after the '#' lines say what nv is.
static bool indexed_names(const std::string &rest, int line, std::vector<IndexedName> &items) {
  size_t p = 0, n = rest.size();
  for (;;) {
    while (p < n && isspace((unsigned char)rest[p])) p++;
    if (p == n) return true;
    size_t eq = rest.find('=', p);
    if (eq == std::string::npos || eq == p) return false;
    int v = 0;
    if (!parse_int(std::string_view(rest).substr(p, eq - p), v, IntSyntax::digits)) return false;
    p = eq + 1;
    std::string name;
    if (!read_names_header_text(rest, p, name)) return false;
    items.push_back({v, std::move(name), line});
  }
}

// The names of vertices 0 to m-1 from the items, a later item for a vertex
// replacing an earlier one. Every vertex must lie below nv, and the vertices
// named must be 0 to m-1 without a gap.
static Status place_names(const std::string &file, const std::vector<IndexedName> &items, int nv,
                          std::vector<std::string> &names) {
  std::vector<const IndexedName *> order;
  for (const IndexedName &it : items) {
    if (it.v >= nv)
      return input_error(CheckSite::none, file, it.line, "a name for vertex %d, but nv = %d", it.v,
                         nv);
    order.push_back(&it);
  }
  // By vertex; for one vertex the last item given comes last.
  std::stable_sort(order.begin(), order.end(),
                   [](const IndexedName *a, const IndexedName *b) { return a->v < b->v; });
  names.clear();
  for (size_t i = 0; i < order.size(); i++) {
    if (i + 1 < order.size() && order[i + 1]->v == order[i]->v) continue;
    if (order[i]->v != (int)names.size())
      return input_error(CheckSite::none, file, 0, "no name for vertex %d", (int)names.size());
    names.push_back(order[i]->name);
  }
  return Status();
}

Status read_whgraph_names(const std::string &name, std::vector<std::string> &names, int &nv,
                          int &k) {
  Input in;
  TRY(in.open(name, HeaderLines::none));  // the '#' lines are what is read here
  const std::string &src = in.source();
  names.clear();
  std::vector<IndexedName> indexed;
  std::string line;
  while (in->peek() == '#') {
    if (!in->read_line(line)) break;
    std::string rest = trim(line.substr(1));
    if (rest.compare(0, 10, "variables:") == 0) {
      std::vector<std::string> words = split_blanks(rest.substr(10));
      names.insert(names.end(), words.begin(), words.end());
    } else if (rest.compare(0, 6, "names:") == 0) {
      int at = (int)in.line();
      if (!indexed_names(rest.substr(6), at, indexed))
        return input_error(CheckSite::none, src, at, "a '# names:' line holds items v=name");
    }
  }
  TRY(in->status());
  // The counts after them, read as the whgraph reader reads them.
  int nh = 0;
  nv = k = 0;
  std::string why;
  bool header_read = read_int(*in, nv, why) && read_int(*in, nh, why) && read_int(*in, k, why);
  if (!header_read)
    return input_error(CheckSite::none, src, 0, "no header \"nv nh k\" after the '#' lines");
  if (!names.empty() && !indexed.empty())
    return input_error(CheckSite::none, src, 0, "both '# variables:' and '# names:' lines");
  if (!indexed.empty()) TRY(place_names(src, indexed, nv, names));
  return Status();
}

Status read_names_file(const std::string &name, std::vector<std::string> &names) {
  Input in;
  TRY(in.open(name, HeaderLines::none));
  names.clear();
  std::string line;
  while (in->read_line(line)) {
    names.push_back(trim(line));
    if (names.back().empty())
      return input_error(CheckSite::none, in.source(), in.line(), "an empty name");
  }
  // A directory opens, and then fails to read.
  return in->status();
}

std::vector<std::string> names_header_lines(const std::vector<std::string> &names, int nv,
                                            int64_t rows, bool comma, const std::string &source,
                                            int k, const std::string &weight_line) {
  // Far below the reader's limit of 1,023 characters per piece of a '#'
  // line, whatever the names.
  const size_t kLine = 990, kName = 200;
  std::vector<std::string> lines;
  char buf[256];
  std::string src = source == "-" ? std::string("standard input") : names_header_text(source, 600);
  lines.push_back("# whgraph_from_data: the samples of " + src + "\n");
  snprintf(buf, sizeof buf, "# %lld samples of %d variables, separated by %s; k = %d\n",
           (long long)rows, nv, comma ? "commas" : "white space", k);
  lines.push_back(buf);
  lines.push_back(!weight_line.empty()
                      ? weight_line
                      : "# weight of h = sum over the subsets g of h of (-1)^(|h|-|g|) (-H(g)), H "
                        "the empirical entropy in nats\n");
  if (names.empty()) {
    lines.push_back("# no header line: vertex v is column v+1\n");
    return lines;
  }
  std::string text = "# names:";
  for (int v = 0; v < nv; v++) {
    snprintf(buf, sizeof buf, " %d=", v);
    std::string item = buf + names_header_text(names[v], kName);
    if (text.size() + item.size() > kLine) {
      lines.push_back(text + "\n");
      text = "# names:";
    }
    text += item;
  }
  lines.push_back(text + "\n");
  return lines;
}
