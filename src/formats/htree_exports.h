// A hypertree in the formats of other tools: its junction tree as a
// Graphviz drawing (dot), the tree decomposition of tree-decomposition tools
// (td) and the underlying graph (gr).
#pragma once

#include <string>
#include <vector>

#include "base/output_file.h"
#include "formats/htree_file.h"
#include "hypertree/junction_tree.h"

// A node per hyperedge, an edge per separator, labelled with the vertices'
// names (names, by vertex) or, with no names, their numbers.
void write_dot(OutputFile &out, const HtreeFile &t, const JunctionTree &jt,
               const std::vector<std::string> &names);
// "s td <bags> <width+1> <nv>", "b <i> <vertices>" lines, tree edges "<i>
// <j>", vertices and bags from 1. Bags 1..n are the hyperedges in file
// order; a hyperforest has a bag of its own for each vertex in no
// hyperedge, and its trees are joined root to root, which keeps the running
// intersection property since they share no vertex.
void write_td(OutputFile &out, const HtreeFile &t, const JunctionTree &jt);
// "p tw <nv> <edges>", then every pair of vertices that share a hyperedge,
// from 1.
void write_gr(OutputFile &out, const HtreeFile &t);
