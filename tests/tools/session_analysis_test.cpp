/*
 * Checks the session tools against small histories whose answers can be worked out by hand:
 * longest sessions, length buckets, focus blocks, context switches and app transitions. Each test
 * fills its own folder, opens it, calls the tool and compares lists pulled out of the JSON. Start
 * times are counted back from the current day, so the default range covers the same rows whenever
 * the tests run. Between them the tests pin down the handling of imported twins, stream types,
 * threshold and limit edges, and day boundaries.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace velk::testing {
namespace {


TEST(LongestSessions, DefaultRangeLimitAndStreamFilter) {
  DataFolder folder;
  // The dropped twin is the longer of the two, so a rule that matched on length, or kept the
  // longest copy, would show up as 2000 in the results.
  folder.add({
      {"A", 1000, localTimestamp(20, "10:00:00")},
      {"A", 2000, localTimestamp(20, "10:00:00"), "app_usage", std::string("imported")},  // twin: dropped
      {"M", 700, localTimestamp(2, "10:00:00"), "media_usage"},
      {"W", 300, localTimestamp(2, "11:00:00"), "web_usage"},
      {"B", 200, localTimestamp(2, "12:00:00")},
      {"Z", 5000, localTimestamp(40, "10:00:00")},  // outside the 30-day default
  });
  auto db = folder.open();
  struct Case {
    const char* args;
    std::vector<double> durations;
  } cases[] = {
      {"{}", {1000, 700, 300, 200}},
      {R"({"limit": 0})", {1000}},
      {R"({"limit": 2})", {1000, 700}},
      {R"({"stream_type": "media_usage"})", {700}},
      {R"({"since": "60d"})", {5000, 1000, 700, 300, 200}},
  };
  // A limit of 0 is raised to 1 and gives just the longest session. Widening the range to 60 days
  // brings in Z, which then leads the list with 5000.
  for (const auto& c : cases) {
    auto result = callTool("get_longest_sessions", c.args, *db);
    EXPECT_EQ(numbers(at(result, "sessions"), "duration_seconds"), c.durations) << c.args;
  }
  auto result = callTool("get_longest_sessions", R"({"stream_type": "media_usage"})", *db);
  const auto& row = at(at(result, "sessions"), 0);
  // Exactly four fields; the size check would catch an extra one.
  EXPECT_EQ(row.asObject().size(), 4u);
  EXPECT_EQ(at(row, "app_name").asString(), "M");
  EXPECT_EQ(at(row, "stream_type").asString(), "media_usage");
  EXPECT_EQ(at(row, "start_time").asString(), localTimestamp(2, "10:00:00"));
}

TEST(SessionBuckets, EdgesAndLengthOrder) {
  DataFolder folder;
  // Values on both sides of bucket edges: a lower bound belongs to its bucket, so 60 goes to 1-5m
  // and 300 to 5-15m, while 3599.9 stays below 60m+.
  const double lengths[] = {59.9, 60, 299, 300, 3599.9, 3600};
  // The rows share app and start time yet all are counted: sessions recorded alike are not twins
  // of each other.
  for (double s : lengths) folder.add(Session{"A", s, localTimestamp(2, "10:00:00")});
  // A NULL length lands in the last bucket.
  testing::execSql(folder.file("dazizezere.db"),
                   "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash) "
                   "VALUES ('N', NULL, '" + localTimestamp(2, "11:00:00") + "', 'app_usage', 'direct_observation')");
  auto result = callTool("get_session_buckets", *folder.open());
  const auto& buckets = at(result, "buckets");
  // Empty buckets are left out; the rest come shortest first, not in text order.
  EXPECT_EQ(texts(buckets, "bucket"), (std::vector<std::string>{"<1m", "1-5m", "5-15m", "30-60m", "60m+"}));
  // Seven sessions in all; the last bucket holds 3600 and the NULL length.
  EXPECT_EQ(numbers(buckets, "session_count"), (std::vector<double>{1, 2, 1, 1, 2}));
  // 60 + 299 = 359.
  EXPECT_DOUBLE_EQ(num(at(at(buckets, 1), "total_seconds")), 359);
  // The NULL length adds to the bucket's count but not to its sum.
  EXPECT_DOUBLE_EQ(num(at(at(buckets, 4), "total_seconds")), 3600);
}

// The threshold is inclusive: 900 qualifies by default and 899.5 does not. Zero and negative
// numbers are taken as given, and numeric text is parsed, but text for infinity or NaN falls back
// to 900.
TEST(FocusBlocks, ThresholdEdgesAndEcho) {
  DataFolder folder;
  folder.add({
      {"A", 900, localTimestamp(3, "09:00:00")},
      {"B", 899.5, localTimestamp(3, "10:00:00")},
      {"C", 100, localTimestamp(3, "11:00:00")},
      {"D", 1800, localTimestamp(2, "09:00:00"), "web_usage"},
  });
  auto db = folder.open();
  struct Case {
    const char* args;
    double threshold;
    std::vector<std::string> apps;
  } cases[] = {
      {"{}", 900, {"A", "D"}},
      {R"({"min_duration_seconds": 0})", 0, {"A", "B", "C", "D"}},
      {R"({"min_duration_seconds": -5})", -5, {"A", "B", "C", "D"}},
      {R"({"min_duration_seconds": "899.5"})", 899.5, {"A", "B", "D"}},
      {R"({"min_duration_seconds": "inf"})", 900, {"A", "D"}},
      {R"({"min_duration_seconds": "nan"})", 900, {"A", "D"}},
      {R"({"min_duration_seconds": "-Infinity"})", 900, {"A", "D"}},
  };
  for (const auto& c : cases) {
    auto result = callTool("get_focus_blocks", c.args, *db);
    // The echoed threshold shows which value was really used, so a fallback is visible to the
    // caller. Exact comparison works because these values, 899.5 included, have exact binary
    // forms.
    EXPECT_EQ(num(at(result, "min_duration_seconds")), c.threshold) << c.args;
    EXPECT_EQ(texts(at(result, "blocks"), "app_name"), c.apps) << c.args;
  }

  auto result = callTool("get_focus_blocks", *db);
  const auto& byDay = at(result, "by_day");
  // Days come oldest first, and B and C add nothing to day 3 because they are under the threshold.
  EXPECT_EQ(texts(byDay, "day"), (std::vector<std::string>{localDate(3), localDate(2)}));
  EXPECT_EQ(numbers(byDay, "focus_block_count"), (std::vector<double>{1, 1}));
  EXPECT_EQ(numbers(byDay, "total_focus_seconds"), (std::vector<double>{900, 1800}));
  EXPECT_EQ(at(at(at(result, "blocks"), 0), "day").asString(), localDate(3));

  // A range without sessions gives an empty list and still echoes the threshold, rather than
  // failing.
  auto empty = callTool("get_focus_blocks", R"({"since": "2001-01-01", "until": "2001-02-01"})", *db);
  EXPECT_TRUE(at(empty, "blocks").asArray().empty());
  EXPECT_EQ(num(at(empty, "min_duration_seconds")), 900);
}

TEST(ContextSwitches, CountsAppSessionsPerDayOnly) {
  DataFolder folder;
  folder.add({
      {"A", 10, localTimestamp(3, "09:00:00")},
      {"B", 10, localTimestamp(3, "10:00:00")},
      {"W", 10, localTimestamp(3, "11:00:00"), "web_usage"},
      {"A", 10, localTimestamp(2, "09:00:00")},
      {"A", 10, localTimestamp(2, "09:00:00"), "app_usage", std::string("imported")},
      {"M", 10, localTimestamp(2, "12:00:00"), "media_usage"},
  });
  auto result = callTool("get_context_switches", *folder.open());
  EXPECT_EQ(at(result, "note").asString(),
            "Each row is one app_usage session; the count is a proxy for context switches.");
  EXPECT_EQ(texts(at(result, "by_day"), "day"), (std::vector<std::string>{localDate(3), localDate(2)}));
  // Day 3 counts A and B but not the web session. Day 2 counts A once, since its imported twin is
  // dropped and the media session is of another stream.
  EXPECT_EQ(numbers(at(result, "by_day"), "session_count"), (std::vector<double>{2, 1}));
}

// The first day reads A, B, A, B, C once the web session is skipped, giving A>B twice and B>A and
// B>C once. P followed by P is no transition, so that day adds only P>Q. X and Y are twenty
// minutes apart but on either side of midnight, so they form no pair.
TEST(AppTransitions, PairsWithinADayOnly) {
  DataFolder folder;
  folder.add({
      {"A", 10, localTimestamp(4, "09:00:00")},
      {"B", 10, localTimestamp(4, "09:10:00")},
      {"W", 10, localTimestamp(4, "09:15:00"), "web_usage"},  // not an app session: no break in the chain
      {"A", 10, localTimestamp(4, "09:20:00")},
      {"B", 10, localTimestamp(4, "09:30:00")},
      {"C", 10, localTimestamp(4, "09:40:00")},
      {"P", 10, localTimestamp(3, "10:00:00")},
      {"P", 10, localTimestamp(3, "10:10:00")},
      {"Q", 10, localTimestamp(3, "10:20:00")},
      {"X", 10, localTimestamp(2, "23:50:00")},
      {"Y", 10, localTimestamp(1, "00:10:00")},
  });
  auto db = folder.open();
  auto result = callTool("get_app_transitions", *db);
  // A multiset, because three pairs tie at a count of 1 and their order is not what this test is
  // about.
  std::multiset<std::string> pairs;
  for (const auto& row : at(result, "transitions").asArray()) {
    pairs.insert(at(row, "from_app").asString() + ">" + at(row, "to_app").asString() + "=" +
                 std::to_string(static_cast<int>(num(at(row, "transition_count")))));
  }
  EXPECT_EQ(pairs, (std::multiset<std::string>{"A>B=2", "B>A=1", "B>C=1", "P>Q=1"}));
  // Only the first place is free of ties, so it alone is checked for rank.
  EXPECT_EQ(at(at(at(result, "transitions"), 0), "from_app").asString(), "A");

  // Limits below 1 act as 1, and the row that remains must be the most frequent pair, A>B with 2.
  for (const char* args : {R"({"limit": 1})", R"({"limit": 0})", R"({"limit": -9})"}) {
    auto limited = callTool("get_app_transitions", args, *db);
    ASSERT_EQ(at(limited, "transitions").asArray().size(), 1u) << args;
    EXPECT_EQ(num(at(at(at(limited, "transitions"), 0), "transition_count")), 2) << args;
  }
}

}  // namespace
}  // namespace velk::testing
