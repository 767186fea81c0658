/*
 * Takes a tool name and optional JSON arguments, looks the tool up in the catalog and runs its
 * handler. Both public entry points share one internal path and differ only in whether they hand
 * it a collector for notices. Exceptions from the lookup or the handler reach the caller
 * unchanged.
 */
#include "tools/dispatch.h"

#include <algorithm>
#include <string_view>

#include "platform/text.h"
#include "tools/args.h"
#include "tools/catalog.h"
#include "tools/handler_error.h"

namespace velk::tools {

namespace {

// Names the arguments that the tool's schema does not have: they are
// ignored, which the caller should know (a misspelt "limt" silently gives
// the default limit).
void noteUnknownArguments(const ToolSpec& spec, const json::Value& args, Notices& notices) {
  std::vector<std::string_view> known;
  for (const Prop& p : spec.properties) known.push_back(p.name);
  for (const auto& [key, value] : args.asObject()) {
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    std::string text = key + ": " + spec.name + " has no such argument; ignored";
    // The limit grows with the key: "limt" gets 2, a key of 12 characters gets 4.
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
  const ToolSpec* spec = findTool(name);
  if (!spec) throw HandlerError::unknownTool(name);
  // Runs before the handler, so notices about unknown arguments are added ahead of the handler's
  // own.
  if (notices && args) noteUnknownArguments(*spec, *args, *notices);
  return spec->handler(Arguments(args, notices, &switchedOff), database);
}

}  // namespace

std::string callTool(const std::string& name, const json::Value* arguments, const db::Database& database,
                     const SwitchedOff& switchedOff) {
  // The null collector also skips the check for unknown arguments.
  return dispatch(name, arguments, database, nullptr, switchedOff);
}

ToolAnswer answerTool(const std::string& name, const json::Value* arguments, const db::Database& database,
                      const SwitchedOff& switchedOff) {
  Notices notices;
  ToolAnswer answer;
  answer.text = dispatch(name, arguments, database, &notices, switchedOff);
  // Read only after dispatch has filled the collector; if the handler throws, the notices are lost
  // with the answer.
  answer.notices = notices.all();
  return answer;
}

}  // namespace velk::tools
