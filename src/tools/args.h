// The three argument accessors. They never fail: a missing, null or wrongly
// typed value gives the default (or nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json.h"

namespace velk::tools {

// The arguments of one call: an object, or nullptr when none were given
// (which behaves exactly like an empty object).
using Arguments = const json::Value*;

// Text as given; numbers (booleans count as 1 and 0) in their shortest text
// form; null, arrays and objects give nothing.
std::optional<std::string> stringArg(Arguments args, const char* key);

// Integral numbers; other numbers truncated toward zero when in the signed
// 64-bit range; texts of an optional sign and ASCII digits; else the default.
int64_t intArg(Arguments args, const char* key, int64_t defaultValue);

// Numbers, and texts that strtod reads whole in the C locale (no leading
// white space, no range error); else the default. A value that is not finite
// (the texts inf or nan) also gives the default: results may hold only
// finite numbers, and no tool has a use for an infinite threshold.
double doubleArg(Arguments args, const char* key, double defaultValue);

// intArg clamped into [1, maximum].
int64_t limitArg(Arguments args, const char* key, int64_t defaultValue, int64_t maximum);

}  // namespace velk::tools
