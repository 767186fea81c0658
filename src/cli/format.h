// How the command line shows a tool's answer: the JSON text as the tool
// wrote it, aligned tables for a person at a terminal, or CSV for a
// spreadsheet. Tools only ever produce JSON; everything here works on that
// text, so every answer renders in every format.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/catalog.h"

namespace velk::cli {

enum class Format { Json, Table, Csv };

// "json", "table" or "csv" in any letter case; nothing for other words.
std::optional<Format> parseFormat(std::string_view word);

struct Presentation {
  Format format = Format::Json;
  std::optional<std::string> table;  // --table NAME: the one list to show
  size_t columns = 0;                // width to fit tables in; 0: no limit
};

struct Rendered {
  std::string text;                // for standard output, ending in a line feed
  std::vector<std::string> notes;  // for the person, on standard error
};

// Renders the answer. Json without a table is the text unchanged (plus a
// final line feed when it lacks one). `rootName` names the list when the
// answer is an array. Tables show numbers in the units `tool` states for its
// answer; for a tool that states none (free-form SQL) or no tool, a member
// named with the word "seconds" is a duration and one with "percent" or
// "pct" a percentage. Throws CLIError when `table` names no list of the
// answer.
Rendered render(std::string_view jsonText, const Presentation& presentation, const std::string& rootName,
                const tools::ToolSpec* tool = nullptr);

// Number texts as the table shows them; exposed for tests.
// Durations: "42 s", "5 min 3 s", "3 h 12 min" (whole seconds or minutes,
// rounded; a minus sign for negative values).
std::string formatDuration(double seconds);

}  // namespace velk::cli
