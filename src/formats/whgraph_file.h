// The whgraph file: a weighted hypergraph, one record "m v1 ... vm weight"
// for every vertex subset of 0 to k+1 of nv vertices, after the header
// "nv nh k".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/output_file.h"
#include "hypertree/whgraph.h"

// Reads the file name ("-": standard input, read from where it stands; a
// named file may begin with '#' lines, skipped by greedy_htree's rule) into
// g, and checks it: the counts, then record by record the number of
// vertices, each vertex as it is read, no vertex twice, a finite weight and
// no vertex list twice. Every failure is an Error at one of the whgraph_*
// sites, naming the record (counted from 0) and the line.
Status read_whgraph(const std::string &name, Whgraph &g);

// The weight of a record from its ascending vertices v[0..s-1].
typedef std::function<double(const int *v, int s)> RecordWeight;

// The whgraph that reading the file write_whgraph writes would give: the
// records in the same order, the same weights (a double written in "%.17g"
// reads back as itself) and the same sums. A weight that is not finite is
// an Error naming its vertex list (source: what made the weights).
Status whgraph_from_weights(int nv, int k, const RecordWeight &weight, const std::string &source,
                            Whgraph &g);

// Writes a complete file to out: the lines of comments (each ending in a
// line end), the header, and one record per subset of at most k+1 of nv
// vertices in canonical order (by size, then lexicographic), its weight
// from weight in "%.17g", the records formatted by threads in batches. A
// write that fails is recorded in out, which commit() reports.
void write_whgraph(OutputFile &out, int nv, int k, const RecordWeight &weight,
                   const std::vector<std::string> &comments, int threads);
