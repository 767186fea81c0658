#include "tools/dispatch.h"

#include <algorithm>
#include <string_view>

#include "platform/text.h"
#include "tools/catalog.h"
#include "tools/handler_error.h"
#include "tools/handlers.h"

namespace velk::tools {

namespace {

struct Route {
  std::string_view name;
  Handler handler;
};

// Catalog order.
constexpr Route kRoutes[] = {
    {"get_schema", getSchema},
    {"get_range_totals", getRangeTotals},
    {"get_today", getToday},
    {"get_top_apps", getTopApps},
    {"get_top_categories", getTopCategories},
    {"get_sessions", getSessions},
    {"get_hourly_distribution", getHourlyDistribution},
    {"get_daily_trend", getDailyTrend},
    {"get_weekday_breakdown", getWeekdayBreakdown},
    {"get_app_detail", getAppDetail},
    {"get_web_usage", getWebUsage},
    {"get_media_usage", getMediaUsage},
    {"get_longest_sessions", getLongestSessions},
    {"get_session_buckets", getSessionBuckets},
    {"get_focus_blocks", getFocusBlocks},
    {"get_context_switches", getContextSwitches},
    {"get_app_transitions", getAppTransitions},
    {"get_devices", getDevices},
    {"get_stream_types", getStreamTypes},
    {"get_category_mappings", getCategoryMappings},
    {"compare_periods", comparePeriods},
    {"get_heatmap", getHeatmap},
    {"get_daily_app_breakdown", getDailyAppBreakdown},
    {"get_category_trend", getCategoryTrend},
    {"get_first_last_use", getFirstLastUse},
    {"get_active_days", getActiveDays},
    {"get_time_of_day_split", getTimeOfDaySplit},
    {"get_weekend_vs_weekday", getWeekendVsWeekday},
    {"get_new_apps", getNewApps},
    {"get_abandoned_apps", getAbandonedApps},
    {"get_usage_streaks", getUsageStreaks},
    {"get_pickup_count", getPickupCount},
    {"get_typical_day", getTypicalDay},
    {"get_metadata_hash_breakdown", getMetadataHashBreakdown},
    {"raw_query", rawQuery},
    {"get_cursor_heatmap", getCursorHeatmap},
    {"get_top_typed_words", getTopTypedWords},
    {"get_top_typed_keys", getTopTypedKeys},
    {"get_typing_intensity", getTypingIntensity},
    {"get_input_event_counts", getInputEventCounts},
};

}  // namespace

namespace {

const ToolSpec* specOf(std::string_view name) {
  for (const ToolSpec& spec : toolSpecs()) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// Names the arguments that the tool's schema does not have: they are
// ignored, which the caller should know (a misspelt "limt" silently gives
// the default limit).
void noteUnknownArguments(const ToolSpec& spec, const json::Value& args, Notices& notices) {
  std::vector<std::string_view> known;
  for (const Prop& p : spec.properties) known.push_back(p.name);
  for (const auto& [key, value] : args.asObject()) {
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    std::string text = key + ": " + spec.name + " has no such argument; ignored";
    if (auto near = platform::nearestName(key, known, std::max<size_t>(2, key.size() / 3))) {
      text += " (did you mean " + *near + "?)";
    }
    notices.add(std::move(text));
  }
}

std::string dispatch(const std::string& name, const json::Value* arguments, const db::Database& database,
                     Notices* notices, const SwitchedOff& switchedOff) {
  // Anything but an object counts as no arguments.
  const json::Value* args = arguments && arguments->isObject() ? arguments : nullptr;
  for (const Route& r : kRoutes) {
    if (r.name != name) continue;
    if (notices && args) noteUnknownArguments(*specOf(name), *args, *notices);
    return r.handler(Arguments(args, notices, &switchedOff), database);
  }
  throw HandlerError::unknownTool(name);
}

}  // namespace

std::string callTool(const std::string& name, const json::Value* arguments, const db::Database& database,
                     const SwitchedOff& switchedOff) {
  return dispatch(name, arguments, database, nullptr, switchedOff);
}

ToolAnswer answerTool(const std::string& name, const json::Value* arguments, const db::Database& database,
                      const SwitchedOff& switchedOff) {
  Notices notices;
  ToolAnswer answer;
  answer.text = dispatch(name, arguments, database, &notices, switchedOff);
  answer.notices = notices.all();
  return answer;
}

}  // namespace velk::tools
