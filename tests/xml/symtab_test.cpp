#include "xml/parse/SymTab.h"

#include <gtest/gtest.h>

#include <string>

using namespace icxml;

TEST(SymTab, HashFoldsCaseAndPicksOneOf211Buckets) {
  EXPECT_EQ(TSymTab::Hash(""), 0);
  EXPECT_EQ(TSymTab::Hash("a"), 65);
  EXPECT_EQ(TSymTab::Hash("ab"), 65 * 16 + 66);
  EXPECT_EQ(TSymTab::Hash("<!DOCTYPE"), TSymTab::Hash("<!doctype"));
  // The 16-bit hash wraps: only the last four characters count.
  EXPECT_EQ(TSymTab::Hash("zzzzABCD"), TSymTab::Hash("ABCD"));
  EXPECT_EQ(TSymTab::BucketOf("ab"), (65 * 16 + 66) % 211);
}

TEST(SymTab, IndexPacksBucketAndPosition) {
  TSymTab t;
  int bucket = TSymTab::BucketOf("name");
  std::int32_t first = t.Add("name", tkName);
  std::int32_t second = t.Add("NAME", tkLiteral);  // same bucket, never merged
  std::int32_t third = t.Add("name", tkText);
  EXPECT_EQ(first, bucket);
  EXPECT_EQ(second, bucket + 256);
  EXPECT_EQ(third, bucket + 512);
  EXPECT_EQ(t.BucketSize(bucket), 3);
  EXPECT_STREQ(t.TextOf(second), "NAME");
  EXPECT_EQ(t.CodeOf(second), tkLiteral);
  EXPECT_EQ(t.CodeOf(third), tkText);
}

TEST(SymTab, LookupFindsTheFirstEqualEntryWithoutRegardToCase) {
  TSymTab t;
  EXPECT_EQ(t.Lookup("x"), -1);
  std::int32_t a = t.Add("x", 1);
  EXPECT_EQ(t.Lookup("X"), a);
  t.Add("X", 2);
  EXPECT_EQ(t.Lookup("x"), a);  // still the first one after a later equal entry
  EXPECT_EQ(t.Lookup("xy"), -1);
  EXPECT_EQ(t.Lookup(""), -1);
  std::int32_t e = t.Add("", 3);
  EXPECT_EQ(t.Lookup(""), e);
  // Letters fold, other bytes do not.
  t.Add("\xe0", 4);
  EXPECT_EQ(t.Lookup("\xc0"), -1);
}

TEST(SymTab, ManyTextsKeepTheirEntriesAndLookupsStayExact) {
  TSymTab t;
  std::vector<std::int32_t> idx;
  for (int i = 0; i < 5000; ++i) idx.push_back(t.Add("t" + std::to_string(i), 300 + i % 7));
  // A text longer than an arena chunk's quarter gets its own block.
  std::string big(200000, 'q');
  std::int32_t bigIdx = t.Add(big, tkText);
  for (int i = 0; i < 5000; i += 1)
    ASSERT_EQ(t.Lookup("T" + std::to_string(i)), idx[static_cast<std::size_t>(i)]) << i;
  for (int i = 0; i < 5000; i += 97) {
    EXPECT_EQ(std::string(t.TextOf(idx[static_cast<std::size_t>(i)])), "t" + std::to_string(i));
    EXPECT_EQ(t.CodeOf(idx[static_cast<std::size_t>(i)]), 300 + i % 7);
  }
  EXPECT_EQ(std::string(t.TextOf(bigIdx)), big);
  EXPECT_EQ(t.LengthOf(bigIdx), big.size());
  EXPECT_EQ(t.Lookup(big), bigIdx);
}

TEST(SymTab, LongBucketsKeepFirstEqualSemantics) {
  // Texts that share their last four characters share a bucket.
  TSymTab t;
  std::vector<std::int32_t> first;
  for (int i = 0; i < 1000; ++i) first.push_back(t.Add("n" + std::to_string(i) + "zzzz", tkName));
  int bucket = TSymTab::BucketOf("zzzz");
  EXPECT_EQ(t.BucketSize(bucket), 1000);
  for (int i = 0; i < 1000; i += 37) EXPECT_EQ(t.Lookup("N" + std::to_string(i) + "ZZZZ"), first[static_cast<std::size_t>(i)]);
  EXPECT_EQ(t.Lookup("missingzzzz"), -1);
  // Later equal entries never replace the first; new texts are found.
  t.Add("n5zzzz", tkLiteral);
  std::int32_t added = t.Add("missingZZZZ", tkNmToken);
  EXPECT_EQ(t.Lookup("n5zzzz"), first[5]);
  EXPECT_EQ(t.Lookup("MISSINGzzzz"), added);
  EXPECT_EQ(t.CodeOf(t.Lookup("missingzzzz")), tkNmToken);
}

TEST(SymTab, InternReusesOnlyAnEntryOfTheSameTextAndCode) {
  TSymTab t;
  const std::int32_t added = t.Add("item", tkName);  // not made by Intern: never reused
  const std::int32_t item = t.Intern("item", tkName);
  EXPECT_NE(item, added);
  EXPECT_EQ(t.Intern("item", tkName), item);
  EXPECT_NE(t.Intern("Item", tkName), item);      // letter case counts
  EXPECT_NE(t.Intern("item", tkNmToken), item);   // so does the code
  EXPECT_NE(t.Intern("ite", tkName), item);       // a prefix is another text
  // Many names: the table grows and every one keeps its entry.
  std::vector<std::int32_t> idx;
  for (int i = 0; i < 3000; ++i) idx.push_back(t.Intern("n" + std::to_string(i), tkName));
  for (int i = 0; i < 3000; i += 7) {
    ASSERT_EQ(t.Intern("n" + std::to_string(i), tkName), idx[static_cast<std::size_t>(i)]) << i;
    EXPECT_STREQ(t.TextOf(idx[static_cast<std::size_t>(i)]), ("n" + std::to_string(i)).c_str());
  }
  EXPECT_EQ(t.Lookup("ITEM"), added);  // Lookup still finds the first equal entry
}
