// The input layer: sources with their rule for the '#' lines at the head,
// tokens with their lines, whole lines, and the numbers in them. parse_int
// takes a plain decimal int with an optional sign (or one of two other
// syntaxes); parse_double takes what strtod reads, as long as it is the
// whole token.
#include "base/input.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "temp_files.h"

namespace {

TEST(ParseInt, AcceptsSignedDecimalsThatFit) {
  struct Case {
    const char *tok;
    int value;
  } cases[] = {
      {"0", 0},
      {"-5", -5},
      {"+7", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-0", 0},
      {"42", 42},
  };
  for (const Case &c : cases) {
    int out = 12345;
    EXPECT_TRUE(parse_int(c.tok, out)) << c.tok;
    EXPECT_EQ(out, c.value) << c.tok;
  }
}

TEST(ParseInt, RejectsEverythingElse) {
  for (const char *tok : {"2.0", "12abc", "", "-", "+", "+-5", "--5", "2147483648", "-2147483649",
                          "4294967296", "99999999999999999999", "0x10", " 5", "5 ", "1e3", "abc"}) {
    int out;
    EXPECT_FALSE(parse_int(tok, out)) << "'" << tok << "'";
  }
}

// A token as long as the reader's limit may be a longer one cut short, so it
// is no number even when its digits (leading zeros) would fit; one below the
// limit still is.
TEST(ParseInt, RejectsATokenOfTheLongestLength) {
  int out = 0;
  std::string zeros(TokenReader::kMaxToken - 1, '0');
  EXPECT_FALSE(parse_int(zeros + "7", out));
  EXPECT_TRUE(parse_int(zeros.substr(1) + "7", out));
  EXPECT_EQ(out, 7);
}

// Tokens are views into a buffer: the characters after the view do not count.
TEST(ParseInt, ReadsOnlyTheView) {
  int out = 0;
  EXPECT_TRUE(parse_int(std::string_view("12abc", 2), out));
  EXPECT_EQ(out, 12);
  EXPECT_FALSE(parse_int(std::string_view("1.5", 2), out));
}

// The three syntaxes side by side. Values beyond int under the leading
// syntax are (int) of strtol's clamped long: 2^32 + 1 wraps to 1, 2^31 to
// -2^31; past the range of a long, LONG_MAX gives -1 and LONG_MIN 0.
TEST(ParseInt, TheThreeSyntaxes) {
  using S = IntSyntax;
  const std::string zeros(5000, '0');
  struct Case {
    std::string text;
    IntSyntax syntax;
    bool ok;
    int value;
  } cases[] = {
      {"42", S::whole, true, 42},
      {"-42", S::whole, true, -42},
      {"+7", S::whole, true, 7},
      {"007", S::whole, true, 7},
      {"12abc", S::whole, false, 0},
      {" 7", S::whole, false, 0},
      {"2147483648", S::whole, false, 0},
      {zeros + "5", S::whole, false, 0},  // as long as a token cut short
      {"0", S::digits, true, 0},
      {"007", S::digits, true, 7},
      {"2147483647", S::digits, true, 2147483647},
      {zeros + "5", S::digits, true, 5},  // no token limit on text that is no token
      {"2147483648", S::digits, false, 0},
      {"+1", S::digits, false, 0},
      {"-1", S::digits, false, 0},
      {"", S::digits, false, 0},
      {"1a", S::digits, false, 0},
      {" 1", S::digits, false, 0},
      {"12abc", S::leading, true, 12},
      {"-5", S::leading, true, -5},
      {" 7", S::leading, true, 7},
      {"\t\n\v\f\r +8 9", S::leading, true, 8},
      {"0x10", S::leading, true, 0},
      {"1e3", S::leading, true, 1},
      {zeros + "5", S::leading, true, 5},
      {"4294967297", S::leading, true, 1},
      {"2147483648", S::leading, true, -2147483647 - 1},
      {"-2147483649", S::leading, true, 2147483647},
      {"99999999999999999999", S::leading, true, -1},
      {"-99999999999999999999", S::leading, true, 0},
      {"abc", S::leading, false, 0},
      {"", S::leading, false, 0},
      {"  ", S::leading, false, 0},
      {"-", S::leading, false, 0},
      {"+", S::leading, false, 0},
      {"- 5", S::leading, false, 0},
      {"+-5", S::leading, false, 0},
  };
  for (const Case &c : cases) {
    std::string shown = c.text.substr(0, 30) + " (syntax " + std::to_string((int)c.syntax) + ")";
    int out = 12345;
    EXPECT_EQ(parse_int(c.text, out, c.syntax), c.ok) << shown;
    if (c.ok) {
      EXPECT_EQ(out, c.value) << shown;
    }
  }
}

// The leading syntax reads what sscanf's "%d" reads, value included.
TEST(ParseInt, LeadingSyntaxAgreesWithScanf) {
  for (const char *text : {"12abc",
                           "-5",
                           " 7",
                           "\n\t-0009x",
                           "+3",
                           "abc",
                           "",
                           "-",
                           "+",
                           "- 5",
                           "2147483647",
                           "-2147483648",
                           "2147483648",
                           "4294967297",
                           "-4294967297",
                           "9223372036854775807",
                           "9223372036854775808",
                           "99999999999999999999",
                           "-99999999999999999999",
                           "1.5",
                           "0x1f"}) {
    int want = 0, got = 0;
    bool want_ok = sscanf(text, "%d", &want) == 1;
    EXPECT_EQ(parse_int(text, got, IntSyntax::leading), want_ok) << "'" << text << "'";
    if (want_ok) {
      EXPECT_EQ(got, want) << "'" << text << "'";
    }
  }
}

TEST(ParseDouble, AcceptsWhatStrtodReadsAsTheWholeToken) {
  struct Case {
    const char *tok;
    double value;
  } cases[] = {
      {"1.5", 1.5}, {"-0.25", -0.25}, {"1e3", 1000.0}, {"+2", 2.0}, {"0x1p3", 8.0},
      {".5", 0.5},  {"5.", 5.0},      {"-0", 0.0},     {"7", 7.0},  {"2.5E-1", 0.25},
  };
  for (const Case &c : cases) {
    double out = -99;
    EXPECT_TRUE(parse_double(c.tok, out)) << c.tok;
    EXPECT_EQ(out, c.value) << c.tok;
  }
}

// Values beyond the range of a double come out as strtod gives them
// (0 or a denormal for a tiny one, infinity for a huge one).
TEST(ParseDouble, OutOfRangeReadsAsStrtodReadsIt) {
  for (const char *tok : {"1e-400", "-1e-400", "1e400", "4.9e-324", "2.2250738585072011e-308"}) {
    double out = -99;
    EXPECT_TRUE(parse_double(tok, out)) << tok;
    EXPECT_EQ(out, strtod(tok, nullptr)) << tok;
  }
}

// Infinities and NaNs parse; the whgraph reader rejects them afterwards.
TEST(ParseDouble, InfinityAndNanParse) {
  double out = 0;
  for (const char *tok : {"inf", "-inf", "INF", "infinity", "+inf"}) {
    EXPECT_TRUE(parse_double(tok, out)) << tok;
    EXPECT_TRUE(isinf(out)) << tok;
  }
  for (const char *tok : {"nan", "NAN", "-nan"}) {
    EXPECT_TRUE(parse_double(tok, out)) << tok;
    EXPECT_TRUE(isnan(out)) << tok;
  }
}

TEST(ParseDouble, RejectsPartialOrNonNumbers) {
  for (const char *tok :
       {"1.5abc", "", "abc", "-", "+", "e5", "1e", "0x", "1,5", "1.5.2", "--1", "+-1"}) {
    double out;
    EXPECT_FALSE(parse_double(tok, out)) << "'" << tok << "'";
  }
}

TEST(ParseDouble, ReadsOnlyTheView) {
  double out = 0;
  EXPECT_TRUE(parse_double(std::string_view("2.5e1junk", 5), out));
  EXPECT_EQ(out, 25.0);
  EXPECT_TRUE(parse_double(std::string_view("+25", 2), out));  // through strtod
  EXPECT_EQ(out, 2.0);
  EXPECT_TRUE(parse_double(std::string_view("0x1p3ff", 5), out));
  EXPECT_EQ(out, 8.0);
}

// All tokens of a stream, read with a fresh reader.
std::vector<std::string> tokens_of(const std::string &text) {
  std::vector<std::string> out;
  // fmemopen may refuse an empty buffer.
  FILE *f =
      text.empty() ? fopen("/dev/null", "r") : fmemopen((void *)text.data(), text.size(), "r");
  EXPECT_NE(f, nullptr);
  if (!f) return out;
  {
    TokenReader in(f);
    std::string_view tok;
    while (in.next(tok)) {
      EXPECT_EQ(in.last(), tok);
      out.emplace_back(tok);
    }
    EXPECT_FALSE(in.read_error());
  }
  fclose(f);
  return out;
}

using Tokens = std::vector<std::string>;

TEST(TokenReader, SplitsOnTheSixWhiteSpaceCharacters) {
  EXPECT_EQ(tokens_of("a b\tc\rd\ne\vf\fg"), (Tokens{"a", "b", "c", "d", "e", "f", "g"}));
  EXPECT_EQ(tokens_of("  \r\n 3 7\t\t1 \n\n"), (Tokens{"3", "7", "1"}));
  EXPECT_EQ(tokens_of("2 0 1 3.0\n2 1 2 -2.5e1"),
            (Tokens{"2", "0", "1", "3.0", "2", "1", "2", "-2.5e1"}));
  EXPECT_EQ(tokens_of(""), Tokens());
  EXPECT_EQ(tokens_of(" \t\r\n\v\f"), Tokens());
  EXPECT_EQ(tokens_of("x"), Tokens{"x"});
  // Bytes next to those, or equal to them plus 64 or 128, are not white
  // space; nor is a NUL byte.
  const std::string other(
      "a\x08"
      "b\x0e"
      "c\x1f"
      "d!e`f\x49g\x4ah\x89i\x8dj\xa0k\x85l\0m",
      25);
  EXPECT_EQ(tokens_of(other + " " + other), (Tokens{other, other}));
}

// A long input of tokens of many lengths, up to the longest a token may be,
// with runs of mixed separators: every token comes back whole, also those
// that straddle the end of a read block.
TEST(TokenReader, TokensAcrossBlockBoundaries) {
  const char seps[] = " \t\r\n\v\f";
  std::string text;
  Tokens expected;
  for (int i = 0; text.size() < 600000; i++) {
    size_t len = i % 500 == 499 ? TokenReader::kMaxToken : (size_t)(i * 7 % 97 + 1);
    std::string tok;
    for (size_t j = 0; j < len; j++) tok += (char)('!' + (i + j) % 90);  // printable, no blanks
    expected.push_back(tok);
    text += tok;
    for (int s = 0; s <= i % 3; s++) text += seps[(i + s) % 6];
  }
  Tokens got = tokens_of(text);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], expected[i]) << "token " << i;
}

// Tokens placed so that they cross the 64 KiB mark and its multiples, and
// the first read's end (a block plus the longest token), in a file.
TEST(TokenReader, TokenStraddlingEachMarkOfAFile) {
  const size_t block = 1 << 16;
  for (size_t mark :
       {block, block + TokenReader::kMaxToken, 2 * block, 2 * block + TokenReader::kMaxToken}) {
    for (size_t before : {1, 2, 17}) {
      std::string text(mark - before, ' ');
      std::string tok = "1234567890123456789012345678901234567";  // 37 characters
      text += tok + "\n5";
      std::string path = ::testing::TempDir() + "tokens_test_mark";
      FILE *w = fopen(path.c_str(), "wb");
      ASSERT_NE(w, nullptr);
      fwrite(text.data(), 1, text.size(), w);
      fclose(w);
      FILE *f = fopen(path.c_str(), "r");
      ASSERT_NE(f, nullptr);
      {
        TokenReader in(f);
        std::string_view t;
        ASSERT_TRUE(in.next(t));
        EXPECT_EQ(t, tok) << "mark " << mark << ", " << before << " before it";
        ASSERT_TRUE(in.next(t));
        EXPECT_EQ(t, "5");
        EXPECT_FALSE(in.next(t));
      }
      fclose(f);
    }
  }
}

// read_int takes short plain numbers on a quick path and everything else
// through parse_int: over a stream of both kinds, long enough to cross many
// block ends, each read gives what parse_int gives for that token, and the
// reader stays on the same tokens.
TEST(TokenReader, ReadIntAgreesWithParseIntOnEveryToken) {
  const char *kinds[] = {"7",          "0123", "123456789",    "1234567890", "-5", "+7",
                         "2147483648", "12x",  "000000000042", "9",          "0",  "x1"};
  const char seps[] = " \t\r\n\v\f";
  std::string text;
  Tokens toks;
  for (int i = 0; text.size() < 300000; i++) {
    std::string tok = kinds[i % 12];
    if (i % 5 == 0) tok = std::to_string(i * 7919 % 1000000007);
    toks.push_back(tok);
    text += tok;
    for (int s = 0; s <= i % 2; s++) text += seps[(i + s) % 6];
  }
  FILE *f = fmemopen((void *)text.data(), text.size(), "r");
  ASSERT_NE(f, nullptr);
  {
    TokenReader in(f);
    for (size_t i = 0; i < toks.size(); i++) {
      int want = -1, got = -1;
      bool ok = parse_int(toks[i], want);
      std::string why;
      ASSERT_EQ(read_int(in, got, why), ok) << "token " << i << " '" << toks[i] << "'";
      ASSERT_EQ(in.last(), toks[i]) << "token " << i;
      if (ok)
        ASSERT_EQ(got, want) << "token " << i;
      else
        ASSERT_EQ(why, "'" + toks[i] + "' is not an integer");
    }
    std::string_view rest;
    EXPECT_FALSE(in.next(rest));
  }
  fclose(f);
}

TEST(TokenReader, StandardInputReaderIsShared) {
  EXPECT_EQ(&TokenReader::standard_input(), &TokenReader::standard_input());
}

// Every reader of standard input takes the same shared reader, so a later
// one continues right after the last token an earlier one took, even
// though the earlier one read ahead a whole block. Run in a fresh process
// so that no earlier test has touched the shared reader.
TEST(TokenReaderDeathTest, LaterStandardInputUserContinues) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string path = ::testing::TempDir() + "tokens_test_stdin";
  FILE *w = fopen(path.c_str(), "wb");
  ASSERT_NE(w, nullptr);
  fputs("3 7\n1 0 0.5\n", w);
  fclose(w);
  EXPECT_EXIT(
      {
        if (!freopen(path.c_str(), "r", stdin)) exit(3);
        std::string_view t;
        bool ok = TokenReader::standard_input().next(t) && t == "3";
        {
          Input src;
          if (!src.open("-", HeaderLines::none).ok()) exit(4);
          ok = ok && src->next(t) && t == "7";
          ok = ok && src->next(t) && t == "1";
        }
        ok = ok && TokenReader::standard_input().next(t) && t == "0";
        Input again;
        if (!again.open("-", HeaderLines::none).ok()) exit(4);
        ok = ok && again->next(t) && t == "0.5" && !again->next(t);
        exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

std::string write_temp(const std::string &name, const std::string &content) {
  return temp_files::write("input_test", name, content);
}

// What a source leaves after its header, read as one string.
std::string rest_of(Input &in) {
  std::string rest;
  in->read_rest(rest);
  return rest;
}

// The line of the first token, or 0 when there is none.
int64_t first_token_line(Input &in) {
  std::string_view tok;
  return in->next(tok) ? in->line() : 0;
}

// The three rules for the '#' lines at the head, on bytes in memory and on
// the same bytes in a named file. The line of the first token is the line
// it has in the file: one more than the line feeds before it.
TEST(HeaderLines, TheThreeRules) {
  const std::string a1022(1022, 'a'), a1023(1023, 'a'), a1024(1024, 'a'), a5000(5000, 'a');
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string content, pieces_rest, whole_rest;
  } cases[] = {
      {"3 7 1\n", "3 7 1\n", "3 7 1\n"},
      {"# one\n#two\n3 7 1\n", "3 7 1\n", "3 7 1\n"},
      {"#\n#\n5", "5", "5"},
      {"# a\n# b\n", "", ""},  // only header lines
      {"# a\n# b", "", ""},
      {"#\n", "", ""},
      {"", "", ""},
      {" # x\n5\n", " # x\n5\n", " # x\n5\n"},  // a blank before the '#'
      {"\n# x\n5\n", "\n# x\n5\n", "\n# x\n5\n"},
      {"# a\n5\n# b\n6\n", "5\n# b\n6\n", "5\n# b\n6\n"},
      {"# a\r\n5", "5", "5"},
      // The pieces rule takes 1023 characters after the '#': a line of 1022
      // goes with its line feed; of 1023 the line feed is left, which ends
      // the header; of longer lines the rest is data unless it begins with
      // a '#'.
      {"#" + a1022 + "\n#second\n7\n", "7\n", "7\n"},
      {"#" + a1023 + "\n#second\n7\n", "\n#second\n7\n", "7\n"},
      {"#" + a1023 + "#tail\n8\n", "8\n", "8\n"},
      {"#" + a1024 + "\n9\n", "a\n9\n", "9\n"},
      {"#" + a5000 + "\n5\n", a5000.substr(1023) + "\n5\n", "5\n"},
      // The whole rule drops a UTF-8 byte-order mark before the first line,
      // and then skips the '#' lines; to the other rules the mark is data,
      // which no '#' line follows. A mark later on is data to every rule.
      {bom + "# a\n#b\n5\n", bom + "# a\n#b\n5\n", "5\n"},
      {bom + "5\n", bom + "5\n", "5\n"},
      {bom + "#" + a5000 + "\n\n6", bom + "#" + a5000 + "\n\n6", "\n6"},
      {"# a\n" + bom + "5\n", bom + "5\n", bom + "5\n"},
      {bom.substr(0, 2) + "# a\n5\n", bom.substr(0, 2) + "# a\n5\n", bom.substr(0, 2) + "# a\n5\n"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE("case " + std::to_string(n) + ": " + c.content.substr(0, 20));
    std::string path = write_temp("header_" + std::to_string(n++), c.content);
    for (HeaderLines rule : {HeaderLines::none, HeaderLines::pieces, HeaderLines::whole}) {
      const std::string &rest = rule == HeaderLines::none     ? c.content
                                : rule == HeaderLines::pieces ? c.pieces_rest
                                                              : c.whole_rest;
      // The line of the first token after the header, from the file's bytes.
      size_t tok = c.content.find_first_not_of(" \t\n\v\f\r", c.content.size() - rest.size());
      int64_t line = 0;
      if (tok != std::string::npos)
        line = 1 + std::count(c.content.begin(), c.content.begin() + tok, '\n');
      SCOPED_TRACE("rule " + std::to_string((int)rule));
      {
        Input in;
        ASSERT_TRUE(in.open_bytes(c.content, rule).ok());
        EXPECT_EQ(rest_of(in), rest);
      }
      {
        Input in;
        ASSERT_TRUE(in.open_bytes(c.content, rule).ok());
        EXPECT_EQ(first_token_line(in), line);
      }
      {
        Input in;
        ASSERT_TRUE(in.open(path, rule).ok());
        EXPECT_EQ(rest_of(in), rest);
      }
      {
        Input in;
        ASSERT_TRUE(in.open(path, rule).ok());
        EXPECT_EQ(first_token_line(in), line);
      }
    }
  }
}

// Standard input is read from where it stands, whatever the rule.
TEST(HeaderLinesDeathTest, StandardInputSkipsNothing) {
  std::string path = write_temp("stdin_header", "# c\n5\n");
  EXPECT_EXIT(
      {
        if (!freopen(path.c_str(), "r", stdin)) exit(3);
        Input in;
        if (!in.open("-", HeaderLines::whole).ok()) exit(4);
        std::string_view t;
        exit(in->next(t) && t == "#" && in->line() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A later input on standard input begins on the line where the shared
// reader stands; line() counts from the head of the stream.
TEST(HeaderLinesDeathTest, LaterStandardInputBeginsWhereTheReaderStands) {
  std::string path = write_temp("stdin_lines", "# a\n3 7\n\n1 0\n");
  EXPECT_EXIT(
      {
        if (!freopen(path.c_str(), "r", stdin)) exit(3);
        std::string_view t;
        bool ok;
        {
          Input first;
          if (!first.open("-", HeaderLines::none).ok()) exit(4);
          ok = first.first_line() == 1;
          while (first->next(t) && t != "7") {
          }
          ok = ok && t == "7" && first->line() == 2;
        }
        Input second;
        if (!second.open("-", HeaderLines::none).ok()) exit(4);
        ok = ok && second.first_line() == 2 && second->next(t) && t == "1" && second->line() == 4;
        exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A text over several read blocks whose tokens name their line: "L<line>",
// some with a tail ("L12_xxx") up to the longest a token may be, so that
// tokens straddle the block ends. Lines end in "\n" or "\r\n", some are
// empty or blank, and separators include the other white space.
std::string numbered_text(int first_line, size_t size) {
  std::string text;
  unsigned r = 12345;
  auto rnd = [&](unsigned n) {
    r = r * 1103515245u + 12345u;
    return (r >> 16) % n;
  };
  for (int line = first_line; text.size() < size; line++) {
    int toks = rnd(5);
    for (int t = 0; t < toks; t++) {
      text += " \t\v\f\r"[rnd(5)];
      text += "L" + std::to_string(line);
      size_t tail = rnd(40) == 0 ? rnd(TokenReader::kMaxToken - 10) : rnd(4) == 0 ? rnd(30) : 0;
      if (tail) text += "_" + std::string(tail, 'x');
    }
    text += rnd(3) == 0 ? "\r\n" : "\n";
  }
  return text;
}

// Checks every token's line, asking for every ask-th token only, so that
// most blocks are counted when they are discarded.
void expect_token_lines(Input &in, int ask) {
  std::string_view tok;
  int n = 0;
  while (in->next(tok)) {
    ASSERT_EQ(tok[0], 'L');
    if (n++ % ask) continue;
    int64_t want = atoll(std::string(tok.substr(1, tok.find('_') - 1)).c_str());
    ASSERT_EQ(in->line(), want) << "token " << n << " of length " << tok.size();
  }
  EXPECT_GT(n, 2000);
}

TEST(TokenReader, LineNumbersAcrossBlocks) {
  const std::string header = "# a header line\n#" + std::string(3000, 'h') + "\n#\n";
  const std::string body = numbered_text(4, 5 << 16);
  for (int ask : {1, 13, 1000}) {
    SCOPED_TRACE("asking every " + std::to_string(ask));
    Input in;
    ASSERT_TRUE(in.open_bytes(header + body, HeaderLines::whole).ok());
    expect_token_lines(in, ask);
  }
  // By name: with the whole-line skip, and through the stream's skip for
  // the pieces rule, whose header lines here are short enough to go whole.
  const std::string short_header = "# a\n# b\n#\n";
  std::string whole = write_temp("lines_whole", header + body);
  std::string pieces = write_temp("lines_pieces", short_header + body);
  {
    Input in;
    ASSERT_TRUE(in.open(whole, HeaderLines::whole).ok());
    expect_token_lines(in, 7);
  }
  {
    Input in;
    ASSERT_TRUE(in.open(pieces, HeaderLines::pieces).ok());
    expect_token_lines(in, 7);
  }
  // Without a header the first line is 1.
  Input in;
  ASSERT_TRUE(in.open_bytes(numbered_text(1, 3 << 16), HeaderLines::none).ok());
  expect_token_lines(in, 3);
}

// Lines without their line feed; a last line without one counts unless it
// is empty. Each line's number is its place in the file.
TEST(TokenReader, ReadsWholeLines) {
  using Lines = std::vector<std::string>;
  const std::string long_line(150000, 'x');
  struct Case {
    std::string content;
    Lines lines;
  } cases[] = {
      {"a\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"", {}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"a\n\nb\n", {"a", "", "b"}},
      {" x \r\n", {" x \r"}},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
      {long_line + "\nend", {long_line, "end"}},
      {"# a\n3 7 1\n", {"# a", "3 7 1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content.substr(0, 20));
    Input in;
    ASSERT_TRUE(in.open_bytes(c.content, HeaderLines::none).ok());
    Lines got;
    std::string line = "stale";
    while (in->read_line(line)) {
      got.push_back(line);
      EXPECT_EQ(in->line(), (int64_t)got.size());
    }
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(line, "");
    EXPECT_EQ(in->peek(), EOF);
  }
}

// peek shows the next byte and takes nothing; lines, tokens and the rest
// continue one another.
TEST(TokenReader, PeekLinesTokensAndTheRest) {
  Input in;
  ASSERT_TRUE(in.open_bytes("#x\n5 6\n\xff"
                            "7 8\n9",
                            HeaderLines::none)
                  .ok());
  std::string line, rest = "pre:";
  std::string_view tok;
  EXPECT_EQ(in->peek(), '#');
  EXPECT_EQ(in->peek(), '#');
  ASSERT_TRUE(in->read_line(line));
  EXPECT_EQ(line, "#x");
  EXPECT_EQ(in->peek(), '5');
  ASSERT_TRUE(in->next(tok));
  EXPECT_EQ(tok, "5");
  EXPECT_EQ(in->line(), 2);
  ASSERT_TRUE(in->read_line(line));
  EXPECT_EQ(line, " 6");
  EXPECT_EQ(in->peek(), 0xff);
  ASSERT_TRUE(in->next(tok));
  EXPECT_EQ(tok,
            "\xff"
            "7");
  in->read_rest(rest);
  EXPECT_EQ(rest, "pre: 8\n9");
  EXPECT_EQ(in->peek(), EOF);
  EXPECT_FALSE(in->next(tok));
  EXPECT_EQ(in->line(), 4);  // where the input ended
}

// The rest of a long input after its first token, byte for byte.
TEST(TokenReader, ReadRestAcrossBlocks) {
  const std::string text = numbered_text(1, 3 << 16);
  Input in;
  ASSERT_TRUE(in.open_bytes(text, HeaderLines::none).ok());
  std::string_view tok;
  ASSERT_TRUE(in->next(tok));
  size_t after = text.find(tok) + tok.size();
  std::string rest;
  in->read_rest(rest);
  EXPECT_EQ(rest, text.substr(after));
}

// A line may be as long as the bound; one byte more is not read, and the
// reader's status names the input and the line, so that a stream without
// line feeds is never held whole. The bound holds across the reader's
// blocks.
TEST(TokenReader, ALineLongerThanTheBoundIsAnError) {
  const size_t bound = 3 << 16;
  const std::string fits(bound, ' ');
  const std::string text = "first\n" + fits + "\n" + fits + "x\n";
  Input in;
  ASSERT_TRUE(in.open_bytes(text, HeaderLines::none).ok());
  std::string line;
  ASSERT_TRUE(in->read_line(line, bound));
  EXPECT_EQ(line, "first");
  ASSERT_TRUE(in->read_line(line, bound));
  EXPECT_EQ(line, fits);
  EXPECT_TRUE(in->status().ok());
  EXPECT_FALSE(in->read_line(line, bound));
  Status s = in->status();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind, Error::input);
  EXPECT_EQ(s.error().source, "bytes in memory");
  EXPECT_EQ(s.error().line, 3);
  EXPECT_EQ(s.error().what, "longer than 196608 bytes");
}

// The whole rule on standard input drops a byte-order mark, but only at the
// very start of the stream, and skips no '#' line; the other rules keep the
// mark as data.
TEST(InputDeathTest, StandardInputDropsAByteOrderMarkOnlyByTheWholeRule) {
  std::string path = temp_files::write("input_test", "stdin_bom",
                                       "\xEF\xBB\xBF# 5\n\xEF\xBB\xBF"
                                       "6\n");
  struct Case {
    HeaderLines rule;
    const char *first;
  } cases[] = {{HeaderLines::whole, "#"},
               {HeaderLines::none, "\xEF\xBB\xBF#"},
               {HeaderLines::pieces, "\xEF\xBB\xBF#"}};
  for (const Case &c : cases) {
    EXPECT_EXIT(
        {
          if (!freopen(path.c_str(), "r", stdin)) exit(3);
          std::string_view t;
          Input in;
          if (!in.open("-", c.rule).ok()) exit(4);
          bool ok = in->next(t) && t == c.first && in->line() == 1;
          ok = ok && in->next(t) && t == "5";
          // A second input on standard input after the first: the mark
          // in the middle of the stream is data.
          Input later;
          if (!later.open("-", HeaderLines::whole).ok()) exit(4);
          ok = ok && later->next(t) &&
               t == "\xEF\xBB\xBF"
                    "6" &&
               later->line() == 2;
          exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << (int)c.rule;
  }
}

// one_standard_input: at most one of the inputs may be "-", and the Error
// names the first two that are.
TEST(OneStandardInput, AtMostOneInputIsStandardInput) {
  EXPECT_TRUE(one_standard_input({{"whgraph", "g"}, {"htree", "t"}}).ok());
  EXPECT_TRUE(one_standard_input({{"whgraph", "-"}, {"htree", "t"}}).ok());
  EXPECT_TRUE(one_standard_input({{"whgraph", "g"}, {"htree", "-"}, {"hseed", ""}}).ok());
  EXPECT_TRUE(one_standard_input({}).ok());
  struct Case {
    Status s;
    const char *what;
  } cases[] = {
      {one_standard_input({{"whgraph", "-"}, {"htree", "-"}}),
       "--whgraph and --htree cannot both be standard input"},
      {one_standard_input({{"data", "x"}, {"htree", "-"}, {"model", "-"}}),
       "--htree and --model cannot both be standard input"},
      {one_standard_input({{"a", "-"}, {"b", "-"}, {"c", "-"}}),
       "--a and --b cannot both be standard input"},
  };
  for (const Case &c : cases) {
    ASSERT_FALSE(c.s.ok()) << c.what;
    EXPECT_EQ(c.s.error().kind, Error::usage);
    EXPECT_EQ(c.s.error().what, c.what);
  }
}

}  // namespace
