// raw_query: one free-form read-only statement, every row returned. Data
// whose tools are all switched off for the call stays closed to it.
#include "tools/data_access.h"
#include "tools/frame.h"
#include "tools/handler_error.h"
#include "tools/handlers.h"

namespace velk::tools {

std::string rawQuery(Arguments args, const db::Database& db) {
  const std::optional<std::string> sql = stringArg(args, "sql");
  if (!sql || sql->empty()) throw HandlerError::missingArgument("sql");
  json::TablePtr rows = db.readOnlyQuery(*sql, readCheck(args.switchedOff()));
  const auto count = static_cast<int64_t>(rows->rowCount());
  Object result;
  result.emplace("row_count", Value(count));
  result.emplace("rows", Value(std::move(rows)));
  return serializeResult(Value(std::move(result)));
}

}  // namespace velk::tools
