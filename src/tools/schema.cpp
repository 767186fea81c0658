// get_schema: a fixed description of the three databases, plus where they
// are and whether the two attachments are usable. Tables and columns the
// settings switch off for the call are marked so, not described.
#include "tools/data_access.h"
#include "tools/fragments.h"
#include "tools/frame.h"
#include "tools/handlers.h"

namespace velk::tools {

namespace {

// One column of the hand-written description in tables(). Nothing compares it with the real
// database, so a change to a stored column has to be repeated there by hand.
struct Column {
  const char* name;
  const char* type;
  const char* description;  // null: the column object has no description key
};

// Finds the access entry for a table by exact label, so the name must match it letter for letter,
// with any "cat." or "inp." prefix. The pointer leads into the list that dataTables() hands out,
// so that list has to outlive its use.
const DataTable* mapped(std::string_view name) {
  for (const DataTable& t : dataTables()) {
    if (t.label == name) return &t;
  }
  return nullptr;
}

// Builds the JSON object for one table in one of two shapes: a closed table keeps its name and
// description but lists no columns, while an open one lists them all and marks those that are
// closed. A table without an access entry is described in full, whatever is switched off.
Value table(const SwitchedOff& off, const char* name, const char* description, std::initializer_list<Column> columns) {
  const DataTable* data = mapped(name);
  if (auto note = data ? closedTableNote(off, *data) : std::nullopt) {
    // The note is added after the description, so a reader still learns what the table holds. The
    // columns key stays as an empty array, which lets a consumer walk it as for an open table.
    return Value(Object{{"name", Value(name)},
                        {"description", Value(std::string(description) + " " + *note)},
                        {"switched_off", Value(true)},
                        {"columns", Value(json::Array{})}});
  }
  json::Array cols;
  for (const Column& c : columns) {
    Object o{{"name", Value(c.name)}, {"type", Value(c.type)}};
    // A closed column keeps its name and type, but the note takes the place of its description.
    // This test comes first so that the description of a closed column is not given out.
    if (auto note = data ? closedColumnNote(off, *data, c.name) : std::nullopt) {
      o["description"] = Value(*note);
      o["switched_off"] = Value(true);
    } else if (c.description) {
      o["description"] = Value(c.description);
    }
    cols.emplace_back(std::move(o));
  }
  // An open table has no switched_off key, even when some of its columns are closed; the mark then
  // sits on those columns alone.
  return Value(Object{{"name", Value(name)}, {"description", Value(description)}, {"columns", Value(std::move(cols))}});
}

// Names are written as a query has to write them, with the prefix of the attached database. The
// tables are listed whether or not their database is attached; getSchema reports that separately.
json::Array tables(const SwitchedOff& off) {
  return {
      table(off, "usage", "One row per observed app/web/media session. The primary velk data source.",
            {{"id", "INTEGER", "Auto-increment primary key."},
             {"app_name", "TEXT", "App bundle identifier or browser URL for web sessions."},
             {"duration_seconds", "REAL", "Session length in seconds."},
             {"start_time", "TEXT", "Local ISO-8601 datetime 'yyyy-MM-ddTHH:mm:ss'."},
             {"stream_type", "TEXT", "One of app_usage, web_usage, media_usage."},
             {"source_timestamp", "REAL", "Apple-epoch timestamp used for dedup."},
             {"device_id", "TEXT", "Hardware UUID of the source device (nullable)."},
             {"metadata_hash", "TEXT",
              "Source indicator e.g. 'direct_observation' (in-app tracker) or knowledgeC hashes."}}),
      table(off, "cat.app_category_map",
            "User-defined category for each app_name. Lives in a separate database attached as 'cat'.",
            {{"app_name", "TEXT", "Primary key \u2014 matches usage.app_name."},
             {"category", "TEXT", "User-assigned category label."}}),
      table(off, "inp.keystroke_events",
            "Raw key-down events when input tracking is enabled. Lives in input-tracking.db attached as 'inp'.",
            {{"ts", "REAL", "Unix epoch seconds."},
             {"bundle_id", "TEXT", "Frontmost app bundle ID at the time of the keystroke."},
             {"key_code", "INTEGER", "macOS virtual key code (or 0 if intensity-only level)."},
             {"char", "TEXT", "Captured character if 'Record actual letters' is on, else NULL."},
             {"secure_input", "INTEGER", "1 when macOS Secure Input was active (char dropped)."}}),
      table(off, "inp.mouse_events",
            "Raw mouse events. Includes moves (kind=0), clicks (1=down, 2=up), scrolls (3), drags (4).",
            {{"ts", "REAL", "Unix epoch seconds."},
             {"bundle_id", "TEXT", nullptr},
             {"kind", "INTEGER", "0=move 1=down 2=up 3=scroll 4=drag"},
             {"x", "REAL", nullptr},
             {"y", "REAL", nullptr},
             {"screen_id", "INTEGER", nullptr}}),
      table(off, "inp.typed_words", "Hourly word-frequency aggregates derived from keystroke_events.",
            {{"word", "TEXT", nullptr},
             {"bundle_id", "TEXT", nullptr},
             {"hour_bucket", "TEXT", "'yyyy-MM-dd HH:00' local time."},
             {"count", "INTEGER", nullptr}}),
      table(off, "inp.cursor_heatmap_bins", "Hourly cursor heatmap aggregates (32-px bins) derived from mouse_events.",
            {{"hour_bucket", "TEXT", nullptr},
             {"bundle_id", "TEXT", nullptr},
             {"screen_id", "INTEGER", nullptr},
             {"bin_x", "INTEGER", nullptr},
             {"bin_y", "INTEGER", nullptr},
             {"samples", "INTEGER", nullptr}}),
  };
}

}  // namespace

// Takes from the database object only its paths and two table checks; the rest is fixed text, the
// switched-off notes and the dedup condition. No stored row is read, so the stream types and hash
// values listed are the known ones, not those present.
std::string getSchema(Arguments args, const db::Database& db) {
  const db::DataPaths& p = db.paths();
  // The input database counts as attached when keystroke_events exists; its other tables are not
  // checked. The explanation speaks of three columns to prefix, so it must be kept in step with
  // what pastableDedupCondition() returns.
  Object result{
      {"database_path", Value(p.mainDatabasePath)},
      {"category_db_path", Value(p.categoryDatabasePath)},
      {"category_db_attached", Value(db.hasCategoryTable())},
      {"input_tracking_db_path", Value(p.inputDatabasePath)},
      {"input_tracking_db_attached", Value(db.hasInputTable("keystroke_events"))},
      {"tables", Value(tables(args.switchedOff()))},
      {"stream_types", Value(json::Array{Value("app_usage"), Value("web_usage"), Value("media_usage")})},
      {"metadata_hash_values", Value(json::Array{Value("direct_observation"), Value("knowledgeC (various hashes)")})},
      {"counting_sessions_once",
       Value(Object{
           {"condition", Value(pastableDedupCondition())},
           {"explanation",
            Value("Some sessions are stored twice: once as the tracker's own row (metadata_hash "
                  "'direct_observation') and once imported with the same app_name and start_time. Every tool "
                  "counts such a session once. To do the same in raw_query, add the condition to the WHERE part "
                  "of a query over usage, e.g. SELECT app_name, SUM(duration_seconds) FROM usage WHERE "
                  "start_time >= '2026-01-01' AND <condition> GROUP BY app_name; with a table alias, prefix the "
                  "three columns with it.")},
       })},
  };
  // The answer depends on no time range, so it goes out without one.
  return serializeResult(Value(std::move(result)));
}

}  // namespace velk::tools
