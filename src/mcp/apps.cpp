/*
 * Checks whether a client's initialize parameters declare the apps extension with the dashboard's
 * MIME type, and builds the metadata that points a tool at the dashboard's URI.
 */
#include "mcp/apps.h"

#include <string>

#include "tools/dashboard.h"

namespace velk::mcp {

using json::Object;
using json::Value;

bool declaresApps(const Value& initializeParams) {
  const Value* capabilities = initializeParams.find("capabilities");
  if (capabilities == nullptr || !capabilities->isObject()) return false;
  const Value* extensions = capabilities->find("extensions");
  if (extensions == nullptr || !extensions->isObject()) return false;
  const Value* apps = extensions->find(kAppsExtension);
  if (apps == nullptr || !apps->isObject()) return false;
  const Value* mimeTypes = apps->find("mimeTypes");
  if (mimeTypes == nullptr || !mimeTypes->isArray()) return false;
  // One match is enough; entries that are not strings are passed over.
  for (const Value& type : mimeTypes->asArray()) {
    if (type.isString() && type.asString() == tools::kDashboardMimeType) return true;
  }
  return false;
}

Value appToolMeta() {
  const std::string uri(tools::kDashboardUri);
  // The same URI is given twice, under a nested key and a flat one.
  return Value(Object{{"ui", Value(Object{{"resourceUri", Value(uri)}})}, {"ui/resourceUri", Value(uri)}});
}

}  // namespace velk::mcp
