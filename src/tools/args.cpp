#include "tools/args.h"

#include <cmath>

#include "platform/text.h"

namespace velk::tools {

namespace {

const json::Value* lookup(Arguments args, const char* key) {
  if (args == nullptr) return nullptr;
  const json::Value* v = args->find(key);
  if (v == nullptr || v->isNull()) return nullptr;
  return v;
}

}  // namespace

std::optional<std::string> stringArg(Arguments args, const char* key) {
  const json::Value* v = lookup(args, key);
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
    default: return std::nullopt;
  }
}

int64_t intArg(Arguments args, const char* key, int64_t defaultValue) {
  const json::Value* v = lookup(args, key);
  if (v == nullptr) return defaultValue;
  switch (v->kind()) {
    case json::Value::Kind::Boolean: return v->asBool() ? 1 : 0;
    case json::Value::Kind::Integer: return v->asInteger();
    case json::Value::Kind::Real: {
      const double t = std::trunc(v->asReal());
      // [-2^63, 2^63): both bounds are exact doubles.
      if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) return defaultValue;
      return static_cast<int64_t>(t);
    }
    case json::Value::Kind::String: {
      int64_t out = 0;
      return platform::parseInt64(v->asString(), out) ? out : defaultValue;
    }
    default: return defaultValue;
  }
}

double doubleArg(Arguments args, const char* key, double defaultValue) {
  const json::Value* v = lookup(args, key);
  if (v == nullptr) return defaultValue;
  double out = defaultValue;
  switch (v->kind()) {
    case json::Value::Kind::Boolean: out = v->asBool() ? 1 : 0; break;
    case json::Value::Kind::Integer: out = static_cast<double>(v->asInteger()); break;
    case json::Value::Kind::Real: out = v->asReal(); break;
    case json::Value::Kind::String: {
      const std::string& s = v->asString();
      if (s.empty() || std::string_view(" \t\n\v\f\r").find(s[0]) != std::string_view::npos) return defaultValue;
      if (!platform::parseDouble(s, out)) return defaultValue;
      break;
    }
    default: return defaultValue;
  }
  return std::isfinite(out) ? out : defaultValue;
}

int64_t limitArg(Arguments args, const char* key, int64_t defaultValue, int64_t maximum) {
  const int64_t v = intArg(args, key, defaultValue);
  return v < 1 ? 1 : v > maximum ? maximum : v;
}

}  // namespace velk::tools
