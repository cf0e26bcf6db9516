#include "formats/samples.h"

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <deque>

#include "base/alloc.h"
#include "base/category_index.h"
#include "base/input.h"
#include "base/progress.h"

void CodeColumn::push_wide(uint32_t code) {
  // Called when the code does not fit the width: every code so far moves
  // to the next width that holds it.
  if (width_ == 1) {
    if (code <= 0xffff) {
      c16_.reserve(c8_.capacity());
      c16_.assign(c8_.begin(), c8_.end());
      width_ = 2;
    } else {
      c32_.reserve(c8_.capacity());
      c32_.assign(c8_.begin(), c8_.end());
      width_ = 4;
    }
    std::vector<uint8_t>().swap(c8_);
  } else if (width_ == 2) {
    c32_.reserve(c16_.capacity());
    c32_.assign(c16_.begin(), c16_.end());
    std::vector<uint16_t>().swap(c16_);
    width_ = 4;
  }
  if (width_ == 2)
    c16_.push_back((uint16_t)code);
  else
    c32_.push_back(code);
}

void CodeColumn::shrink() {
  c8_.shrink_to_fit();
  c16_.shrink_to_fit();
  c32_.shrink_to_fit();
}

size_t SampleTable::code_bytes() const {
  size_t sum = 0;
  for (auto &c : codes) sum += c.bytes();
  return sum;
}

namespace {

// Blanks inside a line; line feeds and carriage returns end lines.
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
inline bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// Line ends in [b, e) of a text that goes on to end: a carriage return and
// a line feed are one.
int64_t count_line_ends(const char *b, const char *e, const char *end) {
  int64_t n = 0;
  for (const char *p = b; p < e; p++)
    if (*p == '\n' || (*p == '\r' && (p + 1 == end || p[1] != '\n'))) n++;
  return n;
}

// The end of the quoted value whose opening quote is at q: the closing
// quote, or null if the text so far has none (or ends in a quote that a
// second one may follow).
const char *closing_quote(const char *q, const char *e, bool at_end) {
  for (const char *p = q + 1;;) {
    p = (const char *)memchr(p, '"', e - p);
    if (!p || (p + 1 == e && !at_end)) return nullptr;
    if (p + 1 < e && p[1] == '"') {
      p += 2;
      continue;
    }
    return p;
  }
}

// Where the first line that is not blank of [b, e) says the separator is:
// 1 commas (it has one anywhere), 0 white space, -1 not known before more
// text comes. A value that begins with '"' and whose quote closes may hold
// line ends; they do not end the line here either.
int find_separator(const char *b, const char *e, bool at_end) {
  const char *p = b;
  while (p < e) {
    bool filled = false, comma = false, field_start = true;
    const char *q = p;
    while (q < e && !is_line_end(*q)) {
      if (*q == '"' && field_start) {
        const char *close = closing_quote(q, e, at_end);
        if (!close && !at_end) return -1;
        if (close) {
          comma = comma || memchr(q, ',', close - q);
          filled = true;
          field_start = false;
          q = close + 1;
          continue;
        }
      }
      if (*q == ',') {
        comma = filled = field_start = true;
      } else if (!is_blank(*q)) {
        filled = true;
        field_start = false;
      }
      q++;
    }
    if (q == e && !at_end) return -1;
    if (filled) return comma;
    p = q + 1;
  }
  return at_end ? 0 : -1;
}

}  // namespace

struct SampleReader::State {
  string source;
  bool header = false;
  WidthCheck width;
  Status error;  // the first thing wrong; nothing more is read after it
  int64_t max_values = (int64_t)1 << 30;
  RowSink sink, header_sink;

  // The text not yet taken: buf[begin, end); line is the line of buf[begin].
  std::vector<char> buf;
  size_t begin = 0, end = 0;
  size_t need = 0;  // a record is tried again only once this much is there
  int64_t line = 1;
  bool mark_checked = false, separator_known = false, names_left = false;
  int64_t first_line = 0;

  SampleTable t;
  std::vector<CategoryIndex> index;

  // The record being read: the values kept (up to cap), their number, the
  // values with "" inside them, rewritten.
  std::vector<std::string_view> values;
  int64_t count = 0;
  std::deque<string> rewritten;

  void parse(bool at_end);
  const char *scan_commas(const char *b, const char *e, bool at_end, int64_t rec_line,
                          int64_t &lines);
  const char *scan_blanks(const char *b, const char *e, bool at_end, int64_t &lines);
  void keep(std::string_view v, int64_t cap) {
    if (count < cap) values.push_back(v);
    count++;
  }
  int64_t cap() const { return first_line ? (int64_t)t.nv + 1 : max_values + 1; }
  void take_record(int64_t rec_line);
  void fail(int64_t at, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
};

void SampleReader::State::fail(int64_t at, const char *fmt, ...) {
  if (!error.ok()) return;
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  error = input_error(CheckSite::none, source, at, "%s", buf);
}

// The line end at p (p < e): the pointer after it, or null when a carriage
// return ends the text so far and a line feed may follow.
static const char *after_line_end(const char *p, const char *e, bool at_end) {
  if (*p == '\n') return p + 1;
  if (p + 1 == e) return at_end ? e : nullptr;
  return p[1] == '\n' ? p + 2 : p + 1;
}

const char *SampleReader::State::scan_blanks(const char *b, const char *e, bool at_end,
                                             int64_t &lines) {
  const int64_t c = cap();
  const char *p = b;
  for (;;) {
    while (p < e && is_blank(*p)) p++;
    if (p == e) return at_end ? e : nullptr;
    if (is_line_end(*p)) {
      lines = 1;
      return after_line_end(p, e, at_end);
    }
    const char *q = p;
    while (q < e && !is_blank(*q) && !is_line_end(*q)) q++;
    if (q == e && !at_end) return nullptr;
    keep(std::string_view(p, q - p), c);
    p = q;
  }
}

const char *SampleReader::State::scan_commas(const char *b, const char *e, bool at_end,
                                             int64_t rec_line, int64_t &lines) {
  const int64_t c = cap();
  const char *p = b;
  // A line of blanks has no values.
  while (p < e && is_blank(*p)) p++;
  if (p == e) return at_end ? e : nullptr;
  if (is_line_end(*p)) {
    lines = 1;
    return after_line_end(p, e, at_end);
  }
  p = b;
  for (;;) {
    while (p < e && is_blank(*p)) p++;
    if (p < e && *p == '"') {
      // Quoted: up to the next '"' that is not doubled.
      const bool kept = count < c;
      string *w = nullptr;
      const char *seg = p + 1;
      for (;;) {
        const char *q = (const char *)memchr(seg, '"', e - seg);
        if (!q && !at_end) return nullptr;
        if (!q) {
          fail(rec_line, "a quoted value is not closed");
          return e;
        }
        if (q + 1 == e && !at_end) return nullptr;
        lines += count_line_ends(seg, q, e);
        if (q + 1 < e && q[1] == '"') {
          if (kept) {
            if (!w) {
              rewritten.emplace_back(p + 1, seg - (p + 1));
              w = &rewritten.back();
            }
            w->append(seg, q + 1 - seg);
          }
          seg = q + 2;
          continue;
        }
        if (w) w->append(seg, q - seg);
        keep(w ? std::string_view(*w) : std::string_view(p + 1, q - (p + 1)), c);
        p = q + 1;
        break;
      }
      while (p < e && is_blank(*p)) p++;
      if (p == e && !at_end) return nullptr;
      if (!(p == e || *p == ',' || is_line_end(*p))) {
        fail(rec_line + lines, "text after the closing quote of a value");
        return e;
      }
    } else {
      const char *q = p;
      while (q < e && *q != ',' && !is_line_end(*q)) q++;
      if (q == e && !at_end) return nullptr;
      const char *te = q;
      while (te > p && is_blank(te[-1])) te--;
      keep(std::string_view(p, te - p), c);
      p = q;
    }
    if (p < e && *p == ',') {
      p++;
      continue;
    }
    if (p == e) return e;
    lines++;
    return after_line_end(p, e, at_end);
  }
}

void SampleReader::State::take_record(int64_t rec_line) {
  if (first_line == 0) {
    if (count >= (1 << 30)) return fail(rec_line, "%lld values", (long long)count);
    if (width) {
      error = width(count);
      if (!error.ok()) return;
    }
    if (count > max_values)
      return fail(rec_line, "%lld values, more than %lld", (long long)count, (long long)max_values);
    t.nv = (int)count;
    first_line = rec_line;
    index.resize(t.nv);
    t.codes.resize(t.nv);
  }
  if (count != t.nv)
    return fail(rec_line, "%lld values, but line %lld has %d", (long long)count,
                (long long)first_line, t.nv);
  if (names_left) {
    if (header_sink) {
      error = header_sink(values.data(), rec_line);
      if (!error.ok()) return;
    }
    t.names.assign(values.begin(), values.end());
    names_left = false;
    return;
  }
  if (sink) {
    error = sink(values.data(), rec_line);
    t.n++;
    return;
  }
  if (t.n >= ((int64_t)1 << 32) - 1) return fail(0, "more than %lld samples", (long long)t.n);
  for (int v = 0; v < t.nv; v++) t.codes[v].push(index[v].intern(values[v]));
  t.n++;
}

void SampleReader::State::parse(bool at_end) {
  static const char kMark[] = "\xEF\xBB\xBF";
  need = 0;
  while (error.ok()) {
    const char *b = buf.data() + begin, *e = buf.data() + end;
    if (!mark_checked) {
      if (e - b < 3 && !at_end && (e == b || memcmp(b, kMark, e - b) == 0)) return;
      if (e - b >= 3 && memcmp(b, kMark, 3) == 0) begin += 3;
      mark_checked = true;
      continue;
    }
    if (!separator_known) {
      int sep = find_separator(b, e, at_end);
      if (sep < 0) {
        need = 2 * (e - b) + 1;
        return;
      }
      t.comma = sep == 1;
      separator_known = true;
    }
    if (b == e) return;
    values.clear();
    rewritten.clear();
    count = 0;
    int64_t lines = 0;
    const char *next =
        t.comma ? scan_commas(b, e, at_end, line, lines) : scan_blanks(b, e, at_end, lines);
    if (!error.ok()) return;
    if (!next) {
      // Tried again once the text has doubled, so that a long record costs
      // its length a few times over, not once per block.
      need = 2 * (e - b) + 1;
      return;
    }
    int64_t rec_line = line;
    begin = next - buf.data();
    line += lines;
    if (count > 0) take_record(rec_line);
    progress("reading the samples", "lines", line, -1);
  }
}

SampleReader::SampleReader(const string &source, bool header, WidthCheck width, int64_t max_values)
    : s_(new State) {
  s_->source = source;
  s_->header = header;
  s_->names_left = header;
  s_->width = std::move(width);
  s_->max_values = max_values;
}

SampleReader::~SampleReader() { delete s_; }

void SampleReader::set_row_sink(RowSink sink) { s_->sink = std::move(sink); }
void SampleReader::set_header_sink(RowSink header) { s_->header_sink = std::move(header); }

Status SampleReader::feed(std::string_view text) {
  State &s = *s_;
  if (!s.error.ok()) return s.error;
  if (s.begin > 0) {
    memmove(s.buf.data(), s.buf.data() + s.begin, s.end - s.begin);
    s.end -= s.begin;
    s.begin = 0;
  }
  s.buf.resize(s.end + text.size());
  if (!text.empty()) memcpy(s.buf.data() + s.end, text.data(), text.size());
  s.end += text.size();
  if (s.end - s.begin >= s.need) s.parse(false);
  return s.error;
}

Status SampleReader::read(FILE *f) {
  State &s = *s_;
  const size_t kBlock = 1 << 20;
  while (s.error.ok()) {
    if (s.begin > 0) {
      memmove(s.buf.data(), s.buf.data() + s.begin, s.end - s.begin);
      s.end -= s.begin;
      s.begin = 0;
    }
    size_t want = std::max(kBlock, s.need > s.end ? s.need - s.end : 0);
    if (s.buf.size() < s.end + want) s.buf.resize(s.end + want);
    size_t got = fread(s.buf.data() + s.end, 1, want, f);
    s.end += got;
    if (got == 0) break;
    if (s.end - s.begin >= s.need) s.parse(false);
  }
  int err = errno;
  if (s.error.ok() && ferror(f))
    s.error = input_error(CheckSite::none, s.source, 0, "cannot read: %s", strerror(err));
  return s.error;
}

Status SampleReader::finish(SampleTable &t) {
  State &s = *s_;
  if (!s.error.ok()) return s.error;
  s.parse(true);
  progress_clear();
  if (!s.error.ok()) return s.error;
  if (s.t.n == 0)
    return input_error(CheckSite::none, s.source, 0, "no samples%s",
                       s.header && s.t.nv > 0 ? " after the header line" : "");
  std::vector<char>().swap(s.buf);
  for (int v = 0; v < s.t.nv; v++) {
    s.t.codes[v].shrink();
    s.t.ncat.push_back(s.index[v].size());
    std::vector<string> cats(s.index[v].size());
    for (uint32_t c = 0; c < cats.size(); c++) cats[c] = std::string(s.index[v].text(c));
    s.t.categories.push_back(std::move(cats));
  }
  std::vector<CategoryIndex>().swap(s.index);
  t = std::move(s.t);
  s.t = SampleTable();
  return Status();
}

Status read_samples(const string &name, bool header, SampleTable &t, WidthCheck width,
                    int64_t max_values) {
  // The data's first line is read even if it begins with '#'. Nothing else
  // reads standard input, so its stream is read directly, in blocks.
  Input in;
  TRY(in.open(name, HeaderLines::none));
  AllocScope scope("the sample table");
  SampleReader r(in.source(), header, std::move(width), max_values);
  TRY(r.read(in.file()));
  return r.finish(t);
}

Status parse_samples(std::string_view text, const string &source, bool header, SampleTable &t) {
  SampleReader r(source, header);
  TRY(r.feed(text));
  return r.finish(t);
}

Status stream_samples(const std::string &name, bool header, const WidthCheck &width,
                      const SampleReader::RowSink &row, StreamedSamples &out,
                      const SampleReader::RowSink &names) {
  Input in;
  TRY(in.open(name, HeaderLines::none));
  SampleReader r(in.source(), header, width);
  r.set_row_sink(row);
  if (names) r.set_header_sink(names);
  TRY(r.read(in.file()));
  SampleTable t;
  TRY(r.finish(t));
  out.comma = t.comma;
  out.names = std::move(t.names);
  out.nv = t.nv;
  out.rows = t.n;
  return Status();
}

bool detect_comma(std::string_view text) {
  return find_separator(text.data(), text.data() + text.size(), true) == 1;
}

std::vector<string> split_line(std::string_view text, bool comma) {
  SampleReader::State s;
  s.source = "text";
  s.max_values = (int64_t)1 << 30;
  const char *p = text.data(), *e = p + text.size();
  while (p < e) {
    int64_t lines = 0;
    s.values.clear();
    s.rewritten.clear();
    s.count = 0;
    const char *next =
        comma ? s.scan_commas(p, e, true, 1, lines) : s.scan_blanks(p, e, true, lines);
    if (s.count > 0) break;
    p = next;
  }
  return std::vector<string>(s.values.begin(), s.values.end());
}

bool first_row_looks_like_names(const std::vector<std::vector<uint64_t>> &counts, int64_t rows) {
  if (rows < 3 || (double)counts.size() * log((double)rows) < log(1000.0)) return false;
  for (const std::vector<uint64_t> &n : counts) {
    if (n.size() < 2 || n[0] != 1) return false;
    for (size_t a = 1; a < n.size(); a++)
      if (n[a] < 2) return false;
  }
  return true;
}

std::vector<std::vector<uint64_t>> category_counts(const SampleTable &t) {
  std::vector<std::vector<uint64_t>> counts(t.nv);
  for (int v = 0; v < t.nv; v++) {
    counts[v].assign(t.ncat[v], 0);
    const CodeColumn &c = t.codes[v];
    for (int64_t i = 0; i < t.n; i++) counts[v][c[i]]++;
  }
  return counts;
}
