#include "tools/handler_error.h"
#include "tools/handlers.h"

namespace velk::tools {

// Not built yet.
std::string getHeatmap(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_heatmap"); }
std::string getDailyAppBreakdown(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_daily_app_breakdown"); }
std::string getCategoryTrend(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_category_trend"); }
std::string getFirstLastUse(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_first_last_use"); }
std::string getActiveDays(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_active_days"); }
std::string getUsageStreaks(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_usage_streaks"); }

}  // namespace velk::tools
