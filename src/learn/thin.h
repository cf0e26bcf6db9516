// Thinning a decomposable model: deleting edges of its graph while that
// raises a penalised score and the graph stays chordal, so that a weak
// column does not pay for a full clique and a weak link of a tree is cut.
//
// The graph of a hyperforest (two vertices adjacent when a hyperedge holds
// both) is chordal, and its maximal cliques are the hyperedges that no
// other contains. Deleting the edge uv keeps it chordal exactly when uv lies
// in one maximal clique, that is when the common neighbours K of u and v are
// pairwise adjacent; that clique is then C = K + u + v, and it splits into
// K + u and K + v, with separator K. A score that is a sum of f over the
// cliques less a sum over the separators changes by
//   f(K + u) + f(K + v) - f(K) - f(K + u + v).
#pragma once

#include <functional>
#include <vector>

#include "base/int_vec.h"

// f of an ascending vertex list of at most k+1 vertices.
typedef std::function<double(const IntVec &)> SetScore;

// The maximal cliques of a chordal graph (adjacency lists, ascending), of
// two or more vertices, each ascending, in ascending order of their lists.
std::vector<IntVec> maximal_cliques(const std::vector<IntVec> &adj);

// The graph of a hyperforest on nv vertices.
std::vector<IntVec> graph_of(int nv, const std::vector<IntVec> &edges);

// The score of a hyperforest: f summed over its hyperedges, less f over
// the separators of its junction forest, plus f of every vertex that no
// hyperedge holds.
double forest_score(int nv, const std::vector<IntVec> &edges, const SetScore &f);

// A stepwise search over the chordal graphs of cliques of at most k+1
// vertices, from the hyperforest `edges` (none: the empty graph): rounds of
// adding the edge of the largest gain while one gains more than tol (an
// edge uv can be added when the common neighbours S of u and v are pairwise
// adjacent, separate u from v, and S + u + v has at most k+1 vertices; the
// gain is f(S + u + v) + f(S) - f(S + u) - f(S + v)), then deleting edges
// as thin_hyperforest does, until a round changes nothing. Returns the
// cliques as maximal_cliques gives them.
std::vector<IntVec> stepwise_hyperforest(int nv, int k, const std::vector<IntVec> &edges,
                                         const SetScore &f, double tol);

// Deletes, one at a time, the edge of the largest gain (ties: the lowest
// pair), while a gain exceeds tol; returns the cliques of the result (as
// maximal_cliques gives them) and sets deleted to the edges taken out.
std::vector<IntVec> thin_hyperforest(int nv, const std::vector<IntVec> &edges, const SetScore &f,
                                     double tol, int &deleted);
