// Resources: fixed documents a client can list and read, each with a stable
// velk:// (or, for the MCP Apps page, ui://) URI and a MIME type. Adding one
// is adding an entry to the table.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "json/json.h"

namespace velk::mcp {

// What reading a resource can draw on, provided by the server.
struct ResourceSources {
  // A tool's JSON text for a call without arguments; throws velk::Error.
  std::function<std::string(const std::string& tool)> toolText;
  // The guide for the model (guide.h), for the tools offered now.
  std::function<std::string()> guide;
};

struct ResourceSpec {
  std::string uri;
  std::string name;
  std::string title;
  std::string description;
  std::string mimeType;
  json::Value meta;                // `_meta` for the listing and the contents; null when none
  std::vector<std::string> tools;  // offered only while every one of these tools is
  bool appsOnly;                   // offered only to clients with the MCP Apps extension (apps.h)
  // The text; may throw velk::Error.
  std::function<std::string(const ResourceSources&)> read;
};

// The resources, in listing order.
const std::vector<ResourceSpec>& resourceSpecs();

const ResourceSpec* findResource(const std::string& uri);

}  // namespace velk::mcp
