// Which initialize params declare the MCP Apps extension.
#include <gtest/gtest.h>

#include "mcp/apps.h"
#include "json/json_io.h"

namespace velk::mcp {
namespace {

// The params count only if capabilities.extensions is an object whose io.modelcontextprotocol/ui
// entry has a mimeTypes array containing text/html;profile=mcp-app; other types may stand beside
// it.
TEST(AppsTest, OnlyTheExtensionWithThePagesMimeTypeCounts) {
  // The false cases break that path at different steps, such as mimeTypes given as a bare string,
  // extensions given as an array, or the entry placed under experimental.
  const struct {
    const char* params;
    bool declared;
  } cases[] = {
      {R"({"capabilities":{"extensions":{"io.modelcontextprotocol/ui":{"mimeTypes":["text/html;profile=mcp-app"]}}}})", true},
      {R"({"capabilities":{"extensions":{"io.modelcontextprotocol/ui":{"mimeTypes":["text/html","text/html;profile=mcp-app"]}}}})", true},
      {R"({"capabilities":{}})", false},
      {R"({})", false},
      {R"({"capabilities":{"extensions":{"io.modelcontextprotocol/ui":{}}}})", false},
      {R"({"capabilities":{"extensions":{"io.modelcontextprotocol/ui":{"mimeTypes":["text/html"]}}}})", false},
      {R"({"capabilities":{"extensions":{"io.modelcontextprotocol/ui":{"mimeTypes":"text/html;profile=mcp-app"}}}})", false},
      {R"({"capabilities":{"extensions":{"other/ui":{"mimeTypes":["text/html;profile=mcp-app"]}}}})", false},
      {R"({"capabilities":{"extensions":["io.modelcontextprotocol/ui"]}})", false},
      {R"({"capabilities":{"experimental":{"io.modelcontextprotocol/ui":{"mimeTypes":["text/html;profile=mcp-app"]}}}})", false},
  };
  for (const auto& c : cases) {
    auto params = json::parseOrNothing(c.params);
    // Stops the test if a case is not valid JSON, since the next line dereferences the result.
    ASSERT_TRUE(params) << c.params;
    EXPECT_EQ(declaresApps(*params), c.declared) << c.params;
  }
}

}  // namespace
}  // namespace velk::mcp
