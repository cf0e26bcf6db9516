// The categories of a column: numbered in the order of their first
// appearance, found again by their bytes (empty values and NUL bytes
// included) across the table's growth, and the cache of short values in
// front of them.
#include "base/category_index.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

TEST(CategoryIndex, NumbersByFirstAppearance) {
  CategoryIndex idx;
  EXPECT_EQ(idx.find("a"), -1);
  std::vector<std::string> values;
  for (int i = 0; i < 5000; i++) values.push_back(std::to_string(i * 7919 % 1000));
  values.push_back("");
  values.push_back(std::string("a\0b", 3));
  values.push_back(std::string("a\0c", 3));
  values.push_back(std::string(300, 'v'));
  std::map<std::string, uint32_t> want;
  for (const std::string &v : values) {
    uint32_t code = idx.intern(v);
    auto it = want.emplace(v, (uint32_t)want.size()).first;
    ASSERT_EQ(code, it->second) << v;
  }
  EXPECT_EQ(idx.size(), want.size());
  for (const auto &kv : want) {
    EXPECT_EQ(idx.find(kv.first), (int64_t)kv.second);
    EXPECT_EQ(idx.text(kv.second), kv.first);
  }
  EXPECT_EQ(idx.find("1000"), -1);
  EXPECT_EQ(idx.find(std::string("a\0", 2)), -1);
}

// ColumnCodes gives the codes of the index, through its cache or not.
TEST(CategoryIndex, ColumnCodesAgreeWithTheIndex) {
  ColumnCodes col;
  CategoryIndex plain;
  for (int i = 0; i < 3000; i++) {
    std::string v = i % 3 ? std::to_string(i % 40) : "long value " + std::to_string(i % 17);
    ASSERT_EQ(col.code(v), plain.intern(v)) << v;
  }
  EXPECT_EQ(col.index.size(), plain.size());
}

// A value put in the cache is found again, and no other value is taken for
// it: every string of 1 to 5 bytes over a, b and NUL, and a few of 6 to 9.
TEST(ShortValueCache, FindsAValueAndNoOtherInItsPlace) {
  std::vector<std::string> all;
  std::vector<std::string> level = {""};
  for (int n = 1; n <= 5; n++) {
    std::vector<std::string> next;
    for (const std::string &s : level)
      for (char c : {'a', 'b', '\0'}) next.push_back(s + c);
    all.insert(all.end(), next.begin(), next.end());
    level = next;
  }
  for (const char *s : {"abcdef", "abcdeg", "bbcdef", "abcdefgh", "abcdefgi", "abcdefghi"})
    all.push_back(s);
  for (const std::string &s : all) {
    ShortValueCache cache;
    cache.put(s, 7);
    uint32_t code = 0;
    EXPECT_EQ(cache.get(s, code), s.size() <= 8) << s;
    if (s.size() <= 8) {
      EXPECT_EQ(code, 7u);
    }
    for (const std::string &t : all) {
      if (t != s) {
        EXPECT_FALSE(cache.get(t, code)) << s << " / " << t;
      }
    }
  }
  // Code 0 and the byte 0xff, in the one-byte values' slots.
  ShortValueCache cache;
  cache.put("\xff", 0);
  cache.put("x", 5);
  uint32_t code = 9;
  EXPECT_TRUE(cache.get("\xff", code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(cache.get("x", code));
  EXPECT_EQ(code, 5u);
  EXPECT_FALSE(cache.get("y", code));
  // A one-byte value of a large code in the others' slots.
  cache.put("z", 70000);
  EXPECT_TRUE(cache.get("z", code));
  EXPECT_EQ(code, 70000u);
}

}  // namespace
