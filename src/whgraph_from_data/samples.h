// The table of samples: one sample per line, values separated by commas or
// by white space, optionally a first line of variable names. Every distinct
// token of a column is one category; categories are numbered 0, 1, ... in
// the order of their first appearance, once, so that all counting works on
// small integers.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

using std::string;

struct SampleTable {
  bool comma = false;          // separated by commas (else by white space)
  std::vector<string> names;   // the header's names, empty without a header
  int64_t n = 0;               // samples
  int nv = 0;                  // variables (columns)
  std::vector<std::vector<uint32_t>> codes;  // codes[v][i]: category of variable v in sample i
  std::vector<uint32_t> ncat;  // ncat[v]: categories of variable v
};

// Whether text is comma-separated: its first line that is not blank has a
// comma.
bool detect_comma(const string &text);

// Splits one line (without its end) into tokens. With commas, every comma
// separates and blanks around a token are dropped (so "a, ,b" has three
// tokens, the middle one empty); otherwise runs of blanks separate.
void split_line(const char *begin, const char *end, bool comma, std::vector<string> &tokens);

// Parses the whole text, numbering the columns' categories with up to
// threads threads. Blank lines are skipped, a carriage return before a line
// end is dropped. Fails a check (naming source and line) when rows differ
// in length or no sample is left.
void parse_samples(const string &text, const string &source, bool header, int threads,
                   SampleTable &t);

// Reads a whole file ("-": standard input) into text.
void read_text(const string &name, string &text);
