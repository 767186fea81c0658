// The catalog: the forty tools in their fixed order, each with its handler,
// title, description, behaviour hints, the JSON Schema of its arguments and
// of its answer (as tools/list shows them), the units of its answer's numbers
// and what the dashboard does with it. It is the only list of tools: the
// dispatcher, help, completion, the README table, tools/list and the report
// all read it. Handlers read arguments by their own rules.
//
// Adding a tool: one entry in toolSpecs() (catalog.cpp) and its handler
// (declared in handlers.h, defined in its family's source); a renderer in
// web/dashboard/src/renderers.js only when the entry says the page draws it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"

namespace velk::db {
class Database;
}

namespace velk::tools {

class Arguments;

// Reads its arguments, queries the database and returns its answer as JSON
// text; see handlers.h.
using Handler = std::string (*)(Arguments, const db::Database&);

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

// How calling a tool affects the world, for clients deciding whether to ask
// the person first.
struct ToolHints {
  bool readOnly = true;     // changes nothing
  bool destructive = false;  // may delete or overwrite (meaningful only when not read-only)
  bool idempotent = true;   // a repeated call has no further effect
  bool openWorld = false;   // reaches beyond the local data
};

// Every tool reads the local databases through a read-only connection.
inline constexpr ToolHints kReadOnlyTool{};

// What a number in an answer measures, where it is more than a count or a
// plain number; front ends show it accordingly.
enum class Unit { Seconds, Percent };

// A member of the answer (at any depth) and its unit.
struct FieldUnit {
  std::string member;
  Unit unit;
};

// How a report (gatherReport) runs a tool.
enum class ReportRun {
  None,
  OverRange,        // with the report's since and until, plus reportArguments
  AgainstPrevious,  // current_* as the report's range, previous_* as the one before
  PerStream,        // once per stream type of the report's totals, as stream_type
};

// What the dashboard page does with a tool.
struct DashboardUse {
  // The page has a renderer for this tool's answer on its own, so a server
  // points hosts at the page when listing the tool.
  bool drawn = false;
  ReportRun report = ReportRun::None;
  json::Object reportArguments = {};  // besides the range, for OverRange and AgainstPrevious
};

struct ToolSpec {
  ToolSpec(std::string name, Handler handler, std::string title, std::string description, std::vector<Prop> properties,
           std::vector<std::string> required, ToolGroup group, json::Value outputSchema)
      : name(std::move(name)),
        handler(handler),
        description(std::move(description)),
        properties(std::move(properties)),
        required(std::move(required)),
        group(group),
        title(std::move(title)),
        outputSchema(std::move(outputSchema)) {}
  std::string name;
  Handler handler;
  std::string description;
  std::vector<Prop> properties;
  std::vector<std::string> required;
  ToolGroup group;
  std::string title;  // a short human name
  ToolHints hints = kReadOnlyTool;
  // JSON Schema of the answer object: every key the tool always writes is
  // required, values are typed, and null is allowed where the tool can give it.
  json::Value outputSchema;
  // Extra metadata for clients (tools/list `_meta`, such as the page an MCP
  // Apps host shows with the tool); null when there is none.
  json::Value meta;
  // Members of the answer whose numbers have a unit, by member name; taken
  // from the output schema as the catalog states it.
  std::vector<FieldUnit> units;
  DashboardUse dashboard;

  // The same spec with `_meta`, for use inside the catalog's list:
  // ToolSpec{...}.withMeta(...).
  ToolSpec withMeta(json::Value m) && {
    meta = std::move(m);
    return std::move(*this);
  }
  // The same spec as the dashboard uses it: ToolSpec{...}.withDashboard(...).
  ToolSpec withDashboard(DashboardUse use) && {
    dashboard = std::move(use);
    return std::move(*this);
  }

  // The unit of the member of that name (its last part, after any "."), or
  // nothing when the catalog states none.
  std::optional<Unit> unitOf(std::string_view member) const;
};

// Which later additions an entry carries; all off gives the original shape
// {name, description, inputSchema} with properties of {type, description}.
struct EntryDetail {
  bool title = false;          // `title`
  bool hints = false;          // `annotations` (with the title and the four hints)
  bool argumentFacts = false;  // `default`, `minimum`, `maximum` in the input schema
  bool outputSchema = false;   // `outputSchema`
  bool meta = false;           // `_meta`, for tools that have one
};

// The heading of a group in help texts.
const char* groupHeading(ToolGroup group);

// The forty tools, in catalog order.
const std::vector<ToolSpec>& toolSpecs();

// {name, description, inputSchema: {type: "object", properties, [required]}}
// plus what `detail` asks for; `required` appears only when not empty.
json::Value toolEntry(const ToolSpec& spec, const EntryDetail& detail = {});
// Every entry, in catalog order, built afresh.
json::Array toolCatalog(const EntryDetail& detail = {});

// The catalog entry of that exact tool name, or nullptr: the one lookup by
// name.
const ToolSpec* findTool(std::string_view name);

}  // namespace velk::tools
