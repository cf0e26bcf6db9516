// The htree file, a hypertree: "nv n k", then n lines "m v1 ... vm", the
// vertices of a hyperedge each. In a hypertree of width k every hyperedge
// has k+1 vertices and there are nv-k of them; in a hyperforest (a partial
// k-tree, such as the best decomposable model under a penalised score often
// is) there may be fewer, of 1 to k+1 vertices, and vertices in none. An
// hseed file has the same layout and names hyperedges a run must start
// from. Here are its writer, its reader for the programs that check, draw,
// improve or fit a hypertree, and greedy_htree's own reader of a seed.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/int_vec.h"
#include "hypertree/junction_tree.h"
#include "hypertree/whgraph.h"

// Writes the file: the header "nv n k" (n the number of edges) and a line
// per hyperedge, in the order given. name: the file's name for messages. A
// write that fails is an Error at the site htree_write_header or
// htree_write_line.
Status write_htree(FILE *f, const std::string &name, int nv, int k,
                   const std::vector<IntVec> &edges);

struct HtreeFile {
  std::string name;             // as messages name it
  int nv = 0, n = 0, k = 0;     // the header
  std::vector<IntVec> edges;    // vertex lists, ascending, in file order
  std::vector<IntVec> written;  // the vertex lists as the file writes them
  std::vector<int> line;        // the line of each hyperedge's first number
};

// What the file must be. Three rules:
// - a hypertree (full, not forest): nv-k hyperedges of k+1 vertices;
// - an hseed (neither): at most nv-k hyperedges of k+1 vertices;
// - a hyperforest of width k (forest): k at most nv, 0 to nv hyperedges of
//   1 to k+1 vertices, none inside another (checked_junction_tree), so that
//   they are the maximal sets, the cliques of a model; vertices in no
//   hyperedge are independent variables. A hypertree is a hyperforest.
// All three: nv and k at least 1, vertices distinct and in range, no
// vertex set named twice, acyclic.
struct HtreeRules {
  int nv = -1, k = -1;  // the header must match these; -1: take the header's
  bool full = true;     // exactly nv-k hyperedges (an htree), else at most (an hseed)
  bool forest = false;  // a hyperforest; full is then not looked at
  // The kind of the Error that says the file is no hypertree: a verdict
  // where the file is what is judged (htree_check, exit status 3), bad
  // input where it is an input to work on (exit status 2).
  Error::Kind invalid = Error::verdict;
};

// Reads the file ("-": standard input; a named file may start with '#'
// lines and a UTF-8 byte-order mark) and checks it against the rules, in
// file order: the header against the expected nv and k, the number of
// hyperedges, then per hyperedge its size, its vertices (in range, none
// repeated) and whether an earlier line named the same vertex set, and
// nothing after the last. A file that breaks a rule is an Error naming the
// hyperedge ("hyperedge I (m v1 .. vm): ...", I counting from 1) and its line.
Status read_htree_file(const std::string &name, const HtreeRules &rules, HtreeFile &t);

// The junction tree of a file read so (a forest of several roots when the
// hyperedges are not connected), or the Error (of the kind rules.invalid)
// that names the hyperedge closing a cycle or, acyclic, the first hyperedge
// in file order that lies inside another.
Status checked_junction_tree(const HtreeFile &t, const HtreeRules &rules, JunctionTree &jt);

// The file htree checked against the weighted hypergraph file whgraph as
// htree_check checks it: g read, then t under the rules of g's nv and k
// (rules.forest as forest), then its junction tree, the first Error of
// these.
Status read_checked_htree(const std::string &whgraph, const std::string &htree, bool forest,
                          Whgraph &g, HtreeFile &t, JunctionTree &jt);

// Whether a file read so is a whole hypertree of its width: nv-k
// hyperedges, each of k+1 vertices (acyclic such sets are connected).
bool full_hypertree(const HtreeFile &t);

// "0 2 5": the vertices separated by blanks.
std::string vertex_text(const IntVec &v);

// greedy_htree's seed: the records of an hseed file as hyperedges of g.
struct Seed {
  std::vector<int> hyperedges;  // the records' hyperedge indices, in file order
  std::vector<int> records;     // the record each came from
};

// Reads the hseed file name ("-": standard input, from where the whgraph
// reader stopped if it read standard input too; a named file may begin with
// '#' lines, skipped by greedy_htree's rule) against g: the header's nv and
// k, then each record: k+1 vertices, each in range as it is read, a
// hyperedge of g, not one named before. Errors at the hseed_* sites.
Status read_hseed(const std::string &name, const Whgraph &g, Seed &seed);
