// The command line's words for tools and their arguments, in one place: a
// tool answers to its exact name, to the name without "get_" with hyphens or
// underscores, and to a few short words; an argument is an option with
// hyphens. Help, completion, suggestions and the dispatcher all use these.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/catalog.h"

namespace velk::cli {

// The word people type for a tool: its name without "get_", with hyphens
// ("get_top_apps" -> "top-apps", "raw_query" -> "raw-query").
std::string commandName(std::string_view toolName);

// An argument as an option word: "app_name" -> "--app-name".
std::string optionName(std::string_view argument);

// Exact name, then "get_" + name, then the short words (raw for raw_query),
// after trimming and turning "-" into "_"; case-sensitive.
std::optional<std::string> resolveToolName(std::string_view word);

// Every word resolveToolName takes for the tool, its command name first and
// its exact name among them.
std::vector<std::string> toolWords(const tools::ToolSpec& spec);

}  // namespace velk::cli
