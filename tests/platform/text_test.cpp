/*
 * Pins down the text helpers at their edges: Unicode case mapping, trimming, number parsing and
 * UTF-8 checking. The parsers return whether the entire text was a number and deliver the value
 * through a reference argument.
 */
#include <gtest/gtest.h>

#include "platform/text.h"

namespace velk::platform {
namespace {

TEST(Text, FullUnicodeCaseMapping) {
  EXPECT_EQ(toLower("MCP"), "mcp");
  EXPECT_EQ(toLower("İ"), "i\xCC\x87");  // length changes
  EXPECT_EQ(toUpper("straße"), "STRASSE");
  EXPECT_EQ(toUpper("select"), "SELECT");
}

TEST(Text, TrimmingRules) {
  EXPECT_EQ(trimWhitespace(" \t\n\xC2\xA0x y\r\n\xE2\x80\x83"), "x y");  // NBSP and em space too
  EXPECT_EQ(trimWhitespace("   "), "");
  // The newline is neither blank nor tab, so trimming from the right stops there and keeps it.
  EXPECT_EQ(trimBlanksAndTabs(" \tx\n\t "), "x\n");
}

TEST(Text, StrictIntegers) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"20", true, 20},
      {"+5", true, 5},
      {"-5", true, -5},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"99999999999999999999", false, 0},
      {"5.0", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"+", false, 0},
      {"", false, 0},
      {"1e3", false, 0},
      {"1,000", false, 0},
  };
  for (const auto& c : cases) {
    int64_t v = 0;
    EXPECT_EQ(parseInt64(c.text, v), c.ok) << c.text;
    // The value is compared only after success, so the zeros in the failing rows are mere fillers.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(Text, WholeTextDoubles) {
  double v = 0;
  EXPECT_TRUE(parseDouble("1e3", v));
  EXPECT_EQ(v, 1000);
  EXPECT_TRUE(parseDouble("0x1p4", v));
  EXPECT_EQ(v, 16);
  EXPECT_TRUE(parseDouble("-2.5", v));
  EXPECT_FALSE(parseDouble("10s", v));
  EXPECT_FALSE(parseDouble("1e999", v));  // range error
  EXPECT_FALSE(parseDouble("", v));
  // The literal is split so that the 2 is not read as part of the octal escape, and the explicit
  // length carries the text past its zero byte.
  EXPECT_FALSE(parseDouble(std::string("1\0" "2", 3), v));
}

TEST(Text, Utf8ValidationAndRepair) {
  EXPECT_TRUE(isValidUtf8("plain é € 😀"));
  for (const char* bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
    EXPECT_FALSE(isValidUtf8(bad)) << bad;
  }
  EXPECT_EQ(sanitizeUtf8("a\xffz"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(sanitizeUtf8("a\xe2\x82z"), "a\xEF\xBF\xBDz");  // a truncated sequence is one replacement
}

}  // namespace
}  // namespace velk::platform
