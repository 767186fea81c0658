// callTool: the one road from a tool name to its answer, shared by the MCP
// server and the command line.
#pragma once

#include <string>
#include <vector>

#include "db/database.h"
#include "json/json.h"
#include "tools/data_access.h"

namespace velk::tools {

// Runs the tool of exactly that name (case-sensitive, no aliases) with the
// arguments (an object, or nullptr for none). Throws HandlerError::unknownTool
// for any other name, and passes handler failures through unchanged.
// `switchedOff` names the tools the settings switch off for this call: the
// data only they read stays closed to raw_query and is marked so by
// get_schema (data_access.h). A front end that reads no settings passes none.
std::string callTool(const std::string& name, const json::Value* arguments, const db::Database& database,
                     const SwitchedOff& switchedOff = {});

// A tool's answer and the notices about its input: values it could not read
// or had to clamp and used a default or bound for, and argument names the
// tool does not have (with the nearest name it has, when one is close).
struct ToolAnswer {
  std::string text;
  std::vector<std::string> notices;
};

// callTool, keeping the notices.
ToolAnswer answerTool(const std::string& name, const json::Value* arguments, const db::Database& database,
                      const SwitchedOff& switchedOff = {});

}  // namespace velk::tools
