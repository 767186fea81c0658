#include <gtest/gtest.h>

#include <set>

#include "platform/json_io.h"
#include "support/fixture.h"
#include "tools/catalog.h"
#include "tools/dispatch.h"
#include "tools/handler_error.h"

namespace velk::tools {
namespace {

TEST(Catalog, FortyToolsInOrderWithTheirSchemas) {
  json::Array catalog = toolCatalog();
  ASSERT_EQ(catalog.size(), 40u);
  EXPECT_EQ(catalog.front().find("name")->asString(), "get_schema");
  EXPECT_EQ(catalog.back().find("name")->asString(), "get_input_event_counts");
  std::set<std::string> names, numberProps, withRequired;
  for (const json::Value& e : catalog) {
    names.insert(e.find("name")->asString());
    const json::Value* schema = e.find("inputSchema");
    EXPECT_EQ(schema->find("type")->asString(), "object");
    if (schema->find("required")) withRequired.insert(e.find("name")->asString());
    for (const auto& [prop, def] : schema->find("properties")->asObject()) {
      EXPECT_EQ(def.asObject().size(), 2u);
      if (def.find("type")->asString() == "number") numberProps.insert(e.find("name")->asString() + "." + prop);
    }
  }
  EXPECT_EQ(names.size(), 40u);
  EXPECT_EQ(withRequired, (std::set<std::string>{"get_app_detail", "raw_query"}));
  EXPECT_EQ(numberProps,
            (std::set<std::string>{"get_focus_blocks.min_duration_seconds", "get_pickup_count.threshold_seconds"}));
  EXPECT_TRUE(catalog.front().find("inputSchema")->find("properties")->asObject().empty());
}

TEST(Catalog, TextsCarryTheirExactCharacters) {
  json::Array catalog = toolCatalog();
  auto description = [&](const std::string& name) {
    for (const auto& e : catalog) {
      if (e.find("name")->asString() == name) return e.find("description")->asString();
    }
    return std::string();
  };
  EXPECT_NE(description("get_heatmap").find("Weekday \u00d7 hour"), std::string::npos);
  EXPECT_NE(description("get_app_transitions").find("(from_app \u2192 to_app)"), std::string::npos);
  EXPECT_NE(description("get_context_switches").find("day \u2014 a proxy"), std::string::npos);
}

TEST(Dispatch, EveryCatalogNameIsRoutedAndOthersAreUnknown) {
  testing::DataFolder folder;
  auto db = folder.open();
  for (const char* name : {"Get_Today", "get_today ", "", "today"}) {
    try {
      callTool(name, nullptr, *db);
      ADD_FAILURE() << name;
    } catch (const HandlerError& e) {
      EXPECT_EQ(e.description(), std::string("Unknown tool: ") + name);
    }
  }
  for (const ToolSpec& spec : toolSpecs()) {
    try {
      callTool(spec.name, nullptr, *db);
    } catch (const HandlerError& e) {
      EXPECT_NE(e.kind(), HandlerError::Kind::UnknownTool) << spec.name;
    } catch (const Error&) {
      // Database errors (for instance without the input database) are fine here.
    }
  }
}

}  // namespace
}  // namespace velk::tools
