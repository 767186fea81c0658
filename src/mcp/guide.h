// The guide for the model: how to answer questions well with these tools.
// Sent as the `instructions` of initialize and offered as a resource.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velk::mcp {

// Whether a tool is offered now (not disabled in the settings).
using ToolOffered = std::function<bool(std::string_view name)>;

// Markdown text. Advice that needs a tool not offered is left out, and the
// list of tools by kind of question is drawn from the catalog.
std::string toolGuide(const ToolOffered& offered);

}  // namespace velk::mcp
