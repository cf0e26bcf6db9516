// Reading UTF-8 byte by byte, for writers that must tell text a reader
// takes from bytes they escape.
#pragma once

// The length (1 to 4) of the well-formed UTF-8 sequence at p, before e, and
// its code point; 0 if the bytes there are none (an overlong form, a
// surrogate, beyond U+10FFFF, cut short).
inline int utf8_decode(const unsigned char *p, const unsigned char *e, unsigned &cp) {
  const unsigned c = p[0];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  const int n = c >= 0xc2 && c <= 0xdf   ? 2
                : c >= 0xe0 && c <= 0xef ? 3
                : c >= 0xf0 && c <= 0xf4 ? 4
                                         : 0;
  if (n == 0 || e - p < n) return 0;
  cp = c & (0x7f >> n);
  for (int i = 1; i < n; i++) {
    if ((p[i] & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3f);
  }
  static const unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

// The length of the character at p that can be shown as it is: well-formed
// UTF-8 of a character that XML holds and that is not a C0 or C1 control or
// DEL; 0 for a byte to be shown as \xNN.
inline int shown_utf8_length(const unsigned char *p, const unsigned char *e) {
  unsigned cp;
  const int n = utf8_decode(p, e, cp);
  if (n == 0 || cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0xfffe || cp == 0xffff) return 0;
  return n;
}
