#include "mcp/resources.h"

namespace velk::mcp {

const std::vector<ResourceSpec>& resourceSpecs() {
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
          .read = [](const ResourceSources& s) { return s.guide(); },
      },
  };
  return resources;
}

const ResourceSpec* findResource(const std::string& uri) {
  for (const ResourceSpec& r : resourceSpecs()) {
    if (r.uri == uri) return &r;
  }
  return nullptr;
}

}  // namespace velk::mcp
