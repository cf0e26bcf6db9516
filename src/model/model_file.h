// The model file: a JSON document of this project's own schema, version 1.
//
//   {
//     "format": "htree_model",
//     "version": 1,
//     "k": 2,
//     "rows": 1000,
//     "estimator": {"method": "ml"},
//     "variables": [
//       {"name": "a", "categories": ["no", "yes"]},
//       ...
//     ],
//     "hyperedges": [[0, 1, 2], [1, 2, 3], ...],
//     "junction_tree": {"order": [0, 1, ...], "parent": [-1, 0, ...]},
//     "tables": [
//       {"variable": 0, "parents": [], "p": [[0.25, 0.75]]},
//       {"variable": 1, "parents": [0], "p": [[0.5, 0.5], [0.1, 0.9]]},
//       ...
//     ]
//   }
//
// "estimator" is {"method": "ml"}, {"method": "lidstone", "alpha": A} or
// {"method": "bdeu", "ess": E}. Variables, hyperedges and tables refer to
// variables by their index in "variables" (from 0). A table's "p" holds one
// row per parent configuration (first parent slowest), each row the
// probabilities of the variable's categories in their order.
//
// A mixture (model/mixture.h) of K > 1 components has the same keys up to
// "variables", which the components share with k, rows and the estimator;
// then its weights and, for each component, the three keys of a model's
// structure and tables:
//
//     "weights": [0.3, 0.7],
//     "components": [
//       {
//         "hyperedges": [[0, 1], [1, 2]],
//         "junction_tree": {"order": [0, 1], "parent": [-1, 0]},
//         "tables": [
//           {"variable": 0, "parents": [], "p": [[0.25, 0.75]]},
//           ...
//         ]
//       },
//       ...
//     ]
//
// A file of one model is a mixture of one component of weight 1, and a
// mixture of one component is written as that model's file.
//
// Numbers are written in the shortest form that reads back to the same
// double, so a model read and written again is the same file, bit for bit.
// Strings are UTF-8; a byte that is not part of valid UTF-8 (names and
// categories come from data files, which may hold anything) is written as
// the escape \uDC80 + its value less 0x80, and read back as that byte.
#pragma once

#include <stdio.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "model/mixture.h"
#include "model/model.h"

// The model's text.
std::string model_text(const Model &m);

// A mixture's text: with one component, model_text of it.
std::string mixture_text(const Mixture &x);

// Parses the text of a model or a mixture and checks it (check_model for a
// model's file, check_mixture for a mixture's, even of one component);
// errors as parse_model's.
Status parse_mixture(std::string_view text, Mixture &x);

// Reads and checks the file of a model or a mixture ("-": standard input).
Status read_mixture(const std::string &name, Mixture &x);

// Parses a model's text and checks it (check_model); a UTF-8 byte-order
// mark in front of it is dropped. An Error says what is wrong ("expected
// ']'" on line 12, "version 2: this program reads version 1", "the table of
// 'b' ..."), m then unspecified.
Status parse_model(std::string_view text, Model &m);

// Reads and checks the model file name ("-": standard input); a mixture of
// more than one component is an Error.
Status read_model(const std::string &name, Model &m);
