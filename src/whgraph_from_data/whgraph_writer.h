// The whgraph file of a sample table: the Moebius inversion of the negative
// entropies as the weights, every subset of 0 to k+1 vertices in canonical
// order, and '#' lines that say where the weights come from.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "whgraph_from_data/samples.h"
#include "std/output_file.h"
#include "std/subset_ranks.h"

using std::string;

// w(h) = sum over the subsets g of h of (-1)^(|h|-|g|) f(g), f = -H, for the
// subset h = v[0] < ... < v[s-1]; the subsets g are taken in the order of
// their bit masks over the positions of h.
double moebius_weight(const SubsetRanks &idx, const std::vector<double> &h, const int *v, int s);

// The '#' lines: the source, the sample count, the separator, k, and the
// variable names (or the note that vertex v is column v+1), packed into
// lines of fewer than 1,000 characters; each line ends with '\n'.
std::vector<string> comment_lines(const SampleTable &t, const string &source, int k);

// A name as it appears in the '#' lines: as it is if it is a non-empty run
// of printable characters other than blanks, '"' and '\\'; otherwise in
// double quotes, with '"' and '\\' after a '\\' and control bytes (NUL
// included) as \xNN. A name that would take more than max characters so
// (quotes not counted) is cut first, at a character boundary of UTF-8, and
// "..." follows it (inside the quotes), so it always reads back.
string shown_name(const string &name, size_t max);

// Writes the whole file to out: the comment lines (if comments), the counts,
// then one record per subset, computed and formatted by threads in batches.
// Returns false if a write failed.
bool write_whgraph(FILE *out, const SampleTable &t, const SubsetRanks &idx, int k,
                   const std::vector<double> &h, const std::vector<string> &comments,
                   int threads);

// Writes through write_whgraph to out, opened by the caller, and commits it:
// a named file appears whole or not at all (std/output_file.h). A failure
// fails a check and leaves the target as it was.
void write_whgraph_file(OutputFile &out, const SampleTable &t, const SubsetRanks &idx, int k,
                        const std::vector<double> &h, const std::vector<string> &comments,
                        int threads);
