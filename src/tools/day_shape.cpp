#include "tools/handler_error.h"
#include "tools/handlers.h"

namespace velk::tools {

// Not built yet.
std::string getTimeOfDaySplit(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_time_of_day_split"); }
std::string getWeekendVsWeekday(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_weekend_vs_weekday"); }
std::string getPickupCount(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_pickup_count"); }
std::string getTypicalDay(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_typical_day"); }

}  // namespace velk::tools
