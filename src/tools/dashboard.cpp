#include "tools/dashboard.h"


#include "platform/calendar.h"
#include "platform/error.h"
#include "platform/json_io.h"
#include "time/range.h"
#include "tools/catalog.h"
#include "tools/dispatch.h"
#include "tools/frame.h"

namespace velk::tools {

// Defined in the source that the build generates from web/dashboard.
std::string_view dashboardPageBytes();

namespace {

// The page's empty data block; a report replaces it with its data.
constexpr std::string_view kDataBlock = R"(<script id="velk-report" type="application/json">null</script>)";
constexpr std::string_view kDataBlockOpen = R"(<script id="velk-report" type="application/json">)";
constexpr std::string_view kDataBlockClose = "</script>";

// Row limits for the ranked lists a report shows.
constexpr int64_t kReportTopRows = 10;

json::Value rangeObject(const std::string& start, const std::string& end) {
  return json::Object{{"start", json::Value(start)}, {"end", json::Value(end)}};
}

// Runs one tool; its answer lands in `answers` under `key`, a failure in
// `errors`. Returns the answer, or nullptr.
const json::Value* run(const db::Database& database, const std::string& tool, json::Object arguments,
                       json::Object& answers, json::Object& errors, const std::string& key, Notices& notices) {
  try {
    const json::Value args(std::move(arguments));
    ToolAnswer answer = answerTool(tool, &args, database);
    // The tools get bounds pinned from the report's own range: an empty one
    // was said once already, for the range the person gave.
    for (std::string& notice : answer.notices) {
      if (notice.rfind(kEmptyRangeNotice, 0) != 0) notices.add(std::move(notice));
    }
    json::ParseResult parsed = json::parse(answer.text);
    if (!parsed.value) throw Error("The answer of " + tool + " is not JSON: " + parsed.error);
    auto [it, inserted] = answers.insert_or_assign(key, std::move(*parsed.value));
    return &it->second;
  } catch (const Error& e) {
    errors[key] = json::Value(e.description());
    return nullptr;
  }
}

}  // namespace

std::string_view dashboardPage() { return dashboardPageBytes(); }

const std::vector<std::string>& dashboardTools() {
  static const std::vector<std::string> kTools = [] {
    // The answer shapes the page has a renderer for.
    static const char* const kDrawn[] = {
        "get_today",           "get_top_apps",          "get_top_categories",   "get_hourly_distribution",
        "get_daily_trend",     "get_web_usage",         "get_media_usage",      "get_longest_sessions",
        "get_session_buckets", "get_focus_blocks",      "compare_periods",      "get_heatmap",
        "get_category_trend",  "get_time_of_day_split", "get_typing_intensity", "get_input_event_counts",
    };
    std::vector<std::string> inCatalogOrder;
    for (const auto& entry : toolSpecs()) {
      for (const char* name : kDrawn) {
        if (entry.name == name) inCatalogOrder.push_back(entry.name);
      }
    }
    return inCatalogOrder;
  }();
  return kTools;
}

json::Value gatherReport(const std::optional<std::string>& since, const std::optional<std::string>& until,
                         const db::Database& database, std::vector<std::string>* noticesOut) {
  Notices notices;
  const time::TimeRange range =
      resolveNoted(Arguments(nullptr, &notices), since, until, "since", "until", platform::currentInstant());
  const json::Value bounds = json::Object{{"since", json::Value(range.start)}, {"until", json::Value(range.end)}};
  auto ranged = [&](json::Object extra = {}) {
    json::Object args = bounds.asObject();
    for (auto& [k, v] : extra) args[k] = std::move(v);
    return args;
  };

  json::Object answers;
  json::Object errors;
  const json::Value* totals = run(database, "get_range_totals", ranged(), answers, errors, "get_range_totals", notices);
  run(database, "get_daily_trend", ranged(), answers, errors, "get_daily_trend", notices);
  run(database, "get_top_apps", ranged({{"limit", json::Value(kReportTopRows)}}), answers, errors, "get_top_apps", notices);
  run(database, "get_top_categories", ranged({{"limit", json::Value(kReportTopRows)}}), answers, errors,
      "get_top_categories", notices);
  run(database, "get_category_trend", ranged(), answers, errors, "get_category_trend", notices);
  run(database, "get_heatmap", ranged(), answers, errors, "get_heatmap", notices);
  run(database, "get_hourly_distribution", ranged(), answers, errors, "get_hourly_distribution", notices);
  run(database, "get_time_of_day_split", ranged(), answers, errors, "get_time_of_day_split", notices);
  run(database, "get_session_buckets", ranged(), answers, errors, "get_session_buckets", notices);
  run(database, "get_longest_sessions", ranged({{"limit", json::Value(kReportTopRows)}}), answers, errors,
      "get_longest_sessions", notices);
  run(database, "get_focus_blocks", ranged(), answers, errors, "get_focus_blocks", notices);
  run(database, "get_typing_intensity", ranged({{"granularity", json::Value("hour")}}), answers, errors,
      "get_typing_intensity", notices);
  run(database, "get_input_event_counts", ranged({{"limit", json::Value(kReportTopRows)}}), answers, errors,
      "get_input_event_counts", notices);

  // The period compare_periods itself would compare with, pinned to the
  // instants resolved above.
  json::Value previous;
  if (const auto before = time::precedingRange(range, since.value_or("7d"), until.has_value())) {
    previous = rangeObject(before->start, before->end);
    run(database, "compare_periods",
        json::Object{{"current_since", json::Value(range.start)},
                     {"current_until", json::Value(range.end)},
                     {"previous_since", json::Value(before->start)},
                     {"previous_until", json::Value(before->end)},
                     {"limit", json::Value(kReportTopRows)}},
        answers, errors, "compare_periods", notices);
  } else {
    errors["compare_periods"] = json::Value("The range has no earlier range to compare with.");
  }

  // Seconds per day for each stream type: get_first_last_use answers with
  // the day totals of the one stream type it is given.
  json::Array byStream;
  const json::Value* streams = totals ? totals->find("by_stream") : nullptr;
  if (streams && streams->isArray()) {
    json::Object streamAnswers;
    json::Object streamErrors;
    for (const json::Value& row : streams->asArray()) {
      const json::Value* type = row.find("stream_type");
      if (!type || !type->isString()) continue;
      const std::string& name = type->asString();
      if (const json::Value* answer = run(database, "get_first_last_use", ranged({{"stream_type", json::Value(name)}}),
                                          streamAnswers, streamErrors, name, notices)) {
        byStream.emplace_back(json::Object{{"stream_type", json::Value(name)}, {"answer", *answer}});
      } else {
        errors["get_first_last_use"] = streamErrors[name];
      }
    }
  }

  if (noticesOut) *noticesOut = notices.all();
  return json::Object{
      {"range", rangeObject(range.start, range.end)},
      {"previous_range", std::move(previous)},
      {"generated_at", json::Value(time::formatTimestamp(platform::currentInstant()))},
      {"tools", json::Value(std::move(answers))},
      {"errors", json::Value(std::move(errors))},
      {"daily_by_stream", json::Value(std::move(byStream))},
  };
}

std::string dashboardPageWith(const json::Value& data) {
  const auto text = json::write(data, json::WriteOptions{.pretty = false, .escapeSlashes = true});
  if (!text) throw Error("The report's data cannot be written as JSON.");
  // Inside a script element "<" could close it ("</script>") or open a
  // comment; JSON lets every one of them be written as \u003c, and a "<"
  // occurs only inside strings.
  std::string escaped;
  escaped.reserve(text->size() + 64);
  for (char c : *text) {
    if (c == '<') {
      escaped += "\\u003c";
    } else {
      escaped += c;
    }
  }
  const std::string_view page = dashboardPage();
  const size_t at = page.find(kDataBlock);
  if (at == std::string_view::npos) throw Error("The embedded dashboard page has no data block.");
  std::string out;
  out.reserve(page.size() + escaped.size());
  out.append(page.substr(0, at));
  out.append(kDataBlockOpen);
  out.append(escaped);
  out.append(kDataBlockClose);
  out.append(page.substr(at + kDataBlock.size()));
  return out;
}

}  // namespace velk::tools
