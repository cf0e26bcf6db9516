// IntSet: the order in which members are visited is fixed by the bucket
// rules (value as uint32 modulo a listed prime, head insertion, growth that
// re-links old chains from their heads), because callers take "the first
// member" and that choice decides later results.
#include "greedy/int_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "apps/greedy_htree/check_lines.h"
#include "base/error.h"

namespace {

using Ints = std::vector<int>;

IntSet make_set(std::initializer_list<int> values) {
  IntSet s;
  for (int v : values) s.insert(v);
  return s;
}

Ints range(int from, int to) {  // from .. to-1
  Ints r;
  for (int v = from; v < to; v++) r.push_back(v);
  return r;
}

TEST(IntSet, NewSetHas193Buckets) {
  IntSet s;
  EXPECT_EQ(s.bucket_count(), 193u);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.members(), Ints());
}

// 5, 198 and 391 all fall into bucket 5 of 193; each is linked at the head
// of the chain, so the last one inserted is met first.
TEST(IntSet, SameBucketVisitsLatestFirst) {
  IntSet s = make_set({5, 198, 391});
  EXPECT_EQ(s.members(), (Ints{391, 198, 5}));
  EXPECT_EQ(s.first(), 391);
  EXPECT_EQ(s.size(), 3u);
}

TEST(IntSet, RemovalKeepsTheOthersInPlace) {
  IntSet s = make_set({5, 198, 391});
  int_set_remove(s, 198);
  EXPECT_EQ(s.members(), (Ints{391, 5}));
  EXPECT_FALSE(s.contains(198));
  int_set_remove(s, 391);
  EXPECT_EQ(s.first(), 5);
}

// Members below the bucket count sit in their own bucket, so they come out
// ascending whatever the order of insertion.
TEST(IntSet, SmallMembersVisitAscending) {
  IntSet s = make_set({150, 3, 192, 0, 77});
  EXPECT_EQ(s.members(), (Ints{0, 3, 77, 150, 192}));
}

// A negative value is bucketed as its uint32 reading: -1 is 4294967295,
// and 4294967295 = 193 * 22253716 + 107, so -1 shares bucket 107 with 107.
TEST(IntSet, NegativeValueUsesUnsignedBucket) {
  IntSet s = make_set({100, 107, -1});
  EXPECT_EQ(s.members(), (Ints{100, -1, 107}));
  EXPECT_TRUE(s.contains(-1));
}

TEST(IntSet, InsertingAMemberAgainAddsNothing) {
  IntSet s = make_set({5, 198});
  EXPECT_FALSE(s.insert(5));
  EXPECT_TRUE(s.insert(391));
  EXPECT_EQ(s.members(), (Ints{391, 198, 5}));
}

// The table grows when members + 1 would exceed the buckets, to the first
// listed prime not below members + 1.
TEST(IntSet, GrowthPointsWhenFilledAscending) {
  struct Case {
    int n;
    size_t buckets;
  } cases[] = {{192, 193}, {193, 193}, {194, 389}, {389, 389}, {390, 769}, {770, 1543}};
  for (const Case &c : cases) {
    IntSet s;
    for (int v = 0; v < c.n; v++) s.insert(v);
    EXPECT_EQ(s.bucket_count(), c.buckets) << c.n << " members";
    EXPECT_EQ(s.members(), range(0, c.n)) << c.n << " members";
  }
}

// The growth check runs before the membership test, so re-inserting a
// member of a full table grows it as well.
TEST(IntSet, FullSetGrowsOnNextInsertEvenOfAMember) {
  for (int value : {193, 0, 192}) {
    IntSet s;
    for (int v = 0; v < 193; v++) s.insert(v);
    ASSERT_EQ(s.bucket_count(), 193u);
    s.insert(value);
    EXPECT_EQ(s.bucket_count(), 389u) << "inserting " << value;
    EXPECT_EQ(s.members(), range(0, value == 193 ? 194 : 193)) << "inserting " << value;
  }
}

// Growth from 193 to 389 buckets, set up so that:
//  - 1 and 75078 (= 1 + 193 * 389) share bucket 1 before and after; the old
//    chain is 75078, 1 and is re-linked from its head, so it turns into 1, 75078;
//  - 200 (old bucket 7) and 589 (old bucket 10) both move to bucket 200; the
//    later old bucket is re-linked last, so 589 ends up ahead of 200;
//  - the fillers 2..192 without 7 and 10 keep a bucket each.
// That is 193 members; one more insertion (new or not) grows the table.
class IntSetGrowth : public ::testing::TestWithParam<int> {
 protected:
  static IntSet full_set() {
    IntSet s = make_set({1, 75078, 200, 589});
    for (int v : fillers()) s.insert(v);
    return s;
  }
  static Ints fillers() {
    Ints r;
    for (int v = 2; v <= 192; v++)
      if (v != 7 && v != 10) r.push_back(v);
    return r;
  }
  // The order after growth, before any further change: bucket 0 holds the
  // trigger if it was new, then bucket 1, the fillers, and bucket 200.
  static Ints grown_order(bool with_zero) {
    Ints r;
    if (with_zero) r.push_back(0);
    r.insert(r.end(), {1, 75078});
    for (int v : fillers()) r.push_back(v);
    r.insert(r.end(), {589, 200});
    return r;
  }
};

TEST_P(IntSetGrowth, RelinkingReversesSharedChains) {
  IntSet s = full_set();
  ASSERT_EQ(s.size(), 193u);
  ASSERT_EQ(s.bucket_count(), 193u);

  Ints before = {75078, 1, 2, 3, 4, 5, 6, 200, 8, 9, 589};
  for (int v = 11; v <= 192; v++) before.push_back(v);
  EXPECT_EQ(s.members(), before);

  int trigger = GetParam();
  s.insert(trigger);
  EXPECT_EQ(s.bucket_count(), 389u);
  EXPECT_EQ(s.members(), grown_order(trigger == 0));
}

// A copy, made by construction or by assignment, keeps the grown chains and
// the gaps left by removals, so it visits its members in the same order.
TEST_P(IntSetGrowth, CopiesKeepOrderAfterGrowthAndRemoval) {
  IntSet s = full_set();
  s.insert(GetParam());
  int_set_remove(s, 1);
  int_set_remove(s, 5);
  Ints expected = grown_order(GetParam() == 0);
  for (int gone : {1, 5}) expected.erase(std::find(expected.begin(), expected.end(), gone));
  ASSERT_EQ(s.members(), expected);

  IntSet copied(s);
  IntSet assigned = make_set({42, 43});
  assigned = s;
  for (const IntSet *c : {&copied, &assigned}) {
    EXPECT_EQ(c->bucket_count(), 389u);
    EXPECT_EQ(c->members(), expected);
    EXPECT_EQ(c->first(), GetParam() == 0 ? 0 : 75078);
  }

  // The copy goes its own way afterwards: the source is unchanged.
  copied.insert(1);
  assigned.clear();
  EXPECT_EQ(s.members(), expected);
}

INSTANTIATE_TEST_SUITE_P(NewOrMember, IntSetGrowth, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return info.param == 0 ? std::string("NewValue")
                                                  : std::string("ExistingMember");
                         });

TEST(IntSet, CopyOfUngrownSetKeepsChainOrder) {
  IntSet s = make_set({5, 198, 391});
  int_set_remove(s, 198);
  IntSet c(s);
  EXPECT_EQ(c.members(), (Ints{391, 5}));
  EXPECT_EQ(c.bucket_count(), 193u);
}

TEST(IntSet, ClearKeepsTheBucketCount) {
  IntSet s;
  for (int v = 0; v < 400; v++) s.insert(v);
  ASSERT_EQ(s.bucket_count(), 769u);
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.bucket_count(), 769u);
  EXPECT_EQ(s.members(), Ints());
  s.insert(770);  // 770 mod 769 = 1
  s.insert(1);
  EXPECT_EQ(s.members(), (Ints{1, 770}));
}

TEST(IntSetRemove, OnlyMemberLeavesEmptySetSameBuckets) {
  IntSet s = make_set({7});
  int_set_remove(s, 7);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.bucket_count(), 193u);
}

// Removing a value that is no member breaks an invariant: an InternalError
// at the site int_set_member, the set unchanged.
TEST(IntSetRemove, NonMemberBreaksAnInvariant) {
  IntSet s = make_set({7});
  int_set_remove(s, 7);
  IntSet t = make_set({5, 391});  // 198 falls in the occupied bucket 5
  struct Case {
    IntSet *set;
    int value;
    std::vector<int> members;
  } cases[] = {{&s, 7, {}}, {&t, 198, t.members()}};
  for (Case &c : cases) {
    SCOPED_TRACE(c.value);
    try {
      int_set_remove(*c.set, c.value);
      ADD_FAILURE() << "no InternalError";
    } catch (const InternalError &e) {
      EXPECT_EQ(e.error().site, CheckSite::int_set_member);
      EXPECT_EQ(e.error().kind, Error::internal);
      EXPECT_EQ(e.error().what, "`it != set.end()' does not hold");
      // greedy_htree's line for it, as it has always been.
      EXPECT_NE(check_line("greedy_htree", e.error())
                    .find("int_set_remove(IntSet &, int): Assertion `it != set.end()' failed."),
                std::string::npos);
    }
    EXPECT_EQ(c.set->members(), c.members);
  }
}

}  // namespace
