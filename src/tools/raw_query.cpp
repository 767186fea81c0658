// raw_query: one free-form read-only statement, every row returned.
#include "tools/frame.h"
#include "tools/handler_error.h"
#include "tools/handlers.h"

namespace velk::tools {

std::string rawQuery(Arguments args, const db::Database& db) {
  const std::optional<std::string> sql = stringArg(args, "sql");
  if (!sql || sql->empty()) throw HandlerError::missingArgument("sql");
  json::TablePtr rows = db.readOnlyQuery(*sql);
  const auto count = static_cast<int64_t>(rows->rowCount());
  Object result;
  result.emplace("row_count", Value(count));
  result.emplace("rows", Value(std::move(rows)));
  return serializeResult(Value(std::move(result)));
}

}  // namespace velk::tools
