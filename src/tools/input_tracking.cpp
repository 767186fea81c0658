#include "tools/handler_error.h"
#include "tools/handlers.h"

namespace velk::tools {

// Not built yet.
std::string getCursorHeatmap(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_cursor_heatmap"); }
std::string getTopTypedWords(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_top_typed_words"); }
std::string getTopTypedKeys(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_top_typed_keys"); }
std::string getTypingIntensity(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_typing_intensity"); }
std::string getInputEventCounts(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_input_event_counts"); }

}  // namespace velk::tools
