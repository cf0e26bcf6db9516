// Text shown to people or written into a format that has its own quoting:
// every escaping rule of the programs, in one place.
//
// Names and categories come from data files and may hold anything, so each
// rule says what it does with every byte. "\xNN" is always two lower-case
// hex digits.
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>

// A token of a number file (whgraph, hseed, htree) in a message: in single
// quotes, every byte outside printable ASCII as \xNN, at most 40 bytes of it
// and "..." after a longer one. greedy_htree's messages quote tokens so.
std::string quote_token(std::string_view tok);

// A name or category in a message: in single quotes, well-formed printable
// UTF-8 as it is, every other byte (control bytes, DEL, bytes that are not
// UTF-8) as \xNN, so that a message stays on one line; of a text of more
// than 200 bytes, the characters that fit in 200 are shown, then "...".
std::string quote_name(std::string_view s);

// A field as CSV (RFC 4180) and the lists of query's options read it: in
// double quotes, each '"' doubled.
std::string double_quoted(std::string_view s);

// Text that must show and survive XML: well-formed UTF-8 as it is, except
// that each byte of a character that XML 1.0 cannot hold or that would not
// show (C0 controls, DEL, C1 controls, U+FFFE, U+FFFF) and each byte that is
// not part of valid UTF-8 is written \xNN. The labels of htree_export's
// drawings and the texts of the XMLBIF and .net exports.
std::string shown_text(std::string_view s);

// Text inside XML: & < > " ' as entities.
std::string xml_escaped_text(std::string_view s);

// A quoted string of the languages that escape with a backslash (Hugin's
// .net): in double quotes, with '"' and '\' after a '\'.
std::string backslash_quoted(std::string_view s);

// The body of a Graphviz label in double quotes, as dot draws it and SVG
// carries it: shown_text, with '"' and '\' after a backslash (so that dot's
// own escapes such as \N never act on a name) and '&' as "&amp;" (dot reads
// entities). dot refuses quoted strings of more than 16,384 bytes, so a long
// label is written as pieces joined by DOT's '+', cut between characters.
class DotLabel {
 public:
  DotLabel() : out_("\"") {}
  void text(std::string_view s);
  // The quoted DOT string, in pieces where it is long.
  std::string str() const { return out_ + "\""; }

 private:
  static const size_t kPiece = 8000;  // bytes of a piece, below dot's limit
  void unit(std::string_view u);
  std::string out_;
  size_t piece_ = 0;
};

// A name in the '# names:' lines of a whgraph file: as it is if it is a
// non-empty run of printable bytes other than blanks, '"' and '\';
// otherwise in double quotes, with '"' and '\' after a '\' and control
// bytes (NUL included) as \xNN. A name that would take more than max bytes
// so (quotes not counted) is cut first, at a character boundary of UTF-8,
// and "..." follows it (inside the quotes), so it always reads back.
std::string names_header_text(std::string_view name, size_t max);
// The inverse, from text at pos (after "v="): the name, with pos after it.
// False when a quoted name is not closed.
bool read_names_header_text(std::string_view text, size_t &pos, std::string &name);

// A JSON string with its quotes, appended to out: '"' and '\' escaped,
// \n \r \t, other control bytes and DEL as \u00XX; well-formed UTF-8 as it
// is; a byte that is not part of valid UTF-8 as the lone low surrogate
// \uDC80 + (byte - 0x80), which the model file's reader takes back as that
// byte.
void append_json_string(std::string &out, std::string_view s);
