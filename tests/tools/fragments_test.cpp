#include <gtest/gtest.h>

#include "platform/calendar.h"
#include "support/fixture.h"
#include "time/range.h"
#include "tools/fragments.h"

namespace velk::tools {
namespace {

using testing::DataFolder;
using testing::Session;

TEST(DedupClause, QualifiesTheOuterColumns) {
  const std::string u = dedupClause("u");
  EXPECT_EQ(u.rfind("  AND (u.metadata_hash = 'direct_observation'\n", 0), 0u);
  EXPECT_NE(u.find("_dedup.app_name        = u.app_name\n"), std::string::npos);
  EXPECT_NE(u.find("_dedup.start_time      = u.start_time\n"), std::string::npos);
  EXPECT_EQ(u.substr(u.size() - 2), "))");
  const std::string plain = dedupClause("");
  EXPECT_EQ(plain.rfind("  AND (usage.metadata_hash", 0), 0u);
  EXPECT_NE(plain.find("= usage.app_name"), std::string::npos);
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '?'), 2);
}

TEST(DedupClause, KeepsTheTrackersRowAndRowsWithoutATwin) {
  const std::string t = testing::localTimestamp(3, "10:00:00");
  DataFolder folder;
  folder.add({
      Session{"X", 300, t, "app_usage", std::string("direct_observation")},
      Session{"X", 310, t, "app_usage", std::string("h1")},                                    // twin: dropped
      Session{"X", 60, testing::localTimestamp(3, "11:00:00"), "app_usage", std::string("h2")},  // no twin
      Session{"Y", 120, t, "app_usage", std::string("h3")},                                    // other app
      Session{"Z", 7, t, "app_usage", std::nullopt},                                           // two without
      Session{"Z", 8, t, "app_usage", std::string("h4")},                                      // a tracker row
  });
  auto db = folder.open();
  const std::string start = testing::localTimestamp(4, "00:00:00"), end = testing::localTimestamp(2, "00:00:00");
  auto rows = db->query("SELECT SUM(duration_seconds) AS s FROM usage WHERE start_time >= ? AND start_time < ?" +
                            dedupClause(""),
                        {start, end, start, end});
  EXPECT_EQ(rows->cell(0, "s").real, 300 + 60 + 120 + 7 + 8);
}

TEST(ResolveAppName, ExactThenLooseByLargestTotal) {
  DataFolder folder;
  const std::string t = testing::localTimestamp(1, "09:00:00");
  folder.add({Session{"com.google.Chrome", 5000, t}, Session{"com.google.ChromeHelper", 20, t},
              Session{"com.tinyspeck.slackmacgap", 100, t}});
  auto db = folder.open();
  struct Case {
    const char* given;
    const char* resolved;
  } cases[] = {
      {"com.google.Chrome", "com.google.Chrome"},
      {"Google Chrome", "com.google.Chrome"},
      {"google chrome", "com.google.Chrome"},
      {"google.chrome", "google.chrome"},          // the input keeps its dot
      {"com.google.chrome", "com.google.chrome"},  // wrong case, dotted: no match
      {"nothing like it", "nothing like it"},
      {"   ", "com.google.Chrome"},  // matches every app: the largest wins
      {"slack", "com.tinyspeck.slackmacgap"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveAppName(*db, c.given), c.resolved) << c.given;
}

TEST(CurrentSession, AnythingMalformedMeansNoSession) {
  DataFolder folder;
  const std::string path = folder.file("current_session.json");
  EXPECT_FALSE(readCurrentSession(path));  // absent
  struct Case {
    const char* text;
    bool present;
  } cases[] = {
      {R"({"app_name": "A", "start_timestamp": 1700000000.5})", true},
      {R"({"app_name": "A", "start_timestamp": 1700000000, "stream_type": "web_usage"})", true},
      {R"({"app_name": "A", "start_timestamp": "1700000000"})", false},
      {R"({"app_name": "A", "start_timestamp": 0})", false},
      {R"({"app_name": "A", "start_timestamp": -5})", false},
      {R"({"app_name": "A", "start_timestamp": true})", false},
      {R"({"app_name": 5, "start_timestamp": 1700000000})", false},
      {R"({"app_name": "A", "start_ti)", false},
      {R"(["A", 1700000000])", false},
      {"", false},
  };
  for (const auto& c : cases) {
    folder.sessionFile(c.text);
    EXPECT_EQ(readCurrentSession(path).has_value(), c.present) << c.text;
  }
  folder.sessionFile(R"({"app_name": "", "start_timestamp": 12, "stream_type": 3})");
  auto s = readCurrentSession(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->streamType, "app_usage");
  EXPECT_EQ(s->startTimestamp, 12);
}

TEST(LiveSession, OnlyWhenTheRangeHoldsThePresentAndTheSessionBeganInIt) {
  DataFolder folder;
  const double now = platform::unixSecondsFromInstant(platform::currentInstant());
  const auto today = time::resolveRange(std::string("today"), std::nullopt);
  const std::string session = folder.file("current_session.json");

  folder.sessionFile(R"({"app_name": "A", "start_timestamp": )" + std::to_string(now - 1) + "}");
  EXPECT_TRUE(liveSession(today.start, today.end, session));
  EXPECT_FALSE(liveSession("1970-01-01T00:00:00", today.start, session));  // range in the past
  EXPECT_FALSE(liveSession(today.end, "9999-01-01T00:00:00", session));    // range in the future

  // Began before the range: ignored whole rather than clipped.
  folder.sessionFile(R"({"app_name": "A", "start_timestamp": )" + std::to_string(now - 3 * 86400) + "}");
  EXPECT_FALSE(liveSession(today.start, today.end, session));
}

json::TablePtr streams() {
  auto t = std::make_shared<json::Table>(std::vector<std::string>{"stream_type", "total_seconds", "session_count"});
  t->appendRow({json::Value("web_usage"), json::Value(100.0), json::Value(int64_t{3})});
  return t;
}

TEST(LiveSessionMerge, AddsToItsRowOrAppendsOne) {
  auto t = streams();
  addLiveSessionToStreams(*t, "app_usage", 42.5);
  ASSERT_EQ(t->rowCount(), 2u);
  EXPECT_EQ(t->cell(1, "stream_type").text, "app_usage");
  EXPECT_EQ(t->cell(1, "total_seconds").real, 42.5);
  EXPECT_EQ(t->cell(1, "session_count").integer, 1);

  t = streams();
  addLiveSessionToStreams(*t, "web_usage", 42.5);
  ASSERT_EQ(t->rowCount(), 1u);
  EXPECT_EQ(t->cell(0, "total_seconds").real, 142.5);
  EXPECT_EQ(t->cell(0, "session_count").integer, 3);

  auto apps = std::make_shared<json::Table>(std::vector<std::string>{"app_name", "total_seconds", "session_count"});
  for (double s : {900.0, 500.0, 100.0}) apps->appendRow({json::Value("app" + std::to_string(int(s))), json::Value(s), json::Value(int64_t{1})});
  addLiveSessionToApps(*apps, "live", 600);
  ASSERT_EQ(apps->rowCount(), 4u);
  std::vector<double> totals;
  for (size_t r = 0; r < 4; ++r) totals.push_back(apps->cell(r, "total_seconds").real);
  EXPECT_EQ(totals, (std::vector<double>{900, 600, 500, 100}));
}

TEST(Sorting, ByTotalAndByFixedOrderAreStable) {
  json::Table t({"bucket", "total_seconds"});
  t.appendRow({json::Value("60m+"), json::Value()});
  t.appendRow({json::Value("<1m"), json::Value(5.0)});
  t.appendRow({json::Value("1-5m"), json::Value(int64_t{50})});  // an integer counts as 0
  t.appendRow({json::Value("<1m"), json::Value(5.0)});
  sortByFixedOrder(t, {"<1m", "1-5m", "5-15m", "60m+"}, "bucket");
  EXPECT_EQ(t.cell(0, "bucket").text, "<1m");
  EXPECT_EQ(t.cell(2, "bucket").text, "1-5m");
  EXPECT_EQ(t.cell(3, "bucket").text, "60m+");
  sortByTotalSeconds(t);
  EXPECT_EQ(t.cell(0, "bucket").text, "<1m");
  EXPECT_EQ(t.cell(2, "bucket").text, "1-5m");  // null and integer keep their order
  EXPECT_EQ(t.cell(3, "bucket").text, "60m+");
}

}  // namespace
}  // namespace velk::tools
