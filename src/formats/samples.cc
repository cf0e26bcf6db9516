#include "formats/samples.h"

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif
#include <unistd.h>

#include "base/alloc.h"
#include "base/category_index.h"
#include "base/input.h"
#include "base/progress.h"
#include "base/threads.h"

// Blocks of at least this many bytes are pages of their own, which grow by
// moving pages (on Linux); smaller ones come from malloc.
static const size_t kMapBytes = (size_t)1 << 16;

CodeColumn::CodeColumn(const CodeColumn &o) : width_(o.width_) {
  if (o.size_ > 0) {
    resize_block(o.bytes());
    memcpy(p_, o.p_, o.bytes());
  }
  size_ = o.size_;
}

CodeColumn &CodeColumn::operator=(const CodeColumn &o) {
  if (this != &o) {
    CodeColumn copy(o);
    swap(copy);
  }
  return *this;
}

CodeColumn::~CodeColumn() {
#ifdef __linux__
  if (mapped_) {
    munmap(p_, cap_);
    return;
  }
#endif
  free(p_);
}

void CodeColumn::swap(CodeColumn &o) noexcept {
  std::swap(width_, o.width_);
  std::swap(size_, o.size_);
  std::swap(p_, o.p_);
  std::swap(cap_, o.cap_);
  std::swap(mapped_, o.mapped_);
}

void CodeColumn::resize_block(size_t bytes) {
  const size_t keep = std::min(bytes, this->bytes());
#ifdef __linux__
  if (bytes >= kMapBytes) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    bytes = (bytes + page - 1) / page * page;
    void *q;
    if (mapped_) {
      q = mremap(p_, cap_, bytes, MREMAP_MAYMOVE);
      if (q == MAP_FAILED) out_of_memory();
    } else {
      q = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (q == MAP_FAILED) out_of_memory();
      if (keep) memcpy(q, p_, keep);
      free(p_);
    }
    p_ = q;
    cap_ = bytes;
    mapped_ = true;
    return;
  }
  if (mapped_) {
    void *q = bytes ? malloc(bytes) : nullptr;
    if (bytes && !q) out_of_memory();
    if (keep) memcpy(q, p_, keep);
    munmap(p_, cap_);
    p_ = q;
    cap_ = bytes;
    mapped_ = false;
    return;
  }
#endif
  if (bytes == 0) {
    free(p_);
    p_ = nullptr;
    cap_ = 0;
    return;
  }
  void *q = realloc(p_, bytes);
  if (!q) out_of_memory();
  p_ = q;
  cap_ = bytes;
}

void CodeColumn::grow(size_t bytes) {
  if (bytes <= cap_) return;
  resize_block(std::max({bytes, 2 * cap_, (size_t)64}));
}

void CodeColumn::reserve(int64_t n) {
  if ((size_t)n * width_ > cap_) resize_block((size_t)n * width_);
}

void CodeColumn::shrink() {
  if (bytes() < cap_) resize_block(bytes());
}

namespace {

template <class T>
inline T load(const void *p, int64_t i) {
  T x;
  memcpy(&x, (const char *)p + i * sizeof(T), sizeof(T));
  return x;
}

// Rewrites the n codes at p from S to the wider D, in place: from the last
// one down, each read before the write of the same index, which lies at or
// after it.
template <class S, class D>
void widen_in_place(void *p, int64_t n) {
  for (int64_t i = n - 1; i >= 0; i--) {
    const D x = (D)load<S>(p, i);
    memcpy((char *)p + i * sizeof(D), &x, sizeof(D));
  }
}

template <class S, class D>
void map_codes(const void *from, int64_t n, const uint32_t *map, void *to) {
  const S *f = (const S *)from;
  D *t = (D *)to;
  for (int64_t i = 0; i < n; i++) t[i] = (D)map[f[i]];
}

template <class D>
void map_from(int from_width, const void *from, int64_t n, const uint32_t *map, void *to) {
  if (from_width == 1)
    map_codes<uint8_t, D>(from, n, map, to);
  else if (from_width == 2)
    map_codes<uint16_t, D>(from, n, map, to);
  else
    map_codes<uint32_t, D>(from, n, map, to);
}

}  // namespace

void CodeColumn::widen(uint32_t code) {
  // Every code so far moves to the next width that holds code, in the same
  // block, grown first.
  const int w = code <= 0xffff ? 2 : 4;
  grow((size_t)size_ * w);
  if (width_ == 1 && w == 2)
    widen_in_place<uint8_t, uint16_t>(p_, size_);
  else if (width_ == 1)
    widen_in_place<uint8_t, uint32_t>(p_, size_);
  else
    widen_in_place<uint16_t, uint32_t>(p_, size_);
  width_ = w;
}

void CodeColumn::append_mapped(const CodeColumn &from, const uint32_t *map, uint32_t max_code) {
  if (from.size_ == 0) return;
  if (max_code > this->max_code()) widen(max_code);
  grow((size_t)(size_ + from.size_) * width_);
  char *to = (char *)p_ + (size_t)size_ * width_;
  if (width_ == 1)
    map_from<uint8_t>(from.width_, from.p_, from.size_, map, to);
  else if (width_ == 2)
    map_from<uint16_t>(from.width_, from.p_, from.size_, map, to);
  else
    map_from<uint32_t>(from.width_, from.p_, from.size_, map, to);
  size_ += from.size_;
}

void CodeColumn::append(const CodeColumn &from, uint32_t max_code) {
  if (from.size_ == 0) return;
  if (max_code > this->max_code()) widen(max_code);
  grow((size_t)(size_ + from.size_) * width_);
  char *to = (char *)p_ + (size_t)size_ * width_;
  if (from.width_ == width_)
    memcpy(to, from.p_, from.bytes());
  else if (width_ == 1)
    for (int64_t i = 0; i < from.size_; i++) ((uint8_t *)to)[i] = (uint8_t)from[i];
  else if (width_ == 2)
    for (int64_t i = 0; i < from.size_; i++) ((uint16_t *)to)[i] = (uint16_t)from[i];
  else
    for (int64_t i = 0; i < from.size_; i++) ((uint32_t *)to)[i] = from[i];
  size_ += from.size_;
}

void CodeColumn::append_bytes(const uint8_t *from, int64_t n, size_t stride) {
  if (n <= 0) return;
  grow((size_t)(size_ + n) * width_);
  if (width_ == 1) {
    uint8_t *to = (uint8_t *)p_ + size_;
    for (int64_t i = 0; i < n; i++) to[i] = from[(size_t)i * stride];
  } else if (width_ == 2) {
    uint16_t *to = (uint16_t *)p_ + size_;
    for (int64_t i = 0; i < n; i++) to[i] = from[(size_t)i * stride];
  } else {
    uint32_t *to = (uint32_t *)p_ + size_;
    for (int64_t i = 0; i < n; i++) to[i] = from[(size_t)i * stride];
  }
  size_ += n;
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

// The most samples a table holds: codes are counted in 32 bits.
static const int64_t kMaxSamples = ((int64_t)1 << 32) - 1;

struct SampleReader::State {
  string source;
  bool header = false;
  WidthCheck width;
  Status error;  // the first thing wrong; nothing more is read after it
  int64_t max_values = (int64_t)1 << 30;
  RowSink sink, header_sink;

  // The text not yet taken: buf[begin, end); line is the line of buf[begin].
  std::vector<char> buf;
  const char *text = nullptr;  // a piece's text, in place of buf's
  size_t begin = 0, end = 0;
  size_t need = 0;  // a record is tried again only once this much is there
  int64_t line = 1;
  bool mark_checked = false, separator_known = false, names_left = false;
  int64_t first_line = 0;

  SampleTable t;
  // The categories of each column, with the cache of its short values.
  std::vector<ColumnCodes> cols;

  // A piece of a text read side by side with others (read(f, threads)):
  // its table has categories of its own, its lines are counted from 1 at
  // its start, and its first fault is kept as its line and text, for the
  // reader of the whole to name the line in the file.
  bool piece = false;
  // Parsing stops once the first line that is not blank has been taken.
  bool stop_when_started = false;
  int64_t error_line = 0;
  string error_text;
  bool started() const { return first_line != 0 && !names_left; }

  // The record being read: the values kept (up to cap), their number, the
  // values with "" inside them, rewritten.
  std::vector<std::string_view> values;
  int64_t count = 0;
  std::deque<string> rewritten;
  // A piece's column v begins with the table's first seeded[v] categories,
  // numbered as the table numbers them.
  std::vector<uint32_t> seeded;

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
  size_t piece_end(const char *b, size_t n) const;
  void parse_plain();
  Status read_in_pieces(FILE *f, int threads);
  void fail(int64_t at, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
};

void SampleReader::State::fail(int64_t at, const char *fmt, ...) {
  if (!error.ok()) return;
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  error_line = at;
  error_text = buf;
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
    cols.resize(t.nv);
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
  if (!piece && t.n >= kMaxSamples) return fail(0, "more than %lld samples", (long long)t.n);
  for (int v = 0; v < t.nv; v++) t.codes[v].push(cols[v].code(values[v]));
  t.n++;
}

void SampleReader::State::parse(bool at_end) {
  static const char kMark[] = "\xEF\xBB\xBF";
  need = 0;
  while (error.ok()) {
    if (stop_when_started && started()) return;
    const char *base = text ? text : buf.data();
    const char *b = base + begin, *e = base + end;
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
    begin = next - base;
    line += lines;
    if (count > 0) take_record(rec_line);
    if (!piece) progress("reading the samples", "lines", line, -1);
  }
}

// The records of a piece with commas between values and no quote in it,
// each value split and numbered in one pass: what parse would do with such
// text, faster. Stops at a record whose number of values is wrong (or at
// blanks that end the piece), leaving it to parse, which names the fault.
void SampleReader::State::parse_plain() {
  static const struct Stops {
    bool at[256] = {};
    Stops() { at[(unsigned char)','] = at[(unsigned char)'\n'] = at[(unsigned char)'\r'] = true; }
  } stops;
  const int nv = t.nv;
  std::vector<uint32_t> row(nv);
  // A row of one-byte values, each one its column's cache knows, takes a
  // look-up and a comparison a value: nv bytes, each followed by a comma
  // but the last, which a line end follows. A byte known is never a blank,
  // a comma or a line end, so such a row is split as below would split it.
  // Such rows go into a tile of rows, a row's codes side by side, which
  // goes into the columns a column at a time when full or before any other
  // row.
  std::vector<const uint8_t *> ones(nv);
  for (int v = 0; v < nv; v++) ones[v] = cols[v].ones();
  const size_t row_bytes = 2 * (size_t)nv;
  const int64_t kTileRows = std::max<int64_t>(16, 16384 / nv);
  std::vector<uint8_t> tile((size_t)kTileRows * nv);
  int64_t tiled = 0;
  auto flush = [&] {
    for (int v = 0; v < nv; v++) t.codes[v].append_bytes(tile.data() + v, tiled, nv);
    t.n += tiled;
    tiled = 0;
  };
  const char *p = text + begin, *e = text + end;
  while (p < e) {
    if ((size_t)(e - p) >= row_bytes) {
      const unsigned char *u = (const unsigned char *)p;
      uint8_t *small = tile.data() + (size_t)tiled * nv;
      unsigned bad = 0;
      for (int v = 0; v + 1 < nv; v++) {
        const uint8_t c = ones[v][u[2 * v]];
        bad |= (c == 0) | (u[2 * v + 1] != ',');
        small[v] = (uint8_t)(c - 1);
      }
      const uint8_t c = ones[nv - 1][u[row_bytes - 2]];
      small[nv - 1] = (uint8_t)(c - 1);
      const char end_of_line = p[row_bytes - 1];
      if (!bad && c != 0 && (end_of_line == '\n' || end_of_line == '\r')) {
        if (++tiled == kTileRows) flush();
        p += row_bytes;
        if (end_of_line == '\r' && p < e && *p == '\n') p++;
        line++;
        continue;
      }
    }
    if (tiled) flush();
    const char *q = p;
    while (q < e && is_blank(*q)) q++;
    if (q == e) break;
    if (is_line_end(*q)) {
      // A line of blanks.
      p = q + (*q == '\r' && q + 1 < e && q[1] == '\n' ? 2 : 1);
      line++;
      continue;
    }
    int v = 0;
    bool bad = false;
    for (const char *s = p;;) {
      while (s < e && is_blank(*s)) s++;
      q = s;
      while (q < e && !stops.at[(unsigned char)*q]) q++;
      const char *te = q;
      while (te > s && is_blank(te[-1])) te--;
      if (v == nv) {
        bad = true;
        break;
      }
      row[v] = cols[v].code(std::string_view(s, te - s));
      v++;
      if (q < e && *q == ',') {
        s = q + 1;
        continue;
      }
      break;
    }
    if (bad || v != nv) break;
    for (int i = 0; i < nv; i++) t.codes[i].push(row[i]);
    t.n++;
    p = q;
    if (p < e) {
      p += *p == '\r' && p + 1 < e && p[1] == '\n' ? 2 : 1;
      line++;
    }
  }
  if (tiled) flush();
  begin = p - text;
}

// Where a piece of text that begins at the start of a record may end: just
// after the last record that ends inside it, or 0 if none does. Without a
// quote in the text (or with white space between values) every line end
// ends a record; a carriage return that ends the text may be the first half
// of one. Otherwise the records are scanned from the start, quoted values
// and all. At a fault the whole text is one piece, whose reader meets the
// same fault on the same line.
size_t SampleReader::State::piece_end(const char *b, size_t n) const {
  const char *e = b + n;
  if (!t.comma || !memchr(b, '"', n)) {
    for (const char *p = e; p > b;) {
      p--;
      if (*p == '\n' || (*p == '\r' && p + 1 < e)) return p + 1 - b;
    }
    return 0;
  }
  State scan;
  scan.source = source;
  scan.t.comma = true;
  scan.first_line = 1;
  scan.t.nv = -1;  // no value is kept, only counted
  const char *p = b, *cut = b;
  while (p < e) {
    int64_t lines = 0;
    scan.count = 0;
    const char *next = scan.scan_commas(p, e, false, 1, lines);
    if (!scan.error.ok()) return n;
    if (!next) break;
    cut = p = next;
  }
  return cut - b;
}

// The text after the first record, read in pieces of a quarter of a
// megabyte that end at record ends, a round of them at a time: while one
// thread reads the next round, the pieces of this one are parsed side by
// side, each into categories of its own; then, in file order, each piece's
// first fault is reported at its line in the file, its categories are
// numbered in the table's (in their order of first appearance in the piece,
// so the table's stay in order of first appearance in the file), and each
// column's codes are mapped onto the table's side by side.
Status SampleReader::State::read_in_pieces(FILE *f, int threads) {
  // Pieces small enough that two rounds of them take little room beside
  // the table, large enough that a round is much more work than its start.
  const int nv = t.nv;
  // A quarter of a megabyte, or room for some 256 rows of one-byte values
  // of a wide table, whose pieces' columns would otherwise cost more than
  // their rows.
  const size_t kPiece = std::max<size_t>((size_t)1 << 18, (size_t)nv * 512);
  const int per_round = threads;
  // The text of a piece, its room kept from round to round.
  struct Text {
    std::unique_ptr<char[]> p;
    size_t cap = 0, n = 0;
  };
  // A round's texts, read by one thread: the text after the last piece's
  // end is carried to the next round.
  struct Round {
    std::vector<Text> texts;
    int count = 0;
    bool eof = false;
    int err = 0;  // errno of a failed read
  };
  // The bytes left in a regular file, to reserve the columns' room once
  // from the first round's rows a byte (grown a column at a time, side by
  // side, they would wait on each other's remapping); -1: not known.
  int64_t left = -1;
  // Where the next round begins in a named regular file whose pieces each
  // thread reads for itself (-1: one thread reads them, in order), and the
  // file's size.
  int64_t at = -1, size = -1;
  {
    struct stat st;
    const off_t pos = ftello(f);
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && pos >= 0 && st.st_size >= pos) {
      left = (int64_t)(st.st_size - pos) + (int64_t)(end - begin);
      // The text not yet taken is what the file holds just before pos:
      // checked, as the pieces are read again from there.
      const size_t n = end - begin;
      std::vector<char> again(n);
      if (threads > 1 && f != stdin && (int64_t)pos >= (int64_t)n &&
          (n == 0 || (pread(fileno(f), again.data(), n, pos - (off_t)n) == (ssize_t)n &&
                      memcmp(again.data(), buf.data() + begin, n) == 0))) {
        at = (int64_t)pos - (int64_t)n;
        size = (int64_t)st.st_size;
        begin = end;
      }
    }
  }
  bool reserved = false;
  std::vector<char> carry(buf.begin() + begin, buf.begin() + end);
  std::vector<char>().swap(buf);
  begin = end = 0;
  auto read_round = [&](Round &r) {
    AllocScope scope("the text of the samples");
    r.texts.resize(per_round);
    r.count = 0;
    while (r.count < per_round && !r.eof) {
      Text &x = r.texts[r.count];
      size_t want = kPiece;
      x.n = 0;
      for (;;) {
        if (x.cap < x.n + carry.size() + want) {
          const size_t cap = std::max(x.n + carry.size() + want, 2 * x.cap);
          std::unique_ptr<char[]> q(new char[cap]);
          if (x.n) memcpy(q.get(), x.p.get(), x.n);
          x.p.swap(q);
          x.cap = cap;
        }
        if (!carry.empty()) {
          memcpy(x.p.get() + x.n, carry.data(), carry.size());
          x.n += carry.size();
          carry.clear();
        }
        const size_t got = fread(x.p.get() + x.n, 1, want, f);
        x.n += got;
        if (got == 0) {
          if (ferror(f)) r.err = errno ? errno : EIO;
          r.eof = true;
          break;
        }
        const size_t cut = piece_end(x.p.get(), x.n);
        if (cut > 0) {
          carry.assign(x.p.get() + cut, x.p.get() + x.n);
          x.n = cut;
          break;
        }
        want = x.n;  // no record ends yet: read as much again
      }
      if (x.n > 0) r.count++;
    }
  };
  // Piece i of the round that begins at `at` (a record's start), read by
  // the thread that parses it: from the first record that begins at or
  // after at + i * kPiece to the first that begins at or after the next
  // piece's nominal start. A record begins after each line end (a carriage
  // return and a line feed being one) in text without a quote: a piece
  // with one is flagged, and one thread reads the file on from its start.
  // Two neighbours find the record between them by the same rule, so the
  // pieces tile the text. The piece's text is x.p[out.from, x.n).
  struct Fetched {
    size_t from = 0;
    int64_t start = 0, end = 0;  // in the file
    bool quoted = false;
    int err = 0;
  };
  auto fetch = [&](int i, Text &x, Fetched &out) {
    const int64_t nominal = at + (int64_t)i * (int64_t)kPiece;
    const int64_t base = i == 0 ? at : nominal - 1;
    x.n = 0;
    bool eof = false;
    // Reads on until x holds `want` bytes from base, or the file ends.
    auto have = [&](size_t want) {
      if (x.cap < want) {
        const size_t cap = std::max(want, 2 * x.cap);
        std::unique_ptr<char[]> q(new char[cap]);
        if (x.n) memcpy(q.get(), x.p.get(), x.n);
        x.p.swap(q);
        x.cap = cap;
      }
      while (!eof && x.n < want && !out.err) {
        const ssize_t got = pread(fileno(f), x.p.get() + x.n, want - x.n, base + (off_t)x.n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) out.err = errno ? errno : EIO;
        if (got <= 0) eof = true;
        if (got > 0) x.n += (size_t)got;
      }
    };
    // Just after the first line end at or after offset `from` of x (a line
    // feed, a carriage return and one, or a carriage return alone), or x.n
    // where the file ends first.
    auto record_after = [&](size_t from) -> size_t {
      for (;; from++) {
        if (from >= x.n) {
          if (eof || out.err) return x.n;
          have(x.n + kPiece);
          if (from >= x.n) return x.n;
        }
        const char c = x.p[from];
        if (c == '\n') return from + 1;
        if (c != '\r') continue;
        if (from + 1 >= x.n && !eof && !out.err) have(x.n + 1);
        return from + 1 + (from + 1 < x.n && x.p[from + 1] == '\n');
      }
    };
    if (nominal >= size) {
      out.start = out.end = size;
      return;
    }
    have(kPiece + (i == 0 ? 0 : 1) + 4096);
    const size_t first = i == 0 ? 0 : record_after(0);
    const size_t last =
        std::max(first, record_after((size_t)(nominal + (int64_t)kPiece - 1 - base)));
    out.from = first;
    out.start = base + (int64_t)first;
    out.end = base + (int64_t)last;
    x.n = last;
    out.quoted = t.comma && memchr(x.p.get() + first, '"', last - first) != nullptr;
  };
  std::vector<Fetched> fetched;
  // The pieces' columns, kept with their room from round to round, and
  // their categories, renewed by the thread that parses the next piece
  // (freed by this one, a piece at a time, they made the others wait).
  struct Spare {
    std::vector<CodeColumn> codes;
    std::vector<ColumnCodes> cols;
  };
  std::vector<Spare> spare;
  WorkerPool pool(threads);
  Round rounds[2];
  if (threads > 1) {
    // The room of two rounds of pieces' columns and of a round's texts is
    // made here, before the threads start: made by them side by side, the
    // growth of their heaps held up one another's first touches of pages.
    AllocScope scope("the sample table");
    const int64_t rows = (int64_t)((kPiece + 4096) / (2 * nv)) + 1;
    spare.resize(2 * (size_t)per_round);
    for (Spare &sp : spare) {
      sp.codes.resize(nv);
      for (CodeColumn &c : sp.codes) c.reserve(rows);
    }
    if (at >= 0) {
      rounds[0].texts.resize(per_round);
      for (Text &x : rounds[0].texts) {
        x.cap = kPiece + 4096 + 1;
        x.p.reset(new char[x.cap]);
      }
    }
  }
  if (at < 0) read_round(rounds[0]);
  // The pieces being parsed, and those of the round before, whose
  // categories are numbered in the table's and whose codes are mapped onto
  // the table's columns meanwhile, a column at a time, side by side: each
  // column's pieces in file order.
  std::vector<std::unique_ptr<State>> round, last;
  std::vector<std::vector<uint32_t>> maps(nv);  // a column's piece's codes in the table's
  // The categories so far of each column of at most kSeeds of them, which
  // every piece of the next round numbers first, as the table does: a
  // piece that meets no others has the table's codes, copied as they are.
  const uint32_t kSeeds = 64;
  std::vector<std::vector<string>> seeds(nv);
  auto append_last = [&](int v) {
    AllocScope scope("the sample table");
    std::vector<uint32_t> &map = maps[v];
    for (size_t i = 0; i < last.size(); i++) {
      const CategoryIndex &local = last[i]->cols[v].index;
      const uint32_t seeded = last[i]->seeded.empty() ? 0 : last[i]->seeded[v];
      const uint32_t top0 = cols[v].index.size() ? cols[v].index.size() - 1 : 0;
      if (local.size() == seeded) {
        t.codes[v].append(last[i]->t.codes[v], top0);
      } else {
        map.resize(local.size());
        for (uint32_t c = 0; c < seeded; c++) map[c] = c;
        for (uint32_t c = seeded; c < local.size(); c++)
          map[c] = cols[v].index.intern(local.text(c));
        const uint32_t top = cols[v].index.size() ? cols[v].index.size() - 1 : 0;
        t.codes[v].append_mapped(last[i]->t.codes[v], map.data(), top);
      }
      last[i]->t.codes[v].clear();
    }
  };
  for (int r = 0;; r ^= 1) {
    const bool each = at >= 0;  // each thread reads its piece
    // Pieces read by each thread are parsed at once: one round's texts do.
    Round &now = rounds[each ? 0 : r];
    if (each) {
      now.texts.resize(per_round);
      now.count = per_round;
      fetched.assign(per_round, Fetched());
    }
    if (now.err)
      return input_error(CheckSite::none, source, 0, "cannot read: %s", strerror(now.err));
    if (now.count == 0) break;
    // The next round is read while this one is parsed and merged.
    Workers reader;
    if (!each) rounds[r ^ 1].count = 0;
    if (!each && !now.eof && threads > 1) reader.start([&] { read_round(rounds[r ^ 1]); });
    // Joins the reader however this round ends.
    struct Join {
      Workers &w;
      ~Join() {
        try {
          w.join();
        } catch (...) {
        }
      }
    } join{reader};
    round.clear();
    for (int v = 0; v < nv; v++)
      for (uint32_t c = (uint32_t)seeds[v].size(); c < std::min(cols[v].index.size(), kSeeds); c++)
        seeds[v].emplace_back(cols[v].index.text(c));
    for (int i = 0; i < now.count; i++) {
      std::unique_ptr<State> p(new State);
      p->source = source;
      p->piece = true;
      p->mark_checked = p->separator_known = true;
      p->t.comma = t.comma;
      p->t.nv = nv;
      p->first_line = first_line;
      p->max_values = max_values;
      p->seeded.resize(nv);
      for (int v = 0; v < nv; v++) p->seeded[v] = (uint32_t)seeds[v].size();
      if (!each) {
        p->text = now.texts[i].p.get();
        p->end = now.texts[i].n;
      }
      if (!spare.empty()) {
        p->t.codes.swap(spare.back().codes);
        p->cols.swap(spare.back().cols);
        spare.pop_back();
      }
      round.push_back(std::move(p));
    }
    // This round's pieces first, then the last round's columns, as the
    // threads come free: the columns, each short, fill the wait for the
    // slowest piece.
    const int columns = last.empty() ? 0 : nv;
    const int pieces = (int)round.size();
    pool.run(columns + pieces, [&](int i) {
      if (i >= pieces) return append_last(i - pieces);
      State &p = *round[i];
      AllocScope scope("the sample table");
      if (each) {
        Text &x = now.texts[i];
        fetch(i, x, fetched[i]);
        if (fetched[i].err || fetched[i].quoted) return;
        p.end = x.n - fetched[i].from;
        p.text = p.end ? x.p.get() + fetched[i].from : "";
      }
      // Room for the rows of the piece if its values take a byte each (a
      // row of nv values then takes 2 nv bytes with its separators and line
      // end); shorter rows (of empty values) grow the columns.
      const int64_t rows = (int64_t)(p.end / (2 * nv)) + 1;
      p.cols.resize(nv);
      for (ColumnCodes &c : p.cols) c = ColumnCodes();
      for (int v = 0; v < nv; v++)
        for (const string &x : seeds[v]) p.cols[v].code(x);
      p.t.codes.resize(nv);
      for (CodeColumn &c : p.t.codes) c.reserve(rows);
      if (p.t.comma && !memchr(p.text, '"', p.end)) p.parse_plain();
      p.parse(true);
    });
    for (std::unique_ptr<State> &p : last)
      spare.push_back({std::move(p->t.codes), std::move(p->cols)});
    last.clear();
    // Where the pieces read by each thread stop: at the end of the file, or
    // at a piece with a quote, from whose start on one thread reads.
    bool to_one_reader = false;
    if (each) {
      size_t keep = round.size();
      for (size_t i = 0; i < round.size(); i++) {
        if (fetched[i].err)
          return input_error(CheckSite::none, source, 0, "cannot read: %s",
                             strerror(fetched[i].err));
        if (fetched[i].quoted) {
          keep = i;
          break;
        }
      }
      at = keep < round.size() ? fetched[keep].start : fetched.back().end;
      round.resize(keep);
      if (keep < fetched.size() || at >= size) {
        if (fseeko(f, (off_t)at, SEEK_SET) != 0)
          return input_error(CheckSite::none, source, 0, "cannot read: %s", strerror(errno));
        at = -1;
        to_one_reader = true;
      }
    }
    for (size_t i = 0; i < round.size(); i++) {
      State &p = *round[i];
      if (t.n + p.t.n > kMaxSamples) {
        t.n = kMaxSamples;
        fail(0, "more than %lld samples", (long long)t.n);
        return error;
      }
      if (!p.error.ok())
        return input_error(CheckSite::none, source, p.error_line + line - 1, "%s",
                           p.error_text.c_str());
      line += p.line - 1;
      t.n += p.t.n;
    }
    if (!reserved && left > 0 && !round.empty()) {
      // Room for the rows the rest of the file holds at this round's rows a
      // byte, and a little more; pages untouched take no memory, and the
      // room left over goes when the table is finished.
      reserved = true;
      size_t bytes = 0;
      for (const std::unique_ptr<State> &p : round) bytes += p->end;
      if (bytes > 0) {
        AllocScope scope("the sample table");
        const double rows = (double)t.n * ((double)left / (double)bytes) * 1.02 + 1024;
        if (rows < (double)kMaxSamples)
          for (int v = 0; v < nv; v++) t.codes[v].reserve((int64_t)rows);
      }
    }
    last.swap(round);
    progress("reading the samples", "lines", line, -1);
    reader.join();
    if (to_one_reader || (!now.eof && threads == 1)) read_round(rounds[r ^ 1]);
  }
  if (!last.empty()) pool.run(nv, append_last);
  last.clear();
  round.clear();
  spare.clear();
  for (Round &r : rounds) r.texts.clear();
#ifdef __GLIBC__
  // The pieces' room, freed by many threads, goes back to the system rather
  // than staying with the threads' heaps beside the table.
  malloc_trim(0);
#endif
  return Status();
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

Status SampleReader::read(FILE *f, int threads) {
  State &s = *s_;
  // Without a sink, the head is read here up to its first line (in a small
  // block, so that the first piece is no larger than the others), and the
  // rest in pieces.
  const bool pieces = threads >= 1 && !s.sink;
  const size_t kBlock = pieces ? 1 << 16 : 1 << 20;
  s.stop_when_started = pieces;
  while (s.error.ok() && !(pieces && s.started())) {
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
  s.stop_when_started = false;
  if (s.error.ok() && pieces && s.started()) s.error = s.read_in_pieces(f, threads);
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
    const CategoryIndex &index = s.cols[v].index;
    s.t.ncat.push_back(index.size());
    std::vector<string> cats(index.size());
    for (uint32_t c = 0; c < cats.size(); c++) cats[c] = std::string(index.text(c));
    s.t.categories.push_back(std::move(cats));
  }
  std::vector<ColumnCodes>().swap(s.cols);
  t = std::move(s.t);
  s.t = SampleTable();
  return Status();
}

Status read_samples(const string &name, bool header, SampleTable &t, WidthCheck width,
                    int64_t max_values, int threads) {
  // The data's first line is read even if it begins with '#'. Nothing else
  // reads standard input, so its stream is read directly, in blocks.
  Input in;
  TRY(in.open(name, HeaderLines::none));
  AllocScope scope("the sample table");
  SampleReader r(in.source(), header, std::move(width), max_values);
  TRY(r.read(in.file(), threads));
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

bool first_row_looks_like_names(const SampleTable &t) {
  if (t.n < 3 || (double)t.nv * log((double)t.n) < log(1000.0)) return false;
  for (int v = 0; v < t.nv; v++) {
    if (t.ncat[v] < 2) return false;
    const CodeColumn &c = t.codes[v];
    int64_t seen = 0;
    for (int64_t i = 0; i < t.n && seen < 2; i++) seen += c[i] == 0;
    if (seen != 1) return false;
  }
  return first_row_looks_like_names(category_counts(t), t.n);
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
