#include "tools/handler_error.h"
#include "tools/handlers.h"

namespace velk::tools {

// Not built yet.
std::string comparePeriods(Arguments, const db::Database&) { throw HandlerError::unknownTool("compare_periods"); }
std::string getNewApps(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_new_apps"); }
std::string getAbandonedApps(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_abandoned_apps"); }

}  // namespace velk::tools
