#include "apps/htree_model/lists.h"

#include "base/error.h"
#include "base/text.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Reads one name or category of s from i on, up to the next ',' or '=' (not
// taken) or the end. category: whether a category is expected here (after
// "NAME="), else a name; prefix: the text of the item before it, for the
// message.
bool read_token(const std::string &s, size_t &i, bool category, const std::string &prefix,
                std::string &t, std::string &why) {
  t.clear();
  while (i < s.size() && blank(s[i])) i++;
  if (i < s.size() && s[i] == '"') {
    for (i++;; i++) {
      if (i >= s.size()) return why = "a quote is not closed", false;
      if (s[i] == '"') {
        if (i + 1 < s.size() && s[i + 1] == '"') {
          t += '"';
          i++;
          continue;
        }
        i++;
        break;
      }
      t += s[i];
    }
    while (i < s.size() && blank(s[i])) i++;
    if (i < s.size() && s[i] != ',' && s[i] != '=')
      return why = "text after the closing quote of \"" + t + "\"", false;
    return true;
  }
  size_t start = i;
  while (i < s.size() && s[i] != ',' && s[i] != '=') {
    if (s[i] == '"')
      return why = "a quote inside " + quote_name(s.substr(start, i + 1 - start)) +
                   "; write it in double quotes",
             false;
    t += s[i++];
  }
  while (!t.empty() && blank(t.back())) t.pop_back();
  if (!t.empty()) return true;
  // Nothing before the next ',' or '=' or the end: say which, and where.
  const char *what = category ? "a category" : "a name";
  if (i < s.size() && s[i] == '=')
    return why = strf("an '=' where %s should start", what) +
                 (prefix.empty() ? "" : ", after " + quote_name(prefix)) +
                 "; write a text that holds '=' in double quotes",
           false;
  if (category)
    return why = "no category after " + quote_name(prefix) + "; write \"\" for an empty one", false;
  if (i < s.size())
    return why = start == 0 ? "an empty item: the list begins with ','"
                            : "an empty item: ',' where a name should start",
           false;
  return why = "an empty item: the list ends with ','", false;
}

}  // namespace

bool parse_list(const std::string &s, bool pairs,
                std::vector<std::pair<std::string, std::string>> &items, std::string &why) {
  items.clear();
  size_t i = 0;
  for (;;) {
    std::string name, cat;
    size_t item_start = i;
    while (item_start < s.size() && blank(s[item_start])) item_start++;
    if (!read_token(s, i, false, "", name, why)) return false;
    if (pairs) {
      if (i >= s.size() || s[i] != '=')
        return why = "expected '=' after " + quote_name(name), false;
      i++;
      if (!read_token(s, i, true, s.substr(item_start, i - item_start), cat, why)) return false;
    }
    if (i < s.size() && s[i] == '=')
      return why = "unexpected '=' after " + quote_name(pairs ? cat : name), false;
    items.emplace_back(name, cat);
    if (i >= s.size()) return true;
    i++;  // the comma
  }
}

std::string list_text(const std::string &s) {
  const bool quote = s.empty() || blank(s.front()) || blank(s.back()) ||
                     s.find_first_of(",=\"\t\r\n") != std::string::npos;
  return quote ? double_quoted(s) : s;
}
