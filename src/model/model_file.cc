#include "model/model_file.h"

#include <errno.h>
#include <string.h>

#include <charconv>
#include <map>
#include <set>

#include "base/alloc.h"
#include "base/input.h"
#include "base/numbers.h"
#include "base/text.h"
#include "base/utf8.h"

namespace {

// ---- Writing ----

void put_string(string &out, const string &s) { append_json_string(out, s); }

void put_ints(string &out, const IntVec &v) {
  out += '[';
  for (size_t i = 0; i < v.size(); i++) {
    if (i) out += ", ";
    out += std::to_string(v[i]);
  }
  out += ']';
}

const char *method_name(Estimator::Kind k) {
  return k == Estimator::ml ? "ml" : k == Estimator::lidstone ? "lidstone" : "bdeu";
}

// ---- Reading ----

// A pull parser over the JSON text with the line of every token, and the
// schema read straight into the model.
class Parser {
 public:
  explicit Parser(std::string_view text) : p_(text.data()), e_(text.data() + text.size()) {}

  // The first error, with its line.
  bool failed() const { return !error_.empty(); }
  const string &error() const { return error_; }
  int64_t error_line() const { return error_line_; }
  bool fail(const string &what) {
    if (error_.empty()) {
      error_ = what;
      error_line_ = line_;
    }
    return false;
  }

  void blanks() {
    while (p_ < e_) {
      char c = *p_;
      if (c == '\n') {
        line_++;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        break;
      }
      p_++;
    }
  }
  // The next character after blanks, or 0 at the end.
  char peek() {
    blanks();
    return p_ < e_ ? *p_ : 0;
  }
  bool expect(char c) {
    char got = peek();
    if (got == c) {
      p_++;
      return true;
    }
    return fail(got ? string("expected '") + c + "', found '" + shown(got) + "'"
                    : string("expected '") + c + "', but the file ends");
  }
  bool at_end() { return peek() == 0; }

  bool read_string(string &s) {
    if (!expect('"')) return false;
    s.clear();
    for (;;) {
      if (p_ == e_) return fail("a string is not closed");
      unsigned char c = (unsigned char)*p_++;
      if (c == '"') return true;
      if (c < 0x20) return fail("a control character in a string");
      if (c != '\\') {
        s += (char)c;
        continue;
      }
      if (p_ == e_) return fail("a string is not closed");
      char x = *p_++;
      switch (x) {
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        case '/': s += '/'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned lo = 0;
            if (e_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
              return fail("a \\u escape of a high surrogate without its low one");
            p_ += 2;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF)
              return fail("a \\u escape of a high surrogate without its low one");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC80 && cp <= 0xDCFF) {
            // A byte that is not UTF-8, as the writer escapes it.
            s += (char)(cp - 0xDC00);
            break;
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail("a \\u escape of a lone low surrogate");
          }
          append_utf8(s, cp);
          break;
        }
        default: return fail(string("an unknown escape '\\") + shown(x) + "' in a string");
      }
    }
  }

  // A JSON number, as a double (exactly the double nearest to it).
  bool read_double(double &x) {
    const char *b;
    if (!number_token(b)) return false;
    auto r = std::from_chars(b, p_, x);
    if (r.ec == std::errc::result_out_of_range) return fail("a number out of range");
    if (r.ec != std::errc() || r.ptr != p_) return fail("not a number");
    return true;
  }
  bool read_int64(int64_t &x) {
    const char *b;
    if (!number_token(b)) return false;
    auto r = std::from_chars(b, p_, x);
    if (r.ec != std::errc() || r.ptr != p_) return fail("expected an integer");
    return true;
  }
  bool read_int(int &x, int lo, int hi) {
    int64_t v;
    if (!read_int64(v)) return false;
    if (v < lo || v > hi)
      return fail("the integer " + std::to_string(v) + " is not in " + std::to_string(lo) + ".." +
                  std::to_string(hi));
    x = (int)v;
    return true;
  }

  // Reads an array, calling item() for each element.
  template <class F>
  bool array(F item) {
    if (!expect('[')) return false;
    if (peek() == ']') {
      p_++;
      return true;
    }
    for (;;) {
      if (!item()) return false;
      char c = peek();
      if (c == ',') {
        p_++;
        continue;
      }
      return expect(']');
    }
  }
  // Reads an object, calling member(key) for each member; a key given twice
  // is an error. member returns false for an unknown key (after failing).
  template <class F>
  bool object(F member, std::set<string> &keys) {
    if (!expect('{')) return false;
    if (peek() == '}') {
      p_++;
      return true;
    }
    for (;;) {
      string key;
      if (!read_string(key)) return false;
      if (!keys.insert(key).second) return fail("the key \"" + key + "\" is given twice");
      if (!expect(':')) return false;
      if (!member(key)) return false;
      char c = peek();
      if (c == ',') {
        p_++;
        continue;
      }
      return expect('}');
    }
  }
  bool ints(IntVec &v, int lo, int hi) {
    v.clear();
    return array([&] {
      int x;
      if (!read_int(x, lo, hi)) return false;
      v.push_back(x);
      return true;
    });
  }
  int line() const { return line_; }

 private:
  static string shown(char c) {
    unsigned char u = (unsigned char)c;
    if (u < 0x20 || u >= 0x7F) {
      char b[8];
      snprintf(b, sizeof b, "\\x%02X", u);
      return b;
    }
    return string(1, c);
  }
  bool hex4(unsigned &cp) {
    if (e_ - p_ < 4) return fail("a \\u escape is cut");
    cp = 0;
    for (int i = 0; i < 4; i++) {
      char c = *p_++;
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return fail("a \\u escape with a character that is not hexadecimal");
      cp = cp * 16 + d;
    }
    return true;
  }
  static void append_utf8(string &s, unsigned cp) {
    if (cp < 0x80) {
      s += (char)cp;
    } else if (cp < 0x800) {
      s += (char)(0xC0 | (cp >> 6));
      s += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += (char)(0xE0 | (cp >> 12));
      s += (char)(0x80 | ((cp >> 6) & 0x3F));
      s += (char)(0x80 | (cp & 0x3F));
    } else {
      s += (char)(0xF0 | (cp >> 18));
      s += (char)(0x80 | ((cp >> 12) & 0x3F));
      s += (char)(0x80 | ((cp >> 6) & 0x3F));
      s += (char)(0x80 | (cp & 0x3F));
    }
  }
  // The characters of a number by JSON's grammar; p_ ends after them.
  bool number_token(const char *&b) {
    char c = peek();
    b = p_;
    const char *q = p_;
    if (q < e_ && *q == '-') q++;
    auto digits = [&] {
      const char *s = q;
      while (q < e_ && *q >= '0' && *q <= '9') q++;
      return q > s;
    };
    const char *int_start = q;
    if (!digits())
      return fail(c ? string("expected a number, found '") + shown(c) + "'"
                    : string("expected a number, but the file ends"));
    if (*int_start == '0' && q - int_start > 1) return fail("a number with a leading zero");
    if (q < e_ && *q == '.') {
      q++;
      if (!digits()) return fail("no digits after a decimal point");
    }
    if (q < e_ && (*q == 'e' || *q == 'E')) {
      q++;
      if (q < e_ && (*q == '+' || *q == '-')) q++;
      if (!digits()) return fail("no digits in an exponent");
    }
    p_ = q;
    return true;
  }

  const char *p_, *e_;
  int line_ = 1;
  string error_;
  int64_t error_line_ = 0;
};

// One of the keys of a model's structure and tables ("hyperedges",
// "junction_tree" or "tables", as key says), read into m, whose names and
// categories are known.
bool parse_structure(Parser &in, const string &key, int nv, Model &m) {
  if (key == "hyperedges")
    return in.array([&] {
      m.hyperedges.emplace_back();
      return in.ints(m.hyperedges.back(), 0, nv - 1);
    });
  if (key == "junction_tree") {
    std::set<string> jk;
    if (!in.object(
            [&](const string &k2) -> bool {
              if (k2 == "order") return in.ints(m.jt_order, 0, 1 << 30);
              if (k2 == "parent") return in.ints(m.jt_parent, -1, 1 << 30);
              return in.fail("an unknown key \"" + k2 + "\" in \"junction_tree\"");
            },
            jk))
      return false;
    return (jk.count("order") && jk.count("parent")) ||
           in.fail("\"junction_tree\" needs \"order\" and \"parent\"");
  }
  if (key == "tables")
    return in.array([&] {
      std::set<string> tk;
      Cpt c;
      int rows = 0;
      int ncat = -1;
      if (!in.object(
              [&](const string &k2) -> bool {
                if (k2 == "variable") {
                  if (!in.read_int(c.var, 0, nv - 1)) return false;
                  ncat = (int)m.categories[c.var].size();
                  return true;
                }
                if (k2 == "parents") return in.ints(c.parents, 0, nv - 1);
                if (k2 == "p") {
                  if (ncat < 0) return in.fail("\"variable\" must come before \"p\"");
                  return in.array([&] {
                    int got = 0;
                    if (!in.array([&] {
                          double x;
                          if (!in.read_double(x)) return false;
                          c.p.push_back(x);
                          got++;
                          return true;
                        }))
                      return false;
                    rows++;
                    return got == ncat ||
                           in.fail("a row of " + std::to_string(got) + " probabilities for " +
                                   std::to_string(ncat) + " categories");
                  });
                }
                return in.fail("an unknown key \"" + k2 + "\" in a table");
              },
              tk))
        return false;
      if (!tk.count("variable") || !tk.count("parents") || !tk.count("p"))
        return in.fail("a table needs \"variable\", \"parents\" and \"p\"");
      m.cpts.push_back(std::move(c));
      return true;
    });
  return in.fail("an unknown key \"" + key + "\"");
}

// The file, of one model or of a mixture, read into x (one model: a mixture
// of one component of weight 1); mixture: whether it has the mixture's form.
bool parse_into(Parser &in, Mixture &x, bool &mixture) {
  Model m;  // the variables and the rest that the components share

  std::set<string> keys;
  string format;
  int version = -1;
  bool ok = in.object(
      [&](const string &key) -> bool {
        if (key == "format") return in.read_string(format);
        if (key == "version") {
          int64_t v;
          if (!in.read_int64(v)) return false;
          version = v < 0 || v > (1 << 30) ? (1 << 30) : (int)v;
          if (format.empty() && !keys.count("format"))
            return in.fail("\"format\" must come before \"version\"");
          if (format != "htree_model")
            return in.fail("not an htree_model file (format \"" + format + "\")");
          if (version != kModelVersion)
            return in.fail("version " + std::to_string(v) + ": this program reads version " +
                           std::to_string(kModelVersion));
          return true;
        }
        if (version < 0) return in.fail("\"format\" and \"version\" must come first");
        if (key == "k") return in.read_int(m.k, 0, 1 << 30);
        if (key == "rows") {
          if (!in.read_int64(m.rows)) return false;
          return m.rows >= 0 || in.fail("a negative number of rows");
        }
        if (key == "estimator") {
          std::set<string> ek;
          string method;
          bool has_alpha = false, has_ess = false;
          if (!in.object(
                  [&](const string &k2) -> bool {
                    if (k2 == "method") return in.read_string(method);
                    if (k2 == "alpha") return has_alpha = true, in.read_double(m.estimator.alpha);
                    if (k2 == "ess") return has_ess = true, in.read_double(m.estimator.ess);
                    return in.fail("an unknown key \"" + k2 + "\" in \"estimator\"");
                  },
                  ek))
            return false;
          if (method == "ml" && !has_alpha && !has_ess) {
            m.estimator.kind = Estimator::ml;
          } else if (method == "lidstone" && has_alpha && !has_ess) {
            m.estimator.kind = Estimator::lidstone;
            if (!(m.estimator.alpha > 0)) return in.fail("alpha must be above 0");
          } else if (method == "bdeu" && has_ess && !has_alpha) {
            m.estimator.kind = Estimator::bdeu;
            if (!(m.estimator.ess > 0)) return in.fail("ess must be above 0");
          } else {
            return in.fail(
                "the estimator is {\"method\": \"ml\"}, {\"method\": \"lidstone\", "
                "\"alpha\": A} or {\"method\": \"bdeu\", \"ess\": E}");
          }
          return true;
        }
        if (key == "variables")
          return in.array([&] {
            std::set<string> vk;
            string name;
            std::vector<string> cats;
            std::vector<double> cuts;
            if (!in.object(
                    [&](const string &k2) -> bool {
                      if (k2 == "name") return in.read_string(name);
                      if (k2 == "bins")
                        return in.array([&] {
                          cuts.emplace_back();
                          return in.read_double(cuts.back());
                        });
                      if (k2 == "categories")
                        return in.array([&] {
                          cats.emplace_back();
                          return in.read_string(cats.back());
                        });
                      return in.fail("an unknown key \"" + k2 + "\" in a variable");
                    },
                    vk))
              return false;
            if (!vk.count("name") || !vk.count("categories"))
              return in.fail("a variable needs \"name\" and \"categories\"");
            m.names.push_back(std::move(name));
            m.categories.push_back(std::move(cats));
            // Bins of one variable give every variable its (perhaps empty) list.
            if (!cuts.empty() || !m.cuts.empty()) m.cuts.resize(m.names.size());
            if (!cuts.empty()) m.cuts.back() = std::move(cuts);
            return true;
          });
        const int nv = (int)m.names.size();
        const bool model_key = key == "hyperedges" || key == "junction_tree" || key == "tables";
        if (model_key || key == "components")
          if (!keys.count("variables") || !keys.count("k"))
            return in.fail("\"k\" and \"variables\" must come before \"" + key + "\"");
        if (model_key) return parse_structure(in, key, nv, m);
        if (key == "weights")
          return in.array([&] {
            x.weights.emplace_back();
            return in.read_double(x.weights.back());
          });
        if (key == "components")
          return in.array([&] {
            Model c;
            c.names = m.names;
            c.categories = m.categories;
            std::set<string> ck;
            if (!in.object(
                    [&](const string &k2) -> bool {
                      if (k2 == "hyperedges" || k2 == "junction_tree" || k2 == "tables")
                        return parse_structure(in, k2, nv, c);
                      return in.fail("an unknown key \"" + k2 + "\" in a component");
                    },
                    ck))
              return false;
            if (ck.size() != 3)
              return in.fail("a component needs \"hyperedges\", \"junction_tree\" and \"tables\"");
            x.components.push_back(std::move(c));
            return true;
          });
        return in.fail("an unknown key \"" + key + "\"");
      },
      keys);
  if (!ok) return false;
  mixture = keys.count("weights") || keys.count("components");
  if (mixture && (keys.count("hyperedges") || keys.count("junction_tree") || keys.count("tables")))
    return in.fail(
        "a file holds \"hyperedges\", \"junction_tree\" and \"tables\" (one model) or "
        "\"weights\" and \"components\" (a mixture), not both");
  for (const char *need : {"format", "version", "k", "rows", "estimator", "variables"})
    if (!keys.count(need)) return in.fail(string("the key \"") + need + "\" is missing");
  for (const char *need : {"hyperedges", "junction_tree", "tables"})
    if (!mixture && !keys.count(need))
      return in.fail(string("the key \"") + need + "\" is missing");
  for (const char *need : {"weights", "components"})
    if (mixture && !keys.count(need)) return in.fail(string("the key \"") + need + "\" is missing");
  if (!in.at_end()) return in.fail("text after the end of the model");
  if (!mixture) {
    x = single_mixture(std::move(m));
    return true;
  }
  for (Model &c : x.components) {
    c.cuts = m.cuts;
    c.k = m.k;
    c.rows = m.rows;
    c.estimator = m.estimator;
  }
  return true;
}

}  // namespace

namespace {

// The file's keys before the model's structure: the format and version, k,
// rows, the estimator and the variables, up to the line after them.
void put_head(string &out, const Model &m) {
  out +=
      "{\n  \"format\": \"htree_model\",\n  \"version\": " + std::to_string(kModelVersion) + ",\n";
  out += "  \"k\": " + std::to_string(m.k) + ",\n";
  out += "  \"rows\": " + std::to_string(m.rows) + ",\n";
  out += "  \"estimator\": {\"method\": \"";
  out += method_name(m.estimator.kind);
  out += '"';
  if (m.estimator.kind == Estimator::lidstone)
    out += ", \"alpha\": ", append_exact(out, m.estimator.alpha);
  if (m.estimator.kind == Estimator::bdeu) out += ", \"ess\": ", append_exact(out, m.estimator.ess);
  out += "},\n  \"variables\": [";
  for (int v = 0; v < m.nv(); v++) {
    out += v ? ",\n    {\"name\": " : "\n    {\"name\": ";
    put_string(out, m.names[v]);
    out += ", \"categories\": [";
    for (size_t c = 0; c < m.categories[v].size(); c++) {
      if (c) out += ", ";
      put_string(out, m.categories[v][c]);
    }
    out += "]";
    if (v < (int)m.cuts.size() && !m.cuts[v].empty()) {
      out += ", \"bins\": [";
      for (size_t c = 0; c < m.cuts[v].size(); c++) {
        if (c) out += ", ";
        append_exact(out, m.cuts[v][c]);
      }
      out += "]";
    }
    out += "}";
  }
  out += "\n  ],\n";
}

// The hyperedges, the junction tree and the tables, each key on a line of
// its own after the indent in, without a line end after the last.
void put_structure(string &out, const Model &m, const string &in) {
  out += in + "\"hyperedges\": [";
  for (size_t e = 0; e < m.hyperedges.size(); e++) {
    out += e ? ", " : "";
    put_ints(out, m.hyperedges[e]);
  }
  out += "],\n" + in + "\"junction_tree\": {\"order\": ";
  put_ints(out, m.jt_order);
  out += ", \"parent\": ";
  put_ints(out, m.jt_parent);
  out += "},\n" + in + "\"tables\": [";
  for (size_t i = 0; i < m.cpts.size(); i++) {
    const Cpt &c = m.cpts[i];
    out += i ? ",\n" : "\n";
    out += in + "  {\"variable\": ";
    out += std::to_string(c.var) + ", \"parents\": ";
    put_ints(out, c.parents);
    out += ", \"p\": [";
    const size_t r = m.categories[c.var].size();
    for (size_t j = 0; j < c.p.size(); j++) {
      if (j % r == 0)
        out += j ? "], [" : "[";
      else
        out += ", ";
      append_exact(out, c.p[j]);
    }
    out += c.p.empty() ? "]}" : "]]}";
  }
  out += "\n" + in + "]";
}

}  // namespace

std::string model_text(const Model &m) {
  string out;
  put_head(out, m);
  put_structure(out, m, "  ");
  out += "\n}\n";
  return out;
}

std::string mixture_text(const Mixture &x) {
  if (x.size() == 1) return model_text(x.first());
  string out;
  put_head(out, x.first());
  out += "  \"weights\": [";
  for (int c = 0; c < x.size(); c++) {
    if (c) out += ", ";
    append_exact(out, x.weights[c]);
  }
  out += "],\n  \"components\": [";
  for (int c = 0; c < x.size(); c++) {
    out += c ? ",\n    {\n" : "\n    {\n";
    put_structure(out, x.components[c], "      ");
    out += "\n    }";
  }
  out += "\n  ]\n}\n";
  return out;
}

Status parse_mixture(std::string_view text, Mixture &x) {
  x = Mixture();
  // Editors on some systems put a byte-order mark in front of a file saved
  // as UTF-8; JSON readers may drop it, and the data reader does.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Parser in(text);
  bool mixture = false;
  if (!parse_into(in, x, mixture))
    return input_error(CheckSite::none, "", in.error_line(), "%s", in.error().c_str());
  string why;
  if (!mixture) {
    if (!check_model(x.first(), why)) return input_error(CheckSite::none, "", 0, "%s", why.c_str());
  } else if (!check_mixture(x, why)) {
    return input_error(CheckSite::none, "", 0, "%s", why.c_str());
  }
  return Status();
}

Status parse_model(std::string_view text, Model &m) {
  m = Model();
  Mixture x;
  TRY(parse_mixture(text, x));
  if (x.size() != 1)
    return input_error(CheckSite::none, "", 0, "a mixture of %d components, not one model",
                       x.size());
  m = std::move(x.components[0]);
  return Status();
}

Status read_mixture(const std::string &name, Mixture &x) {
  string text;
  Input in;
  TRY(in.open(name, HeaderLines::none));
  {
    AllocScope scope("the model file");
    char buf[1 << 16];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, in.file())) > 0) text.append(buf, got);
    int err = errno;
    if (ferror(in.file()))
      return input_error(CheckSite::none, in.source(), 0, "cannot read: %s", strerror(err));
  }
  AllocScope scope("the model");
  Status s = parse_mixture(text, x);
  if (!s) s.error().source = in.source();
  return s;
}

Status read_model(const std::string &name, Model &m) {
  m = Model();
  Mixture x;
  TRY(read_mixture(name, x));
  if (x.size() != 1)
    return input_error(CheckSite::none, source_name(name), 0,
                       "a mixture of %d components, not one model", x.size());
  m = std::move(x.components[0]);
  return Status();
}
