#include "tools/dashboard.h"


#include "platform/calendar.h"
#include "platform/error.h"
#include "json/json_io.h"
#include "time/range.h"
#include "tools/catalog.h"
#include "tools/dispatch.h"
#include "tools/frame.h"

namespace velk::tools {

// Defined, with dashboardRendererNames, in the source that the build
// generates from web/dashboard.
std::string_view dashboardPageBytes();

namespace {

// The page's empty data block; a report replaces it with its data.
constexpr std::string_view kDataBlock = R"(<script id="velk-report" type="application/json">null</script>)";
constexpr std::string_view kDataBlockOpen = R"(<script id="velk-report" type="application/json">)";
constexpr std::string_view kDataBlockClose = "</script>";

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
    std::vector<std::string> drawn;
    for (const ToolSpec& spec : toolSpecs()) {
      if (spec.dashboard.drawn) drawn.push_back(spec.name);
    }
    return drawn;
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
  // The period compare_periods itself would compare with, pinned to the
  // instants resolved above.
  const auto before = time::precedingRange(range, since.value_or("7d"), until.has_value());
  const json::Value previous = before ? rangeObject(before->start, before->end) : json::Value();
  for (const ToolSpec& spec : toolSpecs()) {
    const DashboardUse& use = spec.dashboard;
    if (use.report == ReportRun::OverRange) {
      run(database, spec.name, ranged(use.reportArguments), answers, errors, spec.name, notices);
    } else if (use.report == ReportRun::AgainstPrevious) {
      if (!before) {
        errors[spec.name] = json::Value("The range has no earlier range to compare with.");
        continue;
      }
      json::Object args = use.reportArguments;
      args["current_since"] = json::Value(range.start);
      args["current_until"] = json::Value(range.end);
      args["previous_since"] = json::Value(before->start);
      args["previous_until"] = json::Value(before->end);
      run(database, spec.name, std::move(args), answers, errors, spec.name, notices);
    }
  }

  // Seconds per day for each stream type of the totals (the by_stream list
  // of the answers run above): a PerStream tool answers with the day totals
  // of the one stream type it is given.
  std::vector<std::string> streamTypes;
  for (const auto& [tool, answer] : answers) {
    const json::Value* streams = answer.find("by_stream");
    if (!streams || !streams->isArray() || !streamTypes.empty()) continue;
    for (const json::Value& row : streams->asArray()) {
      const json::Value* type = row.find("stream_type");
      if (type && type->isString()) streamTypes.push_back(type->asString());
    }
  }
  json::Array byStream;
  for (const ToolSpec& spec : toolSpecs()) {
    if (spec.dashboard.report != ReportRun::PerStream) continue;
    json::Object streamAnswers;
    json::Object streamErrors;
    for (const std::string& name : streamTypes) {
      if (const json::Value* answer = run(database, spec.name, ranged({{"stream_type", json::Value(name)}}),
                                          streamAnswers, streamErrors, name, notices)) {
        byStream.emplace_back(json::Object{{"stream_type", json::Value(name)}, {"answer", *answer}});
      } else {
        errors[spec.name] = streamErrors[name];
      }
    }
  }

  if (noticesOut) *noticesOut = notices.all();
  return json::Object{
      {"range", rangeObject(range.start, range.end)},
      {"previous_range", previous},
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
