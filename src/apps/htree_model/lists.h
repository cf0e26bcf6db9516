// The lists of htree_model's options (query's --evidence and --marginal,
// predict's --target): items separated by commas; blanks around a name or
// category are dropped, and a name or category in double quotes ("" inside
// for one quote) is taken as written, so that it may hold ',', '=', '"' or
// blanks.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Splits a list into its items: NAME=CATEGORY when pairs (the category in
// second), else NAME. False, with what is wrong and where in why, when it
// does not read.
bool parse_list(const std::string &s, bool pairs,
                std::vector<std::pair<std::string, std::string>> &items, std::string &why);

// A name or category as the lists read it back as itself: in double quotes,
// with "" for a quote, when it is empty, holds ',', '=', a quote, a tab or a
// line end, or begins or ends with a blank; else as it is, whatever other
// bytes it holds.
std::string list_text(const std::string &s);
