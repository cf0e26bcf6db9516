// Errors as values and broken invariants as exceptions: ENSURE and
// CROSS_CHECK throw an InternalError that says which check failed and why
// (a cross-check known as such), a Status carries an Error or nothing, TRY
// hands a failure on, and error_of_current_exception makes whatever was
// thrown an Error.
#include "base/error.h"

#include "base/interrupt.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// The Error that f throws as an InternalError; kind usage when it throws
// nothing, so that a missing throw shows as a wrong kind.
template <class F>
Error thrown_by(F f) {
  try {
    f();
  } catch (const InternalError &e) {
    EXPECT_STREQ(e.what(), e.error().what.c_str());
    return e.error();
  }
  return usage_error("nothing thrown");
}

TEST(InternalError, FailedChecksAndCrossChecksAreThrownAlike) {
  int x = 3;
  struct Case {
    const char *what;
    Error e;
    CheckSite site;
    std::string text;
    bool cross;
  } cases[] = {
      {"ENSURE", thrown_by([&] { ENSURE(CheckSite::record_size, x == 4); }), CheckSite::record_size,
       "`x == 4' does not hold", false},
      {"ENSURE_WHY", thrown_by([&] { ENSURE_WHY(CheckSite::queue_locate, x == 4, "x is %d", x); }),
       CheckSite::queue_locate, "x is 3", false},
      {"CROSS_CHECK", thrown_by([&] {
         CROSS_CHECK(CheckSite::cross_core, x == 5, "two ways gave %d and %d", x, 5);
       }),
       CheckSite::cross_core, "two ways gave 3 and 5", true},
      {"CROSS_CHECK without a reason",
       thrown_by([&] { CROSS_CHECK(CheckSite::cross_leaves, x == 0, nullptr); }),
       CheckSite::cross_leaves, "`x == 0' does not hold", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.e.kind, Error::internal);
    EXPECT_EQ(c.e.site, c.site);
    EXPECT_EQ(c.e.what, c.text);
    EXPECT_EQ(c.e.cross_check, c.cross);
    EXPECT_EQ(c.e.source, "");
    EXPECT_EQ(c.e.line, 0);
  }
  // A check that holds throws nothing.
  EXPECT_EQ(thrown_by([&] { ENSURE(CheckSite::record_size, x == 3); }).kind, Error::usage);
  EXPECT_EQ(thrown_by([&] { CROSS_CHECK(CheckSite::cross_core, x == 3, "never"); }).kind,
            Error::usage);
}

TEST(InternalError, CrossChecksAreOffUntilSwitchedOn) {
  EXPECT_FALSE(cross_checks());
  set_cross_checks(true);
  EXPECT_TRUE(cross_checks());
  set_cross_checks(false);
  EXPECT_FALSE(cross_checks());
}

TEST(Status, HoldsAnErrorOrNothing) {
  Status ok;
  EXPECT_TRUE(ok.ok());
  EXPECT_TRUE((bool)ok);

  Status bad = input_error(CheckSite::whgraph_counts, "g.whgraph", 3, "nv = %d, k = %s", 2, "x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, Error::input);
  EXPECT_EQ(bad.error().site, CheckSite::whgraph_counts);
  EXPECT_EQ(bad.error().source, "g.whgraph");
  EXPECT_EQ(bad.error().line, 3);
  EXPECT_EQ(bad.error().what, "nv = 2, k = x");

  // Copies are deep: changing one leaves the other.
  Status copy = bad;
  copy.error().what = "changed";
  EXPECT_EQ(bad.error().what, "nv = 2, k = x");
  copy = ok;
  EXPECT_TRUE(copy.ok());
  copy = bad;
  EXPECT_EQ(copy.error().line, 3);

  Error u = usage_error("missing option --k");
  EXPECT_EQ(u.kind, Error::usage);
  EXPECT_EQ(u.site, CheckSite::none);
  EXPECT_EQ(u.what, "missing option --k");

  // A message longer than the formatter's first buffer comes out whole.
  std::string long_text(1000, 'x');
  EXPECT_EQ(strf("%s|%d", long_text.c_str(), 7), long_text + "|7");
  std::string s = "a";
  appendf(s, "%s", long_text.c_str());
  EXPECT_EQ(s, "a" + long_text);
}

// TRY returns the failed status at once and goes on after a success.
Status step(bool fail, int &reached) {
  reached++;
  if (fail) return input_error(CheckSite::none, "", 0, "step %d failed", reached);
  return Status();
}
Status two_steps(bool fail_first, int &reached) {
  TRY(step(fail_first, reached));
  TRY(step(false, reached));
  return Status();
}

TEST(Status, TryHandsOnTheFirstFailure) {
  int reached = 0;
  EXPECT_TRUE(two_steps(false, reached).ok());
  EXPECT_EQ(reached, 2);
  reached = 0;
  Status s = two_steps(true, reached);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().what, "step 1 failed");
  EXPECT_EQ(reached, 1);
}

// What error_of_current_exception makes of each kind of throw (memory
// running out is in alloc_test.cc).
TEST(ErrorOfCurrentException, EveryKindOfThrow) {
  auto of = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return error_of_current_exception();
    }
    return usage_error("nothing thrown");
  };
  Error internal = of([] { ENSURE_WHY(CheckSite::attach_refused, 1 == 2, "refused %d", 7); });
  EXPECT_EQ(internal.kind, Error::internal);
  EXPECT_EQ(internal.site, CheckSite::attach_refused);
  EXPECT_EQ(internal.what, "refused 7");
  EXPECT_FALSE(internal.cross_check);

  Error cross = of([] { CROSS_CHECK(CheckSite::cross_positions, 1 == 2, "disagree"); });
  EXPECT_TRUE(cross.cross_check);
  EXPECT_EQ(cross.site, CheckSite::cross_positions);

  Error other = of([] { throw std::runtime_error("something else"); });
  EXPECT_EQ(other.kind, Error::internal);
  EXPECT_EQ(other.site, CheckSite::exception);
  EXPECT_EQ(other.what, "something else");

  Error unknown = of([] { throw 42; });
  EXPECT_EQ(unknown.kind, Error::internal);
  EXPECT_EQ(unknown.site, CheckSite::unknown_exception);
  EXPECT_EQ(unknown.what, "the run was ended");
}

// The text the programs print after "PROGRAM: ", which the Python bindings
// raise: the source and the line where there are some, no hint for a wrong
// command line, and an internal error called a bug.
TEST(ErrorText, IsTheProgramsLineWithoutTheirName) {
  EXPECT_EQ(error_text(input_error(CheckSite::none, "d.csv", 3, "row %d", 2)),
            "d.csv: line 3: row 2");
  EXPECT_EQ(error_text(input_error(CheckSite::none, "", 0, "no samples")), "no samples");
  EXPECT_EQ(error_text(input_error(CheckSite::none, "m.json", 0, "x")), "m.json: x");
  EXPECT_EQ(error_text(usage_error("give --alpha or --bdeu, not both")),
            "give --alpha or --bdeu, not both");
  Error bug = input_error(CheckSite::none, "f", 1, "broken");
  bug.kind = Error::internal;
  EXPECT_EQ(error_text(bug), "internal error: broken (a bug; please report it)");
}

// A request to stop holds until it is cleared.
TEST(Interrupt, HoldsUntilCleared) {
  EXPECT_TRUE(interrupted().ok());
  request_interrupt();
  Status s = interrupted();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().what, "interrupted");
  EXPECT_FALSE(interrupted().ok());
  clear_interrupt();
  EXPECT_TRUE(interrupted().ok());
}

}  // namespace
