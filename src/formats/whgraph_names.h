// The names of the variables behind the vertices: the '#' lines at the head
// of a whgraph file that whgraph_from_data writes and htree_export reads,
// and a file of one name a line.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "base/error.h"

// The '#' lines of a whgraph file of samples: the source, the sample count,
// the separator, k, and the variable names (or the note that vertex v is
// column v+1), "# names: 0=a 1=b ..." packed into lines of fewer than 1,000
// characters, each name as names_header_text writes it; each line ends with
// '\n'. weight_line: the line that says what the weights are, if not the
// empirical entropies' (with its "# " and '\n').
std::vector<std::string> names_header_lines(const std::vector<std::string> &names, int nv,
                                            int64_t rows, bool comma, const std::string &source,
                                            int k, const std::string &weight_line = "");

// From the header lines of a whgraph file, in either of two forms: lines
// "# variables: a b c" add their names in order (a long list may be split
// over several such lines); lines "# names: 0=a 1=b 2=\"two words\"" put each
// name at its vertex (a name in double quotes may hold blanks, \" \\ and
// \xNN, and may be empty). Also reads the counts that follow, so that the
// caller can compare them with the hypertree's. No such line leaves names
// empty. The vertices of "names:" items must lie below nv and be 0 to m-1
// without a gap; a later item for a vertex replaces an earlier one.
Status read_whgraph_names(const std::string &name, std::vector<std::string> &names, int &nv,
                          int &k);

// From a file with one name a line (a trailing carriage return and blanks
// at either end are dropped; a line may hold blanks inside). An empty file
// gives no names, which the caller counts against nv; an empty line is an
// error.
Status read_names_file(const std::string &name, std::vector<std::string> &names);
