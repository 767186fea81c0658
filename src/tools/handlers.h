// Every tool handler, grouped by the source file of its family; the catalog
// entry of each tool (catalog.cpp) points at its handler. A handler
// reads its arguments through the accessors of args.h, queries the database
// and returns its result as JSON text (serializeResult); it fails only with
// HandlerError::missingArgument or a DatabaseError.
#pragma once

#include <string>

#include "db/database.h"
#include "tools/args.h"

namespace velk::tools {

// schema.cpp
std::string getSchema(Arguments, const db::Database&);

// totals.cpp
std::string getRangeTotals(Arguments, const db::Database&);
std::string getToday(Arguments, const db::Database&);
std::string getTopApps(Arguments, const db::Database&);
std::string getTopCategories(Arguments, const db::Database&);
std::string getSessions(Arguments, const db::Database&);
std::string getWebUsage(Arguments, const db::Database&);
std::string getMediaUsage(Arguments, const db::Database&);

// distributions.cpp
std::string getHourlyDistribution(Arguments, const db::Database&);
std::string getDailyTrend(Arguments, const db::Database&);
std::string getWeekdayBreakdown(Arguments, const db::Database&);
std::string getAppDetail(Arguments, const db::Database&);

// session_analysis.cpp
std::string getLongestSessions(Arguments, const db::Database&);
std::string getSessionBuckets(Arguments, const db::Database&);
std::string getFocusBlocks(Arguments, const db::Database&);
std::string getContextSwitches(Arguments, const db::Database&);
std::string getAppTransitions(Arguments, const db::Database&);

// inventory.cpp
std::string getDevices(Arguments, const db::Database&);
std::string getStreamTypes(Arguments, const db::Database&);
std::string getCategoryMappings(Arguments, const db::Database&);
std::string getMetadataHashBreakdown(Arguments, const db::Database&);

// comparison.cpp
std::string comparePeriods(Arguments, const db::Database&);
std::string getNewApps(Arguments, const db::Database&);
std::string getAbandonedApps(Arguments, const db::Database&);

// calendar_patterns.cpp
std::string getHeatmap(Arguments, const db::Database&);
std::string getDailyAppBreakdown(Arguments, const db::Database&);
std::string getCategoryTrend(Arguments, const db::Database&);
std::string getFirstLastUse(Arguments, const db::Database&);
std::string getActiveDays(Arguments, const db::Database&);
std::string getUsageStreaks(Arguments, const db::Database&);

// day_shape.cpp
std::string getTimeOfDaySplit(Arguments, const db::Database&);
std::string getWeekendVsWeekday(Arguments, const db::Database&);
std::string getPickupCount(Arguments, const db::Database&);
std::string getTypicalDay(Arguments, const db::Database&);

// raw_query.cpp
std::string rawQuery(Arguments, const db::Database&);

// input_tracking.cpp
std::string getCursorHeatmap(Arguments, const db::Database&);
std::string getTopTypedWords(Arguments, const db::Database&);
std::string getTopTypedKeys(Arguments, const db::Database&);
std::string getTypingIntensity(Arguments, const db::Database&);
std::string getInputEventCounts(Arguments, const db::Database&);

}  // namespace velk::tools
