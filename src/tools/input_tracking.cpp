// Input-tracking tools: read the optional `inp` database. Its hourly
// aggregates are labelled with local hour texts and its raw events carry
// Unix seconds, so each statement converts the range bounds to the form of
// its table. The end bound is included here, unlike in the usage tools.
// Each tool first checks that the tables it reads exist, so that a person
// without input tracking learns why rather than reading a failed statement.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/calendar.h"
#include "platform/system.h"
#include "platform/text.h"
#include "tools/frame.h"
#include "tools/handler_error.h"
#include "tools/handlers.h"
#include "tools/key_labels.h"

namespace velk::tools {

namespace {

// "yyyy-MM-dd HH:00", the label of the hour holding a range bound.
std::string hourBucket(const std::string& timestamp) {
  std::string text = timestamp;
  for (char& c : text) {
    if (c == 'T') c = ' ';
  }
  return text.substr(0, 13) + ":00";
}

// A range bound as Unix seconds; 0 when it does not parse.
double unixSeconds(const std::string& timestamp) {
  const auto instant = platform::parseInstant(timestamp, time::kTimestampPattern);
  return instant ? platform::unixSecondsFromInstant(*instant) : 0.0;
}

// The statement head followed by its hour-label window, end included.
Sql inHours(Sql head, const TimeRange& range) {
  head.add("WHERE hour_bucket >= ? AND hour_bucket <= ?", {hourBucket(range.start), hourBucket(range.end)});
  return head;
}

// The statement head followed by its Unix-second window, end included.
Sql inSeconds(Sql head, const TimeRange& range) {
  head.add("WHERE ts >= ? AND ts <= ?\n", {unixSeconds(range.start), unixSeconds(range.end)});
  return head;
}

void filterBundle(Sql& sql, Arguments args) {
  const std::optional<std::string> bundle = stringArg(args, "bundle_id");
  if (bundle && !bundle->empty()) sql.add(" AND bundle_id = ?", {*bundle});
}

// `screen_id` counts only as an integer text (a JSON number arrives in its
// text form, so 2 counts and 2.5 does not).
std::optional<int64_t> screenArg(Arguments args) {
  const std::optional<std::string> text = stringArg(args, "screen_id");
  int64_t screen = 0;
  if (text && platform::parseInt64(*text, screen)) return screen;
  if (text) args.note("screen_id: " + describeGiven(Value(*text)) + " is not a whole number; ignored (every screen)");
  return std::nullopt;
}

// Throws HandlerError::missingData naming the file or the first table that is
// missing: the tracker writes them only while keyboard and mouse recording
// is on.
void requireInputTables(const db::Database& db, std::initializer_list<const char*> tables) {
  static const std::string kHint = " \u2014 keyboard and mouse recording may be off in the tracker.";
  const std::string& path = db.paths().inputDatabasePath;
  for (const char* table : tables) {
    if (db.hasInputTable(table)) continue;
    if (!platform::fileExists(path)) {
      throw HandlerError::missingData("No keyboard and mouse data: input-tracking.db was not found at " + path + kHint);
    }
    throw HandlerError::missingData("No keyboard and mouse data: input-tracking.db at " + path + " has no table " +
                                    table + kHint);
  }
}

void addKeyLabels(json::Table& keys) {
  const size_t codeColumn = keys.columnIndex("key_code");
  const size_t labelColumn = keys.addColumn("label");
  for (size_t row = 0; row < keys.rowCount(); ++row) {
    const json::Cell code = keys.cell(row, codeColumn);
    if (!code.isInteger()) continue;
    if (const auto label = keyLabel(code.integer)) keys.setText(row, labelColumn, *label);
  }
}

}  // namespace

std::string getCursorHeatmap(Arguments args, const db::Database& db) {
  requireInputTables(db, {"cursor_heatmap_bins"});
  const TimeRange range = rangeArg(args);
  Sql sql = inHours(Sql("SELECT screen_id, bin_x, bin_y, SUM(samples) AS samples\n"
                        "FROM inp.cursor_heatmap_bins\n"),
                    range);
  if (const auto screen = screenArg(args)) sql.add(" AND screen_id = ?", {*screen});
  filterBundle(sql, args);
  sql.add(" GROUP BY screen_id, bin_x, bin_y");
  return serializeWithRange(range, {{"bin_size_pixels", Value(32)}, {"bins", Value(sql.run(db))}});
}

std::string getTopTypedWords(Arguments args, const db::Database& db) {
  requireInputTables(db, {"typed_words"});
  const TimeRange range = rangeArg(args);
  const int64_t limit = limitArg(args, "limit", 50, 500);
  Sql sql = inHours(Sql("SELECT word, SUM(count) AS total\n"
                        "FROM inp.typed_words\n"),
                    range);
  filterBundle(sql, args);
  sql.add(" GROUP BY word ORDER BY total DESC LIMIT ?", {limit});
  return serializeWithRange(range, {{"words", Value(sql.run(db))}});
}

std::string getTopTypedKeys(Arguments args, const db::Database& db) {
  requireInputTables(db, {"keystroke_events"});
  const TimeRange range = rangeArg(args);
  const int64_t limit = limitArg(args, "limit", 50, 500);
  json::TablePtr keys = inSeconds(Sql("SELECT key_code, COUNT(*) AS count\n"
                                      "FROM inp.keystroke_events\n"),
                                  range)
                            .add("GROUP BY key_code\n"
                                 "ORDER BY count DESC\n"
                                 "LIMIT ?",
                                 {limit})
                            .run(db);
  addKeyLabels(*keys);
  return serializeWithRange(range, {{"keys", Value(std::move(keys))}});
}

std::string getTypingIntensity(Arguments args, const db::Database& db) {
  requireInputTables(db, {"keystroke_events"});
  const TimeRange range = rangeArg(args, "1d");
  const std::string granularity = platform::toLower(stringArg(args, "granularity").value_or("hour"));
  if (granularity != "minute" && granularity != "hour") {
    args.note("granularity: " + describeGiven(Value(granularity)) + " is not minute or hour; used hour");
  }
  const std::string_view bucket =
      granularity == "minute" ? "strftime('%Y-%m-%d %H:%M:00', datetime(ts, 'unixepoch', 'localtime'))"
                              : "strftime('%Y-%m-%d %H:00:00', datetime(ts, 'unixepoch', 'localtime'))";
  const Sql sql = inSeconds(Sql("SELECT ")
                                .add(bucket)
                                .add(" AS bucket, COUNT(*) AS count\n"
                                     "FROM inp.keystroke_events\n"),
                            range)
                      .add("GROUP BY bucket\n"
                           "ORDER BY bucket");
  return serializeWithRange(range, {{"granularity", Value(granularity)}, {"points", Value(sql.run(db))}});
}

std::string getInputEventCounts(Arguments args, const db::Database& db) {
  requireInputTables(db, {"keystroke_events", "mouse_events"});
  const TimeRange range = rangeArg(args);
  const int64_t limit = limitArg(args, "limit", 25, 500);
  const json::TablePtr keystrokes =
      inSeconds(Sql("SELECT COALESCE(bundle_id, '(unknown)') AS bundle_id, COUNT(*) AS keystroke_count\n"
                    "FROM inp.keystroke_events\n"),
                range)
          .add("GROUP BY bundle_id\n"
               "ORDER BY keystroke_count DESC\n"
               "LIMIT ?",
               {limit})
          .run(db);
  const json::TablePtr mouseEvents =
      inSeconds(Sql("SELECT COALESCE(bundle_id, '(unknown)') AS bundle_id, COUNT(*) AS mouse_event_count\n"
                    "FROM inp.mouse_events\n"),
                range)
          .add("GROUP BY bundle_id\n"
               "ORDER BY mouse_event_count DESC\n"
               "LIMIT ?",
               {limit})
          .run(db);
  Object byBundle{{"keystrokes", Value(keystrokes)}, {"mouse_events", Value(mouseEvents)}};
  return serializeWithRange(range, {{"by_bundle", Value(std::move(byBundle))}});
}

}  // namespace velk::tools
