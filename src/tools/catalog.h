// The catalog: the forty tools in their fixed order, each with its
// description and the JSON Schema of its arguments, as tools/list shows them.
// The catalog only describes; handlers read arguments by their own rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace velk::tools {

enum class PropKind { String, Integer, Number };

struct Prop {
  std::string name;
  PropKind kind;
  std::string description;
};

struct ToolSpec {
  std::string name;
  std::string description;
  std::vector<Prop> properties;
  std::vector<std::string> required;
};

// The forty tools, in catalog order.
const std::vector<ToolSpec>& toolSpecs();

// {name, description, inputSchema: {type: "object", properties, [required]}};
// `required` appears only when not empty.
json::Value toolEntry(const ToolSpec& spec);
// Every entry, in catalog order, built afresh.
json::Array toolCatalog();

bool isToolName(std::string_view name);

}  // namespace velk::tools
