#include <gtest/gtest.h>

#include "json/json_io.h"
#include "tools/args.h"

namespace velk::tools {
namespace {

json::Value args(const char* text) { return *json::parseOrNothing(text); }

TEST(IntArg, RulesWithDefault25) {
  struct Case {
    const char* value;  // JSON text of the "limit" member
    int64_t expected;
  } cases[] = {
      {"20", 20},        {"\"20\"", 20},     {"\"+5\"", 5},      {"\"-5\"", -5},
      {"\"5.0\"", 25},   {"\" 5\"", 25},     {"\"5 \"", 25},     {"\"\"", 25},
      {"\"+\"", 25},     {"\"99999999999999999999\"", 25},       {"null", 25},
      {"[1]", 25},       {"{}", 25},         {"7.9", 7},         {"-7.9", -7},
      {"-0.5", 0},       {"1e300", 25},      {"true", 1},        {"false", 0},
      {"9223372036854775807", INT64_MAX},    {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 25},  // read as a double of exactly 2^63: out of range
  };
  for (const auto& c : cases) {
    json::Value a = args((std::string("{\"limit\": ") + c.value + "}").c_str());
    EXPECT_EQ(intArg(&a, "limit", 25), c.expected) << c.value;
  }
  EXPECT_EQ(intArg(nullptr, "limit", 25), 25);
}

TEST(StringArg, TextsNumbersAndTheRest) {
  json::Value a = args(R"({"s": "", "n": 42, "r": 2.5, "big": 1e20, "t": true, "f": false, "a": [], "z": null})");
  EXPECT_EQ(stringArg(&a, "s"), "");
  EXPECT_EQ(stringArg(&a, "n"), "42");
  EXPECT_EQ(stringArg(&a, "r"), "2.5");
  EXPECT_EQ(stringArg(&a, "big"), "1e+20");
  EXPECT_EQ(stringArg(&a, "t"), "1");
  EXPECT_EQ(stringArg(&a, "f"), "0");
  EXPECT_FALSE(stringArg(&a, "a"));
  EXPECT_FALSE(stringArg(&a, "z"));
  EXPECT_FALSE(stringArg(&a, "missing"));
  EXPECT_FALSE(stringArg(nullptr, "s"));
}

TEST(DoubleArg, RulesWithDefault900) {
  struct Case {
    const char* value;
    double expected;
  } cases[] = {
      {"\"1e3\"", 1000}, {"\" 1e3\"", 900}, {"\"10s\"", 900}, {"90", 90},     {"2.5", 2.5},
      {"\"0x10\"", 16},  {"\"\"", 900},     {"null", 900},    {"true", 1},     {"\"-0.5\"", -0.5},
      {"\"inf\"", 900},  {"\"NaN\"", 900},  {"\"1e999\"", 900},  // never a non-finite result
  };
  for (const auto& c : cases) {
    json::Value a = args((std::string("{\"m\": ") + c.value + "}").c_str());
    EXPECT_EQ(doubleArg(&a, "m", 900), c.expected) << c.value;
  }
}

TEST(LimitArg, ClampsIntoRange) {
  struct Case {
    const char* value;
    int64_t expected;
  } cases[] = {{"0", 1}, {"-3", 1}, {"\"abc\"", 50}, {"100000", 500}, {"499", 499}};
  for (const auto& c : cases) {
    json::Value a = args((std::string("{\"limit\": ") + c.value + "}").c_str());
    EXPECT_EQ(limitArg(&a, "limit", 50, 500), c.expected) << c.value;
  }
}

// Every replaced or clamped value is said once, naming the argument, what
// was given and what was used; values used as given say nothing.
TEST(Notices, SayWhatWasReplacedAndWhatWasUsed) {
  struct Case {
    const char* args;
    const char* notice;  // "" when the value is used as given
  } cases[] = {
      {R"({"limit": 20})", ""},
      {R"({"limit": "20"})", ""},
      {R"({"limit": null})", ""},
      {R"({"limit": "abc"})", "limit: \"abc\" is not a whole number; used 25"},
      {R"({"limit": [1]})", "limit: [1] is not a whole number; used 25"},
      {R"({"limit": 7.9})", "limit: 7.9 is not a whole number; used 7"},
      {R"({"limit": 1e300})", "limit: 1e+300 is not a whole number in range; used 25"},
      {R"({"limit": 100000})", "limit: 100000 is above the maximum 500; used 500"},
      {R"({"limit": -3})", "limit: -3 is below the minimum 1; used 1"},
      {R"({"limit": "-3x"})", "limit: \"-3x\" is not a whole number; used 25"},
      // A boolean is used as 1 or 0, and said like any other wrong type.
      {R"({"limit": true})", "limit: true is not a whole number; used 1"},
      // The value finally used, once: never "-0", never two notices.
      {R"({"limit": -0.5})", "limit: -0.5 is not a whole number, and 0 is below the minimum 1; used 1"},
      // Read as the double 2^64: shown as the approximation it is.
      {R"({"limit": 18446744073709551615})", "limit: 1.8446744073709552e+19 is not a whole number in range; used 25"},
  };
  for (const auto& c : cases) {
    json::Value a = args(c.args);
    Notices notices;
    limitArg(Arguments(&a, &notices), "limit", 25, 500);
    limitArg(Arguments(&a, &notices), "limit", 25, 500);  // asked twice, said once
    if (*c.notice == 0) {
      EXPECT_TRUE(notices.empty()) << c.args << ": " << notices.all().front();
    } else {
      EXPECT_EQ(notices.all(), std::vector<std::string>{c.notice}) << c.args;
    }
  }

  json::Value a = args(R"({"t": "soon", "u": "inf", "v": 12, "s": {"x": 1}, "b": false, "w": -0.5})");
  Notices notices;
  const Arguments noted(&a, &notices);
  EXPECT_EQ(doubleArg(noted, "t", 900), 900);
  EXPECT_EQ(doubleArg(noted, "u", 10), 10);
  EXPECT_EQ(doubleArg(noted, "v", 10), 12);
  EXPECT_FALSE(stringArg(noted, "s"));
  EXPECT_EQ(doubleArg(noted, "b", 10), 0);
  EXPECT_EQ(intArg(noted, "w", 10), 0);
  EXPECT_EQ(notices.all(), (std::vector<std::string>{"t: \"soon\" is not a finite number; used 900",
                                                     "u: \"inf\" is not a finite number; used 10",
                                                     "s: {\"x\":1} is not a text; ignored",
                                                     "b: false is not a number; used 0",
                                                     "w: -0.5 is not a whole number; used 0"}));
}

}  // namespace
}  // namespace velk::tools
