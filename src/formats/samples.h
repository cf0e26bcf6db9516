// The table of samples: one sample per line, values separated by commas or
// by white space, optionally a first line of variable names. Every distinct
// value of a column is one category; categories are numbered 0, 1, ... in
// the order of their first appearance, once, so that all counting works on
// small integers.
//
// The text is read in blocks and turned into the table as it comes: a
// column keeps its codes in the narrowest of 1, 2 or 4 bytes that holds its
// categories, and the text of each distinct value once, so the table of a
// file of short values takes less room than the file.
//
// Reading rules:
// - A UTF-8 byte-order mark at the very start is dropped.
// - Lines end with a line feed, a carriage return and a line feed, or a
//   carriage return alone. Lines of blanks only are skipped.
// - Commas separate the values if the first line that is not blank has
//   one, else runs of white space do.
// - With commas, blanks around a value are dropped (so "a, ,b" has three
//   values, the middle one empty), and a value whose first character after
//   the blanks is '"' is quoted: it runs to the next lone '"', may hold
//   commas and line ends, and "" inside it stands for one '"'. Only blanks
//   may follow the closing quote before the next comma or line end. A '"'
//   anywhere else is an ordinary character, as it always is with white
//   space.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

using std::string;

// The category codes of one column, in 1, 2 or 4 bytes each, in one block
// of memory. The block grows in place where the system can move pages
// instead of copying them (large blocks on Linux), and a column widens in
// place, so that a column being built never holds two copies of its codes
// and its room beyond its codes is never touched: a table costs about the
// bytes of its codes.
class CodeColumn {
 public:
  CodeColumn() = default;
  CodeColumn(const CodeColumn &o);
  CodeColumn(CodeColumn &&o) noexcept { swap(o); }
  CodeColumn &operator=(const CodeColumn &o);
  CodeColumn &operator=(CodeColumn &&o) noexcept {
    CodeColumn().swap(*this);
    swap(o);
    return *this;
  }
  ~CodeColumn();
  void swap(CodeColumn &o) noexcept;

  int width() const { return width_; }  // bytes per code
  int64_t size() const { return size_; }
  uint32_t operator[](int64_t i) const {
    return width_ == 1   ? ((const uint8_t *)p_)[i]
           : width_ == 2 ? (uint32_t)((const uint16_t *)p_)[i]
                         : ((const uint32_t *)p_)[i];
  }
  // The codes; only the one of the column's width is not null.
  const uint8_t *u8() const { return width_ == 1 ? (const uint8_t *)p_ : nullptr; }
  const uint16_t *u16() const { return width_ == 2 ? (const uint16_t *)p_ : nullptr; }
  const uint32_t *u32() const { return width_ == 4 ? (const uint32_t *)p_ : nullptr; }
  // Appends a code, widening the column first when it needs more bytes.
  void push(uint32_t code) {
    if (code > max_code()) widen(code);
    if ((size_t)(size_ + 1) * width_ > cap_) grow((size_t)(size_ + 1) * width_);
    if (width_ == 1)
      ((uint8_t *)p_)[size_] = (uint8_t)code;
    else if (width_ == 2)
      ((uint16_t *)p_)[size_] = (uint16_t)code;
    else
      ((uint32_t *)p_)[size_] = code;
    size_++;
  }
  // Appends map[c] for every code c of from, widening first if needed for
  // codes up to max_code.
  void append_mapped(const CodeColumn &from, const uint32_t *map, uint32_t max_code);
  // Appends the codes of from as they are, widening first if needed for
  // codes up to max_code.
  void append(const CodeColumn &from, uint32_t max_code);
  // Appends the n codes from[0], from[stride], ..., each below 255.
  void append_bytes(const uint8_t *from, int64_t n, size_t stride);
  // Room for n codes of the present width, so that as many pushes grow
  // nothing.
  void reserve(int64_t n);
  // Gives back the room that growth left unused.
  void shrink();
  // No codes, in one byte each, in the room there is.
  void clear() {
    size_ = 0;
    width_ = 1;
  }
  size_t bytes() const { return (size_t)size_ * width_; }

 private:
  uint32_t max_code() const { return width_ == 1 ? 0xffu : width_ == 2 ? 0xffffu : 0xffffffffu; }
  void widen(uint32_t code);
  // Makes the block hold at least bytes bytes, keeping its contents.
  void grow(size_t bytes);
  void resize_block(size_t bytes);
  int width_ = 1;
  int64_t size_ = 0;
  void *p_ = nullptr;
  size_t cap_ = 0;       // bytes of the block
  bool mapped_ = false;  // the block is pages of its own (else from malloc)
};

struct SampleTable {
  bool comma = false;             // separated by commas (else by white space)
  std::vector<string> names;      // the header's names, empty without a header
  int64_t n = 0;                  // samples
  int nv = 0;                     // variables (columns)
  std::vector<CodeColumn> codes;  // codes[v][i]: category of variable v in sample i
  std::vector<uint32_t> ncat;     // ncat[v]: categories of variable v
  // categories[v][c]: the text of category c of variable v.
  std::vector<std::vector<string>> categories;
  // cuts[v]: for a column of numbers put in bins (formats/columns.h), the
  // upper ends of all its bins but the last, ascending; its first
  // cuts[v].size() + 1 categories are the bins. Empty for other columns
  // (or for all, when none was put in bins).
  std::vector<std::vector<double>> cuts;
  // The bytes that the codes take.
  size_t code_bytes() const;
};

// Checks the number of values of the first line that is not blank as soon
// as that line is read, before the rest: an Error to stop the reading.
typedef std::function<Status(int64_t)> WidthCheck;

// Reads samples block by block into a table. An Error (naming the source
// and the line) when rows differ in length, a quoted value is not closed or
// has text after it, or no sample is left.
class SampleReader {
 public:
  // width, if given, is called with the number of values of the first line
  // that is not blank as soon as that line is read, before the rest; a row
  // may hold at most max_values values (more fail a check).
  SampleReader(const string &source, bool header, WidthCheck width = nullptr,
               int64_t max_values = (int64_t)1 << 30);
  ~SampleReader();
  // Hands each sample to sink (its values, valid during the call, and the
  // line it begins on) instead of keeping it: the table then holds the
  // names, the separator and the counts only, so a file of any length is
  // read in the room of one block. Set before the first feed. An Error it
  // returns stops the reading.
  typedef std::function<Status(const std::string_view *values, int64_t line)> RowSink;
  void set_row_sink(RowSink sink);
  // Also hands the header's names to header (same arguments) as soon as
  // they are read, before the first sample.
  void set_header_sink(RowSink header);
  // Reads the stream to its end; without a row sink, the text after the
  // first line that is not blank in pieces, side by side on the threads.
  Status read(FILE *f, int threads = 1);
  // Takes the next piece of the text.
  Status feed(std::string_view text);
  // Ends the text and hands over the table.
  Status finish(SampleTable &t);

  struct State;  // defined with the reading rules, in samples.cc

 private:
  State *s_;
};

// Reads the samples of a file ("-": standard input). The text after the
// first line is cut into pieces at line starts (never inside a quoted
// value), the pieces are read side by side on the threads, each with
// categories of its own, and their categories are then numbered in file
// order: the table, and the first Error in file order with its line, are
// the same whatever the threads, and those of parse_samples on the text.
Status read_samples(const string &name, bool header, SampleTable &t, WidthCheck width = nullptr,
                    int64_t max_values = (int64_t)1 << 30, int threads = 1);

// The samples of a whole text, for callers that have it in memory.
Status parse_samples(std::string_view text, const string &source, bool header, SampleTable &t);

// Samples read as a stream: each row is handed over as it is read and
// nothing of it is kept, so a data file of any size is read in the room of
// one block.
struct StreamedSamples {
  bool comma = false;
  std::vector<std::string> names;  // the header's names; empty without a header
  int nv = 0;
  int64_t rows = 0;
};

// Reads the file name ("-": standard input). width is called with the
// number of columns as soon as the first line is read; row with each row's
// values and the line it begins on; names, if given, with the header's
// names before the first row. A file with no rows is an Error.
Status stream_samples(const std::string &name, bool header, const WidthCheck &width,
                      const SampleReader::RowSink &row, StreamedSamples &out,
                      const SampleReader::RowSink &names = nullptr);

// Whether text is comma-separated: its first line that is not blank has a
// comma.
bool detect_comma(std::string_view text);

// The values of the first line of text that is not blank, split by the
// rules above.
std::vector<string> split_line(std::string_view text, bool comma);

// Whether, read without a header, the first row looks like column names:
// in every column its value (category 0, the first to appear) occurs on that
// row only, while every other value of the column occurs more than once; in
// enough rows that chance would do so less than once in 1000 times (in data
// without names, a column's first value occurs once about one time in
// rows). counts[v][c]: the rows of column v that hold its category c.
bool first_row_looks_like_names(const std::vector<std::vector<uint64_t>> &counts, int64_t rows);
// The same of a table, with the counts made only if every column's category
// 0 occurs once (most tables show otherwise within their first rows).
bool first_row_looks_like_names(const SampleTable &t);

// The counts of the categories of every column of a table.
std::vector<std::vector<uint64_t>> category_counts(const SampleTable &t);
