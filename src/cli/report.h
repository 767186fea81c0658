// `velk-mcp report`: the dashboard page with one range's answers inside,
// written to a file (or standard output) and optionally opened.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"

namespace velk::cli {

struct ReportOptions {
  std::string since = "30d";
  std::optional<std::string> until;
  // A file path, "-" for standard output, or nothing for the default name
  // velk-report-<first day>_<end day>.html in the working folder (with -2,
  // -3, ... when that file exists: only -o replaces a file).
  std::optional<std::string> output;
  bool open = false;
};

// [--since RANGE] [--until DATE] [-o|--output FILE] [--open], each value
// also as --key=value. Throws CLIError for anything else.
ReportOptions parseReportOptions(const std::vector<std::string>& words);

// How many database connections the report reads with at once: the value
// of VELK_REPORT_CONNECTIONS (`value`, nothing when unset) when it is a
// positive integer, otherwise the default (one per core, at most 4). A value
// set but unusable is ignored, and `notice` says so in one line.
size_t reportConnections(const std::optional<std::string>& value, std::string& notice);

// Runs the report (arguments after the word "report"). Prints the written
// file's path, or the page itself for "-o -". A failure to open the browser
// is a notice on err: the report is written all the same.
void runReport(const std::vector<std::string>& words, const Streams& io);

// The command's usage, after "velk-mcp ".
inline constexpr std::string_view kReportUsage = "report [--since 30d] [--until DATE] [-o FILE|-] [--open]";

}  // namespace velk::cli
