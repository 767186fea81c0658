// The MCP Apps extension: a client that declares it in its initialize
// capabilities can show a server's own HTML page beside a tool's answer. The
// server then lists the page as a ui:// resource and points the tools whose
// answers it draws at it in their `_meta`. Other clients see none of this.
#pragma once

#include <string_view>

#include "json/json.h"

namespace velk::mcp {

// The key of the extension under `capabilities.extensions`.
inline constexpr std::string_view kAppsExtension = "io.modelcontextprotocol/ui";

// True when the initialize params declare the extension with the page's MIME
// type among its `mimeTypes`: {capabilities: {extensions: {kAppsExtension:
// {mimeTypes: [...]}}}}. Anything else (absent, malformed, other types only)
// is a client without it.
bool declaresApps(const json::Value& initializeParams);

// The `_meta` of a tool whose answer the page draws: {ui: {resourceUri}} and
// the older flat key "ui/resourceUri", which hosts still read.
json::Value appToolMeta();

}  // namespace velk::mcp
