// A small JSON value type shared by every layer: tool arguments as read from
// a request, and the result dictionaries that tools build.
//
// Result rows are held compactly in a json::Table (see table.h): one list of
// column names shared by all rows, the cells in a flat vector. A Value can
// hold a Table directly, and the writer emits it as an array of objects, so a
// million-row result never becomes a million dictionaries.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velk::json {

class Value;
class Table;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;
using TablePtr = std::shared_ptr<Table>;

class Value {
 public:
  enum class Kind { Null, Boolean, Integer, Real, String, Array, Object, Table };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int v) : v_(static_cast<int64_t>(v)) {}
  Value(int64_t v) : v_(v) {}
  Value(double v) : v_(v) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}
  Value(TablePtr t) : v_(std::move(t)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Boolean; }
  bool isInteger() const { return kind() == Kind::Integer; }
  bool isReal() const { return kind() == Kind::Real; }
  // Integers, reals and booleans: the platform's reader delivers booleans as
  // the numbers 1 and 0, and every reader of arguments follows that rule.
  bool isNumber() const { return isInteger() || isReal() || isBool(); }
  bool isString() const { return kind() == Kind::String; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isObject() const { return kind() == Kind::Object; }
  bool isTable() const { return kind() == Kind::Table; }

  bool asBool() const { return std::get<bool>(v_); }
  int64_t asInteger() const { return std::get<int64_t>(v_); }
  double asReal() const { return std::get<double>(v_); }
  const std::string& asString() const { return std::get<std::string>(v_); }
  const Array& asArray() const { return std::get<Array>(v_); }
  Array& asArray() { return std::get<Array>(v_); }
  const Object& asObject() const { return std::get<Object>(v_); }
  Object& asObject() { return std::get<Object>(v_); }
  const TablePtr& asTable() const { return std::get<TablePtr>(v_); }

  // Object member lookup; nullptr when this is not an object or has no such key.
  const Value* find(std::string_view key) const;

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, Array, Object, TablePtr> v_;
};

}  // namespace velk::json
