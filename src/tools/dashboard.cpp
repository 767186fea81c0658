#include "tools/dashboard.h"

#include <algorithm>

#include "platform/calendar.h"
#include "platform/error.h"
#include "platform/mutex.h"
#include "platform/work_queue.h"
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

// One tool call of a report, and what came of it. `key` is where the
// answer lands: the tool's name, or the stream type for a PerStream tool.
struct Call {
  std::string tool;
  json::Object arguments;
  std::string key;
};

struct Outcome {
  std::optional<json::Value> answer;  // nothing when the call failed
  std::string error;                  // why, when it failed
  std::vector<std::string> notices;
};

// Runs one call; touches nothing but its own outcome, so that calls on
// different connections may run at once.
Outcome answerCall(const db::Database& database, const Call& call) {
  Outcome outcome;
  try {
    const json::Value args(call.arguments);
    ToolAnswer answer = answerTool(call.tool, &args, database);
    // The tools get bounds pinned from the report's own range: an empty one
    // was said once already, for the range the person gave.
    for (std::string& notice : answer.notices) {
      if (notice.rfind(kEmptyRangeNotice, 0) != 0) outcome.notices.push_back(std::move(notice));
    }
    json::ParseResult parsed = json::parse(answer.text);
    if (!parsed.value) throw Error("The answer of " + call.tool + " is not JSON: " + parsed.error);
    outcome.answer = std::move(*parsed.value);
  } catch (const Error& e) {
    outcome.answer.reset();
    outcome.error = e.description();
  }
  return outcome;
}

// The connections a report's calls run on: the caller's as number 0, then
// those opened for the report. Each is used by one worker at a time.
class Connections {
 public:
  // Opens up to `wanted` - 1 more; stops at the first that cannot be had.
  Connections(const db::Database& caller, const ReportConnections& how, size_t wanted) : caller_(caller) {
    if (!db::connectionsMayRunInParallel()) return;
    while (1 + opened_.size() < wanted) {
      std::unique_ptr<db::Database> connection;
      try {
        connection = how.open ? how.open()
                              : std::make_unique<db::Database>(caller.paths(), caller.limits(), db::Reuse::oneCall);
      } catch (const std::exception&) {
        // The caller's connection opened on the same files a moment ago:
        // this one failing (out of memory, of file handles) leaves the
        // calls to the connections there are.
      }
      if (!connection) break;
      opened_.push_back(std::move(connection));
    }
  }
  size_t size() const { return 1 + opened_.size(); }
  const db::Database& operator[](size_t worker) const { return worker == 0 ? caller_ : *opened_[worker - 1]; }

 private:
  const db::Database& caller_;
  std::vector<std::unique_ptr<db::Database>> opened_;
};

// The stream types an answer's by_stream list names, in its order.
std::vector<std::string> streamTypesOf(const json::Value& answer) {
  std::vector<std::string> types;
  const json::Value* streams = answer.find("by_stream");
  if (!streams || !streams->isArray()) return types;
  for (const json::Value& row : streams->asArray()) {
    const json::Value* type = row.find("stream_type");
    if (type && type->isString()) types.push_back(type->asString());
  }
  return types;
}

// The calls of the PerStream tools, each once per stream type, in catalog
// order and then the types' order.
std::vector<Call> perStreamCalls(const std::vector<std::string>& streamTypes, const json::Object& bounds) {
  std::vector<Call> calls;
  for (const ToolSpec& spec : toolSpecs()) {
    if (spec.dashboard.report != ReportRun::PerStream) continue;
    for (const std::string& name : streamTypes) {
      json::Object args = bounds;
      args["stream_type"] = json::Value(name);
      calls.push_back({spec.name, std::move(args), name});
    }
  }
  return calls;
}

// The per-stream calls run ahead: started as soon as one answer names
// stream types, on the guess that those are the ones the report will use
// (the sequential rule picks them only once every answer is in). Taken only
// when the guess proves right; else the calls are made again.
class StreamGuess {
 public:
  explicit StreamGuess(json::Object bounds) : bounds_(std::move(bounds)) {}

  // Called with each answer as it comes; the first that names stream types
  // sets the guess and queues its calls (once).
  void offer(const json::Value& answer, const Connections& connections, platform::WorkQueue& queue)
      VELK_EXCLUDES(mutex_) {
    std::vector<std::string> types = streamTypesOf(answer);
    if (types.empty()) return;
    platform::MutexLock lock(mutex_);
    if (guessed_) return;
    guessed_ = true;
    // Written here once, before the jobs that read them are queued, and
    // never resized after: the jobs see them through the queue's lock.
    types_ = std::move(types);
    calls_ = perStreamCalls(types_, bounds_);
    outcomes_.resize(calls_.size());
    for (size_t i = 0; i < calls_.size(); ++i) {
      queue.push([this, i, &connections](size_t worker) { outcomes_[i] = answerCall(connections[worker], calls_[i]); });
    }
  }

  // The outcomes when the guess was `types`; nothing otherwise. Only after
  // the queue has run (its threads joined).
  std::optional<std::vector<Outcome>> takeIfRight(const std::vector<std::string>& types) VELK_EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    if (!guessed_ || types_ != types) return std::nullopt;
    return std::move(outcomes_);
  }

 private:
  const json::Object bounds_;
  platform::Mutex mutex_;
  bool guessed_ VELK_GUARDED_BY(mutex_) = false;
  std::vector<std::string> types_ VELK_GUARDED_BY(mutex_);
  // Filled before the jobs are queued; each job writes its own outcome.
  std::vector<Call> calls_;
  std::vector<Outcome> outcomes_;
};

// Runs every call, each on some connection, and returns their outcomes in
// the calls' order. `first` lists the calls to start before the others.
// Each answer is offered to `guess` (when given) as it comes.
std::vector<Outcome> answerAll(const Connections& connections, const std::vector<Call>& calls,
                               const std::vector<size_t>& first = {}, StreamGuess* guess = nullptr) {
  std::vector<size_t> order = first;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (std::find(first.begin(), first.end(), i) == first.end()) order.push_back(i);
  }
  // Each job writes only its own outcome; run() joins its threads before
  // returning, so the outcomes are read after every write.
  std::vector<Outcome> outcomes(calls.size());
  platform::WorkQueue queue;
  for (size_t i : order) {
    queue.push([&, i](size_t worker) {
      outcomes[i] = answerCall(connections[worker], calls[i]);
      if (guess && outcomes[i].answer) guess->offer(*outcomes[i].answer, connections, queue);
    });
  }
  queue.run(connections.size());
  return outcomes;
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

size_t defaultReportConnections() {
  return std::clamp<size_t>(platform::usableCores(), 1, 4);
}

json::Value gatherReport(const std::optional<std::string>& since, const std::optional<std::string>& until,
                         const db::Database& database, std::vector<std::string>* noticesOut,
                         const ReportConnections& connectionsWanted) {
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
  // The calls over the range, in catalog order. A comparison reads two
  // ranges, so it takes about twice as long as the others: started first,
  // it does not leave one connection working alone at the end.
  std::vector<Call> calls;
  std::vector<size_t> longest;
  for (const ToolSpec& spec : toolSpecs()) {
    const DashboardUse& use = spec.dashboard;
    if (use.report == ReportRun::OverRange) {
      calls.push_back({spec.name, ranged(use.reportArguments), spec.name});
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
      longest.push_back(calls.size());
      calls.push_back({spec.name, std::move(args), spec.name});
    }
  }
  const Connections connections(database, connectionsWanted, std::min(connectionsWanted.count, calls.size()));
  // Taken in the calls' order whichever connection ran them, so that
  // notices and errors come out as from calls made one after another.
  StreamGuess guess(bounds.asObject());
  std::vector<Outcome> outcomes = answerAll(connections, calls, longest, connections.size() > 1 ? &guess : nullptr);
  for (size_t i = 0; i < calls.size(); ++i) {
    for (std::string& notice : outcomes[i].notices) notices.add(std::move(notice));
    if (outcomes[i].answer) {
      answers.insert_or_assign(calls[i].key, std::move(*outcomes[i].answer));
    } else {
      errors[calls[i].key] = json::Value(std::move(outcomes[i].error));
    }
  }

  // Seconds per day for each stream type of the totals (the by_stream list
  // of the first answer that has one, in the answers' order): a PerStream
  // tool answers with the day totals of the one stream type it is given.
  std::vector<std::string> streamTypes;
  for (const auto& [tool, answer] : answers) {
    streamTypes = streamTypesOf(answer);
    if (!streamTypes.empty()) break;
  }
  const std::vector<Call> perStream = perStreamCalls(streamTypes, bounds.asObject());
  std::optional<std::vector<Outcome>> guessed = guess.takeIfRight(streamTypes);
  std::vector<Outcome> streamOutcomes = guessed ? std::move(*guessed) : answerAll(connections, perStream);
  json::Array byStream;
  for (size_t i = 0; i < perStream.size(); ++i) {
    for (std::string& notice : streamOutcomes[i].notices) notices.add(std::move(notice));
    if (streamOutcomes[i].answer) {
      byStream.emplace_back(json::Object{{"stream_type", json::Value(perStream[i].key)},
                                         {"answer", std::move(*streamOutcomes[i].answer)}});
    } else {
      errors[perStream[i].tool] = json::Value(std::move(streamOutcomes[i].error));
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
