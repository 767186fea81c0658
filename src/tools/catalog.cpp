#include "tools/catalog.h"

namespace velk::tools {

const std::vector<ToolSpec>& toolSpecs() {
  static const std::vector<ToolSpec> specs = {
      {"get_schema",
       "Describe the velk database schema: tables, columns, stream types, and available metadata values. Call this first to understand what queries are possible.",
       {},
       {},
       ToolGroup::Data},
      {"get_range_totals",
       "Total screen time seconds grouped by stream_type (app_usage, web_usage, media_usage) for a date range.",
       {
          {"since", PropKind::String, "Date range specifier: '7d', '30d', 'today', 'yesterday', 'this_week', 'this_month', 'this_year', 'all', or ISO date 'yyyy-MM-dd'. Defaults to 7d."},
          {"until", PropKind::String, "Optional end date (ISO 'yyyy-MM-dd'). Defaults to now."}
       },
       {},
       ToolGroup::Totals},
      {"get_today",
       "Today's total screen time plus top apps and per-stream breakdown.",
       {
          {"limit", PropKind::Integer, "Max number of top apps to return (default 20)."}
       },
       {},
       ToolGroup::Totals},
      {"get_top_apps",
       "Top apps by total duration for a date range. Returns app_name, total_seconds, session_count.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d."},
          {"until", PropKind::String, "Optional end date."},
          {"limit", PropKind::Integer, "Max number of apps (default 25, max 500)."},
          {"stream_type", PropKind::String, "Optional filter: app_usage | web_usage | media_usage."}
       },
       {},
       ToolGroup::Totals},
      {"get_top_categories",
       "Top user-defined categories by total duration. Joins usage with app_category_map (uncategorized apps are bucketed as 'Uncategorized').",
       {
          {"since", PropKind::String, "Range specifier. Default 7d."},
          {"until", PropKind::String, "Optional end date."},
          {"limit", PropKind::Integer, "Max categories (default 20)."}
       },
       {},
       ToolGroup::Totals},
      {"get_sessions",
       "Raw session rows for a date range, optionally filtered by app name or stream type. Returns non-aggregated records.",
       {
          {"since", PropKind::String, "Range specifier. Default 1d."},
          {"until", PropKind::String, "Optional end date."},
          {"app_name", PropKind::String, "Optional: filter to a single app. Accepts bundle IDs or human-readable names (e.g. 'World of Warcraft', 'Slack'). Resolved via fuzzy match if no exact bundle ID exists."},
          {"stream_type", PropKind::String, "Optional: app_usage | web_usage | media_usage."},
          {"limit", PropKind::Integer, "Max rows (default 500, max 10000)."}
       },
       {},
       ToolGroup::Sessions},
      {"get_hourly_distribution",
       "Screen time grouped by hour of day (0-23) across a date range. Useful for peak-hour analysis.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d."},
          {"until", PropKind::String, "Optional end date."},
          {"app_name", PropKind::String, "Optional: restrict to a single app."}
       },
       {},
       ToolGroup::Patterns},
      {"get_daily_trend",
       "Per-day totals across a date range. Returns one row per calendar day.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d."},
          {"until", PropKind::String, "Optional end date."},
          {"app_name", PropKind::String, "Optional: restrict to a single app."}
       },
       {},
       ToolGroup::Patterns},
      {"get_weekday_breakdown",
       "Average seconds per weekday (0=Sunday..6=Saturday) over a date range, plus number of days observed.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d."},
          {"until", PropKind::String, "Optional end date."}
       },
       {},
       ToolGroup::Patterns},
      {"get_app_detail",
       "Deep dive on a single app: total seconds, session count, daily trend, hourly distribution, longest sessions, and category.",
       {
          {"app_name", PropKind::String, "Required. App name to look up — bundle ID or human-readable name (e.g. 'World of Warcraft', 'Slack'). Resolved via fuzzy match if needed."},
          {"since", PropKind::String, "Range specifier. Default 30d."},
          {"until", PropKind::String, "Optional end date."}
       },
       {"app_name"},
       ToolGroup::Totals},
      {"get_web_usage",
       "Web browsing activity (stream_type = 'web_usage') aggregated by app/domain for a date range.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d."},
          {"until", PropKind::String, "Optional end date."},
          {"limit", PropKind::Integer, "Max rows (default 50)."}
       },
       {},
       ToolGroup::Totals},
      {"get_media_usage",
       "Media consumption activity (stream_type = 'media_usage') aggregated by app for a date range.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d."},
          {"until", PropKind::String, "Optional end date."},
          {"limit", PropKind::Integer, "Max rows (default 50)."}
       },
       {},
       ToolGroup::Totals},
      {"get_longest_sessions",
       "Top N longest individual sessions across a date range.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d."},
          {"until", PropKind::String, "Optional end date."},
          {"limit", PropKind::Integer, "Default 20."},
          {"stream_type", PropKind::String, "Optional filter."}
       },
       {},
       ToolGroup::Sessions},
      {"get_session_buckets",
       "Distribution of sessions across duration buckets (<1m, 1-5m, 5-15m, 15-30m, 30-60m, 60m+).",
       {
          {"since", PropKind::String, "Range specifier. Default 7d."},
          {"until", PropKind::String, "Optional end date."}
       },
       {},
       ToolGroup::Sessions},
      {"get_focus_blocks",
       "Sessions at or above a minimum duration threshold, grouped by day. Default threshold is 15 minutes.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d."},
          {"until", PropKind::String, "Optional end date."},
          {"min_duration_seconds", PropKind::Number, "Minimum session length in seconds (default 900 = 15m)."}
       },
       {},
       ToolGroup::Sessions},
      {"get_context_switches",
       "Number of app_usage sessions per day — a proxy for context-switch count.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d."},
          {"until", PropKind::String, "Optional end date."}
       },
       {},
       ToolGroup::Sessions},
      {"get_app_transitions",
       "Most common app-to-app transitions (from_app → to_app) using a SQL window function over ordered sessions.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d."},
          {"until", PropKind::String, "Optional end date."},
          {"limit", PropKind::Integer, "Max transitions (default 25)."}
       },
       {},
       ToolGroup::Sessions},
      {"get_devices",
       "Distinct device_ids seen in the usage table with session counts and first/last-seen timestamps.",
       {},
       {},
       ToolGroup::Data},
      {"get_stream_types",
       "Distinct stream_types present in the database with their total session counts and seconds.",
       {},
       {},
       ToolGroup::Data},
      {"get_category_mappings",
       "All app → category mappings stored in category-mappings.db.",
       {},
       {},
       ToolGroup::Data},
      {"compare_periods",
       "Compare two date ranges and return totals plus per-app deltas. Useful for 'this week vs last week' style questions.",
       {
          {"current_since", PropKind::String, "Current range start specifier (e.g. '7d')."},
          {"current_until", PropKind::String, "Optional current range end."},
          {"previous_since", PropKind::String, "Previous range start specifier. Default: the range just before the current one — for current_since this_week, this_month or this_year without current_until, the same days of the previous week, month or year (Monday to Thursday against Monday to Thursday); for any other current_since, a range of the same length ending where the current one begins. Without current_since: 14d."},
          {"previous_until", PropKind::String, "Optional previous range end. Default: the end of the range described for previous_since (the current range start when previous_since is given)."},
          {"limit", PropKind::Integer, "Max app deltas returned (default 25)."}
       },
       {},
       ToolGroup::Comparison},
      {"get_heatmap",
       "Weekday × hour 2D heatmap of screen time. Returns one row per (weekday, hour) pair. Weekday 0=Sunday..6=Saturday.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d."},
          {"until", PropKind::String, "Optional end date."},
          {"app_name", PropKind::String, "Optional: restrict to a single app."},
          {"stream_type", PropKind::String, "Optional: app_usage | web_usage | media_usage."}
       },
       {},
       ToolGroup::Patterns},
      {"get_daily_app_breakdown",
       "For each day in a range, the top N apps ranked by duration. One row per (day, app) pair.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d."},
          {"until", PropKind::String, "Optional end date."},
          {"top_per_day", PropKind::Integer, "Max apps per day (default 5, max 50)."}
       },
       {},
       ToolGroup::Patterns},
      {"get_category_trend",
       "Per-day totals grouped by category. Joins usage with app_category_map. Uncategorized apps bucket as 'Uncategorized'.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d."},
          {"until", PropKind::String, "Optional end date."}
       },
       {},
       ToolGroup::Patterns},
      {"get_first_last_use",
       "For each day in a range: earliest session start and latest session start. Useful for 'when did I start/stop working' questions.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d."},
          {"until", PropKind::String, "Optional end date."},
          {"stream_type", PropKind::String, "Optional: filter by stream_type. Defaults to app_usage."}
       },
       {},
       ToolGroup::Patterns},
      {"get_active_days",
       "Days in a range with any recorded activity, plus zero-day gaps (calendar days in the range with nothing tracked).",
       {
          {"since", PropKind::String, "Range specifier. Default 30d."},
          {"until", PropKind::String, "Optional end date."}
       },
       {},
       ToolGroup::Patterns},
      {"get_time_of_day_split",
       "Screen time bucketed into time-of-day periods: night (<6), morning (6-11), afternoon (12-16), evening (17-20), late_night (21-23).",
       {
          {"since", PropKind::String, "Range specifier. Default 7d."},
          {"until", PropKind::String, "Optional end date."}
       },
       {},
       ToolGroup::Patterns},
      {"get_weekend_vs_weekday",
       "Compare weekend (Sat/Sun) vs weekday totals and averages per day.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d."},
          {"until", PropKind::String, "Optional end date."}
       },
       {},
       ToolGroup::Patterns},
      {"get_new_apps",
       "Apps whose earliest session in the entire history falls within the specified range — i.e. apps making their debut.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d."},
          {"until", PropKind::String, "Optional end date."},
          {"limit", PropKind::Integer, "Max apps (default 25)."}
       },
       {},
       ToolGroup::Comparison},
      {"get_abandoned_apps",
       "Apps used in the previous period but not in the current period. Current and previous are two adjacent equal-length ranges.",
       {
          {"current_since", PropKind::String, "Current range start specifier. Default 7d."},
          {"current_until", PropKind::String, "Optional current range end."},
          {"previous_since", PropKind::String, "Previous range start specifier. Default: the range just before the current one — for current_since this_week, this_month or this_year without current_until, the same days of the previous week, month or year (Monday to Thursday against Monday to Thursday); for any other current_since, a range of the same length ending where the current one begins. Without current_since: 14d."},
          {"previous_until", PropKind::String, "Optional previous range end. Default: the end of the range described for previous_since (the current range start when previous_since is given)."},
          {"limit", PropKind::Integer, "Max apps returned (default 25)."}
       },
       {},
       ToolGroup::Comparison},
      {"get_usage_streaks",
       "Longest consecutive-day streaks of activity in a range, computed via gaps-and-islands.",
       {
          {"since", PropKind::String, "Range specifier. Default all."},
          {"until", PropKind::String, "Optional end date."},
          {"limit", PropKind::Integer, "Max streaks returned (default 10)."}
       },
       {},
       ToolGroup::Patterns},
      {"get_pickup_count",
       "Number of 'pickup' sessions — app_usage sessions shorter than a threshold (default 10s). A proxy for phone-unlock / quick-glance behaviour.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d."},
          {"until", PropKind::String, "Optional end date."},
          {"threshold_seconds", PropKind::Number, "Max duration to count as a pickup (default 10)."}
       },
       {},
       ToolGroup::Sessions},
      {"get_typical_day",
       "Average hourly distribution across a range: for each hour 0..23, the mean seconds across observed days.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d."},
          {"until", PropKind::String, "Optional end date."},
          {"app_name", PropKind::String, "Optional: restrict to a single app."}
       },
       {},
       ToolGroup::Patterns},
      {"get_metadata_hash_breakdown",
       "Distinct metadata_hash values with session counts and totals. Useful for checking how much data comes from 'direct_observation' (in-app tracker) vs knowledgeC fallback.",
       {
          {"since", PropKind::String, "Range specifier. Default all."},
          {"until", PropKind::String, "Optional end date."}
       },
       {},
       ToolGroup::Data},
      {"raw_query",
       "Run a read-only SQL SELECT against dazizezere.db. The category-mappings database is ATTACHed as 'cat' (cat.app_category_map) and the input-tracking database is ATTACHed as 'inp' (inp.keystroke_events, inp.mouse_events, inp.typed_words, inp.cursor_heatmap_bins). Only SELECT/WITH/EXPLAIN is permitted and only a single statement. Use get_schema first to see columns.",
       {
          {"sql", PropKind::String, "SQL SELECT statement. No semicolons allowed."}
       },
       {"sql"},
       ToolGroup::Data},
      {"get_cursor_heatmap",
       "Cursor heatmap bins (32-pixel grid) from the opt-in input tracker. Each row is one bin: screen_id, bin_x, bin_y, samples (sum). Filter by date, screen, or bundle_id. Empty if input tracking is off.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d."},
          {"until", PropKind::String, "Optional end date."},
          {"screen_id", PropKind::Integer, "Optional: restrict to a single screen index (0-based)."},
          {"bundle_id", PropKind::String, "Optional: restrict to one app bundle ID."}
       },
       {},
       ToolGroup::Input},
      {"get_top_typed_words",
       "Most frequently typed words in a date range, drawn from typed_words. Requires that the user enabled 'Record actual letters typed' — empty otherwise. Words are pre-filtered to drop password-shaped tokens.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d."},
          {"until", PropKind::String, "Optional end date."},
          {"bundle_id", PropKind::String, "Optional: filter to one app."},
          {"limit", PropKind::Integer, "Max words (default 50, max 500)."}
       },
       {},
       ToolGroup::Input},
      {"get_top_typed_keys",
       "Most pressed keys (by macOS virtual key code) in a date range. Works regardless of content capture — just counts. Includes a human-readable label per key code.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d."},
          {"until", PropKind::String, "Optional end date."},
          {"limit", PropKind::Integer, "Max keys (default 50)."}
       },
       {},
       ToolGroup::Input},
      {"get_typing_intensity",
       "Keystrokes per time bucket. Useful for 'when was I most actively typing' analyses.",
       {
          {"since", PropKind::String, "Range specifier. Default 1d."},
          {"until", PropKind::String, "Optional end date."},
          {"granularity", PropKind::String, "'minute' or 'hour'. Default 'hour'."}
       },
       {},
       ToolGroup::Input},
      {"get_input_event_counts",
       "Aggregate counts of keystrokes and mouse events in a date range, grouped by bundle_id. Captures total activity intensity per app.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d."},
          {"until", PropKind::String, "Optional end date."},
          {"limit", PropKind::Integer, "Max bundles (default 25)."}
       },
       {},
       ToolGroup::Input}};
  return specs;
}

json::Value toolEntry(const ToolSpec& spec) {
  json::Object properties;
  for (const Prop& p : spec.properties) {
    const char* type = p.kind == PropKind::String ? "string" : p.kind == PropKind::Integer ? "integer" : "number";
    properties[p.name] = json::Value(json::Object{{"type", json::Value(type)}, {"description", json::Value(p.description)}});
  }
  json::Object schema{{"type", json::Value("object")}, {"properties", json::Value(std::move(properties))}};
  if (!spec.required.empty()) {
    json::Array required;
    for (const auto& r : spec.required) required.emplace_back(r);
    schema["required"] = json::Value(std::move(required));
  }
  return json::Value(json::Object{{"name", json::Value(spec.name)},
                                  {"description", json::Value(spec.description)},
                                  {"inputSchema", json::Value(std::move(schema))}});
}

json::Array toolCatalog() {
  json::Array entries;
  for (const ToolSpec& spec : toolSpecs()) entries.push_back(toolEntry(spec));
  return entries;
}

const char* groupHeading(ToolGroup group) {
  switch (group) {
    case ToolGroup::Totals: return "Totals and top lists";
    case ToolGroup::Patterns: return "Daily and weekly patterns";
    case ToolGroup::Sessions: return "Sessions";
    case ToolGroup::Comparison: return "Comparing periods";
    case ToolGroup::Input: return "Keyboard and mouse";
    case ToolGroup::Data: return "The data itself and raw SQL";
  }
  return "";
}

bool isToolName(std::string_view name) {
  for (const ToolSpec& spec : toolSpecs()) {
    if (spec.name == name) return true;
  }
  return false;
}

}  // namespace velk::tools
