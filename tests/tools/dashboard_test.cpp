// The report's answers and the embedded page.
#include "tools/dashboard.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "json/json_io.h"
#include "support/fixture.h"
#include "time/range.h"
#include "tools/catalog.h"

namespace velk::testing {
namespace {

using json::Value;

size_t occurrences(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The JSON inside the data block of a page written by dashboardPageWith.
Value dataOf(const std::string& page) {
  const std::string open = R"(<script id="velk-report" type="application/json">)";
  const size_t from = page.find(open);
  EXPECT_NE(from, std::string::npos);
  const size_t start = from + open.size();
  const size_t end = page.find("</script>", start);
  auto value = json::parseOrNothing(std::string_view(page).substr(start, end - start));
  EXPECT_TRUE(value);
  return value ? *value : Value();
}

TEST(Dashboard, PageIsOneSelfContainedFileWithAnEmptyDataBlock) {
  const std::string_view page = tools::dashboardPage();
  EXPECT_EQ(page.substr(0, 15), "<!doctype html>");
  EXPECT_LE(page.size(), 500u * 1024u);
  EXPECT_EQ(occurrences(page, R"(<script id="velk-report" type="application/json">null</script>)"), 1u);
  // Nothing is loaded from elsewhere: no external script, style or image.
  EXPECT_EQ(occurrences(page, "<script src"), 0u);
  EXPECT_EQ(occurrences(page, "<link"), 0u);
  EXPECT_EQ(tools::kDashboardUri.substr(0, 5), "ui://");
}

TEST(Dashboard, DrawnToolsAreCatalogToolsInCatalogOrder) {
  const auto& drawn = tools::dashboardTools();
  for (const char* must : {"get_today", "get_top_apps", "get_daily_trend", "get_heatmap", "get_hourly_distribution",
                           "compare_periods", "get_category_trend"}) {
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), must), drawn.end()) << must;
  }
  std::vector<std::string> catalogOrder;
  for (const auto& entry : tools::toolSpecs()) {
    if (std::find(drawn.begin(), drawn.end(), entry.name) != drawn.end()) catalogOrder.push_back(entry.name);
  }
  EXPECT_EQ(drawn, catalogOrder);

  // Exactly the tools the page as built has a renderer for.
  const std::vector<std::string_view> names = tools::dashboardRendererNames();
  std::vector<std::string> rendered(names.begin(), names.end());
  std::sort(rendered.begin(), rendered.end());
  std::vector<std::string> sorted = drawn;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(rendered, sorted);
}

TEST(Dashboard, ReportHoldsEveryAnswerForOneRange) {
  DataFolder folder;
  folder.add({{"com.example.Editor", 1800, localTimestamp(1, "09:00:00")},
              {"com.example.Editor", 600, localTimestamp(2, "14:00:00")},
              {"https://example.org/page", 300, localTimestamp(1, "10:00:00"), "web_usage"},
              {"com.example.Player", 900, localTimestamp(8, "20:00:00"), "media_usage"}})
      .categories({{"com.example.Editor", "Work"}})
      .inputTables();
  auto db = folder.open();
  const Value report = tools::gatherReport(std::string("7d"), std::nullopt, *db);

  const time::TimeRange range = time::resolveRange(std::string("7d"), std::nullopt);
  const Value& r = at(report, "range");
  EXPECT_EQ(at(r, "end").asString(), range.end);
  const std::string start = at(r, "start").asString();

  // Every answer covers exactly the report's range.
  const Value& answers = at(report, "tools");
  for (const char* tool : {"get_range_totals", "get_daily_trend", "get_top_apps", "get_top_categories",
                           "get_category_trend", "get_heatmap", "get_hourly_distribution", "get_time_of_day_split",
                           "get_session_buckets", "get_longest_sessions", "get_focus_blocks", "get_typing_intensity",
                           "get_input_event_counts"}) {
    const Value& answer = at(answers, tool);
    EXPECT_EQ(at(at(answer, "range"), "start").asString(), start) << tool;
    EXPECT_EQ(at(at(answer, "range"), "end").asString(), range.end) << tool;
  }
  EXPECT_TRUE(at(report, "errors").asObject().empty());
  EXPECT_DOUBLE_EQ(num(at(at(answers, "get_range_totals"), "total_seconds")), 2700);

  // The comparison sets this range against the equally long one before it.
  const Value& compare = at(answers, "compare_periods");
  EXPECT_EQ(at(at(compare, "current_range"), "start").asString(), start);
  EXPECT_EQ(at(at(compare, "previous_range"), "end").asString(), start);
  EXPECT_EQ(at(at(compare, "previous_range"), "start").asString(), at(at(report, "previous_range"), "start").asString());
  EXPECT_DOUBLE_EQ(num(at(at(compare, "previous_total"), "total_seconds")), 900);

  // One per-day answer for each stream type of the totals, in their order.
  const Value& byStream = at(report, "daily_by_stream");
  ASSERT_EQ(byStream.asArray().size(), 2u);
  EXPECT_EQ(at(at(byStream, 0), "stream_type").asString(), "app_usage");
  EXPECT_EQ(at(at(byStream, 1), "stream_type").asString(), "web_usage");
  EXPECT_EQ(numbers(at(at(at(byStream, 0), "answer"), "days"), "total_seconds"), (std::vector<double>{600, 1800}));
  EXPECT_EQ(numbers(at(at(at(byStream, 1), "answer"), "days"), "total_seconds"), (std::vector<double>{300}));
}

TEST(Dashboard, PreviousRangeIsEquallyLongInWallClockTime) {
  DataFolder folder;
  auto db = folder.open();
  struct Case {
    const char* since;
    const char* until;
    const char* previous;
  } cases[] = {
      // Across the change to summer time (Europe/Berlin, 31 March 2024).
      {"2024-05-01", "2024-06-01", "2024-03-31T00:00:00"},
      {"2024-03-01", "2024-03-02", "2024-02-29T00:00:00"},
      {"2024-01-01T12:30:00", "2024-01-02T00:00:00", "2024-01-01T01:00:00"},
  };
  for (const auto& c : cases) {
    const Value report = tools::gatherReport(std::string(c.since), std::string(c.until), *db);
    const Value& previous = at(report, "previous_range");
    EXPECT_EQ(at(previous, "start").asString(), c.previous) << c.since;
    EXPECT_EQ(at(previous, "end").asString(), at(at(report, "range"), "start").asString());
    EXPECT_EQ(at(at(at(at(report, "tools"), "compare_periods"), "previous_range"), "start").asString(), c.previous);
  }
}

TEST(Dashboard, FailingToolsAreReportedAndTheOthersStillAnswer) {
  DataFolder folder;  // no input-tracking database, no categories
  folder.add(Session{"com.example.Editor", 1800, localTimestamp(1, "09:00:00")});
  auto db = folder.open();
  const Value report = tools::gatherReport(std::string("7d"), std::nullopt, *db);
  const Value& errors = at(report, "errors");
  EXPECT_EQ(errors.asObject().size(), 2u);
  EXPECT_NE(at(errors, "get_typing_intensity").asString().find("input-tracking.db"), std::string::npos);
  EXPECT_NE(at(errors, "get_input_event_counts").asString().find("input-tracking.db"), std::string::npos);
  const Value& answers = at(report, "tools");
  EXPECT_EQ(answers.find("get_typing_intensity"), nullptr);
  EXPECT_EQ(at(at(answers, "get_top_categories"), "note").asString(), "No category mappings database found.");
  EXPECT_DOUBLE_EQ(num(at(at(at(at(answers, "get_top_apps"), "apps"), 0), "total_seconds")), 1800);
}

TEST(Dashboard, DataCannotBreakOutOfItsScriptElement) {
  DataFolder folder;
  const std::string hostile = "</script><script>alert(1)</script><!--";
  folder.add(Session{hostile, 60, localTimestamp(1, "09:00:00")});
  auto db = folder.open();
  const std::string page = tools::dashboardPageWith(tools::gatherReport(std::string("7d"), std::nullopt, *db));
  const std::string_view empty = tools::dashboardPage();
  // Exactly the page's own script elements close, and the data reads back.
  EXPECT_EQ(occurrences(page, "</script>"), occurrences(empty, "</script>"));
  EXPECT_EQ(occurrences(page, "<!--"), occurrences(empty, "<!--"));
  const Value data = dataOf(page);
  EXPECT_EQ(at(at(at(at(at(data, "tools"), "get_top_apps"), "apps"), 0), "app_name").asString(), hostile);
}

}  // namespace
}  // namespace velk::testing
