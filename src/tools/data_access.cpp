/*
 * Decides which stored tables and columns free-form SQL may read, given the set of tools switched
 * off. Everything rests on one constant map from data to the tools that read it: an entry is
 * closed once every tool in its list is off, and open while one remains on. readCheck wraps
 * readRefusal as a callback for the database layer, and the two note functions word the same
 * decisions for the schema description. Apart from that map no state is kept, so an answer depends
 * only on the arguments.
 */
#include "tools/data_access.h"

#include <algorithm>

namespace velk::tools {

namespace {

// SQLite matches identifiers without regard to ASCII case, so a query on USAGE has to find the
// entry "usage". The sizes are compared first because std::equal, given only the start of b, would
// otherwise read past its end.
bool sameName(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

// An empty list gives true, so a map entry without tools would count as closed whatever the
// settings are.
bool allOff(const SwitchedOff& off, const std::vector<std::string>& tools) {
  return std::all_of(tools.begin(), tools.end(), [&](const std::string& t) { return off.count(t) != 0; });
}

// The pointer leads into the static map and stays valid for the whole program. Tables outside the
// map, such as sqlite_master, give nullptr and are judged by the wider rules in readRefusal.
const DataTable* findTable(std::string_view schema, std::string_view name) {
  for (const DataTable& t : dataTables()) {
    if (sameName(t.schema, schema) && sameName(t.name, name)) return &t;
  }
  return nullptr;
}

const DataColumn* findColumn(const DataTable& table, std::string_view name) {
  for (const DataColumn& c : table.columns) {
    if (sameName(c.name, name)) return &c;
  }
  return nullptr;
}

bool tableClosed(const SwitchedOff& off, const DataTable& t) { return allOff(off, t.tools); }

// A column without an entry of its own follows its table. With only get_top_typed_keys off,
// key_code is closed while keystroke_events stays open, since two other tools still read it.
bool columnClosed(const SwitchedOff& off, const DataTable& t, std::string_view column) {
  if (tableClosed(off, t)) return true;
  const DataColumn* c = findColumn(t, column);
  return c != nullptr && allOff(off, c->tools);
}

// A switched-off tool need not close anything: with only get_today off, usage still has other
// readers and this returns false.
bool anyClosed(const SwitchedOff& off) {
  if (off.empty()) return false;
  for (const DataTable& t : dataTables()) {
    if (tableClosed(off, t)) return true;
    for (const DataColumn& c : t.columns) {
      if (allOff(off, c.tools)) return true;
    }
  }
  return false;
}

// Whether the database has mapped tables and every one of them is closed.
bool databaseClosed(const SwitchedOff& off, std::string_view schema) {
  // Stays false for a schema with no entry in the map, which would otherwise pass as closed merely
  // because no open table was found.
  bool mapped = false;
  for (const DataTable& t : dataTables()) {
    if (!sameName(t.schema, schema)) continue;
    mapped = true;
    if (!tableClosed(off, t)) return false;
  }
  return mapped;
}

// Unlike databaseClosed, one closed table or even one closed column is enough here.
bool databaseHasClosed(const SwitchedOff& off, std::string_view schema) {
  for (const DataTable& t : dataTables()) {
    if (!sameName(t.schema, schema)) continue;
    if (tableClosed(off, t)) return true;
    for (const DataColumn& c : t.columns) {
      if (allOff(off, c.tools)) return true;
    }
  }
  return false;
}

// "get_x, the one tool that reads it, is switched off"; a long list is counted.
std::string becauseOff(const std::vector<std::string>& tools, const char* verb) {
  if (tools.size() == 1) return tools.front() + ", the one tool that " + verb + " it, is switched off";
  std::string text = "every tool that " + std::string(verb) + " it is switched off";
  // The four tools of cat.app_category_map are named one by one, while usage gives "(all 32 of
  // them)".
  if (tools.size() > 5) return text + " (all " + std::to_string(tools.size()) + " of them)";
  text += ": ";
  for (size_t i = 0; i < tools.size(); ++i) text += (i ? ", " : "") + tools[i];
  return text;
}

std::string label(std::string_view schema, std::string_view table) {
  if (sameName(schema, "main")) return std::string(table);
  return std::string(schema) + "." + std::string(table);
}

std::string refusing(const std::string& what, const std::string& why) {
  return what + " is switched off in the tracker's settings (" + why + "), so raw_query cannot read it.";
}

std::string noting(const std::string& why) {
  return "Switched off in the tracker's settings (" + why + "): raw_query cannot read it either.";
}

// Reveal the contents of every table page by page, whatever the table.
bool readsPages(std::string_view table) { return sameName(table, "dbstat") || sameName(table, "sqlite_dbpage"); }

// Matches by prefix, so sqlite_stat1 and sqlite_stat4 are both covered.
bool isStatistics(std::string_view table) {
  constexpr std::string_view kPrefix = "sqlite_stat";
  return table.size() >= kPrefix.size() && sameName(table.substr(0, kPrefix.size()), kPrefix);
}

}  // namespace

// Built on the first call and constant afterwards, so threads can share it without a lock.
const std::vector<DataTable>& dataTables() {
  // Each list names exactly the tools whose statements read the table (the
  // data-access test watches every tool's reads against it), except the
  // columns of keystroke_events that hold what was typed: the key codes in
  // order spell it out, and the captured characters are it, so both go
  // with the tool that reveals which keys were pressed.
  static const std::vector<DataTable> tables = {
      {"main",
       "usage",
       "usage",
       {"get_range_totals",       "get_today",
        "get_top_apps",           "get_top_categories",
        "get_sessions",           "get_hourly_distribution",
        "get_daily_trend",        "get_weekday_breakdown",
        "get_app_detail",         "get_web_usage",
        "get_media_usage",        "get_longest_sessions",
        "get_session_buckets",    "get_focus_blocks",
        "get_context_switches",   "get_app_transitions",
        "get_devices",            "get_stream_types",
        "compare_periods",        "get_heatmap",
        "get_daily_app_breakdown", "get_category_trend",
        "get_first_last_use",     "get_active_days",
        "get_usage_streaks",      "get_pickup_count",
        "get_time_of_day_split",  "get_weekend_vs_weekday",
        "get_new_apps",           "get_abandoned_apps",
        "get_typical_day",        "get_metadata_hash_breakdown"},
       {}},
      {"cat",
       "app_category_map",
       "cat.app_category_map",
       {"get_top_categories", "get_app_detail", "get_category_mappings", "get_category_trend"},
       {}},
      {"inp",
       "keystroke_events",
       "inp.keystroke_events",
       {"get_top_typed_keys", "get_typing_intensity", "get_input_event_counts"},
       {{"key_code", {"get_top_typed_keys"}}, {"char", {"get_top_typed_keys"}}}},
      {"inp", "mouse_events", "inp.mouse_events", {"get_input_event_counts"}, {}},
      {"inp", "typed_words", "inp.typed_words", {"get_top_typed_words"}, {}},
      {"inp", "cursor_heatmap_bins", "inp.cursor_heatmap_bins", {"get_cursor_heatmap"}, {}},
  };
  return tables;
}

std::vector<std::string> typedContentTools() { return {"get_top_typed_words", "get_top_typed_keys"}; }

// The checks go from the particular to the general: a mapped table is settled by its own entry,
// and only unmapped ones reach the database-wide rules.
std::optional<std::string> readRefusal(const SwitchedOff& off, std::string_view schema, std::string_view table,
                                       std::string_view column) {
  if (off.empty()) return std::nullopt;
  if (const DataTable* t = findTable(schema, table)) {
    if (tableClosed(off, *t)) return refusing("Table " + t->label, becauseOff(t->tools, "reads"));
    // An empty column name finds no entry, so counting the rows of keystroke_events stays possible
    // while key_code is closed.
    const DataColumn* c = findColumn(*t, column);
    if (c != nullptr && allOff(off, c->tools)) {
      return refusing("Column " + c->name + " of " + t->label, becauseOff(c->tools, "reveals"));
    }
    return std::nullopt;
  }
  // Catches unmapped tables such as inp.sqlite_master, but only once all mapped tables of that
  // database are closed.
  if (databaseClosed(off, schema)) {
    return refusing("Table " + label(schema, table),
                    "every tool that reads the " + std::string(schema) + " database is switched off");
  }
  // With only get_top_typed_words off, inp.sqlite_stat1 is refused although the inp database as a
  // whole is still open.
  if (isStatistics(table) && databaseHasClosed(off, schema)) {
    return "Table " + label(schema, table) + " holds statistics drawn from the stored values, and part of the " +
           std::string(schema) + " database is switched off in the tracker's settings, so raw_query cannot read it.";
  }
  // The schema is left out of this test because these virtual tables can be pointed at another
  // attached database, so closed data in inp also bars dbstat under main.
  if (readsPages(table) && anyClosed(off)) {
    return "Table " + std::string(table) +
           " shows the stored pages of every table, and some data is switched off in the tracker's settings, so "
           "raw_query cannot read it.";
  }
  return std::nullopt;
}

std::optional<std::string> closedTableNote(const SwitchedOff& off, const DataTable& table) {
  if (off.empty() || !tableClosed(off, table)) return std::nullopt;
  return noting(becauseOff(table.tools, "reads"));
}

std::optional<std::string> closedColumnNote(const SwitchedOff& off, const DataTable& table, std::string_view column) {
  if (off.empty() || !columnClosed(off, table, column)) return std::nullopt;
  // columnClosed is also true for a closed table, so that reason has to be ruled out first. After
  // it, findColumn cannot return nullptr below.
  if (tableClosed(off, table)) return noting(becauseOff(table.tools, "reads"));
  return noting(becauseOff(findColumn(table, column)->tools, "reveals"));
}

// The lambda holds its own copy of the set, so the check may outlive the caller's. With tools off
// but no data closed, an empty check is returned.
db::ReadCheck readCheck(const SwitchedOff& off) {
  if (!anyClosed(off)) return {};
  return [off](std::string_view schema, std::string_view table, std::string_view column) {
    return readRefusal(off, schema, table, column);
  };
}

}  // namespace velk::tools
