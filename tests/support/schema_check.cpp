/*
 * Walks a schema and a value side by side and gathers one line of text per mismatch, led by the
 * path to the spot. check calls itself for array items and object members with a longer path and
 * the same output list, while anyOf branches fill lists of their own, so a rejected branch leaves
 * no trace when another fits. A wrong type ends the checks at that node. Keywords it does not look
 * up are passed over silently.
 */
#include "support/schema_check.h"

#include <cmath>

namespace velk::testing {

namespace {

using json::Value;

bool hasType(const Value& value, const std::string& type) {
  if (type == "null") return value.isNull();
  if (type == "boolean") return value.isBool();
  if (type == "string") return value.isString();
  if (type == "object") return value.isObject();
  if (type == "array") return value.isArray();
  if (type == "number") return value.isInteger() || value.isReal();
  // A real without a fraction counts as an integer: 7.0 fits, 7.5 does not.
  if (type == "integer") return value.isInteger() || (value.isReal() && std::trunc(value.asReal()) == value.asReal());
  // An unknown type name matches nothing, so a misspelt one in a schema shows up as a violation.
  return false;
}

void check(const Value& schema, const Value& value, bool strict, const std::string& path, std::vector<std::string>& out) {
  // A schema may be a plain boolean: false refuses any value, true accepts it. An
  // additionalProperties of false is reported from here.
  if (!schema.isObject()) {
    if (schema.isBool() && !schema.asBool()) out.push_back(path + ": not allowed here");
    return;
  }
  if (const Value* anyOf = schema.find("anyOf"); anyOf && anyOf->isArray()) {
    // Fits when some branch takes it; otherwise the faults of every branch.
    std::vector<std::string> faults;
    for (const Value& branch : anyOf->asArray()) {
      std::vector<std::string> branchFaults;
      check(branch, value, strict, path, branchFaults);
      if (branchFaults.empty()) {
        faults.clear();
        break;
      }
      faults.insert(faults.end(), branchFaults.begin(), branchFaults.end());
    }
    if (!faults.empty()) {
      // Only the first fault is quoted, as in "$.a: fits no branch of anyOf ($.a: expected string,
      // ...)".
      out.push_back(path + ": fits no branch of anyOf (" + faults.front() + (faults.size() > 1 ? ", ..." : "") + ")");
      return;
    }
  }
  if (const Value* type = schema.find("type")) {
    bool ok = false;
    std::string names;
    if (type->isString()) {
      ok = hasType(value, type->asString());
      names = type->asString();
    } else if (type->isArray()) {
      // One matching name is enough; a list of string and null that fails reads "expected string
      // or null".
      for (const Value& t : type->asArray()) {
        if (t.isString()) {
          ok = ok || hasType(value, t.asString());
          names += (names.empty() ? "" : " or ") + t.asString();
        }
      }
    }
    if (!ok) {
      out.push_back(path + ": expected " + names);
      return;
    }
  }
  const auto number = [](const Value& v) { return v.isInteger() ? static_cast<double>(v.asInteger()) : v.asReal(); };
  if (value.isInteger() || value.isReal()) {
    // Bounds are inclusive and compared as doubles, so an integer value can be held against a real
    // bound.
    if (const Value* m = schema.find("minimum"); m && number(value) < number(*m)) out.push_back(path + ": below minimum");
    if (const Value* m = schema.find("maximum"); m && number(value) > number(*m)) out.push_back(path + ": above maximum");
  }
  if (value.isArray()) {
    if (const Value* items = schema.find("items")) {
      for (size_t i = 0; i < value.asArray().size(); ++i) {
        check(*items, value.asArray()[i], strict, path + "[" + std::to_string(i) + "]", out);
      }
    }
  }
  if (value.isObject()) {
    const Value* properties = schema.find("properties");
    const Value* additional = schema.find("additionalProperties");
    if (const Value* required = schema.find("required"); required && required->isArray()) {
      for (const Value& key : required->asArray()) {
        if (key.isString() && value.find(key.asString()) == nullptr) out.push_back(path + ": missing " + key.asString());
      }
    }
    for (const auto& [key, member] : value.asObject()) {
      // The key's own schema comes first, then additionalProperties, then the strict complaint;
      // strict therefore adds nothing where additionalProperties is present, even as true.
      const Value* declared = properties ? properties->find(key) : nullptr;
      if (declared) {
        check(*declared, member, strict, path + "." + key, out);
      } else if (additional) {
        check(*additional, member, strict, path + "." + key, out);
      } else if (strict) {
        out.push_back(path + ": undeclared key " + key);
      }
    }
  }
}

}  // namespace

std::vector<std::string> schemaViolations(const json::Value& schema, const json::Value& value, bool strict) {
  std::vector<std::string> out;
  check(schema, value, strict, "$", out);
  return out;
}

}  // namespace velk::testing
