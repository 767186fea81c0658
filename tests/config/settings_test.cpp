/*
 * Checks how the server's settings are put together from a JSON file and environment variables.
 * resolveSettings takes the raw texts and decides the two fields separately, so a file that sets
 * one still lets a variable supply the other. Invalid input is treated as absent, and the next
 * source is tried.
 */
#include <gtest/gtest.h>

#include "config/settings.h"

namespace velk::config {
namespace {

using Names = std::set<std::string>;

// The two variables are cleaned differently: the on/off word loses its line break, so " OFF\n" is
// off, while tool names lose just spaces and tabs, so "a\n" keeps its own. Names from the file are
// not trimmed at all.
TEST(Settings, EachFieldFromTheFileThenTheEnvironmentThenTheDefault) {
  struct Case {
    const char* name;
    SettingsSources in;
    bool enabled;
    Names disabled;
  } cases[] = {
      {"nothing", {}, true, {}},
      {"file wins over variable", {R"({"enabled": false})", "1", {}}, false, {}},
      {"variable trimmed and lower-cased", {"{}", " OFF\n", {}}, false, {}},
      {"text is not a boolean", {R"({"enabled": "false"})", {}, {}}, true, {}},
      {"number 0 counts as false", {R"({"enabled": 0})", {}, {}}, false, {}},
      {"unknown word", {{}, "maybe", {}}, true, {}},
      {"empty variable", {{}, "", {}}, true, {}},
      {"yes", {{}, "yes", {}}, true, {}},
      {"empty array present wins", {R"({"disabledTools": []})", {}, "get_today"}, true, {}},
      {"array with a non-text is absent", {R"({"disabledTools": ["get_today", 3]})", {}, "get_schema"}, true,
       {"get_schema"}},
      {"variable list", {{}, {}, " get_today ,,\tget_schema,"}, true, {"get_today", "get_schema"}},
      {"line breaks stay in names", {{}, {}, "a\n,b"}, true, {"a\n", "b"}},
      {"file array as is", {R"({"disabledTools": [" x", "x", "y"]})", {}, {}}, true, {" x", "x", "y"}},
      {"top-level array ignored", {R"([{"enabled": false}])", "off", "a"}, false, {"a"}},
      {"not JSON ignored", {"enabled: false", {}, {}}, true, {}},
      {"fields decided apart", {R"({"enabled": false})", {}, "a"}, false, {"a"}},
  };
  for (const auto& c : cases) {
    MCPSettings s = resolveSettings(c.in);
    EXPECT_EQ(s.enabled, c.enabled) << c.name;
    EXPECT_EQ(s.disabledTools, c.disabled) << c.name;
  }
}

// The list is neither lower-cased nor checked against known tools, so a name in the wrong case
// disables nothing real.
TEST(Settings, DisabledNamesMatchExactly) {
  MCPSettings s = resolveSettings({{}, {}, "Get_Today,today"});
  EXPECT_FALSE(s.isDisabled("get_today"));
  EXPECT_TRUE(s.isDisabled("Get_Today"));
}

TEST(Settings, PathFromTheEnvironmentUnlessEmpty) {
  setenv("VELK_MCP_SETTINGS_PATH", "rel/s.json", 1);
  EXPECT_EQ(settingsPath(), "rel/s.json");
  setenv("VELK_MCP_SETTINGS_PATH", "", 1);
  // An empty variable counts as unset. The default depends on the home folder, so just its ending
  // is looked for.
  EXPECT_NE(settingsPath().find("/Library/Application Support/velk/mcp-settings.json"), std::string::npos);
  // The environment is shared by the whole process, so the variable is removed for the tests that
  // follow.
  unsetenv("VELK_MCP_SETTINGS_PATH");
}

}  // namespace
}  // namespace velk::config
