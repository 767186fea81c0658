/*
 * Builds the README's Markdown table from the tool catalog and puts it between the two marker
 * lines. toolTable() writes one row per tool, joining what argument() gives for each property and
 * escaping the free text through cell(); withCurrentToolTable() splices the result into a README
 * held in memory. The files on disk are left to the callers.
 */
#include "tool_table.h"

#include <algorithm>

#include "cli/help.h"
#include "platform/text.h"
#include "tools/catalog.h"

namespace velk::docs {

namespace {

// A table cell: a "|" would end it.
std::string cell(std::string_view text) {
  // "a | b" becomes "a \| b", which Markdown shows as a plain bar.
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::string valueText(const json::Value& v) {
  if (v.isString()) return v.asString();
  if (v.isInteger()) return std::to_string(v.asInteger());
  if (v.isReal()) return platform::formatNumber(v.asReal());
  if (v.isBool()) return v.asBool() ? "true" : "false";
  return "null";
}

// The notes come in a fixed order, split by semicolons: a required property with default 7 and
// bounds 1 and 9 ends in "(required; default 7; 1 to 9)". Without notes there are no parentheses.
std::string argument(const tools::ToolSpec& spec, const tools::Prop& p) {
  std::string out = "`" + cli::optionName(p.name) + "` " + cli::kindName(p.kind);
  std::vector<std::string> notes;
  if (std::find(spec.required.begin(), spec.required.end(), p.name) != spec.required.end()) notes.push_back("required");
  if (p.facts.defaultValue) notes.push_back("default " + valueText(*p.facts.defaultValue));
  if (p.facts.minimum && p.facts.maximum) {
    notes.push_back(platform::formatNumber(*p.facts.minimum) + " to " + platform::formatNumber(*p.facts.maximum));
  } else if (p.facts.minimum) {
    notes.push_back("at least " + platform::formatNumber(*p.facts.minimum));
  } else if (p.facts.maximum) {
    notes.push_back("at most " + platform::formatNumber(*p.facts.maximum));
  }
  if (!p.facts.example.empty()) notes.push_back("e.g. `" + p.facts.example + "`");
  if (!notes.empty()) {
    out += " (";
    for (size_t i = 0; i < notes.size(); ++i) out += (i ? "; " : "") + notes[i];
    out += ")";
  }
  return out;
}

}  // namespace

std::string toolTable() {
  std::string out = "| Tool | Command | What it answers | Arguments |\n|---|---|---|---|\n";
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    std::string arguments;
    for (const tools::Prop& p : spec.properties) arguments += (arguments.empty() ? "" : ", ") + argument(spec, p);
    if (arguments.empty()) arguments = "none";
    out += "| `" + spec.name + "` | `" + cli::commandName(spec.name) + "` | " +
           cell(cli::firstSentence(spec.description)) + " | " + cell(arguments) + " |\n";
  }
  return out;
}

std::optional<std::string> withCurrentToolTable(const std::string& readme) {
  const size_t begin = readme.find(kTableBegin);
  if (begin == std::string::npos) return std::nullopt;
  const size_t contentStart = begin + std::string(kTableBegin).size();
  // The search starts behind the opening marker, so a closing marker further up is passed over.
  // Both markers stay in the result, which lets the next run find them again.
  const size_t end = readme.find(kTableEnd, contentStart);
  if (end == std::string::npos) return std::nullopt;
  return readme.substr(0, contentStart) + toolTable() + readme.substr(end);
}

}  // namespace velk::docs
