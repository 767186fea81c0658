#include "tools/handler_error.h"
#include "tools/handlers.h"

namespace velk::tools {

// Not built yet.
std::string getHourlyDistribution(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_hourly_distribution"); }
std::string getDailyTrend(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_daily_trend"); }
std::string getWeekdayBreakdown(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_weekday_breakdown"); }
std::string getAppDetail(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_app_detail"); }

}  // namespace velk::tools
