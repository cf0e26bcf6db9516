// Reading an htree file (or an hseed file, its shorter form) with the line
// of every hyperedge, and the verdict when it is not what it claims to be.
//
// The checks are the structural ones, in file order: the header against the
// expected nv and k, the number of hyperedges, then per hyperedge its size,
// its vertices (in range, none repeated) and whether an earlier line named
// the same vertex set. Acyclicity is checked by junction_tree.h.
#pragma once

#include <string>
#include <vector>

#include "std/int_vec.h"

using std::string;

struct HtreeFile {
  string name;
  int nv = 0, n = 0, k = 0;    // the header
  std::vector<IntVec> edges;   // vertex lists, ascending, in file order
  std::vector<IntVec> written; // the vertex lists as the file writes them
  std::vector<int> line;       // the line of each hyperedge's first number
};

// What the file must be.
struct HtreeRules {
  int nv = -1, k = -1;     // the header must match these; -1: take the header's
  bool full = true;        // exactly nv-k hyperedges (an htree), else at most (an hseed)
};

// Reads the file ("-": standard input; a named file may start with '#'
// lines) and checks it against the rules; a file that breaks one ends the
// run with htree_invalid.
void read_htree_file(const string &name, const HtreeRules &rules, HtreeFile &t);

// Prints "PROG: FILE: hyperedge I (line L: m v1 .. vm): reason" on standard
// error, the hyperedge as the file writes it (I counts from 1 in file order;
// only "(line L)" while its vertices are not read; edge -1 leaves the
// hyperedge out), and ends the run with exit status 3: the file is no valid
// hypertree.
[[noreturn]] void htree_invalid(const HtreeFile &t, int edge, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
// The exit status of htree_invalid: 3 unless a program sets another (a
// program that takes the file as an input to work on, not as the thing to
// judge, ends with the status of a failed check, 2).
void set_htree_invalid_status(int status);

// "0 2 5": the vertices separated by blanks.
string vertex_text(const IntVec &v);
