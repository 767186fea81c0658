/*
 * Reads a tool call's arguments out of a JSON object, converting between JSON types where that is
 * reasonable. Each accessor looks its key up through Arguments::find, switches on the kind of
 * value found and falls back to a default or to nothing. Integer reading is split in two: readInt
 * returns a value with a description of the problem, and intArg or limitArg words the notice, so
 * that a clamp and a bad type end up in one sentence. Notices go to a shared list that drops
 * repeats.
 */
#include "tools/args.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "json/json_io.h"
#include "platform/text.h"

namespace velk::tools {

void Notices::add(std::string text) {
  if (std::find(texts_.begin(), texts_.end(), text) == texts_.end()) texts_.push_back(std::move(text));
}

const json::Value* Arguments::find(const char* key) const {
  if (values_ == nullptr) return nullptr;
  const json::Value* v = values_->find(key);
  // An explicit null counts as absent, so the accessors take their default without a notice.
  if (v == nullptr || v->isNull()) return nullptr;
  return v;
}

const std::set<std::string>& Arguments::switchedOff() const {
  // A static empty set, because the returned reference must outlive this call.
  static const std::set<std::string> kNone;
  return switchedOff_ != nullptr ? *switchedOff_ : kNone;
}

std::string describeGiven(const json::Value& value) {
  // A whole number beyond 2^53 was read as the nearest double, which is
  // not what the caller wrote (18446744073709551615 is held as 2^64):
  // written with an exponent it reads as the approximation it is.
  if (value.isReal()) {
    const double d = value.asReal();
    if (std::isfinite(d) && std::fabs(d) >= 9007199254740992.0) {
      // The shortest scientific form of a double has at most 24 characters, so the buffer
      // suffices; 2^64 comes out as 1.8446744073709552e+19.
      char buf[64];
      const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
      return std::string(buf, r.ptr);
    }
  }
  auto text = json::write(value, json::WriteOptions{.pretty = false, .escapeSlashes = false});
  return text ? *text : std::string("a value");
}

namespace {

// Negative zero equals 0, so it is replaced by plain 0.0 and a notice never shows "-0".
std::string numberText(double d) { return platform::formatNumber(d == 0 ? 0.0 : d); }

void noteReplaced(Arguments args, const char* key, const json::Value& given, const char* expected,
                  const std::string& used) {
  args.note(std::string(key) + ": " + describeGiven(given) + " is not " + expected + "; used " + used);
}

// An integer argument as read: its value, and what was wrong with the given
// value ("-0.5 is not a whole number"), empty when nothing was.
struct ReadInt {
  int64_t value;
  std::string problem;
};

ReadInt readInt(const json::Value* v, int64_t defaultValue) {
  if (v == nullptr) return {defaultValue, {}};
  const auto wrong = [&](const char* expected, int64_t used) {
    return ReadInt{used, describeGiven(*v) + " is not " + expected};
  };
  switch (v->kind()) {
    // Used as 1 or 0, as ever, but a boolean is no number: said like any
    // other value of the wrong type.
    case json::Value::Kind::Boolean: return wrong("a whole number", v->asBool() ? 1 : 0);
    case json::Value::Kind::Integer: return {v->asInteger(), {}};
    case json::Value::Kind::Real: {
      const double t = std::trunc(v->asReal());
      // [-2^63, 2^63): both bounds are exact doubles.
      if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) {
        return wrong("a whole number in range", defaultValue);
      }
      // A fraction is still used, truncated toward zero: 2.9 gives 2 and -0.5 gives 0, each with a
      // problem text.
      if (t != v->asReal()) return wrong("a whole number", static_cast<int64_t>(t));
      return {static_cast<int64_t>(t), {}};
    }
    case json::Value::Kind::String: {
      int64_t out = 0;
      if (platform::parseInt64(v->asString(), out)) return {out, {}};
      return wrong("a whole number", defaultValue);
    }
    default: return wrong("a whole number", defaultValue);
  }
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
      // Infinity and NaN give nothing here, and without a notice, unlike arrays and objects below.
      if (!std::isfinite(d)) return std::nullopt;
      return platform::formatNumber(d);
    }
    default:
      args.note(std::string(key) + ": " + describeGiven(*v) + " is not a text; ignored");
      return std::nullopt;
  }
}

int64_t intArg(Arguments args, const char* key, int64_t defaultValue) {
  const ReadInt read = readInt(args.find(key), defaultValue);
  // The notice names the value finally used, which is the truncated number for 2.9 but the default
  // for unreadable text.
  if (!read.problem.empty()) args.note(std::string(key) + ": " + read.problem + "; used " + std::to_string(read.value));
  return read.value;
}

double doubleArg(Arguments args, const char* key, double defaultValue) {
  const json::Value* v = args.find(key);
  if (v == nullptr) return defaultValue;
  double out = defaultValue;
  bool read = true;
  switch (v->kind()) {
    case json::Value::Kind::Boolean:
      out = v->asBool() ? 1 : 0;
      noteReplaced(args, key, *v, "a number", numberText(out));
      return out;
    case json::Value::Kind::Integer: out = static_cast<double>(v->asInteger()); break;
    case json::Value::Kind::Real: out = v->asReal(); break;
    case json::Value::Kind::String: {
      const std::string& s = v->asString();
      // strtod skips leading white space by itself, so " 5" has to be turned away before parsing.
      read = !s.empty() && std::string_view(" \t\n\v\f\r").find(s[0]) == std::string_view::npos &&
             platform::parseDouble(s, out);
      break;
    }
    default: read = false;
  }
  // The finite check covers real values and parsed texts alike: "inf" can be read successfully and
  // still ends in the default.
  if (read && std::isfinite(out)) return out;
  noteReplaced(args, key, *v, "a finite number", numberText(defaultValue));
  return defaultValue;
}

int64_t limitArg(Arguments args, const char* key, int64_t defaultValue, int64_t maximum) {
  const ReadInt read = readInt(args.find(key), defaultValue);
  const int64_t v = read.value;
  // The default passes through the same bounds, so a default outside [1, maximum] would be clamped
  // and noticed even when the argument is missing.
  if (v >= 1 && v <= maximum) {
    if (!read.problem.empty()) args.note(std::string(key) + ": " + read.problem + "; used " + std::to_string(v));
    return v;
  }
  const int64_t used = v < 1 ? 1 : maximum;
  // One notice with the value finally used, even when the given value was
  // first read as another number.
  const std::string bound = v < 1 ? " is below the minimum 1" : " is above the maximum " + std::to_string(maximum);
  // For key "limit" and 0.5, readInt gives 0 and a problem, and the notice reads "limit: 0.5 is
  // not a whole number, and 0 is below the minimum 1; used 1".
  args.note(std::string(key) + ": " + (read.problem.empty() ? std::to_string(v) : read.problem + ", and " + std::to_string(v)) +
            bound + "; used " + std::to_string(used));
  return used;
}

}  // namespace velk::tools
