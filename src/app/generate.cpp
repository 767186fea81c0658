// A build-time helper, never installed: writes what packaging makes from the
// tool catalog and the prompts, so that nothing there is typed twice.
//   velk-generate man DATE OUT            the manual page
//   velk-generate manifest TEMPLATE OUT   the bundle manifest: the template
//                                         with "%TOOLS%" and "%PROMPTS%"
//                                         replaced by the lists
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/help.h"
#include "cli/manual.h"
#include "mcp/prompts.h"
#include "json/json_io.h"
#include "platform/version.h"
#include "tools/catalog.h"

namespace {

using velk::json::Array;
using velk::json::Object;
using velk::json::Value;

std::string compact(const Value& v) { return *velk::json::write(v, {.pretty = false, .escapeSlashes = false}); }

// {"name": ..., then the other members}: the writer sorts keys, and a reader
// of the manifest looks for the name first.
std::string entryText(const std::string& name, const Object& rest) {
  std::string out = "{\"name\":";
  velk::json::appendQuoted(out, name, false);
  const std::string others = compact(Value(rest));
  if (others.size() > 2) out.push_back(',');
  out.append(others, 1, std::string::npos);
  return out;
}

// The bundle's placeholders are ${arguments.NAME}; the prompts write {NAME}.
std::string bundlePromptText(const velk::mcp::PromptSpec& prompt) {
  std::string text = prompt.message;
  for (const auto& argument : prompt.arguments) {
    const std::string from = "{" + argument.name + "}";
    const std::string to = "${arguments." + argument.name + "}";
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// One entry per line, so that a change to the catalog shows as a small diff.
std::string listText(const std::vector<std::string>& entries) {
  std::string out = "[";
  for (size_t i = 0; i < entries.size(); ++i) out += (i ? ",\n    " : "\n    ") + entries[i];
  return out + "\n  ]";
}

std::string toolsList() {
  std::vector<std::string> entries;
  for (const auto& spec : velk::tools::toolSpecs()) {
    entries.push_back(entryText(spec.name, Object{{"description", Value(spec.description)}}));
  }
  return listText(entries);
}

std::string promptsList() {
  std::vector<std::string> entries;
  for (const auto& prompt : velk::mcp::promptSpecs()) {
    Array arguments;
    for (const auto& a : prompt.arguments) arguments.emplace_back(a.name);
    Object rest{{"description", Value(prompt.description)}, {"text", Value(bundlePromptText(prompt))}};
    if (!arguments.empty()) rest["arguments"] = Value(std::move(arguments));
    entries.push_back(entryText(prompt.name, rest));
  }
  return listText(entries);
}

bool replaceOnce(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos || text.find(from, at + 1) != std::string::npos) return false;
  text.replace(at, from.size(), to);
  return true;
}

// Written beside the target and renamed over it: a build stopped halfway
// leaves no truncated file that looks finished.
bool writeFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

int fail(const std::string& message) {
  std::cerr << "velk-generate: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "man") {
    if (!writeFile(args[2], velk::cli::manualPage(velk::cli::usageText(), velk::kVersion, args[1]))) {
      return fail("cannot write " + args[2]);
    }
    return 0;
  }
  if (args.size() == 3 && args[0] == "manifest") {
    std::ifstream in(args[1], std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (!in) return fail("cannot read " + args[1]);
    std::string text = buffer.str();
    if (!replaceOnce(text, "\"%TOOLS%\"", toolsList()) || !replaceOnce(text, "\"%PROMPTS%\"", promptsList())) {
      return fail(args[1] + " must hold \"%TOOLS%\" and \"%PROMPTS%\" once each");
    }
    if (const auto parsed = velk::json::parse(text); !parsed.value) {
      return fail("the manifest is not valid JSON: " + parsed.error);
    }
    if (!writeFile(args[2], text)) return fail("cannot write " + args[2]);
    return 0;
  }
  return fail("usage: velk-generate man DATE OUT | manifest TEMPLATE OUT");
}
