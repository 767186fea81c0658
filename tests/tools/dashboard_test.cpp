// The report's answers and the embedded page.
#include "tools/dashboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "db/error.h"
#include "json/json_io.h"
#include "support/fixture.h"
#include "time/range.h"
#include "tools/catalog.h"

namespace velk::testing {
namespace {

using json::Value;

// The search resumes one character past the last hit, so overlapping matches count too: "aa"
// occurs twice in "aaa". Callers use the count to compare a filled page with the empty one.
size_t occurrences(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The JSON inside the data block of a page written by dashboardPageWith.
Value dataOf(const std::string& page) {
  // The tag has to match the page's text exactly, attribute order included, as the block is found
  // by plain text search and not by parsing HTML.
  const std::string open = R"(<script id="velk-report" type="application/json">)";
  const size_t from = page.find(open);
  EXPECT_NE(from, std::string::npos);
  const size_t start = from + open.size();
  // The first closing tag after the opening one ends the block, just as a browser would see it.
  // Data that carried a raw closing tag would be cut short here and then fail to parse.
  const size_t end = page.find("</script>", start);
  auto value = json::parseOrNothing(std::string_view(page).substr(start, end - start));
  // EXPECT and not ASSERT, because ASSERT returns without a value and so only compiles in void
  // functions. A failed parse is recorded and an empty Value handed back.
  EXPECT_TRUE(value);
  return value ? *value : Value();
}

TEST(Dashboard, PageIsOneSelfContainedFileWithAnEmptyDataBlock) {
  const std::string_view page = tools::dashboardPage();
  EXPECT_EQ(page.substr(0, 15), "<!doctype html>");
  // The limit is 512000 bytes for the page without any report in it.
  EXPECT_LE(page.size(), 500u * 1024u);
  // The literal null marks the unfilled block. Counting exactly one also rules out a second
  // element with the same id, which would leave it open which of them holds the data.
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
    // The element is compared as a string with a C string, so the text is compared and not the
    // pointer.
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), must), drawn.end()) << must;
  }
  // Built by walking the catalog and keeping what is drawn. Equality then fails on a wrong order,
  // on a name the catalog lacks and on a name drawn twice: drawn {B, A} against a catalog of A, B
  // gives {A, B}.
  std::vector<std::string> catalogOrder;
  for (const auto& entry : tools::toolSpecs()) {
    if (std::find(drawn.begin(), drawn.end(), entry.name) != drawn.end()) catalogOrder.push_back(entry.name);
  }
  EXPECT_EQ(drawn, catalogOrder);

  // Exactly the tools the page as built has a renderer for.
  const std::vector<std::string_view> names = tools::dashboardRendererNames();
  // Copied into strings so that they compare with the drawn names, and both sides are sorted
  // because the renderers promise no order. Sorted lists, unlike sets, still show a duplicate.
  std::vector<std::string> rendered(names.begin(), names.end());
  std::sort(rendered.begin(), rendered.end());
  std::vector<std::string> sorted = drawn;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(rendered, sorted);
}

TEST(Dashboard, ReportHoldsEveryAnswerForOneRange) {
  DataFolder folder;
  // The first argument of localTimestamp counts days back from today. Three sessions lie within
  // the last seven days and the media session, eight days back, falls into the range before.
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
  // The start is taken from the report itself, and the answers below are held against it, so a
  // tool that resolved "7d" on its own to another start would show.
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
  // 1800 + 600 + 300 = 2700. The 900 seconds of the media session would make it 3600 if the range
  // reached back a day too far.
  EXPECT_DOUBLE_EQ(num(at(at(answers, "get_range_totals"), "total_seconds")), 2700);

  // The comparison sets this range against the equally long one before it.
  const Value& compare = at(answers, "compare_periods");
  EXPECT_EQ(at(at(compare, "current_range"), "start").asString(), start);
  // The two ranges touch: the earlier one ends at the very instant the current one starts, leaving
  // neither gap nor overlap.
  EXPECT_EQ(at(at(compare, "previous_range"), "end").asString(), start);
  EXPECT_EQ(at(at(compare, "previous_range"), "start").asString(), at(at(report, "previous_range"), "start").asString());
  EXPECT_DOUBLE_EQ(num(at(at(compare, "previous_total"), "total_seconds")), 900);

  // One per-day answer for each stream type of the totals, in their order.
  const Value& byStream = at(report, "daily_by_stream");
  // Two entries although three stream types are stored: the only media session is older than the
  // range, so media_usage is not in the totals. ASSERT, because the lines below index into the
  // array.
  ASSERT_EQ(byStream.asArray().size(), 2u);
  EXPECT_EQ(at(at(byStream, 0), "stream_type").asString(), "app_usage");
  EXPECT_EQ(at(at(byStream, 1), "stream_type").asString(), "web_usage");
  // Days come oldest first, so the 600 seconds from two days ago precede yesterday's 1800. Days
  // without usage get no entry, which is why the web stream has a single number.
  EXPECT_EQ(numbers(at(at(at(byStream, 0), "answer"), "days"), "total_seconds"), (std::vector<double>{600, 1800}));
  EXPECT_EQ(numbers(at(at(at(byStream, 1), "answer"), "days"), "total_seconds"), (std::vector<double>{300}));
}

TEST(Dashboard, PreviousRangeIsEquallyLongInWallClockTime) {
  DataFolder folder;
  auto db = folder.open();
  // The previous start is the start minus the span on the calendar and clock. May has 31 days, and
  // 31 days before 1 May is 31 March at midnight; subtracting 744 elapsed hours would land on 30
  // March at 23:00. One day before 1 March 2024 is the leap day. From 12:30 to midnight is 11 h 30
  // min, and 12:30 less that is 01:00.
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
    // The comparison tool has to use the same previous start as the report's own field, or the
    // page would label its figures with the wrong dates.
    EXPECT_EQ(at(at(at(at(report, "tools"), "compare_periods"), "previous_range"), "start").asString(), c.previous);
  }
}

TEST(Dashboard, FailingToolsAreReportedAndTheOthersStillAnswer) {
  DataFolder folder;  // no input-tracking database, no categories
  folder.add(Session{"com.example.Editor", 1800, localTimestamp(1, "09:00:00")});
  auto db = folder.open();
  const Value report = tools::gatherReport(std::string("7d"), std::nullopt, *db);
  const Value& errors = at(report, "errors");
  // Exactly two: the absent category database is no error, since the category tool answers with a
  // note instead.
  EXPECT_EQ(errors.asObject().size(), 2u);
  EXPECT_NE(at(errors, "get_typing_intensity").asString().find("input-tracking.db"), std::string::npos);
  EXPECT_NE(at(errors, "get_input_event_counts").asString().find("input-tracking.db"), std::string::npos);
  const Value& answers = at(report, "tools");
  // A failed tool has its message under "errors" and no entry at all under "tools", so a reader of
  // the report must look for the key before using it.
  EXPECT_EQ(answers.find("get_typing_intensity"), nullptr);
  EXPECT_EQ(at(at(answers, "get_top_categories"), "note").asString(), "No category mappings database found.");
  EXPECT_DOUBLE_EQ(num(at(at(at(at(answers, "get_top_apps"), "apps"), 0), "total_seconds")), 1800);
}

TEST(Dashboard, DataCannotBreakOutOfItsScriptElement) {
  DataFolder folder;
  // The name would close the data element, open a script of its own and begin an HTML comment. It
  // travels the ordinary way, from a stored session through the top apps answer into the page.
  const std::string hostile = "</script><script>alert(1)</script><!--";
  folder.add(Session{hostile, 60, localTimestamp(1, "09:00:00")});
  auto db = folder.open();
  const std::string page = tools::dashboardPageWith(tools::gatherReport(std::string("7d"), std::nullopt, *db));
  const std::string_view empty = tools::dashboardPage();
  // Exactly the page's own script elements close, and the data reads back.
  EXPECT_EQ(occurrences(page, "</script>"), occurrences(empty, "</script>"));
  // Inside a script element "<!--" changes how a browser treats later script tags, so escaping
  // only the closing tag would not be enough.
  EXPECT_EQ(occurrences(page, "<!--"), occurrences(empty, "<!--"));
  const Value data = dataOf(page);
  // Whatever the page does to hide the tags has to be undone by plain JSON parsing: the name comes
  // back character for character.
  EXPECT_EQ(at(at(at(at(at(data, "tools"), "get_top_apps"), "apps"), 0), "app_name").asString(), hostile);
}

// The report as text without the moment it was made, and its notices.
struct Gathered {
  std::string json;
  std::vector<std::string> notices;
};

Gathered gather(const db::Database& db, const std::optional<std::string>& since,
                const std::optional<std::string>& until, tools::ReportConnections connections) {
  Gathered g;
  Value report = tools::gatherReport(since, until, db, &g.notices, std::move(connections));
  // The creation time differs between two gatherings, and leaving it in would make the text
  // comparisons fail at random.
  report.asObject().erase("generated_at");
  // A report that cannot be written becomes an empty string. Two such failures would compare
  // equal, so a caller has to check that its baseline is not empty.
  g.json = json::write(report, json::WriteOptions{.pretty = true}).value_or("");
  return g;
}

// The calls a report makes before the per-stream ones.
size_t rangeCalls() {
  size_t n = 0;
  for (const auto& spec : tools::toolSpecs()) {
    // The comparison adds one for each tool that is run over the range or against the previous
    // one; tools with another report setting add nothing.
    n += spec.dashboard.report == tools::ReportRun::OverRange || spec.dashboard.report == tools::ReportRun::AgainstPrevious;
  }
  return n;
}

TEST(DashboardConnections, SeveralConnectionsGiveTheReportOfOne) {
  // Fixed bounds, so that both gatherings cover the same instants.
  const std::string since = localDate(9);
  const std::string until = localDate(0);
  const std::vector<Session> sessions = {
      {"com.example.Editor", 1800, localTimestamp(1, "09:00:00")},
      {"com.example.Editor", 600, localTimestamp(2, "14:00:00")},
      {"com.example.Mail", 420, localTimestamp(3, "08:30:00")},
      {"https://example.org/page", 300, localTimestamp(1, "10:00:00"), "web_usage"},
      {"https://example.net/", 240, localTimestamp(4, "21:00:00"), "web_usage"},
      {"com.example.Player", 900, localTimestamp(8, "20:00:00"), "media_usage"},
      {"com.example.Player", 700, localTimestamp(12, "20:00:00"), "media_usage"},
  };
  // The expected counts are checked on the single-connection report only. The others must equal
  // that report, so they need no numbers of their own.
  struct Case {
    const char* name;
    bool categoriesAndInput;
    // Bounds per case, so that the last one can swap them: an end before the start makes a range
    // with nothing in it.
    std::string since, until;
    size_t errors;
    size_t notices;
    size_t streams;
  } cases[] = {
      {"every database", true, since, until, 0, 0, 3},
      // Two tools fail for want of the input database.
      {"no input database", false, since, until, 2, 0, 3},
      // Noted once, though every tool meets it.
      {"empty range", true, until, since, 0, 1, 0},
  };
  for (const auto& c : cases) {
    DataFolder folder;
    folder.add(sessions);
    if (c.categoriesAndInput) folder.categories({{"com.example.Editor", "Work"}}).inputTables();
    auto db = folder.open();
    // The baseline: one connection, the caller's, and no opener.
    const Gathered one = gather(*db, c.since, c.until, {1, {}});
    ASSERT_FALSE(one.json.empty()) << c.name;
    const Value report = *json::parseOrNothing(one.json);
    EXPECT_EQ(at(report, "errors").asObject().size(), c.errors) << c.name;
    EXPECT_EQ(one.notices.size(), c.notices) << c.name;
    EXPECT_EQ(at(report, "daily_by_stream").asArray().size(), c.streams) << c.name;
    for (size_t count : {2, 3, 64}) {
      const Gathered many = gather(*db, c.since, c.until, {count, {}});
      // Comparing whole texts also fixes the order of tools, errors and streams, which must not
      // depend on which connection finishes first.
      EXPECT_EQ(many.json, one.json) << c.name << ", " << count << " connections";
      EXPECT_EQ(many.notices, one.notices) << c.name << ", " << count << " connections";
    }
  }
}

TEST(DashboardConnections, ANoticeManyToolsGiveComesOnce) {
  DataFolder folder;
  folder.add({{"com.example.Editor", 1800, localTimestamp(1, "09:00:00")},
              {"https://example.org/page", 300, localTimestamp(1, "10:00:00"), "web_usage"}});
  // Running for two and a half minutes: "2 min" for the next half minute.
  const auto started = static_cast<long long>(std::time(nullptr)) - 150;
  folder.sessionFile(R"({"app_name": "com.example.Editor", "start_timestamp": )" + std::to_string(started) + "}");
  auto db = folder.open();
  // The answers count the session up to the moment each is made, so only
  // the notices can be compared whole: most tools say the same about the
  // session in progress, and it is said once.
  std::vector<std::string> one;
  std::vector<std::string> three;
  tools::gatherReport(localDate(7), std::nullopt, *db, &one, {1, {}});
  const Value report = tools::gatherReport(localDate(7), std::nullopt, *db, &three, {3, {}});
  // ASSERT, because the first element is read below.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(three, one);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the rest of the notice open.
  EXPECT_EQ(one[0].rfind("the session in progress (com.example.Editor, 2 min", 0), 0u) << one[0];
  EXPECT_EQ(at(report, "errors").asObject().size(), 2u);  // no input database
}

TEST(DashboardConnections, ConnectionsThatCannotBeOpenedLeaveTheWorkToTheOthers) {
  DataFolder folder;
  folder.add({{"com.example.Editor", 1800, localTimestamp(1, "09:00:00")},
              {"https://example.org/page", 300, localTimestamp(2, "10:00:00"), "web_usage"}})
      .inputTables();
  auto db = folder.open();
  const std::string since = localDate(7);
  const std::string until = localDate(0);
  // Both bounds are plain dates, so the later gatherings of this test cover the same range and can
  // be compared with this one as text.
  const Gathered expected = gather(*db, since, until, {1, {}});

  // The count includes the caller's own connection, so three wanted means at most two requests.
  // The first failure ends the asking: with four wanted and one handed out, the second request
  // fails and no third follows.
  struct Case {
    const char* name;
    size_t count;
    size_t opened;  // how many the opener hands out before it fails
    bool throws;    // fails by throwing, else by giving nothing
    size_t asked;   // how often the opener is asked
  } cases[] = {
      {"none can be opened", 3, 0, true, 1},
      {"the opener gives nothing", 3, 0, false, 1},
      {"the second fails", 4, 1, true, 2},
      // Never more connections than calls: the caller's and one per further call.
      {"more wanted than there are calls", 1000, 1000, false, rangeCalls() - 1},
      {"one wanted", 1, 1000, false, 0},
  };
  for (const auto& c : cases) {
    size_t asked = 0;
    // The counter is captured by reference, so requests made through a copy of these settings
    // still reach it. It is a plain integer and relies on the opener not being run by several
    // threads at once.
    tools::ReportConnections connections{c.count, [&]() -> std::unique_ptr<db::Database> {
                                           // The old value is compared and then raised. With one
                                           // connection to hand out, the first request sees 0 and
                                           // opens, the second sees 1 and fails, and the counter
                                           // ends at 2.
                                           if (asked++ >= c.opened) {
                                             if (c.throws) throw db::DatabaseError::openFailed("x", "no more");
                                             return nullptr;
                                           }
                                           return folder.open();
                                         }};
    const Gathered got = gather(*db, since, until, connections);
    EXPECT_EQ(got.json, expected.json) << c.name;
    // A connection that could not be opened leaves no trace: neither an error in the report nor a
    // notice.
    EXPECT_EQ(got.notices, expected.notices) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

}  // namespace
}  // namespace velk::testing
