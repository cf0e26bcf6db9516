// Reading the numbers of the input files: white-space separated tokens, each
// of which must be a whole number of the expected kind.
#pragma once

#include <stdio.h>

#include <string>
#include <string_view>
#include <vector>

// Splits a stream into tokens separated by white space (as isspace says in
// the C locale: blank, tab, line feed, carriage return, vertical tab, form
// feed). Reads the stream in blocks; the reader for standard input is shared
// by everything that reads standard input, so a second reader continues
// right after the last token the first one took.
class TokenReader {
 public:
  explicit TokenReader(FILE *f);
  TokenReader(const TokenReader &) = delete;
  TokenReader &operator=(const TokenReader &) = delete;

  // The next token, or false at the end of the input. A token longer than
  // kMaxToken characters is cut to its first kMaxToken characters (and is
  // then no valid number).
  bool next(std::string_view &tok) {
    // Most tokens lie inside the block with white space after them.
    const char *b = buf_.data(), *p = b + pos_, *e = b + end_;
    while (p < e && is_space(*p)) p++;
    const char *q = p;
    while (q < e && !is_space(*q)) q++;
    if (q < e && q > p && (size_t)(q - p) < kMaxToken) {
      tok = last_ = std::string_view(p, q - p);
      pos_ = q - b;
      return true;
    }
    pos_ = p - b;
    return next_slow(tok);
  }
  // The next token when it is a plain unsigned decimal of at most nine
  // digits followed by white space inside the block, the usual count or
  // vertex; otherwise false, and nothing is taken.
  bool next_small_int(int &out) {
    const char *b = buf_.data(), *p = b + pos_, *e = b + end_;
    while (p < e && is_space(*p)) p++;
    const char *q = p;
    int v = 0;
    while (q < e && q - p < 9 && (unsigned)(*q - '0') <= 9) v = v * 10 + (*q++ - '0');
    if (q == p || q == e || !is_space(*q)) return false;
    last_ = std::string_view(p, q - p);
    pos_ = q - b;
    out = v;
    return true;
  }
  // Blank (32), tab, line feed, vertical tab, form feed, carriage return
  // (9 to 13), as one test on a bit mask.
  static bool is_space(char c) {
    unsigned u = (unsigned char)c;
    return u <= 32 && (0x100003E00ull >> u & 1);
  }
  // True when the stream reported a read error (not just its end).
  bool read_error() const { return error_; }
  int read_errno() const { return errno_; }
  // The last token returned by next(), until the next call.
  std::string_view last() const { return last_; }

  // The shared reader of standard input.
  static TokenReader &standard_input();

  static const size_t kMaxToken = 4096;

 private:
  bool next_slow(std::string_view &tok);  // across the end of the block
  bool fill();  // moves the unread bytes to the front and reads more
  FILE *f_;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false, error_ = false;
  int errno_ = 0;
  std::string_view last_;
};

// An input file opened by name with openf (header lines skipped; "-" is
// standard input) and the reader of its tokens; closed with closef when it
// goes out of scope. Standard input's reader is the shared one.
class TokenSource {
 public:
  explicit TokenSource(const char *name);
  ~TokenSource();
  TokenSource(const TokenSource &) = delete;
  TokenSource &operator=(const TokenSource &) = delete;
  TokenReader &operator*() { return *reader_; }
  TokenReader *operator->() { return reader_; }

 private:
  const char *name_;
  FILE *file_;
  TokenReader *reader_;
  bool owned_;
};

// A plain decimal int with an optional sign that fits in an int.
bool parse_int(std::string_view tok, int &out);
// A number as the "%lf" conversion reads it, taking the whole token.
bool parse_double(std::string_view tok, double &out);

// A token quoted for a message, with control bytes escaped and a long one cut.
std::string quote_token(std::string_view tok);

// Reads the next token as an int / a double. On failure sets why to a plain
// description such as "end of file" or "'2.0' is not an integer".
bool read_int_token(TokenReader &in, int &out, std::string &why);
inline bool read_int(TokenReader &in, int &out, std::string &why) {
  return in.next_small_int(out) || read_int_token(in, out, why);
}
bool read_double(TokenReader &in, double &out, std::string &why);
