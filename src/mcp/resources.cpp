/*
 * Holds the table of readable documents and finds an entry by its URI. Each entry pairs the fields
 * shown in a listing with a read function that fetches the text from the ResourceSources it is
 * given, so the table itself keeps no text and no link to the server.
 */
#include "mcp/resources.h"

#include "tools/dashboard.h"

namespace velk::mcp {

const std::vector<ResourceSpec>& resourceSpecs() {
  // The read functions run on each read, not when the table is built, so the schema and the guide
  // are asked for anew each time. The dashboard page needs nothing from the sources and ignores
  // them.
  static const std::vector<ResourceSpec> resources = {
      {
          .uri = "velk://schema",
          .name = "schema",
          .title = "Database schema",
          .description = "The tables and columns of the usage, category and input databases, where they are, "
                         "and whether the two optional ones are attached: the answer of get_schema.",
          .mimeType = "application/json",
          .meta = json::Value(),
          .tools = {"get_schema"},
          .appsOnly = false,
          .read = [](const ResourceSources& s) { return s.toolText("get_schema"); },
      },
      {
          .uri = "velk://guide",
          .name = "guide",
          .title = "How to answer questions with these tools",
          .description = "Local time and the range grammar, units, what the figures already account for, and "
                         "which tool answers which kind of question.",
          .mimeType = "text/markdown",
          .meta = json::Value(),
          .tools = {},
          .appsOnly = false,
          .read = [](const ResourceSources& s) { return s.guide(); },
      },
      {
          .uri = std::string(tools::kDashboardUri),
          .name = "dashboard",
          .title = "Screen-time dashboard",
          .description = "The page an MCP Apps host shows beside the answer of a chart-shaped tool: it draws "
                         "that answer as a chart and can call the tool again for another range.",
          .mimeType = std::string(tools::kDashboardMimeType),
          .meta = json::Value(),
          .tools = {},
          .appsOnly = true,
          .read = [](const ResourceSources&) { return std::string(tools::dashboardPage()); },
      },
  };
  return resources;
}

// The URI must match exactly, and an unknown one gives null. The pointer leads into the static
// table and stays valid while the program runs.
const ResourceSpec* findResource(const std::string& uri) {
  for (const ResourceSpec& r : resourceSpecs()) {
    if (r.uri == uri) return &r;
  }
  return nullptr;
}

}  // namespace velk::mcp
