#include "base/input.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <charconv>

#include "base/text.h"

static const size_t kBlock = 1 << 16;

// The line feeds in [p, e). Runs of 255 bytes are counted into one byte,
// which lets the compiler compare and add 16 bytes at a time.
static int64_t count_line_feeds(const char *p, const char *e) {
  int64_t n = 0;
  for (; e - p >= 255; p += 255) {
    unsigned char run = 0;
    for (int i = 0; i < 255; i++) run += p[i] == '\n';
    n += run;
  }
  for (; p < e; p++) n += *p == '\n';
  return n;
}

TokenReader::TokenReader(FILE *f, int64_t first_line)
    : f_(f),
      buf_(kBlock + TokenReader::kMaxToken),
      counted_line_(first_line),
      item_line_(first_line) {}

TokenReader &TokenReader::standard_input() {
  static TokenReader reader(stdin);
  return reader;
}

bool TokenReader::fill() {
  if (eof_) return false;
  // The line feeds of what is discarded are counted now, split where the
  // last item starts if that goes too.
  const char *b = buf_.data();
  if (last_.data() && (size_t)(last_.data() - b) < pos_) {
    item_line_ = counted_line_ + count_line_feeds(b + counted_, last_.data());
    counted_line_ = item_line_;
    counted_ = last_.data() - b;
    last_ = std::string_view();
  }
  counted_line_ += count_line_feeds(b + counted_, b + pos_);
  counted_ = 0;
  size_t left = end_ - pos_;
  discarded_ += pos_;
  memmove(buf_.data(), buf_.data() + pos_, left);
  if (last_.data()) last_ = std::string_view(last_.data() - pos_, last_.size());
  pos_ = 0;
  end_ = left;
  size_t room = buf_.size() - end_;
  size_t got = fread(buf_.data() + end_, 1, room, f_);
  end_ += got;
  if (got < room) {
    eof_ = true;
    if (ferror(f_)) {
      error_ = true;
      errno_ = errno;
    }
  }
  return got > 0;
}

bool TokenReader::next_slow(std::string_view &tok) {
  for (;;) {
    while (pos_ < end_ && is_space(buf_[pos_])) pos_++;
    if (pos_ < end_) break;
    if (!fill()) {
      mark(pos_);
      return false;
    }
  }
  // The token may run across the end of the block: fill() keeps its start.
  size_t len = 0;
  for (;;) {
    while (pos_ + len < end_ && len < kMaxToken && !is_space(buf_[pos_ + len])) len++;
    if (pos_ + len < end_ || len >= kMaxToken) break;
    if (!fill()) break;
  }
  tok = last_ = std::string_view(buf_.data() + pos_, len);
  pos_ += len;
  return true;
}

int TokenReader::peek() {
  if (pos_ == end_ && !fill()) return EOF;
  return (unsigned char)buf_[pos_];
}

bool TokenReader::read_line(std::string &line, size_t max_bytes) {
  line.clear();
  if (pos_ == end_ && !fill()) {
    mark(pos_);
    return false;
  }
  mark(pos_);
  for (;;) {
    const char *p = buf_.data() + pos_, *e = buf_.data() + end_;
    const char *nl = (const char *)memchr(p, '\n', e - p);
    const char *stop = nl ? nl : e;
    if (line.size() + (stop - p) > max_bytes) {
      too_long_ = max_bytes;
      return false;
    }
    line.append(p, stop);
    if (nl) {
      pos_ = nl + 1 - buf_.data();
      return true;
    }
    pos_ = end_;
    if (!fill()) return true;  // the last line, not empty, without a line feed
  }
}

Status TokenReader::status() {
  if (too_long_)
    return input_error(CheckSite::none, source_name(name_), line(), "longer than %zu bytes",
                       too_long_);
  if (error_)
    return input_error(CheckSite::none, source_name(name_), 0, "cannot read: %s", strerror(errno_));
  return Status();
}

void TokenReader::drop_byte_order_mark() {
  if (discarded_ + (int64_t)pos_ != 0) return;
  while (end_ - pos_ < 3 && fill()) {
  }
  if (end_ - pos_ >= 3 && memcmp(buf_.data() + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
}

void TokenReader::skip_comment_lines() {
  while (peek() == '#') {
    for (;;) {
      const char *p = buf_.data() + pos_, *e = buf_.data() + end_;
      const char *nl = (const char *)memchr(p, '\n', e - p);
      if (nl) {
        pos_ = nl + 1 - buf_.data();
        break;
      }
      pos_ = end_;
      if (!fill()) return;
    }
  }
}

void TokenReader::read_rest(std::string &text) {
  mark(pos_);
  do {
    text.append(buf_.data() + pos_, end_ - pos_);
    pos_ = end_;
  } while (fill());
}

int64_t TokenReader::line() {
  if (!last_.data()) return item_line_;
  const char *b = buf_.data();
  counted_line_ += count_line_feeds(b + counted_, last_.data());
  counted_ = last_.data() - b;
  return counted_line_;
}

int64_t TokenReader::position_line() const {
  const char *b = buf_.data();
  return counted_line_ + count_line_feeds(b + counted_, b + pos_);
}

std::string source_name(const std::string &name) {
  return name == "-" ? std::string("standard input") : name;
}

Status one_standard_input(std::initializer_list<std::pair<const char *, std::string>> inputs) {
  const char *first = nullptr;
  for (const auto &in : inputs) {
    if (in.second != "-") continue;
    if (first)
      return usage_error(std::string("--") + first + " and --" + in.first +
                         " cannot both be standard input");
    first = in.first;
  }
  return Status();
}

int skip_header_lines(FILE *f, HeaderLines rule) {
  if (rule == HeaderLines::none) return 0;
  int line_ends = 0;
  for (;;) {
    int c = getc(f);
    if (c == EOF) return line_ends;
    if (c != '#') {
      ungetc(c, f);
      return line_ends;
    }
    // The rest of the line; by the pieces rule only as much as fgets puts
    // into a 1024-byte buffer: at most 1023 characters, up to and with a
    // line end.
    int room = 1023;
    while ((c = getc(f)) != EOF && c != '\n')
      if (rule == HeaderLines::pieces && --room == 0) break;
    if (c == EOF) return line_ends;
    if (c == '\n') line_ends++;
  }
}

Status Input::open(const std::string &name, HeaderLines rule) {
  name_ = name;
  source_ = source_name(name);
  if (name == "-") {
    file_ = stdin;
    reader_ = &TokenReader::standard_input();
    reader_->set_name(name);
    if (rule == HeaderLines::whole) reader_->drop_byte_order_mark();
    first_line_ = reader_->position_line();
    return Status();
  }
  const char *mode = rule == HeaderLines::pieces ? "r" : "rb";
  file_ = fopen(name.c_str(), mode);
  if (!file_) {
    Error e = input_error(CheckSite::open_read, source_, 0, "%s", strerror(errno));
    e.tool_reason = strf("cannot open '%s' (mode %s): %s", name.c_str(), mode, strerror(errno));
    return e;
  }
  named_ = true;
  start_reading(rule);
  return Status();
}

void Input::start_reading(HeaderLines rule) {
  // The pieces rule skips the header on the stream, as the tool always has.
  int header_line_ends = rule == HeaderLines::pieces ? skip_header_lines(file_, rule) : 0;
  owned_.reset(new TokenReader(file_, 1 + header_line_ends));
  owned_->set_name(name_);
  reader_ = owned_.get();
  if (rule == HeaderLines::whole) {
    reader_->drop_byte_order_mark();
    reader_->skip_comment_lines();
  }
}

Status Input::open_bytes(std::string_view data, HeaderLines rule) {
  bytes_.assign(data);
  name_ = source_ = "bytes in memory";
  file_ = fmemopen(bytes_.data(), bytes_.size(), "r");
  if (!file_)
    return input_error(CheckSite::none, source_, 0, "cannot read %zu bytes in memory: %s",
                       bytes_.size(), strerror(errno));
  start_reading(rule);
  return Status();
}

Input::~Input() {
  owned_.reset();
  if (file_ && file_ != stdin) fclose(file_);
}

// What "%d" reads, with what strtol does beyond the range of a long.
static bool parse_leading_int(const char *p, const char *e, int &out) {
  while (p < e && TokenReader::is_space(*p)) p++;
  bool neg = false;
  if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
  if (p == e || (unsigned)(*p - '0') > 9) return false;
  // The magnitude, held at LONG_MAX + 1 once it gets there.
  const unsigned long long cap = (unsigned long long)LONG_MAX + 1;
  unsigned long long v = 0;
  for (; p < e && (unsigned)(*p - '0') <= 9; p++)
    v = v > cap / 10 ? cap : std::min(cap, v * 10 + (*p - '0'));
  long clamped = neg ? (v == cap ? LONG_MIN : -(long)v) : (v == cap ? LONG_MAX : (long)v);
  out = (int)clamped;
  return true;
}

bool parse_int(std::string_view tok, int &out, IntSyntax syntax) {
  const char *p = tok.data(), *e = p + tok.size();
  if (syntax == IntSyntax::leading) return parse_leading_int(p, e, out);
  bool neg = false;
  if (syntax == IntSyntax::whole) {
    // A token of kMaxToken characters may be a longer one cut short.
    if (tok.size() >= TokenReader::kMaxToken) return false;
    if (p != e && (*p == '+' || *p == '-')) neg = *p++ == '-';
  }
  if (p == e) return false;
  while (e - p > 1 && *p == '0') p++;  // leading zeros change nothing
  if (e - p > 10) return false;        // more digits than an int has
  long long v = 0;
  for (; p < e; p++) {
    unsigned d = (unsigned char)*p - '0';
    if (d > 9) return false;
    v = v * 10 + d;
  }
  if (neg ? v > 1ll + INT_MAX : v > INT_MAX) return false;
  out = neg ? (int)-v : (int)v;
  return true;
}

bool parse_double(std::string_view tok, double &out) {
  const char *b = tok.data(), *e = b + tok.size();
  if (b == e) return false;
  // The fast path takes plain decimal numbers; everything else (a '+' sign,
  // hexadecimal, inf, nan, values beyond the range of a double) goes
  // through strtod, which reads exactly what "%lf" reads.
  if (*b != '+') {
    auto r = std::from_chars(b, e, out, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == e) return true;
  }
  char small[TokenReader::kMaxToken + 1];
  if (tok.size() >= TokenReader::kMaxToken) return false;
  memcpy(small, b, tok.size());
  small[tok.size()] = 0;
  if (memchr(small, 0, tok.size())) return false;  // a NUL byte inside
  char *end;
  errno = 0;
  out = strtod(small, &end);
  return end != small && *end == 0;
}

static std::string found(const TokenReader &in, bool got, std::string_view tok) {
  if (!got)
    return in.read_error() ? std::string("read error (") + strerror(in.read_errno()) + ")"
                           : std::string("end of file");
  return quote_token(tok);
}

bool read_int_token(TokenReader &in, int &out, std::string &why) {
  std::string_view tok;
  bool got = in.next(tok);
  if (got && parse_int(tok, out)) return true;
  why = got ? found(in, got, tok) + " is not an integer" : found(in, got, tok);
  return false;
}

bool read_double(TokenReader &in, double &out, std::string &why) {
  std::string_view tok;
  bool got = in.next(tok);
  if (got && parse_double(tok, out)) return true;
  why = got ? found(in, got, tok) + " is not a number" : found(in, got, tok);
  return false;
}
