#include <gtest/gtest.h>

#include "platform/json_io.h"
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

}  // namespace
}  // namespace velk::tools
