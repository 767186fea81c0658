#include <nlohmann/json.hpp>

#include <vector>

#include "json/json_io.h"

namespace velk::json {

namespace {

// Builds a Value from nlohmann's event stream. The parser itself keeps an
// explicit stack, so only our own depth needs a bound.
class Builder {
 public:
  using number_integer_t = int64_t;
  using number_unsigned_t = uint64_t;
  using number_float_t = double;
  using string_t = std::string;
  using binary_t = nlohmann::json::binary_t;

  explicit Builder(size_t maxValues) : valuesLeft_(maxValues) {}

  bool null() { return put(Value()); }
  bool boolean(bool b) { return put(Value(b)); }
  bool number_integer(int64_t v) { return put(Value(v)); }
  bool number_unsigned(uint64_t v) {
    if (v <= static_cast<uint64_t>(INT64_MAX)) return put(Value(static_cast<int64_t>(v)));
    return put(Value(static_cast<double>(v)));
  }
  bool number_float(double v, const std::string&) { return put(Value(v)); }
  bool string(std::string& s) { return put(Value(std::move(s))); }
  bool binary(binary_t&) { return false; }
  bool start_object(size_t) {
    if (stack_.size() >= kMaxDepth) return tooDeep();
    if (!count()) return false;
    stack_.emplace_back(false);
    return true;
  }
  bool key(std::string& k) {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(size_t) {
    if (stack_.size() >= kMaxDepth) return tooDeep();
    if (!count()) return false;
    stack_.emplace_back(true);
    return true;
  }
  bool end_array() { return close(); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    return false;
  }

  std::optional<Value> result;
  const std::string& error() const { return error_; }

 private:
  // An open array or object. It holds the container itself, not a Value:
  // moving a Value (a std::variant) into a new stack slot made GCC's
  // optimiser warn that the variant's other alternatives were read
  // uninitialised, which they never are.
  struct Frame {
    explicit Frame(bool isArray) : isArray(isArray) {}
    bool isArray;
    Array array;
    Object object;
    std::string key;
  };

  bool tooDeep() {
    error_ = "JSON nesting deeper than " + std::to_string(kMaxDepth) + " levels";
    return false;
  }

  // Counts one more value; false (with the error) past the bound.
  bool count() {
    if (valuesLeft_ == 0) {
      error_ = "JSON holds too many values";
      return false;
    }
    --valuesLeft_;
    return true;
  }

  // Containers are counted when opened, so closing one puts it uncounted.
  bool put(Value v, bool counted = false) {
    if (!counted && !count()) return false;
    if (stack_.empty()) {
      result = std::move(v);
      return true;
    }
    Frame& top = stack_.back();
    if (top.isArray) {
      top.array.push_back(std::move(v));
    } else {
      // A repeated key keeps its last value.
      top.object[std::move(top.key)] = std::move(v);
      top.key.clear();
    }
    return true;
  }

  bool close() {
    Frame& top = stack_.back();
    Value done = top.isArray ? Value(std::move(top.array)) : Value(std::move(top.object));
    stack_.pop_back();
    return put(std::move(done), true);
  }

  std::vector<Frame> stack_;
  std::string error_;
  size_t valuesLeft_;
};

}  // namespace

ParseResult parse(std::string_view text, size_t maxValues) {
  Builder b(maxValues);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return ParseResult{std::nullopt, e.what()};
  }
  if (!ok || !b.result) {
    return ParseResult{std::nullopt, b.error().empty() ? std::string("invalid JSON") : b.error()};
  }
  return ParseResult{std::move(b.result), {}};
}

std::optional<Value> parseOrNothing(std::string_view text) { return parse(text).value; }

namespace {

// Follows the event stream only to catch one top-level member's number.
struct NumberFinder : nlohmann::json_sax<nlohmann::json> {
  explicit NumberFinder(std::string_view name) : name(name) {}
  bool null() override { return seen(); }
  bool boolean(bool) override { return seen(); }
  bool number_integer(number_integer_t) override { return seen(); }
  bool number_unsigned(number_unsigned_t) override { return seen(); }
  bool number_float(number_float_t, const string_t& raw) override {
    if (atKey()) found = raw;
    return seen();
  }
  bool string(string_t&) override { return seen(); }
  bool binary(binary_t&) override { return seen(); }
  bool start_object(std::size_t) override {
    const bool ok = seen();
    ++depth;
    return ok;
  }
  bool key(string_t& k) override {
    wanted = depth == 1 && k == name;
    return true;
  }
  bool end_object() override {
    --depth;
    return true;
  }
  bool start_array(std::size_t) override {
    const bool ok = seen();
    ++depth;
    return ok;
  }
  bool end_array() override {
    --depth;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool atKey() const { return depth == 1 && wanted; }
  // Stops as soon as the member's value has gone by.
  bool seen() {
    const bool done = atKey();
    wanted = false;
    return !done;
  }

  std::string_view name;
  int depth = 0;
  bool wanted = false;
  std::optional<std::string> found;
};

}  // namespace

std::optional<std::string> memberNumberText(std::string_view text, std::string_view key) {
  NumberFinder finder(key);
  try {
    nlohmann::json::sax_parse(text.begin(), text.end(), &finder, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception&) {
  }
  return finder.found;
}

}  // namespace velk::json
