// Failed checks: one line on standard error in the assertion form, status 2;
// a failed cross-check is reported the same way and known as such.
#include "std/check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Ended {
  int status;
};
[[noreturn]] void throw_ended(int status) { throw Ended{status}; }

// Runs f with a hook that turns the end of the run into an exception, and
// returns the status and what reached standard error.
template <class F>
std::pair<int, std::string> end_of(F f) {
  set_end_run_hook(throw_ended);
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    f();
  } catch (const Ended &e) {
    status = e.status;
  }
  std::string err = testing::internal::GetCapturedStderr();
  set_end_run_hook(nullptr);
  return {status, err};
}

TEST(Check, FailedChecksAndCrossChecksEndTheRunAlike) {
  int x = 3;
  auto plain = end_of([&] { CHECK_WHY("void f(int)", x == 4, "x is %d", x); });
  EXPECT_EQ(plain.first, 2);
  EXPECT_NE(plain.second.find("void f(int): Assertion `x == 4' failed: x is 3\n"),
            std::string::npos)
      << plain.second;
  EXPECT_FALSE(failed_cross_check());

  auto cross = end_of([&] { CROSS_CHECK("void g()", x == 5, "two ways gave %d and %d", x, 5); });
  EXPECT_EQ(cross.first, 2);
  EXPECT_NE(cross.second.find("void g(): Assertion `x == 5' failed: two ways gave 3 and 5\n"),
            std::string::npos)
      << cross.second;
  EXPECT_TRUE(failed_cross_check());

  // A plain check after it is a plain check again.
  end_of([&] { CHECK("void f(int)", x == 0); });
  EXPECT_FALSE(failed_cross_check());
}

TEST(Check, CrossChecksAreOffUntilSwitchedOn) {
  EXPECT_FALSE(cross_checks());
  set_cross_checks(true);
  EXPECT_TRUE(cross_checks());
  set_cross_checks(false);
  EXPECT_FALSE(cross_checks());
}

}  // namespace
