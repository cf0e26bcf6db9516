#include "base/text.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include "base/utf8.h"

static void append_hex_escape(std::string &out, unsigned char c) {
  char esc[8];
  snprintf(esc, sizeof esc, "\\x%02x", c);
  out += esc;
}

std::string quote_token(std::string_view tok) {
  std::string s = "'";
  for (char c : tok.substr(0, 40)) {
    if ((unsigned char)c < 32 || (unsigned char)c >= 127)
      append_hex_escape(s, (unsigned char)c);
    else
      s += c;
  }
  if (tok.size() > 40) s += "...";
  return s + "'";
}

std::string quote_name(std::string_view s) {
  const size_t kMax = 200;
  std::string q = "'";
  const unsigned char *b = (const unsigned char *)s.data(), *p = b, *e = b + s.size();
  while (p < e) {
    int n = shown_utf8_length(p, e);
    if ((size_t)(p - b) + (n ? n : 1) > kMax) break;  // the next character would pass kMax
    if (n == 0) {
      append_hex_escape(q, *p++);
    } else {
      q.append((const char *)p, n);
      p += n;
    }
  }
  if (p < e) q += "...";
  return q + "'";
}

std::string double_quoted(std::string_view s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

std::string shown_text(std::string_view s) {
  std::string out;
  const unsigned char *p = (const unsigned char *)s.data(), *e = p + s.size();
  while (p < e) {
    int n = shown_utf8_length(p, e);
    if (n == 0) {
      append_hex_escape(out, *p++);
    } else {
      out.append((const char *)p, n);
      p += n;
    }
  }
  return out;
}

std::string xml_escaped_text(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string backslash_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void DotLabel::text(std::string_view s) {
  const unsigned char *p = (const unsigned char *)s.data(), *e = p + s.size();
  while (p < e) {
    int n = shown_utf8_length(p, e);
    if (n == 0) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\\\x%02x", *p++);
      unit(esc);
    } else if (n == 1 && (*p == '"' || *p == '\\')) {
      unit(*p++ == '"' ? "\\\"" : "\\\\");
    } else if (n == 1 && *p == '&') {
      p++;
      unit("&amp;");
    } else {
      unit(std::string_view((const char *)p, n));
      p += n;
    }
  }
}

void DotLabel::unit(std::string_view u) {
  if (piece_ + u.size() > kPiece) {
    out_ += "\" + \"";
    piece_ = 0;
  }
  out_ += u;
  piece_ += u.size();
}

std::string names_header_text(std::string_view name, size_t max) {
  bool plain = !name.empty();
  for (unsigned char c : name)
    if (c <= ' ' || c == '"' || c == '\\' || c == 0x7f) plain = false;
  // The room each byte takes once escaped.
  auto room = [plain](unsigned char c) -> size_t {
    if (plain) return 1;
    if (c == '"' || c == '\\') return 2;
    return c < ' ' || c == 0x7f ? 4 : 1;
  };
  // The longest start of the name that fits in max once escaped; a cut
  // falls before a character that UTF-8 spreads over several bytes, not
  // inside it. The cut happens before the quoting, so that the quotes
  // always close.
  size_t cut = 0, used = 0;
  while (cut < name.size() && used + room(name[cut]) <= max) used += room(name[cut++]);
  const bool cutting = cut < name.size();
  if (cutting) {
    size_t lead = cut;
    while (lead > 0 && cut - lead < 3 && ((unsigned char)name[lead] & 0xc0) == 0x80) lead--;
    if (((unsigned char)name[lead] & 0xc0) != 0x80) cut = lead;
  }
  std::string out = plain ? "" : "\"";
  for (size_t i = 0; i < cut; i++) {
    unsigned char c = name[i];
    if (plain) {
      out += (char)c;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < ' ' || c == 0x7f) {
      append_hex_escape(out, c);
    } else {
      out += (char)c;
    }
  }
  if (cutting) out += "...";
  if (!plain) out += '"';
  return out;
}

bool read_names_header_text(std::string_view rest, size_t &p, std::string &name) {
  const size_t n = rest.size();
  name.clear();
  if (p < n && rest[p] == '"') {
    for (p++; p < n && rest[p] != '"'; p++) {
      if (rest[p] != '\\' || p + 1 == n) {
        name += rest[p];
      } else if (rest[p + 1] == 'x' && p + 3 < n && isxdigit((unsigned char)rest[p + 2]) &&
                 isxdigit((unsigned char)rest[p + 3])) {
        name += (char)strtol(std::string(rest.substr(p + 2, 2)).c_str(), nullptr, 16);
        p += 3;
      } else {
        name += rest[++p];
      }
    }
    if (p == n) return false;
    p++;
    return true;
  }
  while (p < n && !isspace((unsigned char)rest[p])) name += rest[p++];
  return true;
}

void append_json_string(std::string &out, std::string_view s) {
  out += '"';
  const unsigned char *p = (const unsigned char *)s.data();
  size_t n = s.size();
  char esc[8];
  unsigned cp;
  for (size_t i = 0; i < n;) {
    unsigned c = p[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
      i++;
    } else if (c < 0x20 || c == 0x7F) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: snprintf(esc, sizeof esc, "\\u%04X", c); out += esc;
      }
      i++;
    } else if (c < 0x80) {
      out += (char)c;
      i++;
    } else if (size_t len = utf8_decode(p + i, p + n, cp)) {
      out.append((const char *)p + i, len);
      i += len;
    } else {
      // Not UTF-8: the byte as a lone low surrogate, which reads back as it.
      snprintf(esc, sizeof esc, "\\u%04X", 0xDC00 + c);
      out += esc;
      i++;
    }
  }
  out += '"';
}
