// The escapers of text.h, each on the bytes its rule names: printable ASCII,
// well-formed UTF-8, control bytes, DEL, C1 controls, the two non-characters
// XML cannot hold, surrogates and other bytes that are no UTF-8, and the
// limits where a text is cut.
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::string in, out;
};

TEST(QuoteToken, PrintableAsciiAsItIsTheRestAsHex) {
  const std::string x40(40, 'x');
  const Case cases[] = {
      {"abc", "'abc'"},
      {"", "''"},
      {"2.0 x", "'2.0 x'"},  // a blank is printable
      {"a\tb\n", "'a\\x09b\\x0a'"},
      {std::string("\0", 1), "'\\x00'"},
      {"\x7f~", "'\\x7f~'"},
      {"caf\xc3\xa9", "'caf\\xc3\\xa9'"},  // a token is ASCII: UTF-8 is escaped too
      {"\xff\xFE", "'\\xff\\xfe'"},        // lower-case hex digits
      {x40, "'" + x40 + "'"},
      {x40 + "y", "'" + x40 + "...'"},
      {"\x01" + std::string(45, 'z'), "'\\x01" + std::string(39, 'z') + "...'"},
  };
  for (const Case &c : cases) EXPECT_EQ(quote_token(c.in), c.out) << c.in;
}

TEST(Quoted, PrintableUtf8AsItIsOtherBytesAsHex) {
  const std::string x200(200, 'x');
  const Case cases[] = {
      {"age", "'age'"},
      {"", "''"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "'caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80'"},
      {"a\nb\rc", "'a\\x0ab\\x0dc'"},
      {"\x7f", "'\\x7f'"},
      {"\xc2\x85", "'\\xc2\\x85'"},                    // U+0085, a C1 control
      {"\xc2\xa0", "'\xc2\xa0'"},                      // U+00A0 shows
      {"\xed\xa0\x80", "'\\xed\\xa0\\x80'"},           // a surrogate is no UTF-8
      {"\xc0\xaf", "'\\xc0\\xaf'"},                    // an overlong form
      {"\xe2\x82", "'\\xe2\\x82'"},                    // cut short
      {"\xf4\x90\x80\x80", "'\\xf4\\x90\\x80\\x80'"},  // beyond U+10FFFF
      {"\xef\xbf\xbe", "'\\xef\\xbf\\xbe'"},           // U+FFFE
      {"'quoted'", "''quoted''"},
      {x200, "'" + x200 + "'"},
      {x200 + "y", "'" + x200 + "...'"},
      // The cut falls between characters.
      {std::string(198, 'x') + "\xc3\xa9yyy", "'" + std::string(198, 'x') + "\xc3\xa9...'"},
      // An escaped byte counts as one byte of the text.
      {std::string(250, '\x01'),
       [] {
         std::string s = "'";
         for (int i = 0; i < 200; i++) s += "\\x01";
         return s + "...'";
       }()},
  };
  // ::quoted, not std::quoted, which a std::string argument would find.
  for (const Case &c : cases) EXPECT_EQ(quote_name(c.in), c.out) << c.in;
}

TEST(DoubleQuoted, QuotesDoubled) {
  const Case cases[] = {
      {"", "\"\""},       {"a,b", "\"a,b\""},   {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""}, {"a\nb", "\"a\nb\""},
  };
  for (const Case &c : cases) EXPECT_EQ(double_quoted(c.in), c.out) << c.in;
}

TEST(ShownText, WhatXmlHoldsAndShowsAsItIs) {
  const Case cases[] = {
      {"plain <b> & \"q\"", "plain <b> & \"q\""},  // XML's own escaping is the caller's
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},  // U+FFFD shows
      {"\t\n\x1f", "\\x09\\x0a\\x1f"},   // C0 controls
      {"\x7f", "\\x7f"},
      {"\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},  // C1 controls
      {"\xef\xbf\xbe\xef\xbf\xbf", "\\xef\\xbf\\xbe\\xef\\xbf\\xbf"},
      {"\xed\xbf\xbf", "\\xed\\xbf\\xbf"},
      {"a\xff"
       "b",
       "a\\xffb"},
      {std::string("\0", 1), "\\x00"},
      {std::string(300, 'x'), std::string(300, 'x')},  // never cut
  };
  for (const Case &c : cases) EXPECT_EQ(shown_text(c.in), c.out) << c.in;
}

TEST(DotLabel, EscapesAndPieces) {
  const Case cases[] = {
      {"a", "\"a\""},
      {"", "\"\""},
      // '"' and '\\' after a backslash, so that dot's escapes never act.
      {"say \"\\N\"", "\"say \\\"\\\\N\\\"\""},
      {"a&b", "\"a&amp;b\""},
      // A byte shown as \xNN is written with its backslash escaped.
      {"\x01\xff", "\"\\\\x01\\\\xff\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  for (const Case &c : cases) {
    DotLabel l;
    l.text(c.in);
    EXPECT_EQ(l.str(), c.out) << c.in;
  }
  // Long labels are pieces of at most 8000 bytes joined by '+', cut between
  // characters and between the pieces of one escape.
  DotLabel long_label;
  long_label.text(std::string(20000, 'a'));
  EXPECT_EQ(long_label.str(), "\"" + std::string(8000, 'a') + "\" + \"" + std::string(8000, 'a') +
                                  "\" + \"" + std::string(4000, 'a') + "\"");
  DotLabel at_a_character;
  at_a_character.text(std::string(7999, 'a') + "\xc3\xa9");
  EXPECT_EQ(at_a_character.str(), "\"" + std::string(7999, 'a') + "\" + \"\xc3\xa9\"");
  DotLabel at_an_escape;
  at_an_escape.text(std::string(7997, 'a') + "&");
  EXPECT_EQ(at_an_escape.str(), "\"" + std::string(7997, 'a') + "\" + \"&amp;\"");
  // Text given in parts continues the same label.
  DotLabel parts;
  parts.text("a");
  parts.text("\"b");
  EXPECT_EQ(parts.str(), "\"a\\\"b\"");
}

// The names of the '# names:' lines, cut to 200 bytes of escaped text.
TEST(NamesHeaderText, PlainQuotedAndCut) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"age", "age"},
      {"", "\"\""},
      {"first name", "\"first name\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there", "\"tab\\x09here\""},
      {std::string(300, 'x'), std::string(200, 'x') + "..."},
      {std::string(200, 'x'), std::string(200, 'x')},
      {std::string("a\0b", 3), "\"a\\x00b\""},
      // Cut before the quoting, counting the escapes: the quotes close.
      {std::string(150, 'a') + " " + std::string(150, 'b'),
       "\"" + std::string(150, 'a') + " " + std::string(49, 'b') + "...\""},
      {std::string(60, '\t'),
       [] {
         std::string s = "\"";
         for (int i = 0; i < 50; i++) s += "\\x09";
         return s + "...\"";
       }()},
      {std::string(199, 'x') + "\"yz", "\"" + std::string(199, 'x') + "...\""},
      // Not inside a character of several bytes.
      {[] {
         std::string s = "a";
         for (int i = 0; i < 150; i++) s += "\xC3\xA9";
         return s;
       }(),
       [] {
         std::string s = "a";
         for (int i = 0; i < 99; i++) s += "\xC3\xA9";
         return s + "...";
       }()},
  };
  for (auto &c : cases) {
    EXPECT_EQ(names_header_text(c.name, 200), c.shown) << c.name;
    // What is written reads back: the name itself, or, when it was cut,
    // what was kept and "...".
    std::string back;
    size_t pos = 0;
    ASSERT_TRUE(read_names_header_text(c.shown, pos, back)) << c.shown;
    EXPECT_EQ(pos, c.shown.size());
    bool cut = c.shown.size() >= 3 &&
               c.shown.compare(c.shown.size() - (c.shown.back() == '"' ? 4 : 3), 3, "...") == 0;
    if (!cut) {
      EXPECT_EQ(back, c.name);
    } else {
      EXPECT_EQ(back.substr(back.size() - 3), "...");
      EXPECT_EQ(c.name.compare(0, back.size() - 3, back, 0, back.size() - 3), 0) << back;
    }
  }
}

// read_names_header_text on its own: plain names end at white space; quoted
// ones take \" \\ and \xNN and must be closed; pos is left after the name.
TEST(NamesHeaderText, ReadsBackFromAPosition) {
  struct ReadCase {
    std::string text;
    size_t from;
    bool ok;
    std::string name;
    size_t pos;
  } cases[] = {
      {"0=age 1=b", 2, true, "age", 5},
      {"0=\"a b\" 1=c", 2, true, "a b", 7},
      {"\"q\\\"x\\\\y\"", 0, true, "q\"x\\y", 9},
      {"\"\\x41\\x0a\\xZZ\"", 0, true, "A\nxZZ", 14},
      {"\"\"", 0, true, "", 2},
      {"\"open", 0, false, "", 0},
      {"\"ends in \\\"", 0, false, "", 0},
      {"", 0, true, "", 0},
  };
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.text);
    size_t pos = c.from;
    std::string name = "stale";
    EXPECT_EQ(read_names_header_text(c.text, pos, name), c.ok);
    if (c.ok) {
      EXPECT_EQ(name, c.name);
      EXPECT_EQ(pos, c.pos);
    }
  }
}

TEST(AppendJsonString, EscapesAndBytesThatAreNoUtf8) {
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"a\"b\\c/", "\"a\\\"b\\\\c/\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("\x01\x1f\x7f\0", 4), "\"\\u0001\\u001F\\u007F\\u0000\""},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80 \xc2\x85", "\"caf\xc3\xa9 \xf0\x9f\x98\x80 \xc2\x85\""},
      // A byte outside valid UTF-8 is the lone low surrogate U+DC80 + (byte - 0x80).
      {"\x80", "\"\\uDC80\""},
      {"\xff", "\"\\uDCFF\""},
      {"\xed\xa0\x80", "\"\\uDCED\\uDCA0\\uDC80\""},
      {"\xc3", "\"\\uDCC3\""},
  };
  for (const Case &c : cases) {
    std::string out = "pre:";
    append_json_string(out, c.in);
    EXPECT_EQ(out, "pre:" + c.out) << c.in;
  }
}

}  // namespace
