#include "tools/args.h"

#include <algorithm>
#include <cmath>

#include "platform/json_io.h"
#include "platform/text.h"

namespace velk::tools {

void Notices::add(std::string text) {
  if (std::find(texts_.begin(), texts_.end(), text) == texts_.end()) texts_.push_back(std::move(text));
}

const json::Value* Arguments::find(const char* key) const {
  if (values_ == nullptr) return nullptr;
  const json::Value* v = values_->find(key);
  if (v == nullptr || v->isNull()) return nullptr;
  return v;
}

const std::set<std::string>& Arguments::switchedOff() const {
  static const std::set<std::string> kNone;
  return switchedOff_ != nullptr ? *switchedOff_ : kNone;
}

std::string describeGiven(const json::Value& value) {
  auto text = json::write(value, json::WriteOptions{.pretty = false, .escapeSlashes = false});
  return text ? *text : std::string("a value");
}

namespace {

std::string numberText(double d) { return platform::formatNumber(d); }

void noteReplaced(Arguments args, const char* key, const json::Value& given, const char* expected,
                  const std::string& used) {
  args.note(std::string(key) + ": " + describeGiven(given) + " is not " + expected + "; used " + used);
}

}  // namespace

std::optional<std::string> stringArg(Arguments args, const char* key) {
  const json::Value* v = args.find(key);
  if (v == nullptr) return std::nullopt;
  switch (v->kind()) {
    case json::Value::Kind::String: return v->asString();
    case json::Value::Kind::Boolean: return std::string(v->asBool() ? "1" : "0");
    case json::Value::Kind::Integer: return std::to_string(v->asInteger());
    case json::Value::Kind::Real: {
      const double d = v->asReal();
      if (!std::isfinite(d)) return std::nullopt;
      return platform::formatNumber(d);
    }
    default:
      args.note(std::string(key) + ": " + describeGiven(*v) + " is not a text; ignored");
      return std::nullopt;
  }
}

int64_t intArg(Arguments args, const char* key, int64_t defaultValue) {
  const json::Value* v = args.find(key);
  if (v == nullptr) return defaultValue;
  const std::string fallback = std::to_string(defaultValue);
  switch (v->kind()) {
    case json::Value::Kind::Boolean: return v->asBool() ? 1 : 0;
    case json::Value::Kind::Integer: return v->asInteger();
    case json::Value::Kind::Real: {
      const double t = std::trunc(v->asReal());
      // [-2^63, 2^63): both bounds are exact doubles.
      if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) {
        noteReplaced(args, key, *v, "a whole number in range", fallback);
        return defaultValue;
      }
      if (t != v->asReal()) noteReplaced(args, key, *v, "a whole number", numberText(t));
      return static_cast<int64_t>(t);
    }
    case json::Value::Kind::String: {
      int64_t out = 0;
      if (platform::parseInt64(v->asString(), out)) return out;
      noteReplaced(args, key, *v, "a whole number", fallback);
      return defaultValue;
    }
    default:
      noteReplaced(args, key, *v, "a whole number", fallback);
      return defaultValue;
  }
}

double doubleArg(Arguments args, const char* key, double defaultValue) {
  const json::Value* v = args.find(key);
  if (v == nullptr) return defaultValue;
  double out = defaultValue;
  bool read = true;
  switch (v->kind()) {
    case json::Value::Kind::Boolean: out = v->asBool() ? 1 : 0; break;
    case json::Value::Kind::Integer: out = static_cast<double>(v->asInteger()); break;
    case json::Value::Kind::Real: out = v->asReal(); break;
    case json::Value::Kind::String: {
      const std::string& s = v->asString();
      read = !s.empty() && std::string_view(" \t\n\v\f\r").find(s[0]) == std::string_view::npos &&
             platform::parseDouble(s, out);
      break;
    }
    default: read = false;
  }
  if (read && std::isfinite(out)) return out;
  noteReplaced(args, key, *v, "a finite number", numberText(defaultValue));
  return defaultValue;
}

int64_t limitArg(Arguments args, const char* key, int64_t defaultValue, int64_t maximum) {
  const int64_t v = intArg(args, key, defaultValue);
  if (v >= 1 && v <= maximum) return v;
  const int64_t used = v < 1 ? 1 : maximum;
  args.note(std::string(key) + ": " + std::to_string(v) + (v < 1 ? " is below the minimum 1" : " is above the maximum " + std::to_string(maximum)) +
            "; used " + std::to_string(used));
  return used;
}

}  // namespace velk::tools
