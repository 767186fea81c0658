/*
 * Hands out a pointer into the object's own map, copying nothing.
 */
#include "json/json.h"

namespace velk::json {

const Value* Value::find(std::string_view key) const {
  if (!isObject()) return nullptr;
  const auto& o = asObject();
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

}  // namespace velk::json
