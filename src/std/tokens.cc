/*
 * Turns a stream into white-space separated tokens and checks each one strictly as an int or a
 * double. Tokens are views into the reader's block buffer, so a later refill may overwrite them;
 * the parsers and messages use them before the next read. Failed reads come back as false plus a
 * text saying why.
 */
#include "std/tokens.h"

#include "std/files.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <climits>

static const size_t kBlock = 1 << 16;


TokenReader::TokenReader(FILE *f) : f_(f), buf_(kBlock + TokenReader::kMaxToken) {}

TokenReader &TokenReader::standard_input() {
  static TokenReader reader(stdin);
  return reader;
}

// Sliding the unread bytes to the front keeps a partly scanned token whole, but moves it: offsets
// must be taken from pos_ again afterwards. Callers leave fewer than kMaxToken bytes unread, so
// there is room for at least a block. A short read marks the end for good.
bool TokenReader::fill() {
  if (eof_) return false;
  size_t left = end_ - pos_;
  memmove(buf_.data(), buf_.data() + pos_, left);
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
    if (!fill()) return false;
  }
  // The token may run across the end of the block: fill() keeps its start.
  size_t len = 0;
  // len counts from pos_, so it stays right when fill() resets pos_ to 0. At the end of the input
  // the bytes gathered so far are the token.
  for (;;) {
    while (pos_ + len < end_ && len < kMaxToken && !is_space(buf_[pos_ + len])) len++;
    if (pos_ + len < end_ || len >= kMaxToken) break;
    if (!fill()) break;
  }
  tok = last_ = std::string_view(buf_.data() + pos_, len);
  pos_ += len;
  return true;
}

TokenSource::TokenSource(const char *name) : name_(name), file_(openf(name, "r")) {
  // Standard input must go through the one shared reader, since a private one would keep the bytes
  // it had read ahead.
  if (file_ == stdin) {
    reader_ = &TokenReader::standard_input();
    owned_ = false;
  } else {
    reader_ = new TokenReader(file_);
    owned_ = true;
  }
}

TokenSource::~TokenSource() {
  if (owned_) delete reader_;
  closef(name_, file_);
}

bool parse_int(std::string_view tok, int &out) {
  // A token of kMaxToken characters may be a longer one cut short.
  if (tok.size() >= TokenReader::kMaxToken) return false;
  const char *p = tok.data(), *e = p + tok.size();
  bool neg = false;
  if (p != e && (*p == '+' || *p == '-')) neg = *p++ == '-';
  if (p == e) return false;
  while (e - p > 1 && *p == '0') p++;  // leading zeros change nothing
  if (e - p > 10) return false;        // more digits than an int has
  long long v = 0;
  for (; p < e; p++) {
    // A character below '0' wraps to a huge unsigned value, so one comparison rejects both sides.
    unsigned d = (unsigned char)*p - '0';
    if (d > 9) return false;
    v = v * 10 + d;
  }
  // The negative range reaches one further: -2147483648 passes, 2147483648 does not. Ten digits
  // cannot overflow v.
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
  // strtod would stop at the NUL and the end test below would accept the part before it.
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

std::string quote_token(std::string_view tok) {
  std::string s;
  for (char c : tok.substr(0, 40)) {
    if ((unsigned char)c < 32 || (unsigned char)c >= 127) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\x%02x", (unsigned char)c);
      s += esc;
    } else {
      s += c;
    }
  }
  if (tok.size() > 40) s += "...";
  return "'" + s + "'";
}

bool read_int_token(TokenReader &in, int &out, std::string &why) {
  std::string_view tok;
  bool got = in.next(tok);
  // A rejected token has still been consumed.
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
