/*
 * Checks the tools that report recorded keyboard and mouse input: which rows a time range takes
 * in, how odd arguments are read, how rows are summed, ordered and limited, and what error comes
 * when the data is missing. Most tests fill a database with raw SQL, open it, call a tool by name
 * with JSON text and compare the JSON that comes back; the last one calls the key label lookup
 * directly and needs no database. The inserts give no column names, so the order of their values
 * must match the tables the fixture creates. The fixed event times expect Berlin as the local
 * zone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <tuple>

#include "platform/calendar.h"
#include "support/fixture.h"
#include "time/range.h"
#include "tools/handler_error.h"
#include "tools/key_labels.h"

namespace velk {
namespace {

using testing::at;
using testing::callTool;
using testing::DataFolder;
using testing::execSql;
using testing::localDate;

// A data folder whose input database exists, tables empty.
class InputFolder {
 public:
  // Creating the tables here lets exec insert at once, and lets a test open the folder with no
  // rows at all.
  InputFolder() { folder.inputTables(); }
  // Returns the folder itself, so a test can chain exec and open on a temporary. One call may hold
  // several statements separated by semicolons.
  InputFolder& exec(const std::string& sql) {
    execSql(folder.file("input-tracking.db"), sql);
    return *this;
  }
  // Several tests call this on a temporary InputFolder and go on using the database after that
  // object is gone, so what is returned must not depend on the folder object staying alive.
  std::unique_ptr<db::Database> open() const { return folder.open(); }

 private:
  DataFolder folder;
};

std::string text(int64_t v) { return std::to_string(v); }

// Wraps the text as it is, without doubling quotes inside it, so it suits only values that hold no
// single quote, such as dates and plain names.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Local midnight of a "yyyy-MM-dd" date as Unix seconds.
int64_t midnight(const std::string& date) {
  // The parsed instant is dereferenced without a check, so the date must be a valid one. Going
  // through the local calendar, not adding 86400 to the day before, keeps the result right on days
  // when the clocks change.
  return static_cast<int64_t>(
      platform::unixSecondsFromInstant(*platform::parseInstant(date + "T00:00:00", time::kTimestampPattern)));
}

// Collects one text field of the rows into a set, so comparisons made with it ignore row order and
// repeated values.
std::set<std::string> texts(const json::Value& rows, const char* key) {
  std::set<std::string> out;
  for (const json::Value& row : rows.asArray()) out.insert(at(row, key).asString());
  return out;
}

// Without the input database, or without a table a tool reads, the error
// names the file or the table and the likely cause.
TEST(InputTrackingWithoutDatabase, EveryToolNamesWhatIsMissing) {
  // Each tool is paired with the table its error should name. get_input_event_counts reads
  // keystrokes too, but in the partial folder below only mouse_events is absent, so that is the
  // name expected.
  const std::pair<const char*, const char*> cases[] = {
      {"get_cursor_heatmap", "cursor_heatmap_bins"},
      {"get_top_typed_words", "typed_words"},
      {"get_top_typed_keys", "keystroke_events"},
      {"get_typing_intensity", "keystroke_events"},
      {"get_input_event_counts", "mouse_events"},
  };
  // Both messages end with this text and are compared whole, so a change of wording or punctuation
  // in the tools has to be made here as well.
  const std::string hint = " \u2014 keyboard and mouse recording may be off in the tracker.";
  DataFolder folder;
  auto db = folder.open();
  // This folder has the database file but just one table, which separates the missing table error
  // from the missing file error tested with the first folder.
  DataFolder partial;
  execSql(partial.file("input-tracking.db"), "CREATE TABLE keystroke_events (ts REAL, key_code INTEGER, bundle_id TEXT)");
  auto partialDb = partial.open();
  for (const auto& [tool, table] : cases) {
    SCOPED_TRACE(tool);
    try {
      // The call has to throw. If it returns, ADD_FAILURE records that and the loop goes on to the
      // next tool; an exception of another type is not caught here and ends the test as failed.
      callTool(tool, *db);
      ADD_FAILURE() << "no error";
    } catch (const tools::HandlerError& e) {
      EXPECT_EQ(e.kind(), tools::HandlerError::Kind::MissingData);
      EXPECT_EQ(e.description(), "No keyboard and mouse data: input-tracking.db was not found at " +
                                     folder.file("input-tracking.db") + hint);
    }
    // The partial database does hold this table, so the two tools that need nothing else have no
    // missing table to report.
    if (std::string(table) == "keystroke_events") continue;
    try {
      callTool(tool, *partialDb);
      ADD_FAILURE() << "no error";
    } catch (const tools::HandlerError& e) {
      EXPECT_EQ(e.description(), "No keyboard and mouse data: input-tracking.db at " + partial.file("input-tracking.db") +
                                     " has no table " + table + hint);
    }
  }
}

// Tables that exist but hold no rows are a normal answer, not an error: the lists are there and
// empty, and the bin size is still given.
TEST(InputTrackingRecordingOff, EmptyTablesGiveEmptyLists) {
  auto db = InputFolder().open();
  EXPECT_TRUE(at(callTool("get_cursor_heatmap", *db), "bins").asArray().empty());
  EXPECT_EQ(at(callTool("get_cursor_heatmap", *db), "bin_size_pixels").asInteger(), 32);
  EXPECT_TRUE(at(callTool("get_top_typed_words", *db), "words").asArray().empty());
  EXPECT_TRUE(at(callTool("get_top_typed_keys", *db), "keys").asArray().empty());
  EXPECT_TRUE(at(callTool("get_typing_intensity", *db), "points").asArray().empty());
  const json::Value counts = at(callTool("get_input_event_counts", *db), "by_bundle");
  EXPECT_TRUE(at(counts, "keystrokes").asArray().empty());
  EXPECT_TRUE(at(counts, "mouse_events").asArray().empty());
}

// The hourly tables compare labels; the hour labelled with the range's end
// is included, the one after it is not.
TEST(InputTrackingHourBuckets, TheHourOfTheEndIsIncluded) {
  struct Case {
    std::string args;
    // A label's position in this list becomes the bin_x of its heatmap row, which is how a
    // returned bin is traced back to its hour.
    std::vector<std::string> labels;  // stored hour labels
    std::set<std::string> included;
  };
  // localDate counts days back from today, so negative numbers give days to come.
  const std::string today = localDate(0), tomorrow = localDate(-1), yesterday = localDate(1),
                    dayAfter = localDate(-2);
  // With 2024-05-07 to 2024-05-08 the end carries the label "2024-05-08 00:00": that row is kept,
  // while "2024-05-08 01:00" sorts after it and is left out. The today case works the same way,
  // its end being midnight tomorrow.
  const Case cases[] = {
      {R"({"since": "today"})",
       {yesterday + " 23:00", today + " 00:00", today + " 13:00", tomorrow + " 00:00", tomorrow + " 01:00",
        dayAfter + " 00:00"},
       {today + " 00:00", today + " 13:00", tomorrow + " 00:00"}},
      {R"({"since": "2024-05-07", "until": "2024-05-08"})",
       {"2024-05-06 23:00", "2024-05-07 00:00", "2024-05-08 00:00", "2024-05-08 01:00"},
       {"2024-05-07 00:00", "2024-05-08 00:00"}},
      // An end inside an hour takes in that whole hour.
      {R"({"since": "2024-05-07", "until": "2024-05-07T12:15"})",
       {"2024-05-07 11:00", "2024-05-07 12:00", "2024-05-07 13:00"},
       {"2024-05-07 11:00", "2024-05-07 12:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // A fresh folder for each case keeps the rows of one case from being counted in the next.
    InputFolder input;
    for (size_t i = 0; i < c.labels.size(); ++i) {
      // The same hour goes into both hourly tables. The heatmap row carries the index i as bin_x,
      // and the typed word is the label itself, so either answer shows exactly which hours were
      // read.
      input.exec("INSERT INTO cursor_heatmap_bins VALUES (" + quoted(c.labels[i]) + ", 'com.a', 1, " +
                 text(static_cast<int64_t>(i)) + ", 0, 1);"
                 "INSERT INTO typed_words VALUES (" +
                 quoted(c.labels[i]) + ", 'com.a', " + quoted(c.labels[i]) + ", 1);");
    }
    auto db = input.open();

    const json::Value heatmap = callTool("get_cursor_heatmap", c.args, *db);
    std::set<std::string> bins;
    for (const json::Value& row : at(heatmap, "bins").asArray()) {
      // Turns bin_x back into the label it was inserted with. The at call throws on an index
      // outside the list, so an unexpected bin fails the test instead of reading past the end.
      bins.insert(c.labels.at(static_cast<size_t>(at(row, "bin_x").asInteger())));
    }
    EXPECT_EQ(bins, c.included);
    EXPECT_EQ(texts(at(callTool("get_top_typed_words", c.args, *db), "words"), "word"), c.included);
  }
}

// The event tables hold Unix seconds: the bounds are local midnights turned
// into UTC instants, and the end second itself is included.
TEST(InputTrackingEventSeconds, LocalBoundsWithTheEndSecondIncluded) {
  struct Case {
    std::string args;
    // Both bounds are included: an event at start and one at end must be counted, those one second
    // outside must not.
    int64_t start, end;
    std::vector<std::string> buckets;  // hour labels of the two included events
  };
  const std::string today = localDate(0), tomorrow = localDate(-1);
  // The winter start 1705273200 is 23:00 UTC on 14 January, the summer start 1720994400 is 22:00
  // UTC on 14 July. A fixed offset, or bounds taken as UTC, would fail at least one of the two.
  const Case cases[] = {
      {R"({"since": "today"})", midnight(today), midnight(tomorrow),
       {today + " 00:00:00", tomorrow + " 00:00:00"}},
      // Berlin is one hour ahead of UTC in winter and two in summer.
      {R"({"since": "2024-01-15", "until": "2024-01-16"})", 1705273200, 1705359600,
       {"2024-01-15 00:00:00", "2024-01-16 00:00:00"}},
      {R"({"since": "2024-07-15", "until": "2024-07-16"})", 1720994400, 1721080800,
       {"2024-07-15 00:00:00", "2024-07-16 00:00:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Two events sit exactly on the bounds and two lie one second outside, so an error of a single
    // second at either end changes the result.
    const std::pair<int64_t, const char*> events[] = {
        {c.start - 1, "before"}, {c.start, "start"}, {c.end, "end"}, {c.end + 1, "after"}};
    InputFolder input;
    // Raised before each use, so the events get key codes 1 to 4 in order: before is 1, start is
    // 2, end is 3 and after is 4. That is why codes 2 and 3 are expected from get_top_typed_keys.
    int64_t code = 0;
    for (const auto& [ts, name] : events) {
      input.exec("INSERT INTO keystroke_events VALUES (" + text(ts) + ", " + quoted(name) + ", " + text(++code) +
                 ", NULL, 0);"
                 "INSERT INTO mouse_events VALUES (" +
                 text(ts) + ", " + quoted(name) + ", 1, 0, 0, 1);");
    }
    auto db = input.open();
    const std::set<std::string> included{"start", "end"};

    const json::Value keys = callTool("get_top_typed_keys", c.args, *db);
    std::set<int64_t> codes;
    for (const json::Value& row : at(keys, "keys").asArray()) {
      codes.insert(at(row, "key_code").asInteger());
    }
    EXPECT_EQ(codes, (std::set<int64_t>{2, 3}));

    const json::Value counts = at(callTool("get_input_event_counts", c.args, *db), "by_bundle");
    EXPECT_EQ(texts(at(counts, "keystrokes"), "bundle_id"), included);
    EXPECT_EQ(texts(at(counts, "mouse_events"), "bundle_id"), included);

    const json::Value points = at(callTool("get_typing_intensity", c.args, *db), "points");
    // Stops the test here if the number of points is wrong, since the loop below reads two by
    // index. The start event and the end event are a day apart, so each falls in an hour bucket of
    // its own with a count of 1.
    ASSERT_EQ(points.asArray().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(at(at(points, i), "bucket").asString(), c.buckets[i]);
      EXPECT_EQ(at(at(points, i), "count").asInteger(), 1);
    }
  }
}

TEST(InputTrackingTypingIntensity, GranularityIsEchoedLowerCasedAndOnlyMinuteChangesTheBuckets) {
  // 2024-05-07 10:15:30, 10:47:10 and 11:05:00 in Berlin.
  auto db = InputFolder()
                .exec("INSERT INTO keystroke_events VALUES (1715069730, 'com.a', 1, NULL, 0);"
                      "INSERT INTO keystroke_events VALUES (1715071630, 'com.a', 1, NULL, 0);"
                      "INSERT INTO keystroke_events VALUES (1715072700, 'com.a', 1, NULL, 0);")
                .open();
  using Points = std::vector<std::pair<std::string, int64_t>>;
  // The first two events share the hour from 10:00 and give one point of 2; the third stands alone
  // at 11:00. By minute all three are apart, and the seconds are cut off: 10:15:30 falls in
  // 10:15:00.
  const Points hours{{"2024-05-07 10:00:00", 2}, {"2024-05-07 11:00:00", 1}};
  const Points minutes{{"2024-05-07 10:15:00", 1}, {"2024-05-07 10:47:00", 1}, {"2024-05-07 11:05:00", 1}};
  struct Case {
    // Holds raw JSON, quotes included, so that a bare number can be passed as well as a string.
    std::string granularity;  // JSON, or "" for none
    std::string echoed;
    Points points;
  };
  // The echoed text and the buckets are checked apart because they can differ: "day" is echoed as
  // day yet counted by hour. Case is ignored but spaces are not trimmed, so "minute " with its
  // trailing space also gives hours, and the number 5 comes back as the text 5.
  const Case cases[] = {
      {"", "hour", hours},
      {R"("MINUTE")", "minute", minutes},
      {R"("minute")", "minute", minutes},
      {R"("Hour")", "hour", hours},
      {R"("day")", "day", hours},
      {R"("minute ")", "minute ", hours},
      {"5", "5", hours},
  };
  for (const Case& c : cases) {
    const std::string args = R"({"since": "2024-05-07", "until": "2024-05-08")" +
                             (c.granularity.empty() ? std::string() : ", \"granularity\": " + c.granularity) + "}";
    SCOPED_TRACE(args);
    const json::Value result = callTool("get_typing_intensity", args, *db);
    EXPECT_EQ(at(result, "granularity").asString(), c.echoed);
    Points points;
    for (const json::Value& row : at(result, "points").asArray()) {
      points.emplace_back(at(row, "bucket").asString(), at(row, "count").asInteger());
    }
    EXPECT_EQ(points, c.points);
  }
}

TEST(InputTrackingTypingIntensity, WithoutArgumentsCoversTheLastDay) {
  // The default range moves with the clock, so the events are placed relative to the present time.
  // One is 20 hours old and must be counted; the other, at 50 hours, is more than two days back
  // and must not.
  const int64_t now = static_cast<int64_t>(platform::unixSecondsFromInstant(platform::currentInstant()));
  auto db = InputFolder()
                .exec("INSERT INTO keystroke_events VALUES (" + text(now - 20 * 3600) + ", 'com.a', 1, NULL, 0);"
                      "INSERT INTO keystroke_events VALUES (" + text(now - 50 * 3600) + ", 'com.a', 1, NULL, 0);")
                .open();
  const json::Value result = callTool("get_typing_intensity", *db);
  EXPECT_EQ(at(result, "granularity").asString(), "hour");
  ASSERT_EQ(at(result, "points").asArray().size(), 1u);
  EXPECT_EQ(at(at(at(result, "points"), 0), "count").asInteger(), 1);
}

TEST(InputTrackingEventCounts, UnknownBundlesAndAnIndependentLimitPerList) {
  InputFolder input;
  // The bundle is written as an SQL literal with its own quotes, so that NULL can be inserted as a
  // real null. The counts differ within each table, which leaves no ties in the expected order.
  const std::pair<const char*, int> keystrokes[] = {{"'com.a'", 3}, {"NULL", 2}, {"'com.b'", 1}};
  // The ranking differs from that of the keystrokes on purpose of the limit check: with a limit of
  // 1 one list keeps com.a and the other keeps (unknown), which a limit on shared bundles could
  // not give.
  const std::pair<const char*, int> mouse[] = {{"NULL", 4}, {"'com.b'", 2}, {"'com.a'", 1}};
  for (const auto& [bundle, n] : keystrokes) {
    for (int i = 0; i < n; ++i) {
      input.exec("INSERT INTO keystroke_events VALUES (1715069730, " + std::string(bundle) + ", 1, NULL, 0);");
    }
  }
  for (const auto& [bundle, n] : mouse) {
    for (int i = 0; i < n; ++i) {
      input.exec("INSERT INTO mouse_events VALUES (1715069730, " + std::string(bundle) + ", 0, 1, 1, 1);");
    }
  }
  auto db = input.open();
  using Rows = std::vector<std::pair<std::string, int64_t>>;
  struct Case {
    std::string limit;
    Rows keys, mice;
  };
  // Rows come back with the highest count first, and events without a bundle are grouped as
  // (unknown). A limit of 0 is raised to 1, so it gives the same rows as 1.
  const Case cases[] = {
      {"", {{"com.a", 3}, {"(unknown)", 2}, {"com.b", 1}}, {{"(unknown)", 4}, {"com.b", 2}, {"com.a", 1}}},
      {"1", {{"com.a", 3}}, {{"(unknown)", 4}}},
      {"0", {{"com.a", 3}}, {{"(unknown)", 4}}},
      {"2", {{"com.a", 3}, {"(unknown)", 2}}, {{"(unknown)", 4}, {"com.b", 2}}},
  };
  // The two lists name their count field differently, so the name is passed in. The result is a
  // vector, not a set, because the order of the rows is part of what is checked.
  auto rows = [](const json::Value& list, const char* count) {
    Rows out;
    for (const json::Value& row : list.asArray()) {
      out.emplace_back(at(row, "bundle_id").asString(), at(row, count).asInteger());
    }
    return out;
  };
  for (const Case& c : cases) {
    const std::string args = R"({"since": "2024-05-07", "until": "2024-05-08")" +
                             (c.limit.empty() ? std::string() : ", \"limit\": " + c.limit) + "}";
    SCOPED_TRACE(args);
    const json::Value result = callTool("get_input_event_counts", args, *db);
    // The range in the answer gives the bounds as local timestamps, with a bare date filled out to
    // midnight.
    EXPECT_EQ(at(at(result, "range"), "start").asString(), "2024-05-07T00:00:00");
    EXPECT_EQ(at(at(result, "range"), "end").asString(), "2024-05-08T00:00:00");
    EXPECT_EQ(rows(at(at(result, "by_bundle"), "keystrokes"), "keystroke_count"), c.keys);
    EXPECT_EQ(rows(at(at(result, "by_bundle"), "mouse_events"), "mouse_event_count"), c.mice);
  }
}

TEST(InputTrackingCursorHeatmap, ScreenAndBundleFilters) {
  auto db = InputFolder()
                .exec("INSERT INTO cursor_heatmap_bins VALUES ('2024-05-07 10:00', 'com.a', 1, 0, 0, 5);"
                      "INSERT INTO cursor_heatmap_bins VALUES ('2024-05-07 11:00', 'com.b', 1, 0, 0, 7);"
                      "INSERT INTO cursor_heatmap_bins VALUES ('2024-05-07 10:00', 'com.a', 2, 3, 4, 2);"
                      "INSERT INTO cursor_heatmap_bins VALUES ('2024-05-07 10:00', 'com.a', -1, 9, 9, 1);")
                .open();
  using Bin = std::tuple<int64_t, int64_t, int64_t, int64_t>;  // screen, x, y, samples
  // Screen 1 has two rows for bin 0, 0, from different hours and apps; without a filter they are
  // added up, 5 + 7 = 12.
  const std::set<Bin> all{{1, 0, 0, 12}, {2, 3, 4, 2}, {-1, 9, 9, 1}};
  // A whole number filters by screen whether sent as a number or as text, and -1 is an ordinary
  // screen number here, not a mark for none. Text such as "one" or " 1", the number 2.5, an empty
  // text and null leave the filter off. A bundle filter applies before the sum: com.a leaves 5 of
  // the 12 in bin 0, 0, and com.b on screen 1 leaves 7.
  const std::pair<std::string, std::set<Bin>> cases[] = {
      {"", all},
      {R"("screen_id": "1")", {{1, 0, 0, 12}}},
      {R"("screen_id": 2)", {{2, 3, 4, 2}}},
      {R"("screen_id": "-1")", {{-1, 9, 9, 1}}},
      {R"("screen_id": "one")", all},
      {R"("screen_id": 2.5)", all},
      {R"("screen_id": " 1")", all},
      {R"("screen_id": "")", all},
      {R"("screen_id": null)", all},
      {R"("bundle_id": "com.a")", {{1, 0, 0, 5}, {2, 3, 4, 2}, {-1, 9, 9, 1}}},
      {R"("bundle_id": "")", all},
      {R"("screen_id": "1", "bundle_id": "com.b")", {{1, 0, 0, 7}}},
  };
  // The filters are JSON fragments without braces, joined on after the dates; an empty one must
  // not leave a trailing comma behind.
  for (const auto& [filters, expected] : cases) {
    const std::string args =
        R"({"since": "2024-05-07", "until": "2024-05-08")" + (filters.empty() ? "" : ", " + filters) + "}";
    SCOPED_TRACE(args);
    const json::Value result = callTool("get_cursor_heatmap", args, *db);
    EXPECT_EQ(at(result, "bin_size_pixels").asInteger(), 32);
    std::set<Bin> bins;
    for (const json::Value& row : at(result, "bins").asArray()) {
      bins.emplace(at(row, "screen_id").asInteger(), at(row, "bin_x").asInteger(), at(row, "bin_y").asInteger(),
                   at(row, "samples").asInteger());
    }
    EXPECT_EQ(bins, expected);
  }
}

TEST(InputTrackingTypedWords, SumsOverHoursAndAppsFiltersByAppAndClampsTheLimit) {
  // 600 words, "w1" typed once ... "w600" 600 times, plus one word typed in two apps.
  auto db = InputFolder()
                .exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                      "INSERT INTO typed_words SELECT 'w' || i, 'com.a', '2024-05-07 10:00', i FROM n;"
                      "INSERT INTO typed_words VALUES ('shared', 'com.a', '2024-05-07 09:00', 1000);"
                      "INSERT INTO typed_words VALUES ('shared', 'com.b', '2024-05-07 11:00', 2000);")
                .open();
  const std::string range = R"("since": "2024-05-07", "until": "2024-05-08")";
  // Without a limit 50 words come back; otherwise the limit is held between 1 and 500, so -5 gives
  // 1 and 100000 gives 500. There are 601 different words, enough for the upper bound to show. The
  // limit "3" sent as text counts as the number 3.
  const std::pair<std::string, size_t> limits[] = {
      {"", 50}, {R"(, "limit": 0)", 1}, {R"(, "limit": -5)", 1}, {R"(, "limit": "3")", 3},
      {R"(, "limit": 100000)", 500},
  };
  for (const auto& [limit, count] : limits) {
    SCOPED_TRACE(limit);
    const json::Value words = at(callTool("get_top_typed_words", "{" + range + limit + "}", *db), "words");
    ASSERT_EQ(words.asArray().size(), count);
    // The word typed in two apps and two hours must be one row of 1000 + 2000 = 3000, ahead of
    // w600 with its 600.
    EXPECT_EQ(at(at(words, 0), "word").asString(), "shared");
    EXPECT_EQ(at(at(words, 0), "total").asInteger(), 3000);
    // With a limit of 1 there is no second row to read.
    if (count > 1) {
      EXPECT_EQ(at(at(words, 1), "word").asString(), "w600");
    }
  }
  // The app filter takes effect before the sum, so only the 2000 typed in com.b remain and the
  // words of com.a are gone.
  const std::string inBArgs = "{" + range + R"(, "bundle_id": "com.b"})";
  const json::Value inB = at(callTool("get_top_typed_words", inBArgs, *db), "words");
  ASSERT_EQ(inB.asArray().size(), 1u);
  EXPECT_EQ(at(at(inB, 0), "word").asString(), "shared");
  EXPECT_EQ(at(at(inB, 0), "total").asInteger(), 2000);
}

TEST(InputTrackingTopTypedKeys, RowsCarryALabelForKnownKeyCodes) {
  auto db = InputFolder()
                .exec("INSERT INTO keystroke_events VALUES (1715069730, 'com.a', 36, NULL, 0);"
                      "INSERT INTO keystroke_events VALUES (1715069731, 'com.a', 36, NULL, 0);"
                      "INSERT INTO keystroke_events VALUES (1715069732, 'com.a', 36, NULL, 0);"
                      "INSERT INTO keystroke_events VALUES (1715069733, 'com.b', 0, NULL, 0);"
                      "INSERT INTO keystroke_events VALUES (1715069734, 'com.b', 0, NULL, 0);"
                      "INSERT INTO keystroke_events VALUES (1715069735, NULL, 200, NULL, 0);")
                .open();
  const json::Value keys =
      at(callTool("get_top_typed_keys", R"({"since": "2024-05-07", "until": "2024-05-08"})", *db), "keys");
  ASSERT_EQ(keys.asArray().size(), 3u);
  // Ordered by count, highest first. Code 200 has no known label, and its null pointer here stands
  // for a JSON null in the answer.
  const std::tuple<int64_t, int64_t, const char*> expected[] = {{36, 3, "Return"}, {0, 2, "A"}, {200, 1, nullptr}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& [code, count, label] = expected[i];
    const json::Value& row = at(keys, i);
    // The label field must be there even when it is null, so a row has three fields whether or not
    // the key is known.
    EXPECT_EQ(row.asObject().size(), 3u);
    EXPECT_EQ(at(row, "key_code").asInteger(), code);
    EXPECT_EQ(at(row, "count").asInteger(), count);
    if (label) {
      EXPECT_EQ(at(row, "label").asString(), label);
    } else {
      EXPECT_TRUE(at(row, "label").isNull());
    }
  }
  // Here too a limit of 0 is raised to 1 and gives one row, not an empty list.
  const std::string limited = R"({"since": "2024-05-07", "until": "2024-05-08", "limit": 0})";
  const json::Value one = at(callTool("get_top_typed_keys", limited, *db), "keys");
  EXPECT_EQ(one.asArray().size(), 1u);
}

TEST(KeyLabels, NamesTheKeysOfAUsKeyboardAndNothingElse) {
  // The codes follow no order that could be computed: F5 is 96 while F1 is 122. The entries with a
  // null pointer are a gap inside the range, codes just past its end, and negative or extreme
  // values. The smallest 64-bit number would become 0, the code of A, if it were cut to 32 bits
  // before the lookup, so the full value has to be tested.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "A"},
      {1, "S"},
      {2, "D"},
      {3, "F"},
      {6, "Z"},
      {18, "1"},
      {29, "0"},
      {36, "Return"},
      {48, "Tab"},
      {49, "Space"},
      {50, "`"},
      {51, "Delete"},
      {53, "Escape"},
      {55, "Command"},
      {56, "Shift"},
      {57, "Caps Lock"},
      {58, "Option"},
      {59, "Control"},
      {63, "Fn"},
      {76, "Keypad Enter"},
      {82, "Keypad 0"},
      {92, "Keypad 9"},
      {96, "F5"},
      {111, "F12"},
      {117, "Forward Delete"},
      {122, "F1"},
      {123, "Left Arrow"},
      {124, "Right Arrow"},
      {125, "Down Arrow"},
      {126, "Up Arrow"},
      {52, nullptr},
      {127, nullptr},
      {128, nullptr},
      {-1, nullptr},
      {std::numeric_limits<int64_t>::max(), nullptr},
      {std::numeric_limits<int64_t>::min(), nullptr},
  };
  for (const auto& [code, label] : cases) {
    SCOPED_TRACE(code);
    const auto got = tools::keyLabel(code);
    if (label) {
      // Stops before the label is read, since an empty result must not be dereferenced.
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, label);
    } else {
      EXPECT_FALSE(got);
    }
  }
}

}  // namespace
}  // namespace velk
