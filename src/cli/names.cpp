/*
 * Converts between catalog names and typed words by plain text rules, and asks the catalog whether
 * the result exists. toolWords tests its candidates with resolveToolName, so the words it lists
 * and the words accepted cannot drift apart.
 */
#include "cli/names.h"

#include <algorithm>
#include <utility>

#include "platform/text.h"

namespace velk::cli {

namespace {

// Short words that stand for a tool besides the rule of commandName.
constexpr std::pair<std::string_view, std::string_view> kShortWords[] = {{"raw", "raw_query"}};

std::string hyphensToUnderscores(std::string s) {
  std::replace(s.begin(), s.end(), '-', '_');
  return s;
}

}  // namespace

std::string commandName(std::string_view toolName) {
  std::string name(toolName);
  if (name.rfind("get_", 0) == 0) name = name.substr(4);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

std::string optionName(std::string_view argument) {
  std::string name = "--" + std::string(argument);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

std::optional<std::string> resolveToolName(std::string_view word) {
  const std::string t = hyphensToUnderscores(platform::trimWhitespace(word));
  if (t.empty()) return std::nullopt;
  if (tools::findTool(t)) return t;
  if (tools::findTool("get_" + t)) return "get_" + t;
  // The typed word already has underscores here, so a short word with a hyphen in the table would
  // never match.
  for (const auto& [shortWord, tool] : kShortWords) {
    if (t == shortWord) return std::string(tool);
  }
  return std::nullopt;
}

std::vector<std::string> toolWords(const tools::ToolSpec& spec) {
  std::vector<std::string> out;
  auto add = [&](const std::string& w) {
    // A candidate that resolves to another tool is dropped, as exact names win over those
    // completed with "get_". Names of a single word give the same candidate twice, and the second
    // is skipped.
    if (std::find(out.begin(), out.end(), w) == out.end() && resolveToolName(w) == spec.name) out.push_back(w);
  };
  const std::string command = commandName(spec.name);
  add(command);
  add(hyphensToUnderscores(command));
  add(spec.name);
  for (const auto& [shortWord, tool] : kShortWords) {
    if (tool == spec.name) add(std::string(shortWord));
  }
  return out;
}

}  // namespace velk::cli
