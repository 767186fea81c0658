/*
 * Builds the fixed list of tools, pairing each one's handler with its wording, arguments and
 * answer schema, and turns it into the JSON entries a client sees. Small helpers assemble
 * PropFacts for arguments and JSON Schema for answers; buildSpecs() combines them into ToolSpec
 * values. The first call to toolSpecs() builds the list, moves the unit marks from the schemas
 * into ToolSpec::units and keeps the result for the rest of the program. toolCatalog() and
 * findTool() read that shared list, and toolEntry() renders one spec with as much detail as its
 * caller asks for. ToolSpec::unitOf() answers from the units gathered at that first build, so a
 * spec has to pass through toolSpecs() before its units can be looked up.
 */
#include "tools/catalog.h"

#include <cstdint>
#include <initializer_list>

#include "tools/handlers.h"

namespace velk::tools {

namespace {

using json::Array;
using json::Object;
using json::Value;

// What the handlers do with their arguments, stated once per argument. A
// default is stated only where giving it changes nothing: current_since has
// none, because leaving it out also changes the previous range.

// The default is built in place: moving a Value into the optional makes
// GCC 12 see an uninitialized variant under the sanitizers.
PropFacts facts(std::string exampleText, const Value& defaultValue = Value(), std::optional<double> minimum = {},
                std::optional<double> maximum = {}) {
  // The shared builder behind the PropFacts helpers below. Whatever is not given stays an empty
  // optional, and toolEntry() then writes no such key for the argument.
  PropFacts f;
  // A null Value stands for "no default", so an argument whose real default is JSON null cannot be
  // described this way. The parameter's own default is that null, which is how example() ends up
  // with no default at all.
  if (!defaultValue.isNull()) f.defaultValue.emplace(defaultValue);
  f.minimum = minimum;
  f.maximum = maximum;
  // The example is held as text whatever the argument's type, so a number is given as "1800".
  // toolEntry() does not write it into the entry; it is there for other readers of the spec.
  f.example = std::move(exampleText);
  return f;
}

// For arguments with nothing to state beyond a sample value, such as until or app_name. With no
// default and no bounds, their entry has just type and description even when argument facts are
// asked for.
PropFacts example(std::string text) { return facts(std::move(text)); }
// The default differs per tool (1d, 7d, 30d or all) while the example is this_week for each of
// them. The same default is also written out in the argument's description, so change both
// together.
PropFacts sinceFacts(const char* defaultSince) { return facts("this_week", Value(defaultSince)); }
// For a text argument where leaving it out equals one known word. For get_typing_intensity the
// default is "hour" and the example "minute", so the sample shows a value that changes the answer.
PropFacts defaultTextFacts(const char* value, std::string exampleText) { return facts(std::move(exampleText), Value(value)); }
// Sets no minimum or maximum, unlike limitFacts, so the thresholds that use it are published
// without bounds. For get_focus_blocks this gives default 900 and example "1800".
PropFacts defaultNumberFacts(double value, std::string exampleText) { return facts(std::move(exampleText), Value(value)); }

// limitArg: the default, clamped into [1, maximum].
PropFacts limitFacts(int64_t defaultValue, int64_t maximum, std::string exampleText = "10") {
  // The default stays an integer Value while the bounds become doubles, the type PropFacts holds
  // them in. limitFacts(5, 50, "3") gives default 5, minimum 1, maximum 50 and example "3".
  // Nothing here checks that the default lies inside the bounds, so the caller has to pass one
  // between 1 and maximum.
  return facts(std::move(exampleText), Value(defaultValue), 1.0, static_cast<double>(maximum));
}

// JSON Schema pieces for the answers. The tracker's tables declare no NOT NULL
// column, so a value read from a stored column may be null; counts, values the
// statement itself computes and texts it substitutes (COALESCE, CASE) may not.

Value typed(const char* type) { return Value(Object{{"type", Value(type)}}); }
// One of several types, each in a branch of its own: some hosts turn
// schemas into a dialect with one `type` per schema and refuse a list of
// types, while every one we know takes anyOf.
Value oneOfTypes(std::initializer_list<const char*> types) {
  // Each name becomes a small schema of its own, in the order given. oneOfTypes({"string",
  // "null"}) yields {"anyOf": [{"type": "string"}, {"type": "null"}]}, with no "type" at the top
  // level, so code that inspects a schema cannot count on finding one there.
  Array branches;
  for (const char* type : types) branches.push_back(typed(type));
  return Value(Object{{"anyOf", Value(std::move(branches))}});
}
// Null is a permitted value here, which is not the same as the member being absent. A nullable
// field is still listed as required unless it is also wrapped in optional(), so the handler has to
// send the key with null in it.
Value nullable(const char* type) { return oneOfTypes({type, "null"}); }
Value text() { return typed("string"); }
Value number() { return typed("number"); }
Value integer() { return typed("integer"); }
Value boolean() { return typed("boolean"); }
// The one schema is applied to each element of the array. Do not pass a schema that carries a unit
// mark directly: takeUnits() collects marks from named members of objects, so a mark on the items
// themselves would stay in the published schema.
Value arrayOf(Value items) { return Value(Object{{"type", Value("array")}, {"items", std::move(items)}}); }

// One member of an object schema, written as a brace pair in the lists below: {"day", day()} fills
// name and schema and leaves required at true. The name is a bare pointer, so it has to outlive
// the call to object(); the callers here use string literals.
struct Field {
  const char* name;
  Value schema;
  bool required = true;
};
// Marks a member the handler may leave out altogether, such as note or zero_days. It says nothing
// about null: optional("note", text()) allows no note key, but a note that is present must be a
// string.
Field optional(const char* name, const Value& schema) { return Field{name, schema, false}; }

// An object of these fields, each required unless made optional.
Value object(std::vector<Field> fields) {
  // The fields arrive by value so their schemas can be moved out below. The list {mappings,
  // optional note} of get_category_mappings becomes an object with both names under "properties"
  // and "required": ["mappings"]. Names must differ within one list, since they become keys of the
  // same JSON object.
  Object properties;
  Array required;
  for (Field& f : fields) {
    // Required names are gathered in the order the fields are listed. The handler has to send each
    // of them even when a range matched nothing, or its answer no longer fits the schema it
    // declares.
    if (f.required) required.emplace_back(f.name);
    properties.emplace(f.name, std::move(f.schema));
  }
  // No additionalProperties is set, so JSON Schema lets a member that is not listed pass. A
  // handler that starts sending a new key therefore stays valid, but clients learn of the key only
  // once it is added to its field list.
  Object schema{{"type", Value("object")}, {"properties", Value(std::move(properties))}};
  // An object with nothing but optional members gets no "required" key at all, because JSON Schema
  // draft 4 does not accept an empty array there.
  if (!required.empty()) schema.emplace("required", Value(std::move(required)));
  return Value(std::move(schema));
}

// Result rows: an array of objects.
Value rows(std::vector<Field> fields) { return arrayOf(object(std::move(fields))); }

// Units ride in the schema under this key until toolSpecs() takes them out
// into ToolSpec::units; tools/list never shows it.
constexpr const char* kUnitKey = "x-velk-unit";

// The schema must be a JSON object, which holds for what typed() and oneOfTypes() return. It is
// taken by value, so the mark goes on this copy and the caller's schema is left as it was.
Value withUnit(Value schema, Unit unit) {
  // The mark sits beside "type" or "anyOf" at the top of the field's schema and not inside a
  // branch, because takeUnits() looks for it at that level. The enum travels as an integer, since
  // a JSON value cannot hold a Unit, and is cast back when the mark is taken out.
  schema.asObject().emplace(kUnitKey, Value(static_cast<int64_t>(unit)));
  return schema;
}

// Use this for a column passed through as it is, and text() where the statement substitutes
// something for null. That is why app_name is stored() in most row lists, while the category that
// falls back to 'Uncategorized' is text().
Value stored() { return nullable("string"); }                             // a stored text column
// SQL's SUM gives null when there are no rows or when all the values are null, so a total over an
// empty range may be null too. Replacing this with duration() would promise clients a number the
// statement does not always produce.
Value seconds() { return withUnit(nullable("number"), Unit::Seconds); }  // a stored duration, or a sum of them
// Null does not fit this schema, so a handler that declares it has to send a number even when
// nothing was recorded. It sets no minimum, which lets a negative delta_seconds in compare_periods
// through.
Value duration() { return withUnit(number(), Unit::Seconds); }           // seconds the statement or code computes
Value percent() { return withUnit(nullable("number"), Unit::Percent); }  // null where the base is zero
Value count() { return integer(); }              // COUNT(*) and counts made in code
Value day() { return nullable("string"); }       // date(start_time): null when start_time is no date
Value hour() { return nullable("integer"); }     // hour 0-23 of start_time
// The schema itself does not say which number is which day. The two tools that return weekdays,
// get_weekday_breakdown and get_heatmap, therefore also declare a weekday_key text in their
// answer.
Value weekday() { return nullable("integer"); }  // 0=Sunday..6=Saturday of start_time

// {start, end}: the local timestamps of the range used, start included.
Value range() { return object({{"start", text()}, {"end", text()}}); }

// Shared by get_today, get_top_apps, get_web_usage and get_media_usage, so a field added here is
// promised by all four and their handlers have to send it. Tools whose app_name cannot be null
// spell out their own rows instead.
Value appRows() { return rows({{"app_name", stored()}, {"total_seconds", seconds()}, {"session_count", count()}}); }
// Shared by get_range_totals and get_today. Both declare the overall total_seconds beside these
// rows as a plain number, while the per-stream total here may be null.
Value streamRows() { return rows({{"stream_type", stored()}, {"total_seconds", seconds()}, {"session_count", count()}}); }
// Shared by get_daily_trend and the daily_trend list of get_app_detail, so the two answers keep
// the same row shape. get_active_days is declared apart, because its total_seconds is never null.
Value dayRows() { return rows({{"day", day()}, {"total_seconds", seconds()}, {"session_count", count()}}); }
// One shape for both sides of compare_periods, current_total and previous_total, so a client can
// read them with the same code. The total may be null for a period without sessions, while the
// count is a plain integer.
Value periodTotal() { return object({{"total_seconds", seconds()}, {"session_count", count()}}); }
// The row shape for listing the distinct values of one column. get_devices passes "device_id" and
// get_stream_types passes "stream_type"; the other four members are the same for both.
Value inventoryRows(const char* key, Value keySchema) {
  return rows({{key, std::move(keySchema)},
               {"session_count", count()},
               {"total_seconds", seconds()},
               {"first_seen", stored()},
               {"last_seen", stored()}});
}
// A row of free-form SQL: any columns, each a text, a number or null.
Value anyRow() {
  // No "properties" are listed, so each column of a row falls under additionalProperties, whatever
  // its name. "number" also covers integers in JSON Schema, so a COUNT(*) column fits without a
  // branch of its own.
  return Value(Object{{"type", Value("object")},
                      {"additionalProperties", oneOfTypes({"string", "number", "null"})}});
}

// Takes the unit marks out of a schema, recording them by member name.
void takeUnits(Value& schema, std::vector<FieldUnit>& units) {
  // Works on the schema in place and calls itself for nested parts. Anything that is not a JSON
  // object holds no marks and is left alone, so a spec with a null output schema passes through
  // unchanged.
  if (!schema.isObject()) return;
  // Inside this function the name object means this node and hides the object() helper above.
  Object& object = schema.asObject();
  // An array keeps its element schema under "items", and the rows() lists carry their marked
  // fields there. Without this step the marks of by_stream, apps or days would stay in the schema
  // and show up in tools/list. Only "items" and "properties" are followed: a mark inside an anyOf
  // branch or under additionalProperties would not be found.
  if (auto items = object.find("items"); items != object.end()) takeUnits(items->second, units);
  auto properties = object.find("properties");
  // Arrays and plain values end here. For an array the elements have already been handled above,
  // so nothing is lost by returning.
  if (properties == object.end()) return;
  // For get_range_totals this visits range, total_seconds and by_stream. total_seconds is recorded
  // at once, and by_stream is recorded through its rows, so units ends up with total_seconds
  // twice, both in seconds. Such repeats do no harm as long as a name has one unit throughout a
  // tool.
  for (auto& [member, sub] : properties->second.asObject()) {
    // JSON Schema also allows plain true or false as a member's schema; such a member has no place
    // for a mark.
    if (!sub.isObject()) continue;
    Object& field = sub.asObject();
    if (auto mark = field.find(kUnitKey); mark != field.end()) {
      // Has to come before the erase, which invalidates the iterator that the unit is read from.
      // Just the member's own name is kept, not its path, so unitOf() cannot tell
      // summary.total_seconds from a total_seconds elsewhere in the same answer.
      units.push_back(FieldUnit{member, static_cast<Unit>(mark->second.asInteger())});
      field.erase(mark);
    }
    // Goes on into the member whether or not it had a mark, to reach nested objects such as
    // summary in get_app_detail and lists inside lists such as tables and columns in get_schema.
    takeUnits(sub, units);
  }
}

// Rows of the ranked lists in a report.
constexpr int64_t kReportRows = 10;

// Declared ahead because toolSpecs() calls it and the long definition comes further down. Both
// unnamed namespace blocks are the same namespace within this source file, so the declaration and
// the definition name one function.
std::vector<ToolSpec> buildSpecs();

}  // namespace

// The one list that the other functions here read. It is never changed after it is built, so
// references and pointers into it, such as those findTool() returns, stay valid while the program
// runs.
const std::vector<ToolSpec>& toolSpecs() {
  // A function-local static is initialized on the first call, and C++ makes other threads wait
  // until that is done, so concurrent first callers need no lock. The lambda lets the list be
  // altered while it is built and const from then on.
  static const std::vector<ToolSpec> specs = [] {
    std::vector<ToolSpec> built = buildSpecs();
    // Has to happen before the list is handed out: it fills units and removes the marks in the
    // same pass. Skipping it would leave unitOf() without answers and put x-velk-unit into the
    // published schemas.
    for (ToolSpec& spec : built) takeUnits(spec.outputSchema, spec.units);
    return built;
  }();
  return specs;
}

namespace {

// Each entry is filled by position: name, handler, title, description, arguments, required
// argument names, group and answer schema. Nothing checks the parts against each other. A default
// or maximum is stated both in the description and in the facts, a required name has to match a
// listed argument, and the answer schema has to match what the handler sends, so change them
// together. Tool names must be unique, because findTool() stops at the first match.
std::vector<ToolSpec> buildSpecs() {
  // The order here is the order in which toolCatalog() lists the tools. Each answer schema is made
  // with object(), since MCP wants an object at the root of an output schema. Where
  // withDashboard() follows an entry, its designated members have to keep their declaration order
  // (drawn, report, reportArguments), and reportArguments should name arguments the tool declares:
  // get_top_apps passes limit = 10 from kReportRows in place of its usual 25.
  return {
      ToolSpec{"get_schema",
       getSchema,
       "Database schema",
       "Describe the velk database schema: tables, columns, stream types, and available metadata values. Call this first to understand what queries are possible.",
       {},
       {},
       ToolGroup::Data,
       object({{"database_path", text()},
               {"category_db_path", text()},
               {"category_db_attached", boolean()},
               {"input_tracking_db_path", text()},
               {"input_tracking_db_attached", boolean()},
               {"tables", rows({{"name", text()},
                                {"description", text()},
                                optional("switched_off", boolean()),
                                {"columns", rows({{"name", text()},
                                                  {"type", text()},
                                                  optional("description", text()),
                                                  optional("switched_off", boolean())})}})},
               {"stream_types", arrayOf(text())},
               {"metadata_hash_values", arrayOf(text())},
               {"counting_sessions_once", object({{"condition", text()}, {"explanation", text()}})}})},
      ToolSpec{"get_range_totals",
       getRangeTotals,
       "Totals by stream",
       "Total screen time seconds grouped by stream_type (app_usage, web_usage, media_usage) for a date range.",
       {
          {"since", PropKind::String, "Date range specifier: a period word ('today', 'yesterday', 'this_week', 'last_week', 'this_month', 'last_month', 'this_year', 'last_year', 'all'; weeks start on the first weekday of the user's locale), a count back from now ('7d', '30d', '2w', '3m', '1y') or ISO date 'yyyy-MM-dd'. A period word without until covers that period, up to the end of today at most (yesterday = the day yesterday). Defaults to 7d.", sinceFacts("7d")},
          {"until", PropKind::String, "Optional end, excluded: ISO date 'yyyy-MM-dd' (midnight starting that day) or a range word meaning the start of its period ('today' = midnight this morning, 'this_week' = the week's first midnight). Defaults to the end of the since period, at most the end of today.", example("2025-06-30")}
       },
       {},
       ToolGroup::Totals,
       object({{"range", range()}, {"total_seconds", duration()}, {"by_stream", streamRows()}})}
          .withDashboard({.report = ReportRun::OverRange}),
      ToolSpec{"get_today",
       getToday,
       "Today",
       "Today's total screen time plus top apps and per-stream breakdown.",
       {
          {"limit", PropKind::Integer, "Max number of top apps to return (default 20).", limitFacts(20, 500)}
       },
       {},
       ToolGroup::Totals,
       object({{"date", text()}, {"total_seconds", duration()}, {"by_stream", streamRows()}, {"top_apps", appRows()}})}
          .withDashboard({.drawn = true}),
      ToolSpec{"get_top_apps",
       getTopApps,
       "Top apps",
       "Top apps by total duration for a date range. Returns app_name, total_seconds, session_count.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d.", sinceFacts("7d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"limit", PropKind::Integer, "Max number of apps (default 25, max 500).", limitFacts(25, 500)},
          {"stream_type", PropKind::String, "Optional filter: app_usage | web_usage | media_usage.", example("app_usage")}
       },
       {},
       ToolGroup::Totals,
       object({{"range", range()}, {"stream_type", nullable("string")}, {"apps", appRows()}})}
          .withDashboard({.drawn = true, .report = ReportRun::OverRange, .reportArguments = {{"limit", Value(kReportRows)}}}),
      ToolSpec{"get_top_categories",
       getTopCategories,
       "Top categories",
       "Top user-defined categories by total duration. Joins usage with app_category_map (uncategorized apps are bucketed as 'Uncategorized').",
       {
          {"since", PropKind::String, "Range specifier. Default 7d.", sinceFacts("7d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"limit", PropKind::Integer, "Max categories (default 20).", limitFacts(20, 500)}
       },
       {},
       ToolGroup::Totals,
       object({{"range", range()},
               {"categories",
                rows({{"category", text()}, {"total_seconds", seconds()}, {"session_count", count()}, {"app_count", count()}})},
               optional("note", text())})}
          .withDashboard({.drawn = true, .report = ReportRun::OverRange, .reportArguments = {{"limit", Value(kReportRows)}}}),
      ToolSpec{"get_sessions",
       getSessions,
       "Sessions",
       "Raw session rows for a date range, optionally filtered by app name or stream type. Returns non-aggregated records.",
       {
          {"since", PropKind::String, "Range specifier. Default 1d.", sinceFacts("1d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"app_name", PropKind::String, "Optional: filter to a single app. Accepts bundle IDs or human-readable names (e.g. 'World of Warcraft', 'Slack'). Resolved via fuzzy match if no exact bundle ID exists.", example("Slack")},
          {"stream_type", PropKind::String, "Optional: app_usage | web_usage | media_usage.", example("app_usage")},
          {"limit", PropKind::Integer, "Max rows (default 500, max 10000).", limitFacts(500, 10000)}
       },
       {},
       ToolGroup::Sessions,
       object({{"range", range()},
               {"count", count()},
               {"sessions", rows({{"app_name", stored()},
                                  {"duration_seconds", seconds()},
                                  {"start_time", text()},
                                  {"stream_type", stored()},
                                  {"device_id", stored()},
                                  {"metadata_hash", stored()}})}})},
      ToolSpec{"get_hourly_distribution",
       getHourlyDistribution,
       "Time by hour of day",
       "Screen time grouped by hour of day (0-23) across a date range. Useful for peak-hour analysis.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d.", sinceFacts("7d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"app_name", PropKind::String, "Optional: restrict to a single app.", example("Slack")}
       },
       {},
       ToolGroup::Patterns,
       object({{"range", range()},
               {"hours", rows({{"hour", hour()}, {"total_seconds", seconds()}, {"session_count", count()}})}})}
          .withDashboard({.drawn = true, .report = ReportRun::OverRange}),
      ToolSpec{"get_daily_trend",
       getDailyTrend,
       "Daily trend",
       "Per-day totals across a date range. Returns one row per calendar day.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d.", sinceFacts("30d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"app_name", PropKind::String, "Optional: restrict to a single app.", example("Slack")}
       },
       {},
       ToolGroup::Patterns,
       object({{"range", range()}, {"days", dayRows()}})}
          .withDashboard({.drawn = true, .report = ReportRun::OverRange}),
      ToolSpec{"get_weekday_breakdown",
       getWeekdayBreakdown,
       "Time by weekday",
       "Average seconds per weekday (0=Sunday..6=Saturday) over a date range, plus number of days observed.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d.", sinceFacts("30d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")}
       },
       {},
       ToolGroup::Patterns,
       object({{"range", range()},
               {"weekday_key", text()},
               {"weekdays", rows({{"weekday", weekday()},
                                  {"total_seconds", seconds()},
                                  {"session_count", count()},
                                  {"days_observed", count()},
                                  {"average_seconds", duration()}})}})},
      ToolSpec{"get_app_detail",
       getAppDetail,
       "One app in detail",
       "Deep dive on a single app: total seconds, session count, daily trend, hourly distribution, longest sessions, and category.",
       {
          {"app_name", PropKind::String, "Required. App name to look up — bundle ID or human-readable name (e.g. 'World of Warcraft', 'Slack'). Resolved via fuzzy match if needed.", example("Slack")},
          {"since", PropKind::String, "Range specifier. Default 30d.", sinceFacts("30d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")}
       },
       {"app_name"},
       ToolGroup::Totals,
       object({{"app_name", text()},
               {"category", text()},
               {"range", range()},
               {"summary", object({{"total_seconds", seconds()},
                                   {"session_count", count()},
                                   {"first_seen", stored()},
                                   {"last_seen", stored()},
                                   {"longest_session", seconds()}})},
               {"daily_trend", dayRows()},
               {"hourly_distribution", rows({{"hour", hour()}, {"total_seconds", seconds()}})},
               {"longest_sessions",
                rows({{"duration_seconds", seconds()}, {"start_time", text()}, {"stream_type", stored()}})}})},
      ToolSpec{"get_web_usage",
       getWebUsage,
       "Web browsing",
       "Web browsing activity (stream_type = 'web_usage') aggregated by app/domain for a date range.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d.", sinceFacts("7d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"limit", PropKind::Integer, "Max rows (default 50).", limitFacts(50, 500)}
       },
       {},
       ToolGroup::Totals,
       object({{"stream_type", text()}, {"range", range()}, {"apps", appRows()}})}
          .withDashboard({.drawn = true}),
      ToolSpec{"get_media_usage",
       getMediaUsage,
       "Media playing",
       "Media consumption activity (stream_type = 'media_usage') aggregated by app for a date range.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d.", sinceFacts("7d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"limit", PropKind::Integer, "Max rows (default 50).", limitFacts(50, 500)}
       },
       {},
       ToolGroup::Totals,
       object({{"stream_type", text()}, {"range", range()}, {"apps", appRows()}})}
          .withDashboard({.drawn = true}),
      ToolSpec{"get_longest_sessions",
       getLongestSessions,
       "Longest sessions",
       "Top N longest individual sessions across a date range.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d.", sinceFacts("30d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"limit", PropKind::Integer, "Default 20.", limitFacts(20, 500)},
          {"stream_type", PropKind::String, "Optional filter.", example("app_usage")}
       },
       {},
       ToolGroup::Sessions,
       object({{"range", range()},
               {"sessions", rows({{"app_name", stored()},
                                  {"duration_seconds", seconds()},
                                  {"start_time", text()},
                                  {"stream_type", stored()}})}})}
          .withDashboard({.drawn = true, .report = ReportRun::OverRange, .reportArguments = {{"limit", Value(kReportRows)}}}),
      ToolSpec{"get_session_buckets",
       getSessionBuckets,
       "Session lengths",
       "Distribution of sessions across duration buckets (<1m, 1-5m, 5-15m, 15-30m, 30-60m, 60m+).",
       {
          {"since", PropKind::String, "Range specifier. Default 7d.", sinceFacts("7d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")}
       },
       {},
       ToolGroup::Sessions,
       object({{"range", range()},
               {"buckets", rows({{"bucket", text()}, {"session_count", count()}, {"total_seconds", seconds()}})}})}
          .withDashboard({.drawn = true, .report = ReportRun::OverRange}),
      ToolSpec{"get_focus_blocks",
       getFocusBlocks,
       "Focus blocks",
       "Sessions at or above a minimum duration threshold, grouped by day. Default threshold is 15 minutes.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d.", sinceFacts("7d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"min_duration_seconds", PropKind::Number, "Minimum session length in seconds (default 900 = 15m).", defaultNumberFacts(900, "1800")}
       },
       {},
       ToolGroup::Sessions,
       object({{"range", range()},
               {"min_duration_seconds", duration()},
               {"by_day", rows({{"day", day()}, {"focus_block_count", count()}, {"total_focus_seconds", seconds()}})},
               {"blocks", rows({{"day", day()},
                                {"app_name", stored()},
                                {"duration_seconds", seconds()},
                                {"start_time", text()},
                                {"stream_type", stored()}})}})}
          .withDashboard({.drawn = true, .report = ReportRun::OverRange}),
      ToolSpec{"get_context_switches",
       getContextSwitches,
       "Context switches",
       "Number of app_usage sessions per day — a proxy for context-switch count.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d.", sinceFacts("7d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")}
       },
       {},
       ToolGroup::Sessions,
       object({{"range", range()},
               {"note", text()},
               {"by_day", rows({{"day", day()}, {"session_count", count()}})}})},
      ToolSpec{"get_app_transitions",
       getAppTransitions,
       "App-to-app switches",
       "Most common app-to-app transitions (from_app → to_app) using a SQL window function over ordered sessions.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d.", sinceFacts("7d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"limit", PropKind::Integer, "Max transitions (default 25).", limitFacts(25, 500)}
       },
       {},
       ToolGroup::Sessions,
       object({{"range", range()},
               {"transitions",
                rows({{"from_app", stored()}, {"to_app", stored()}, {"transition_count", count()}})}})},
      ToolSpec{"get_devices",
       getDevices,
       "Devices",
       "Distinct device_ids seen in the usage table with session counts and first/last-seen timestamps.",
       {},
       {},
       ToolGroup::Data,
       object({{"devices", inventoryRows("device_id", stored())}})},
      ToolSpec{"get_stream_types",
       getStreamTypes,
       "Stream types",
       "Distinct stream_types present in the database with their total session counts and seconds.",
       {},
       {},
       ToolGroup::Data,
       object({{"stream_types", inventoryRows("stream_type", stored())}})},
      ToolSpec{"get_category_mappings",
       getCategoryMappings,
       "Category mappings",
       "All app → category mappings stored in category-mappings.db.",
       {},
       {},
       ToolGroup::Data,
       object({{"mappings", rows({{"app_name", stored()}, {"category", stored()}})}, optional("note", text())})},
      ToolSpec{"compare_periods",
       comparePeriods,
       "Compare two periods",
       "Compare two date ranges and return totals plus per-app deltas. Useful for 'this week vs last week' style questions.",
       {
          {"current_since", PropKind::String, "Current range start specifier (e.g. '7d').", example("this_week")},
          {"current_until", PropKind::String, "Optional current range end: a date or a range word (the start of its period).", example("2025-06-30")},
          {"previous_since", PropKind::String, "Previous range start specifier. Default: the range just before the current one — for current_since this_week, this_month or this_year without current_until, the same days of the previous week, month or year (Monday to Thursday against Monday to Thursday); for last_week, last_month or last_year, the whole period before; for any other current_since, a range of the same length ending where the current one begins. Without current_since: 14d.", example("14d")},
          {"previous_until", PropKind::String, "Optional previous range end. Default: the end of the range described for previous_since (the current range start when previous_since is given).", example("2025-06-30")},
          {"limit", PropKind::Integer, "Max app deltas returned (default 25).", limitFacts(25, 500)}
       },
       {},
       ToolGroup::Comparison,
       object({{"current_range", range()},
               {"previous_range", range()},
               {"current_total", periodTotal()},
               {"previous_total", periodTotal()},
               {"app_deltas", rows({{"app_name", text()},
                                    {"current_seconds", duration()},
                                    {"previous_seconds", duration()},
                                    {"delta_seconds", duration()},
                                    {"percent_change", percent()}})}})}
          .withDashboard({.drawn = true, .report = ReportRun::AgainstPrevious, .reportArguments = {{"limit", Value(kReportRows)}}}),
      ToolSpec{"get_heatmap",
       getHeatmap,
       "Weekday and hour heatmap",
       "Weekday × hour 2D heatmap of screen time. Returns one row per (weekday, hour) pair. Weekday 0=Sunday..6=Saturday.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d.", sinceFacts("30d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"app_name", PropKind::String, "Optional: restrict to a single app.", example("Slack")},
          {"stream_type", PropKind::String, "Optional: app_usage | web_usage | media_usage.", example("app_usage")}
       },
       {},
       ToolGroup::Patterns,
       object({{"range", range()},
               {"weekday_key", text()},
               {"cells", rows({{"weekday", weekday()},
                               {"hour", hour()},
                               {"total_seconds", seconds()},
                               {"session_count", count()}})}})}
          .withDashboard({.drawn = true, .report = ReportRun::OverRange}),
      ToolSpec{"get_daily_app_breakdown",
       getDailyAppBreakdown,
       "Top apps per day",
       "For each day in a range, the top N apps ranked by duration. One row per (day, app) pair.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d.", sinceFacts("7d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"top_per_day", PropKind::Integer, "Max apps per day (default 5, max 50).", limitFacts(5, 50, "3")}
       },
       {},
       ToolGroup::Patterns,
       object({{"range", range()},
               {"top_per_day", integer()},
               {"rows", rows({{"day", day()},
                              {"app_name", stored()},
                              {"total_seconds", seconds()},
                              {"session_count", count()},
                              {"rank", integer()}})}})},
      ToolSpec{"get_category_trend",
       getCategoryTrend,
       "Categories per day",
       "Per-day totals grouped by category. Joins usage with app_category_map. Uncategorized apps bucket as 'Uncategorized'.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d.", sinceFacts("30d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")}
       },
       {},
       ToolGroup::Patterns,
       object({{"range", range()},
               {"rows", rows({{"day", day()},
                              {"category", text()},
                              {"total_seconds", seconds()},
                              {"session_count", count()}})},
               optional("note", text())})}
          .withDashboard({.drawn = true, .report = ReportRun::OverRange}),
      ToolSpec{"get_first_last_use",
       getFirstLastUse,
       "First and last use per day",
       "For each day in a range: earliest session start and latest session start. Useful for 'when did I start/stop working' questions.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d.", sinceFacts("30d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"stream_type", PropKind::String, "Optional: filter by stream_type. Defaults to app_usage.", defaultTextFacts("app_usage", "web_usage")}
       },
       {},
       ToolGroup::Patterns,
       object({{"range", range()},
               {"stream_type", text()},
               {"days", rows({{"day", day()},
                              {"first_session", text()},
                              {"last_session", text()},
                              {"total_seconds", seconds()},
                              {"session_count", count()}})}})}
          .withDashboard({.report = ReportRun::PerStream}),
      ToolSpec{"get_active_days",
       getActiveDays,
       "Active and idle days",
       "Days in a range with any recorded activity, plus zero-day gaps (calendar days in the range with nothing tracked).",
       {
          {"since", PropKind::String, "Range specifier. Default 30d.", sinceFacts("30d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")}
       },
       {},
       ToolGroup::Patterns,
       object({{"range", range()},
               {"active_day_count", count()},
               {"active_days", rows({{"day", day()}, {"total_seconds", duration()}, {"session_count", count()}})},
               optional("zero_day_count", count()),
               optional("zero_days", arrayOf(text()))})},
      ToolSpec{"get_time_of_day_split",
       getTimeOfDaySplit,
       "Time of day",
       "Screen time bucketed into time-of-day periods: night (<6), morning (6-11), afternoon (12-16), evening (17-20), late_night (21-23).",
       {
          {"since", PropKind::String, "Range specifier. Default 7d.", sinceFacts("7d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")}
       },
       {},
       ToolGroup::Patterns,
       object({{"range", range()},
               {"period_ranges", object({{"night", text()},
                                         {"morning", text()},
                                         {"afternoon", text()},
                                         {"evening", text()},
                                         {"late_night", text()}})},
               {"periods", rows({{"period", text()}, {"total_seconds", seconds()}, {"session_count", count()}})}})}
          .withDashboard({.drawn = true, .report = ReportRun::OverRange}),
      ToolSpec{"get_weekend_vs_weekday",
       getWeekendVsWeekday,
       "Weekends against weekdays",
       "Compare weekend (Sat/Sun) vs weekday totals and averages per day.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d.", sinceFacts("30d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")}
       },
       {},
       ToolGroup::Patterns,
       object({{"range", range()},
               {"groups", rows({{"kind", text()},
                                {"total_seconds", seconds()},
                                {"session_count", count()},
                                {"days_observed", count()},
                                {"average_seconds_per_day", duration()}})}})},
      ToolSpec{"get_new_apps",
       getNewApps,
       "New apps",
       "Apps whose earliest session in the entire history falls within the specified range — i.e. apps making their debut.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d.", sinceFacts("30d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"limit", PropKind::Integer, "Max apps (default 25).", limitFacts(25, 500)}
       },
       {},
       ToolGroup::Comparison,
       object({{"range", range()},
               {"apps", rows({{"app_name", stored()},
                              {"first_seen", text()},
                              {"period_total_seconds", seconds()},
                              {"period_session_count", count()}})}})},
      ToolSpec{"get_abandoned_apps",
       getAbandonedApps,
       "Apps dropped",
       "Apps used in the previous period but not in the current period. Current and previous are two adjacent equal-length ranges.",
       {
          {"current_since", PropKind::String, "Current range start specifier. Default 7d.", example("this_week")},
          {"current_until", PropKind::String, "Optional current range end: a date or a range word (the start of its period).", example("2025-06-30")},
          {"previous_since", PropKind::String, "Previous range start specifier. Default: the range just before the current one — for current_since this_week, this_month or this_year without current_until, the same days of the previous week, month or year (Monday to Thursday against Monday to Thursday); for last_week, last_month or last_year, the whole period before; for any other current_since, a range of the same length ending where the current one begins. Without current_since: 14d.", example("14d")},
          {"previous_until", PropKind::String, "Optional previous range end. Default: the end of the range described for previous_since (the current range start when previous_since is given).", example("2025-06-30")},
          {"limit", PropKind::Integer, "Max apps returned (default 25).", limitFacts(25, 500)}
       },
       {},
       ToolGroup::Comparison,
       object({{"current_range", range()},
               {"previous_range", range()},
               {"abandoned_count", count()},
               {"abandoned_total", count()},
               {"apps", rows({{"app_name", text()}, {"total_seconds", seconds()}, {"session_count", count()}})}})},
      ToolSpec{"get_usage_streaks",
       getUsageStreaks,
       "Usage streaks",
       "Longest consecutive-day streaks of activity in a range, computed via gaps-and-islands.",
       {
          {"since", PropKind::String, "Range specifier. Default all.", sinceFacts("all")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"limit", PropKind::Integer, "Max streaks returned (default 10).", limitFacts(10, 100)}
       },
       {},
       ToolGroup::Patterns,
       object({{"range", range()},
               {"streaks", rows({{"start_day", day()}, {"end_day", day()}, {"length", count()}})}})},
      ToolSpec{"get_pickup_count",
       getPickupCount,
       "Pickups",
       "Number of 'pickup' sessions — app_usage sessions shorter than a threshold (default 10s). A proxy for phone-unlock / quick-glance behaviour.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d.", sinceFacts("7d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"threshold_seconds", PropKind::Number, "Max duration to count as a pickup (default 10).", defaultNumberFacts(10, "5")}
       },
       {},
       ToolGroup::Sessions,
       object({{"range", range()},
               {"threshold_seconds", duration()},
               {"summary", object({{"pickup_count", count()},
                                   {"avg_pickup_seconds", seconds()},
                                   {"total_pickup_seconds", seconds()}})},
               {"by_day", rows({{"day", day()}, {"pickup_count", count()}})}})},
      ToolSpec{"get_typical_day",
       getTypicalDay,
       "Typical day",
       "Average hourly distribution across a range: for each hour 0..23, the mean seconds across observed days.",
       {
          {"since", PropKind::String, "Range specifier. Default 30d.", sinceFacts("30d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"app_name", PropKind::String, "Optional: restrict to a single app.", example("Slack")}
       },
       {},
       ToolGroup::Patterns,
       object({{"range", range()},
               {"app_name", nullable("string")},
               {"days_observed", count()},
               {"hours", rows({{"hour", hour()},
                               {"total_seconds", seconds()},
                               {"session_count", count()},
                               {"average_seconds", duration()}})}})},
      ToolSpec{"get_metadata_hash_breakdown",
       getMetadataHashBreakdown,
       "Data sources",
       "Distinct metadata_hash values with session counts and totals. Useful for checking how much data comes from 'direct_observation' (in-app tracker) vs knowledgeC fallback.",
       {
          {"since", PropKind::String, "Range specifier. Default all.", sinceFacts("all")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")}
       },
       {},
       ToolGroup::Data,
       object({{"range", range()},
               {"sources", rows({{"metadata_hash", text()},
                                 {"session_count", count()},
                                 {"total_seconds", seconds()},
                                 {"first_seen", text()},
                                 {"last_seen", text()}})}})},
      ToolSpec{"raw_query",
       rawQuery,
       "Read-only SQL",
       "Run a read-only SQL SELECT against dazizezere.db. The category-mappings database is ATTACHed as 'cat' (cat.app_category_map) and the input-tracking database is ATTACHed as 'inp' (inp.keystroke_events, inp.mouse_events, inp.typed_words, inp.cursor_heatmap_bins). Only SELECT/WITH/EXPLAIN is permitted and only a single statement. Use get_schema first to see columns.",
       {
          {"sql", PropKind::String, "SQL SELECT statement. No semicolons allowed.", example("SELECT app_name, SUM(duration_seconds) AS seconds FROM usage GROUP BY app_name ORDER BY seconds DESC LIMIT 5")}
       },
       {"sql"},
       ToolGroup::Data,
       object({{"row_count", count()}, {"rows", arrayOf(anyRow())}})},
      ToolSpec{"get_cursor_heatmap",
       getCursorHeatmap,
       "Cursor heatmap",
       "Cursor heatmap bins (32-pixel grid) from the opt-in input tracker. Each row is one bin: screen_id, bin_x, bin_y, samples (sum). Filter by date, screen, or bundle_id. Empty if input tracking is off.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d.", sinceFacts("7d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"screen_id", PropKind::Integer, "Optional: restrict to a single screen index (0-based).", example("0")},
          {"bundle_id", PropKind::String, "Optional: restrict to one app bundle ID.", example("com.apple.Terminal")}
       },
       {},
       ToolGroup::Input,
       object({{"range", range()},
               {"bin_size_pixels", integer()},
               {"bins", rows({{"screen_id", nullable("integer")},
                              {"bin_x", nullable("integer")},
                              {"bin_y", nullable("integer")},
                              {"samples", nullable("integer")}})}})},
      ToolSpec{"get_top_typed_words",
       getTopTypedWords,
       "Most typed words",
       "Most frequently typed words in a date range, drawn from typed_words: returns text the user typed, the words themselves. Requires that the user enabled 'Record actual letters typed' — empty otherwise. Words are pre-filtered to drop password-shaped tokens.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d.", sinceFacts("7d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"bundle_id", PropKind::String, "Optional: filter to one app.", example("com.apple.Terminal")},
          {"limit", PropKind::Integer, "Max words (default 50, max 500).", limitFacts(50, 500)}
       },
       {},
       ToolGroup::Input,
       object({{"range", range()}, {"words", rows({{"word", stored()}, {"total", nullable("integer")}})}})},
      ToolSpec{"get_top_typed_keys",
       getTopTypedKeys,
       "Most pressed keys",
       "Most pressed keys (by macOS virtual key code) in a date range: returns what the user typed, which keys (letters included) and how often. Works regardless of content capture. Includes a human-readable label per key code.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d.", sinceFacts("7d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"limit", PropKind::Integer, "Max keys (default 50).", limitFacts(50, 500)}
       },
       {},
       ToolGroup::Input,
       object({{"range", range()},
               {"keys", rows({{"key_code", nullable("integer")}, {"count", count()}, {"label", nullable("string")}})}})},
      ToolSpec{"get_typing_intensity",
       getTypingIntensity,
       "Typing intensity",
       "Keystrokes per time bucket. Useful for 'when was I most actively typing' analyses.",
       {
          {"since", PropKind::String, "Range specifier. Default 1d.", sinceFacts("1d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"granularity", PropKind::String, "'minute' or 'hour'. Default 'hour'.", defaultTextFacts("hour", "minute")}
       },
       {},
       ToolGroup::Input,
       object({{"range", range()},
               {"granularity", text()},
               {"points", rows({{"bucket", nullable("string")}, {"count", count()}})}})}
          .withDashboard({.drawn = true, .report = ReportRun::OverRange, .reportArguments = {{"granularity", Value("hour")}}}),
      ToolSpec{"get_input_event_counts",
       getInputEventCounts,
       "Keyboard and mouse events per app",
       "Aggregate counts of keystrokes and mouse events in a date range, grouped by bundle_id. Captures total activity intensity per app.",
       {
          {"since", PropKind::String, "Range specifier. Default 7d.", sinceFacts("7d")},
          {"until", PropKind::String, "Optional end, excluded: a date (yyyy-MM-dd) or a range word meaning the start of its period (today = midnight this morning).", example("2025-06-30")},
          {"limit", PropKind::Integer, "Max bundles (default 25).", limitFacts(25, 500)}
       },
       {},
       ToolGroup::Input,
       object({{"range", range()},
               {"by_bundle", object({{"keystrokes", rows({{"bundle_id", text()}, {"keystroke_count", count()}})},
                                     {"mouse_events", rows({{"bundle_id", text()}, {"mouse_event_count", count()}})}})}})}
          .withDashboard({.drawn = true, .report = ReportRun::OverRange, .reportArguments = {{"limit", Value(kReportRows)}}})};
}

}  // namespace

// Renders one spec as a tools/list entry. Name, description and inputSchema are written every
// time; each flag in detail adds one more part, so callers can ask for a short or a full form of
// the same tool. The spec is only read, and the result is a new value that the caller owns.
json::Value toolEntry(const ToolSpec& spec, const EntryDetail& detail) {
  Object properties;
  for (const Prop& p : spec.properties) {
    // Anything that is neither String nor Integer is written as "number". A kind added to PropKind
    // would silently be published as a number until it gets a case of its own here.
    const char* type = p.kind == PropKind::String ? "string" : p.kind == PropKind::Integer ? "integer" : "number";
    Object property{{"type", Value(type)}, {"description", Value(p.description)}};
    // These keys restate for machines what the description says in words, so leaving them out
    // loses no information for a reader. With the flag set, the limit of get_top_apps gains
    // default 25, minimum 1 and maximum 500.
    if (detail.argumentFacts) {
      // The optional is tested for presence and not for its value, so a default of 0 or an empty
      // text would still be written.
      if (p.facts.defaultValue) property.emplace("default", *p.facts.defaultValue);
      if (p.facts.minimum) property.emplace("minimum", *p.facts.minimum);
      if (p.facts.maximum) property.emplace("maximum", *p.facts.maximum);
    }
    // Keyed by argument name, so the names within one tool have to differ. The move empties
    // property, which is built afresh for the next argument.
    properties[p.name] = Value(std::move(property));
  }
  // A tool without arguments, such as get_devices, still gets an object schema with an empty
  // "properties", because MCP expects an inputSchema on each tool.
  Object schema{{"type", Value("object")}, {"properties", Value(std::move(properties))}};
  // The key is left out when no argument is required, as in object() above. In this list
  // get_app_detail requires app_name and raw_query requires sql; the other tools can be called
  // without arguments.
  if (!spec.required.empty()) {
    Array required;
    for (const auto& r : spec.required) required.emplace_back(r);
    schema["required"] = Value(std::move(required));
  }
  Object entry{{"name", Value(spec.name)},
               {"description", Value(spec.description)},
               {"inputSchema", Value(std::move(schema))}};
  // The title appears here at the top level and again inside annotations, each under its own flag,
  // so a client that reads just one of the two places can still be served.
  if (detail.title) entry.emplace("title", Value(spec.title));
  if (detail.hints) {
    // All four hints are written, even those that are false. MCP treats an absent destructiveHint
    // or openWorldHint as true, so dropping a false one would tell the client the opposite of what
    // the spec holds.
    entry.emplace("annotations", Value(Object{{"title", Value(spec.title)},
                                              {"readOnlyHint", Value(spec.hints.readOnly)},
                                              {"destructiveHint", Value(spec.hints.destructive)},
                                              {"idempotentHint", Value(spec.hints.idempotent)},
                                              {"openWorldHint", Value(spec.hints.openWorld)}}));
  }
  // For specs taken from toolSpecs() the unit marks are already gone at this point. A ToolSpec
  // made elsewhere with withUnit() and passed in directly would still show them.
  if (detail.outputSchema) entry.emplace("outputSchema", spec.outputSchema);
  // A null meta means the tool has nothing to add; the key is then left out rather than sent as
  // null.
  if (detail.meta && !spec.meta.isNull()) entry.emplace("_meta", spec.meta);
  return Value(std::move(entry));
}

// Builds the whole array afresh on each call, in the order of buildSpecs(), with the same detail
// for each tool. Nothing is cached, so the caller may change the result without affecting later
// calls.
json::Array toolCatalog(const EntryDetail& detail) {
  json::Array entries;
  for (const ToolSpec& spec : toolSpecs()) entries.push_back(toolEntry(spec, detail));
  return entries;
}

// Looks the name up by an exact, case-sensitive comparison from the front of the list, so
// "Get_Today" does not find get_today. The returned pointer leads into the static list: it stays
// valid after the call, and the caller must not delete it.
const ToolSpec* findTool(std::string_view name) {
  for (const ToolSpec& spec : toolSpecs()) {
    if (spec.name == name) return &spec;
  }
  // An unknown name is an ordinary outcome and gives a null pointer, so callers have to test the
  // result before using it.
  return nullptr;
}

// Returns a string literal, so the pointer stays valid and needs no freeing. The text is meant for
// display; compare the ToolGroup value and not this heading when sorting or filtering tools.
const char* groupHeading(ToolGroup group) {
  // There is no default case on purpose of the type check: compilers that warn about unhandled
  // enumerators can then point here when a ToolGroup is added.
  switch (group) {
    case ToolGroup::Totals: return "Totals and top lists";
    case ToolGroup::Patterns: return "Daily and weekly patterns";
    case ToolGroup::Sessions: return "Sessions";
    case ToolGroup::Comparison: return "Comparing periods";
    case ToolGroup::Input: return "Keyboard and mouse";
    case ToolGroup::Data: return "The data itself and raw SQL";
  }
  // Reached when the value matches none of the cases, for example an integer cast to ToolGroup.
  // The caller gets an empty heading and never a null pointer.
  return "";
}

// Gives the unit of an answer member from what takeUnits() recorded. On a spec that has not been
// through toolSpecs() the units come only from whoever filled them in, so the marks still in its
// schema are not seen here.
std::optional<Unit> ToolSpec::unitOf(std::string_view member) const {
  // Keeps what follows the last dot, because units are recorded by bare member name:
  // "summary.total_seconds" is looked up as "total_seconds", and a name without a dot is used
  // whole. A name that ends in a dot becomes empty and matches no declared member.
  if (const size_t dot = member.rfind('.'); dot != std::string_view::npos) member = member.substr(dot + 1);
  // The first match wins, although one name may be recorded several times; compare_periods has
  // total_seconds under both current_total and previous_total. A name therefore has to mean the
  // same unit everywhere in a tool's answer, and a name marked in one place should not be used for
  // a bare number in another.
  for (const FieldUnit& u : units) {
    if (u.member == member) return u.unit;
  }
  // No unit is a normal answer for counts, texts and dates, and an unknown member gives the same
  // result, so the caller cannot tell a misspelled name from a member without a unit.
  return std::nullopt;
}

}  // namespace velk::tools
