#include "tools/handler_error.h"
#include "tools/handlers.h"

namespace velk::tools {

// Not built yet.
std::string getRangeTotals(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_range_totals"); }
std::string getToday(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_today"); }
std::string getTopApps(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_top_apps"); }
std::string getTopCategories(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_top_categories"); }
std::string getSessions(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_sessions"); }
std::string getWebUsage(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_web_usage"); }
std::string getMediaUsage(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_media_usage"); }

}  // namespace velk::tools
