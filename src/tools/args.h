// The three argument accessors. They never fail: a missing, null or wrongly
// typed value gives the default (or nothing). What they had to replace or
// clamp in the caller's input they say in a notice, so that the caller
// learns which value was really used.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/json.h"

namespace velk::tools {

// Sentences about the caller's input that was not used as given, in the
// order they arose, each said once; they name the argument, what was given
// and what was used instead.
class Notices {
 public:
  void add(std::string text);
  const std::vector<std::string>& all() const { return texts_; }
  bool empty() const { return texts_.empty(); }

 private:
  std::vector<std::string> texts_;
};

// The arguments of one call: an object, or nullptr when none were given
// (which behaves exactly like an empty object), and where notices go (none
// kept when nullptr). It also carries the tools switched off for the call
// (data_access.h), which the tools that describe or read any table honour.
class Arguments {
 public:
  Arguments(const json::Value* values = nullptr, Notices* notices = nullptr,  // NOLINT: implicit on purpose
            const std::set<std::string>* switchedOff = nullptr)
      : values_(values), notices_(notices), switchedOff_(switchedOff) {}

  // The value of `key`, or nullptr when it is missing or null.
  const json::Value* find(const char* key) const;
  void note(std::string text) const {
    if (notices_) notices_->add(std::move(text));
  }
  // The tools switched off for this call: none unless the caller said.
  const std::set<std::string>& switchedOff() const;

 private:
  const json::Value* values_;
  Notices* notices_;
  const std::set<std::string>* switchedOff_;
};

// Text as given; numbers (booleans count as 1 and 0) in their shortest text
// form; null, arrays and objects give nothing (noticed).
std::optional<std::string> stringArg(Arguments args, const char* key);

// Integral numbers; other numbers truncated toward zero when in the signed
// 64-bit range; texts of an optional sign and ASCII digits; else the default
// (noticed).
int64_t intArg(Arguments args, const char* key, int64_t defaultValue);

// Numbers, and texts that strtod reads whole in the C locale (no leading
// white space, no range error); else the default (noticed). A value that is
// not finite (the texts inf or nan) also gives the default: results may hold
// only finite numbers, and no tool has a use for an infinite threshold.
double doubleArg(Arguments args, const char* key, double defaultValue);

// intArg clamped into [1, maximum] (a clamp is noticed).
int64_t limitArg(Arguments args, const char* key, int64_t defaultValue, int64_t maximum);

// How a value given by the caller reads in a notice: texts quoted, other
// values as compact JSON.
std::string describeGiven(const json::Value& value);

}  // namespace velk::tools
