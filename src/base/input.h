// The one way input is read: a file by name, standard input or bytes in
// memory, with a named rule for the '#' lines at its head, read as white-space
// separated tokens (each with its line) or as lines; and the parsers of the
// numbers in them.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// How the '#' lines at the head of a named input are treated.
enum class HeaderLines {
  // Nothing is skipped: a '#' line is data.
  none,
  // greedy_htree's rule: a line is consumed in pieces of at most 1023
  // characters after the '#'; what remains of a longer line is examined as
  // if it began a new line.
  pieces,
  // The other programs' rule: every line at the head that begins with '#'
  // is skipped whole, however long; a UTF-8 byte-order mark before the
  // first line is dropped.
  whole,
};

// Skips the header lines at the current position of f by rule and returns
// the number of line ends it consumed, by which the line numbers of what
// follows are shifted.
int skip_header_lines(FILE *f, HeaderLines rule);

// The name of an input or output as messages give it: "standard input" for "-".
std::string source_name(const std::string &name);

// A usage Error if two of the inputs are standard input, which each would
// need all of: "--whgraph and --htree cannot both be standard input".
// inputs: the options' names and the files they name.
Status one_standard_input(std::initializer_list<std::pair<const char *, std::string>> inputs);

// Splits a stream into tokens separated by white space (as isspace says in
// the C locale: blank, tab, line feed, carriage return, vertical tab, form
// feed), or into lines. Reads the stream in blocks; the reader for standard
// input is shared by everything that reads standard input, so a second
// reader continues right after the last token or line the first one took.
class TokenReader {
 public:
  // Reads f from where it stands, which is line first_line of the input.
  explicit TokenReader(FILE *f, int64_t first_line = 1);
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

  // The next byte as an unsigned char, without taking it, or EOF at the end.
  int peek();
  // The next line without its line feed, or false at the end of the input.
  // A last line without a line feed is a line when it is not empty. A line
  // of more than max_bytes bytes is not read (a stream without line feeds,
  // such as /dev/zero, would otherwise be held in memory whole): false, and
  // status() says so.
  bool read_line(std::string &line, size_t max_bytes = kMaxLine);
  // Appends everything not read yet to text.
  void read_rest(std::string &text);
  // Drops a UTF-8 byte-order mark if the stream starts with one and nothing
  // has been read from it yet.
  void drop_byte_order_mark();
  // Skips every line from here on that begins with '#', whole, however
  // long (the whole-line header rule).
  void skip_comment_lines();

  // The line on which the last token or line returned starts, counting from
  // 1 at the head of the input, the header lines skipped before it included;
  // after the end of the input, the line on which it ended.
  int64_t line();
  // The line on which the next unread byte lies.
  int64_t position_line() const;

  // True when the stream reported a read error (not just its end).
  bool read_error() const { return error_; }
  int read_errno() const { return errno_; }
  // A read error or a line too long, as an Error naming the input (its line
  // for a long line); success otherwise.
  Status status();
  // The last token returned by next(), until the next call.
  std::string_view last() const { return last_; }

  // The shared reader of standard input.
  static TokenReader &standard_input();

  static const size_t kMaxToken = 4096;
  // The longest line read_line takes by default: far more than any header
  // line the programs write (a name for each of 65535 vertices).
  static const size_t kMaxLine = (size_t)64 << 20;

  // The name of the input for messages ("-" for standard input).
  void set_name(std::string name) { name_ = std::move(name); }

 private:
  bool next_slow(std::string_view &tok);  // across the end of the block
  bool fill();                            // moves the unread bytes to the front and reads more
  // Marks where the item (token or line) begins whose line line() gives.
  void mark(size_t at) { last_ = std::string_view(buf_.data() + at, 0); }
  FILE *f_;
  std::string name_ = "-";
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  int64_t discarded_ = 0;  // bytes of the stream before buf_[0]
  bool eof_ = false, error_ = false;
  size_t too_long_ = 0;  // the limit a line passed, or 0
  int errno_ = 0;
  // The last item; its start is where line() counts to. A null view: the
  // item's start has left the buffer, and its line is item_line_.
  std::string_view last_;
  // Line feeds are counted lazily: counted_line_ is the line at offset
  // counted_ of the buffer; the rest of the buffer is counted when line()
  // asks or fill() discards it.
  size_t counted_ = 0;
  int64_t counted_line_, item_line_;
};

// An input and the reader of its tokens and lines, released when it goes
// out of scope.
class Input {
 public:
  Input() = default;
  ~Input();
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;

  // A file by name: opened "r" for the pieces rule, which skips its header
  // lines as the tool always has, else "rb" with the rule's skip here.
  // "-" is standard input through the shared reader, read from where it
  // stands with nothing skipped. A file that cannot be opened is an Error
  // at the site open_read.
  Status open(const std::string &name, HeaderLines rule);
  // Bytes in memory (copied), read as a named file with the same rule.
  Status open_bytes(std::string_view data, HeaderLines rule);

  TokenReader &operator*() { return *reader_; }
  TokenReader *operator->() { return reader_; }
  // The stream read, whose ferror tells of a read error.
  FILE *file() const { return file_; }
  // The input as messages name it.
  const std::string &source() const { return source_; }
  // The line of the stream on which this input begins: 1, but for standard
  // input the line on which the shared reader stands. Lines counted from
  // where the input begins are line() - first_line() + 1.
  int64_t first_line() const { return first_line_; }
  // The line of the last token or line read, counted from where this input
  // begins.
  int64_t line() { return reader_->line() - first_line_ + 1; }

 private:
  // The reader of the opened stream, its header skipped by rule.
  void start_reading(HeaderLines rule);
  std::string name_, source_;
  bool named_ = false;  // a file by name, closed at the end
  std::string bytes_;
  FILE *file_ = nullptr;
  std::unique_ptr<TokenReader> owned_;
  TokenReader *reader_ = nullptr;
  int64_t first_line_ = 1;
};

// How parse_int reads an int.
enum class IntSyntax {
  // The whole text: an optional sign and decimal digits, within int. The
  // numbers of the input files.
  whole,
  // The whole text: decimal digits only, no sign, within int.
  digits,
  // What "%d" reads: white space, an optional sign, at least one digit;
  // whatever follows is ignored. Beyond int, the value is (int) of the long
  // that strtol gives, clamped to the range of a long.
  leading,
};
// Leading zeros are allowed by every syntax.
bool parse_int(std::string_view text, int &out, IntSyntax syntax = IntSyntax::whole);
// A number as the "%lf" conversion reads it, taking the whole token.
bool parse_double(std::string_view tok, double &out);

// Reads the next token as an int / a double. On failure sets why to a plain
// description such as "end of file" or "'2.0' is not an integer".
bool read_int_token(TokenReader &in, int &out, std::string &why);
inline bool read_int(TokenReader &in, int &out, std::string &why) {
  return in.next_small_int(out) || read_int_token(in, out, why);
}
bool read_double(TokenReader &in, double &out, std::string &why);
