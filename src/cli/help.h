// Help texts built from the tool catalog: the overview with every tool
// grouped by what it answers, and one tool's description and arguments.
// Nothing here restates the catalog; a tool's help shows what its entry holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/names.h"
#include "tools/catalog.h"

namespace velk::cli {

// The type word shown for an argument: "text", "integer" or "number".
const char* kindName(tools::PropKind kind);

// The first sentence of a description (up to a full stop followed by a blank
// and a capital letter), so that "e.g. x" does not end it.
std::string firstSentence(std::string_view description);

// `usage` (the command line's usage text, usageText()), then the tools under their group
// headings, one line each: command name and first sentence, each line cut to
// `columns` (0: no limit).
std::string overviewHelp(std::string_view usage, size_t columns);

// The usage text at the top of `velk-mcp help`, from the command table:
// every command with its summary, examples, and the options every tool takes.
std::string usageText();

// One command: its summary, usage line, other words for it and options; a
// command that runs a tool (sql) is described by that tool's help instead.
// Wrapped like toolHelp.
std::string commandHelp(const Command& command, size_t columns);

// One tool: its names and title, its description, a usage line, and per
// argument its option, type, whether it is required, its description, and
// the default, bounds and example where the catalog gives them. Wrapped to
// at most 80 columns (fewer when `columns` is smaller and not 0).
std::string toolHelp(const tools::ToolSpec& spec, size_t columns);

// A word as a POSIX shell reads it back: unchanged when it holds only safe
// characters, else in single quotes.
std::string shellQuote(std::string_view word);

}  // namespace velk::cli
