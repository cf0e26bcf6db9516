#include "whgraph_from_data/whgraph_writer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <thread>

#include "std/check.h"
#include "std/progress.h"

double moebius_weight(const SubsetRanks &idx, const std::vector<double> &h, const int *v, int s) {
  int g[64];
  double w = 0.0;
  for (uint64_t mask = 0; mask < ((uint64_t)1 << s); mask++) {
    int size = 0;
    for (int i = 0; i < s; i++)
      if (mask >> i & 1) g[size++] = v[i];
    double f = -h[idx.rank(g, size)];
    if ((s - size) & 1)
      w -= f;
    else
      w += f;
  }
  return w + 0.0;  // never "-0"
}

string shown_name(const string &name, size_t max) {
  bool plain = !name.empty();
  for (unsigned char c : name)
    if (c <= ' ' || c == '"' || c == '\\' || c == 0x7f) plain = false;
  // The room each byte takes once escaped.
  auto room = [plain](unsigned char c) -> size_t {
    if (plain) return 1;
    if (c == '"' || c == '\\') return 2;
    return c < ' ' || c == 0x7f ? 4 : 1;
  };
  // The longest start of the name that fits in max once escaped; a cut
  // falls before a character that UTF-8 spreads over several bytes, not
  // inside it. The cut happens before the quoting, so that the quotes
  // always close.
  size_t cut = 0, used = 0;
  while (cut < name.size() && used + room(name[cut]) <= max) used += room(name[cut++]);
  const bool cutting = cut < name.size();
  if (cutting) {
    size_t lead = cut;
    while (lead > 0 && cut - lead < 3 && ((unsigned char)name[lead] & 0xc0) == 0x80) lead--;
    if (((unsigned char)name[lead] & 0xc0) != 0x80) cut = lead;
  }
  string out = plain ? "" : "\"";
  for (size_t i = 0; i < cut; i++) {
    unsigned char c = name[i];
    if (plain) {
      out += (char)c;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < ' ' || c == 0x7f) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += (char)c;
    }
  }
  if (cutting) out += "...";
  if (!plain) out += '"';
  return out;
}

std::vector<string> comment_lines(const SampleTable &t, const string &source, int k) {
  // Far below the reader's limit of 1,023 characters per piece of a '#'
  // line, whatever the names.
  const size_t kLine = 990, kName = 200;
  std::vector<string> lines;
  char buf[256];
  string src = source == "-" ? string("standard input") : shown_name(source, 600);
  lines.push_back("# whgraph_from_data: the samples of " + src + "\n");
  snprintf(buf, sizeof buf, "# %lld samples of %d variables, separated by %s; k = %d\n",
           (long long)t.n, t.nv, t.comma ? "commas" : "white space", k);
  lines.push_back(buf);
  lines.push_back(
      "# weight of h = sum over the subsets g of h of (-1)^(|h|-|g|) (-H(g)), H the empirical "
      "entropy in nats\n");
  if (t.names.empty()) {
    lines.push_back("# no header line: vertex v is column v+1\n");
    return lines;
  }
  string line = "# names:";
  for (int v = 0; v < t.nv; v++) {
    snprintf(buf, sizeof buf, " %d=", v);
    string item = buf + shown_name(t.names[v], kName);
    if (line.size() + item.size() > kLine) {
      lines.push_back(line + "\n");
      line = "# names:";
    }
    line += item;
  }
  lines.push_back(line + "\n");
  return lines;
}

static void append_record(string &out, const SubsetRanks &idx, const std::vector<double> &h,
                          const int *v, int s) {
  // to_chars with 17 significant digits in general form writes what
  // "%.17g" writes, without the cost of printf.
  char buf[48 * 64];
  char *p = buf, *end = buf + sizeof buf;
  p = std::to_chars(p, end, s).ptr;
  for (int i = 0; i < s; i++) {
    *p++ = ' ';
    p = std::to_chars(p, end, v[i]).ptr;
  }
  *p++ = ' ';
  p = std::to_chars(p, end, moebius_weight(idx, h, v, s), std::chars_format::general, 17).ptr;
  *p++ = '\n';
  out.append(buf, p - buf);
}

// The records of ranks begin..end-1: the first subset by its rank, the next
// ones by stepping through the canonical order.
static void append_records(string &out, const SubsetRanks &idx, const std::vector<double> &h,
                           int64_t begin, int64_t end) {
  int v[64];
  int s = begin < end ? idx.unrank(begin, v) : 0;
  for (int64_t r = begin; r < end; r++) {
    append_record(out, idx, h, v, s);
    if (!next_subset(v, s, idx.nv())) {
      s++;
      for (int i = 0; i < s; i++) v[i] = i;
    }
  }
}

bool write_whgraph(FILE *out, const SampleTable &t, const SubsetRanks &idx, int k,
                   const std::vector<double> &h, const std::vector<string> &comments, int threads) {
  for (auto &c : comments) fputs(c.c_str(), out);
  const int64_t nh = idx.count();
  fprintf(out, "%d %lld %d\n", t.nv, (long long)nh, k);
  // Records in chunks, a batch of chunks at a time: the workers fill the
  // chunks of a batch, then they are written in order.
  const int64_t kChunk = 1 << 14;
  const int nthreads = std::max(threads, 1);
  std::vector<string> chunk(4 * nthreads);
  for (int64_t start = 0; start < nh; start += kChunk * (int64_t)chunk.size()) {
    progress("writing the whgraph file", "records", start, nh);
    std::atomic<int64_t> next(0);
    auto fill = [&] {
      for (;;) {
        int64_t c = next.fetch_add(1);
        if (c >= (int64_t)chunk.size()) break;
        chunk[c].clear();
        int64_t end = std::min(nh, start + (c + 1) * kChunk);
        if (start + c * kChunk < end) append_records(chunk[c], idx, h, start + c * kChunk, end);
      }
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < nthreads; i++) pool.emplace_back(fill);
    fill();
    for (auto &th : pool) th.join();
    for (auto &c : chunk) fwrite(c.data(), 1, c.size(), out);
  }
  progress_clear();
  return fflush(out) == 0 && !ferror(out);
}

void write_whgraph_file(OutputFile &out, const SampleTable &t, const SubsetRanks &idx, int k,
                        const std::vector<double> &h, const std::vector<string> &comments,
                        int threads) {
  static const char kSig[] =
      "void write_whgraph_file(OutputFile &, const SampleTable &, const SubsetRanks &, int, "
      "...)";
  bool ok = write_whgraph(out.stream(), t, idx, k, h, comments, threads);
  int err = errno;
  if (out.name() == "-")
    CHECK_WHY(kSig, ok, "cannot write to standard output: %s", strerror(err));
  else
    CHECK_WHY(kSig, ok, "cannot write '%s': %s", out.name().c_str(), strerror(err));
  out.commit();
}
