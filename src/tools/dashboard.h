// The screen-time dashboard: the page, embedded in the program at build time
// (web/dashboard), and the tool answers a report draws.
//
// The page is one self-contained HTML file. Carrying report data it draws a
// whole report; without data, inside an MCP host, it draws the answer of the
// one tool call the host hands it (the MCP Apps extension).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "json/json.h"

namespace velk::tools {

// Where an MCP server offers the page, and the MIME type MCP Apps hosts look
// for.
inline constexpr std::string_view kDashboardUri = "ui://velk/dashboard";
inline constexpr std::string_view kDashboardMimeType = "text/html;profile=mcp-app";

// The page as built, without data: the form served to MCP hosts.
std::string_view dashboardPage();

// The tools whose answers the page draws as a chart on their own (their
// catalog entries say so), in catalog order: the ones a server points at the
// page in their metadata.
const std::vector<std::string>& dashboardTools();

// The tools the page as built has a renderer for, in the page's order; the
// build writes them from web/dashboard/src/renderers.js.
std::vector<std::string_view> dashboardRendererNames();

// How gatherReport spreads its tool calls over database connections.
struct ReportConnections {
  // How many connections answer at once, the caller's among them (it is
  // used from the calling thread). Never more are opened than there are
  // calls to make; 0 counts as 1.
  size_t count = 1;
  // Opens one more connection on the caller's files; nullptr or an
  // exception means no more can be had, and the report goes on with those
  // it has. Unset: the caller's paths, with the caller's limits.
  std::function<std::unique_ptr<db::Database>()> open;
};

// The number of connections a report uses unless told: one per core the
// process may run on (platform::usableCores), at least 1 and at most 4
// (more only add contention for the disk and the caches over a handful of
// calls).
size_t defaultReportConnections();

// Runs the report's tools (the catalog entries with a ReportRun) through
// callTool for one range and returns
//   {range: {start, end}, previous_range: {start, end}, generated_at,
//    tools: {tool name: its answer}, errors: {tool name: description},
//    daily_by_stream: [{stream_type, answer}]}.
// The range is resolved once and handed to every tool as explicit bounds, so
// all answers cover the same instants; previous_range is the equally long
// range just before it (for compare_periods). A tool that fails lands in
// errors (for instance the input-tracking tools without their database);
// the others still answer. daily_by_stream holds the PerStream tool's answer
// (get_first_last_use) for each stream type of the totals: that stream's
// seconds per day.
// The calls run on `connections.count` connections at once, each on its own
// thread (platform/work_queue.h); the PerStream ones start as soon as an
// answer names stream types and are made again if the totals name others.
// The result is the same whatever the count, except for generated_at.
// When `notices` is given it receives, each once and in order, what the
// tools would say about their input: the range texts that could not be read
// (and what was used), an empty range, the session in progress left out.
json::Value gatherReport(const std::optional<std::string>& since, const std::optional<std::string>& until,
                         const db::Database& database, std::vector<std::string>* notices = nullptr,
                         const ReportConnections& connections = {});

// The page with the data inside (JSON, compact), which makes it a report.
// Fails only when the data cannot be written as JSON (a non-finite number).
std::string dashboardPageWith(const json::Value& data);

}  // namespace velk::tools
