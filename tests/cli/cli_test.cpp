/*
 * Pins down how command-line words become tool arguments: the JSON kind a value's text gets, how
 * option words fold into one object, the message malformed input raises, and the words that
 * resolve to a tool name. Most cases are table rows walked by a loop, so a new case is usually one
 * more row.
 */
#include <gtest/gtest.h>

#include "cli/cli.h"

namespace velk::cli {
namespace {

json::Object parse(std::vector<std::string> words) { return parseOptions(words); }

// The whole text must read as a number to become one: "7d" and " 5" stay strings. Twenty nines
// overflow a 64-bit integer and come back as Real.
TEST(ParseOptionValue, TypesByShape) {
  struct Case {
    const char* text;
    json::Value::Kind kind;
  } cases[] = {
      {"true", json::Value::Kind::Boolean}, {"FALSE", json::Value::Kind::Boolean},
      {"5", json::Value::Kind::Integer},    {"-5", json::Value::Kind::Integer},
      {"2024", json::Value::Kind::Integer}, {"0.5", json::Value::Kind::Real},
      {"1e3", json::Value::Kind::Real},     {"inf", json::Value::Kind::Real},
      {"7d", json::Value::Kind::String},    {"", json::Value::Kind::String},
      {" 5", json::Value::Kind::String},    {"99999999999999999999", json::Value::Kind::Real},
  };
  for (const auto& c : cases) EXPECT_EQ(parseOptionValue(c.text).kind(), c.kind) << c.text;
  EXPECT_EQ(parseOptionValue("Slack").asString(), "Slack");
}

TEST(ParseOptions, KeysValuesAndOverrides) {
  // An option followed by another option, or by nothing, becomes true, while "--name=" gives an
  // empty string. A single dash does not start an option, so "-5" is the value of "--neg".
  auto o = parse({"--since", "7d", "--limit", "20", "--app-name", "Slack", "--verbose", "--ratio=0.5", "--flag=TRUE",
                  "--name=", "--neg", "-5", "--last"});
  EXPECT_EQ(o["since"].asString(), "7d");
  EXPECT_EQ(o["limit"].asInteger(), 20);
  EXPECT_EQ(o["app_name"].asString(), "Slack");
  EXPECT_TRUE(o["verbose"].asBool());
  EXPECT_EQ(o["ratio"].asReal(), 0.5);
  EXPECT_TRUE(o["flag"].asBool());
  EXPECT_EQ(o["name"].asString(), "");
  EXPECT_EQ(o["neg"].asInteger(), -5);
  EXPECT_TRUE(o["last"].asBool());

  // Whichever comes later wins, whether a plain option or a key from the JSON object.
  EXPECT_EQ(parse({"--json", R"({"since":"30d","my-key":1})", "--since", "7d"})["since"].asString(), "7d");
  auto j = parse({"--since", "7d", "--args", R"({"since":"30d","my-key":1})"});
  EXPECT_EQ(j["since"].asString(), "30d");
  EXPECT_EQ(j.count("my-key"), 1u);  // JSON names are taken as they are
}

TEST(ParseOptions, ErrorsNameTheirCause) {
  struct Case {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"--json"}, "--json requires a JSON object argument"},
      {{"--args"}, "--args requires a JSON object argument"},
      {{"--json", "[1]"}, "Expected a JSON object, got: [1]"},
      {{"--"}, "Empty option name"},
      {{"-x"}, "Unexpected positional argument: -x"},
      {{"--a", "1", "stray", "x"}, "Unexpected positional argument: stray"},
  };
  for (const auto& c : cases) {
    try {
      parseOptions(c.words);
      // Reached only when nothing was thrown; without it a row that parses would pass unnoticed.
      ADD_FAILURE() << c.message;
    } catch (const Error& e) {
      EXPECT_EQ(e.description(), c.message);
    }
  }
  EXPECT_THROW(parseOptions({"--json", "{bad"}), Error);
}

// Surrounding whitespace is dropped but case counts: " today\n" resolves, "Today" does not.
TEST(ResolveToolName, NamesAliasesAndNothingElse) {
  struct Case {
    const char* word;
    const char* name;  // null: no tool
  } cases[] = {
      {"top-apps", "get_top_apps"}, {"top_apps", "get_top_apps"},     {"today", "get_today"},
      {"get_today", "get_today"},   {"compare-periods", "compare_periods"}, {"raw", "raw_query"},
      {"raw-query", "raw_query"},   {" today\n", "get_today"},        {"Today", nullptr},
      {"", nullptr},                {"nonsense", nullptr},
  };
  for (const auto& c : cases) {
    auto r = resolveToolName(c.word);
    if (c.name) {
      EXPECT_EQ(r, c.name) << c.word;
    } else {
      EXPECT_FALSE(r) << c.word;
    }
  }
}

}  // namespace
}  // namespace velk::cli
