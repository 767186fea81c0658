// A JSON Schema checker for tests: the keywords the catalog's schemas use
// (type, anyOf, properties, required, items, additionalProperties, minimum,
// maximum), enough to hold every tool's answer to its declared shape.
#pragma once

#include <string>
#include <vector>

#include "json/json.h"

namespace velk::testing {

// Where `value` breaks `schema`, one line per fault ("$.apps[0].app_name: ...");
// empty when it conforms. Strict mode also reports object keys the schema
// does not declare, so that a schema cannot silently fall behind its tool.
std::vector<std::string> schemaViolations(const json::Value& schema, const json::Value& value, bool strict = false);

}  // namespace velk::testing
