#include "tools/handler_error.h"
#include "tools/handlers.h"

namespace velk::tools {

// Not built yet.
std::string getDevices(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_devices"); }
std::string getStreamTypes(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_stream_types"); }
std::string getCategoryMappings(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_category_mappings"); }
std::string getMetadataHashBreakdown(Arguments, const db::Database&) { throw HandlerError::unknownTool("get_metadata_hash_breakdown"); }

}  // namespace velk::tools
