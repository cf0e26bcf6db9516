// What a table's columns hold, and two ways to make it what a model needs:
// numbers put in bins, and categories declared beyond those the rows show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/options.h"
#include "formats/samples.h"

// Whether s is a decimal number as data files write one: an optional sign,
// digits with at most one decimal point among them, an optional exponent.
// No blanks, hexadecimal, "inf" or "nan".
bool is_decimal_number(std::string_view s);

// A column of numbers: every value a decimal number but for at most two
// others (a missing-value token, an empty cell); distinct: how many
// distinct numbers it holds.
struct NumberColumn {
  int v = -1;
  int64_t distinct = 0;
};
// The columns of numbers with more than `more_than` distinct numbers, from
// the categories of each column.
std::vector<NumberColumn> number_columns(const std::vector<std::vector<std::string>> &categories,
                                         int64_t more_than);

// Puts the numbers of column v in at most `bins` bins of about as many rows
// each (equal frequency, cut between distinct numbers): bin i holds the
// numbers above cut i-1 and at most cut i, the last one those above the
// last cut. Its categories become the bins, labelled "(-inf,C1]",
// "(C1,C2]", ..., "(Cm,inf)" (each C as the data writes it), then the
// values that are no numbers, in their order. Sets t.cuts[v].
void bin_column(SampleTable &t, int v, int bins);

// The bin of the number x among the bins that cuts end (bin_column's): the
// first whose cut is at least x, the last bin past every cut.
int bin_index(const std::vector<double> &cuts, double x);

// Adds to each column of t the categories of the same column of states
// that t lacks, after its own (the columns matched by name when both have
// names, else by position): so that a model gives them a place and its
// smoothing a share. An Error when the columns do not match.
Status declare_categories(SampleTable &t, const SampleTable &states, const std::string &source);

// The note for the columns of many distinct numbers (names: the columns'
// names, or none), to print on standard error: "note: column 'x' holds 104
// distinct numbers, ...; put numbers in bins with --bins N", or empty.
std::string number_columns_note(const std::vector<std::string> &names,
                                const std::vector<NumberColumn> &cols);

// What a program that learns from a table does with it first: the states
// file's categories declared (states: its name, "" for none; read with
// the data's header rule), then the columns of numbers of more than `bins`
// distinct numbers put in at most `bins` bins (0: none).
struct TableSetup {
  bool header = false;
  std::string states;
  int bins = 0;
};
Status prepare_table(SampleTable &t, const TableSetup &setup);

// The options --bins N and --states FILE of every program that learns from
// a table, into setup; kept_in_model: whether the help says the bins go
// into the model.
void add_table_options(Options &opts, TableSetup &setup, bool kept_in_model);

// The columns of many distinct numbers that a note names when they are
// not put in bins.
const int64_t kManyNumbers = 32;
