// The catalog: the forty tools in their fixed order, each with its
// description and the JSON Schema of its arguments, as tools/list shows them.
// The catalog only describes; handlers read arguments by their own rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"

namespace velk::tools {

enum class PropKind { String, Integer, Number };

// What the handler already does with one argument (its default, the bounds
// it clamps to), so that schemas, help and completion can state it; these
// facts never change how an argument is read.
struct PropFacts {
  std::optional<json::Value> defaultValue;  // what an absent argument means
  std::optional<double> minimum;            // the handler clamps below this
  std::optional<double> maximum;            // the handler clamps above this
  std::string example;                      // one typical value, as typed on a command line
};

struct Prop {
  Prop(std::string name, PropKind kind, std::string description, PropFacts facts = {})
      : name(std::move(name)), kind(kind), description(std::move(description)), facts(std::move(facts)) {}
  std::string name;
  PropKind kind;
  std::string description;
  PropFacts facts;
};

// What a tool answers, for grouping tools in help texts; catalog order within.
enum class ToolGroup { Totals, Patterns, Sessions, Comparison, Input, Data };

struct ToolSpec {
  ToolSpec(std::string name, std::string description, std::vector<Prop> properties, std::vector<std::string> required,
           ToolGroup group, std::string title = {})
      : name(std::move(name)),
        description(std::move(description)),
        properties(std::move(properties)),
        required(std::move(required)),
        group(group),
        title(std::move(title)) {}
  std::string name;
  std::string description;
  std::vector<Prop> properties;
  std::vector<std::string> required;
  ToolGroup group;
  std::string title;  // a short human name
};

// The heading of a group in help texts.
const char* groupHeading(ToolGroup group);

// The forty tools, in catalog order.
const std::vector<ToolSpec>& toolSpecs();

// {name, description, inputSchema: {type: "object", properties, [required]}};
// `required` appears only when not empty.
json::Value toolEntry(const ToolSpec& spec);
// Every entry, in catalog order, built afresh.
json::Array toolCatalog();

bool isToolName(std::string_view name);

}  // namespace velk::tools
