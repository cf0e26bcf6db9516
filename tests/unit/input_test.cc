// The input layer: tokens of the input files, white-space separated, each a
// whole number of the expected kind. parse_int takes a plain decimal int with
// an optional sign; parse_double takes what strtod reads, as long as it is
// the whole token.
#include "std/input.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <string_view>
#include <vector>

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
  const std::string other("a\x08" "b\x0e" "c\x1f" "d!e`f\x49g\x4ah\x89i\x8dj\xa0k\x85l\0m", 25);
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
  const char *kinds[] = {"7",   "0123", "123456789", "1234567890", "-5",  "+7",
                         "2147483648", "12x", "000000000042", "9", "0", "x1"};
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
      if (ok) ASSERT_EQ(got, want) << "token " << i;
      else ASSERT_EQ(why, "'" + toks[i] + "' is not an integer");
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
          Input src("-", HeaderLines::none);
          ok = ok && src->next(t) && t == "7";
          ok = ok && src->next(t) && t == "1";
        }
        ok = ok && TokenReader::standard_input().next(t) && t == "0";
        Input again("-", HeaderLines::none);
        ok = ok && again->next(t) && t == "0.5" && !again->next(t);
        exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
