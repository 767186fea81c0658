#include "tools/handler_error.h"
#include "tools/handlers.h"

namespace velk::tools {

// Not built yet.
std::string getLongestSessions(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_longest_sessions"); }
std::string getSessionBuckets(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_session_buckets"); }
std::string getFocusBlocks(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_focus_blocks"); }
std::string getContextSwitches(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_context_switches"); }
std::string getAppTransitions(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_app_transitions"); }

}  // namespace velk::tools
