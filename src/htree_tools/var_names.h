// Names of the variables behind the vertices, for drawing a hypertree.
#pragma once

#include <string>
#include <vector>

using std::string;

// From the header lines of a whgraph file, in either of two forms: lines
// "# variables: a b c" add their names in order (a long list may be split
// over several such lines); lines "# names: 0=a 1=b 2=\"two words\"" put each
// name at its vertex (a name in double quotes may hold blanks, \" \\ and
// \xNN). Also reads the counts that follow, so that the caller can compare
// them with the hypertree's. No such line leaves names empty. The vertices
// of "names:" items must lie below nv and be 0 to m-1 without a gap; a
// later item for a vertex replaces an earlier one.
void read_whgraph_names(const string &name, std::vector<string> &names, int &nv, int &k);

// From a file with one name a line (a trailing carriage return and blanks
// at either end are dropped; a line may hold blanks inside). An empty file
// gives no names, which the caller counts against nv.
void read_names_file(const string &name, std::vector<string> &names);
