// Prompts name tools by their catalog names, and each declares exactly the
// tools its message names, so that disabling a tool hides every prompt that
// would send the model to it.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>

#include "mcp/prompts.h"
#include "tools/catalog.h"

namespace velk::mcp {
namespace {

TEST(Prompts, DeclareExactlyTheCatalogToolsTheirMessageNames) {
  for (const PromptSpec& prompt : promptSpecs()) {
    SCOPED_TRACE(prompt.name);
    std::map<std::string, std::string> values;
    for (const PromptArgumentSpec& a : prompt.arguments) values[a.name] = "x";
    const std::string text = renderPrompt(prompt, values);
    std::set<std::string> named;
    for (const tools::ToolSpec& spec : tools::toolSpecs()) {
      // Whole names only: get_sessions must not be found inside get_sessions_x.
      for (size_t at = text.find(spec.name); at != std::string::npos; at = text.find(spec.name, at + 1)) {
        const size_t end = at + spec.name.size();
        const bool whole = (at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) &&
                           (end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'));
        if (whole) named.insert(spec.name);
      }
    }
    EXPECT_EQ(named, std::set<std::string>(prompt.tools.begin(), prompt.tools.end()));
    EXPECT_EQ(text.find('{'), std::string::npos) << text;
  }
}

TEST(Prompts, ArgumentsFillEveryPlaceholderOnceAndDefaultsStandIn) {
  const PromptSpec* app = findPrompt("app_in_depth");
  ASSERT_NE(app, nullptr);
  // A value that looks like a placeholder stays as given.
  const std::string text = renderPrompt(*app, {{"app", "{since}"}});
  EXPECT_NE(text.find("\"{since}\""), std::string::npos) << text;
  EXPECT_NE(text.find("since 30d"), std::string::npos) << text;
  const PromptArgumentSpec* period = findArgument(*findPrompt("period_against_last"), "period");
  ASSERT_NE(period, nullptr);
  EXPECT_EQ(matchingChoices(*period, "MO"), std::vector<std::string>{"month"});
  EXPECT_EQ(matchingChoices(*period, "").size(), 3u);
  EXPECT_TRUE(matchingChoices(*period, "z").empty());
}

// A fixed set of values is checked (case ignored, spelled as the choice);
// suggested values such as since's are not.
TEST(Prompts, ArgumentsWithFixedValuesAreChecked) {
  const PromptSpec& period = *findPrompt("period_against_last");
  struct Case {
    const char* value;
    std::optional<std::string> error;
    const char* used;
  } cases[] = {
      {"month", std::nullopt, "month"},
      {"YEAR", std::nullopt, "year"},
      {"", std::nullopt, ""},
      {"fortnight", "period: \"fortnight\" is not one of week, month, year", "fortnight"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> values{{"period", c.value}};
    EXPECT_EQ(checkArguments(period, values), c.error) << c.value;
    EXPECT_EQ(values["period"], c.used);
  }
  std::map<std::string, std::string> since{{"since", "fortnight"}};
  EXPECT_EQ(checkArguments(*findPrompt("focus_report"), since), std::nullopt);
}

}  // namespace
}  // namespace velk::mcp
