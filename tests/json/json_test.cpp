/*
 * Checks the JSON reader and writer separately, then together. Reader tests parse literal text and
 * inspect the resulting Value; writer tests build a Value in memory and compare the exact text it
 * yields. Both sides signal refusal with an empty result, and the last test feeds written text
 * back through the reader.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/json_io.h"
#include "json/table.h"

namespace velk::json {
namespace {

TEST(JsonRead, KeepsIntegersAndWidensOtherNumbers) {
  // The value of c is 2^63 - 1, the largest that stays an integer; d is 2^64 - 1 and becomes a
  // real.
  auto v = parseOrNothing(R"({"a": 7, "b": 2.5, "c": 9223372036854775807, "d": 18446744073709551615,
                             "f": true, "g": null, "h": [1, "x"]})");
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->find("a")->isInteger());
  EXPECT_EQ(v->find("c")->asInteger(), std::numeric_limits<int64_t>::max());
  EXPECT_TRUE(v->find("d")->isReal());  // beyond 64 signed bits
  EXPECT_TRUE(v->find("f")->isBool());
  EXPECT_TRUE(v->find("g")->isNull());
  EXPECT_EQ(v->find("h")->asArray().size(), 2u);
  // A literal beyond the double range has no finite value: refused.
  EXPECT_FALSE(parseOrNothing("[1e400]"));
}

TEST(JsonRead, RefusesMalformedText) {
  // The byte 0xFF never occurs in UTF-8, and the trailing x shows that text left over after a
  // complete value is refused.
  for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "{'a':1}", "\"\xff\"", "{\"a\":1} x", "nul"}) {
    EXPECT_FALSE(parseOrNothing(bad)) << bad;
  }
  EXPECT_FALSE(parse("{").error.empty());
}

TEST(JsonRead, BoundsNestingInsteadOfExhaustingTheStack) {
  // Brackets are balanced, so depth alone can cause the refusal: kMaxDepth levels pass, one more
  // fails.
  std::string deep(kMaxDepth + 1, '[');
  deep += std::string(kMaxDepth + 1, ']');
  EXPECT_FALSE(parseOrNothing(deep));
  std::string ok(kMaxDepth, '[');
  ok += std::string(kMaxDepth, ']');
  EXPECT_TRUE(parseOrNothing(ok));
  // A huge unbalanced prefix fails fast too.
  EXPECT_FALSE(parseOrNothing(std::string(1'000'000, '[')));
}

TEST(JsonWrite, SortsKeysEscapesSlashesAndKeepsUnicode) {
  // Members are given out of order, b before a, so the expected text proves the sorting.
  Value v(Object{{"b", Value("a/b")}, {"a", Value("é\n\"\\\x01")}, {"c", Value(Array{})}, {"d", Value(Object{})}});
  EXPECT_EQ(*write(v, {}), R"({"a":"é\n\"\\\u0001","b":"a\/b","c":[],"d":{}})");
  EXPECT_NE(write(v, WriteOptions{.pretty = false, .escapeSlashes = false})->find("\"a/b\""), std::string::npos);
}

TEST(JsonWrite, PrettyPrintsOneMemberPerLine) {
  Value v(Object{{"x", Value(int64_t{1})}, {"y", Value(Array{Value(2.5), Value()})}});
  EXPECT_EQ(*write(v, WriteOptions{.pretty = true}), "{\n  \"x\" : 1,\n  \"y\" : [\n    2.5,\n    null\n  ]\n}");
}

TEST(JsonWrite, NumbersInShortestForm) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {{7.0, "7"}, {2.5, "2.5"}, {1e20, "1e+20"}, {0.1, "0.1"}, {-0.0, "-0"}, {1234.5678, "1234.5678"}};
  // A whole double loses its fraction, so 7.0 is written as 7 and would read back as an integer;
  // negative zero keeps its sign.
  for (const auto& c : cases) EXPECT_EQ(*write(Value(c.in), {}), c.out);
}

TEST(JsonWrite, RefusesNonFiniteNumbers) {
  EXPECT_FALSE(write(Value(std::numeric_limits<double>::infinity()), {}));
  // One NaN inside an array fails the whole write; it is not turned into null.
  EXPECT_FALSE(write(Value(Array{Value(std::nan(""))}), {}));
}

TEST(JsonWrite, ReplacesIllFormedUtf8) {
  // The literal is split because b would otherwise be read as another hex digit. EF BF BD is
  // U+FFFD, the replacement character.
  EXPECT_EQ(*write(Value(std::string("a\xff" "b")), {}), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(JsonWrite, TablesAsArraysOfObjectsWithTheLaterDuplicateColumn) {
  // Both z columns receive a value, and the later wins: 2.5 over 1 in the first row, 3 over null
  // in the second.
  auto t = std::make_shared<Table>(std::vector<std::string>{"z", "a", "z"});
  t->appendRow({Value(int64_t{1}), Value("x/y"), Value(2.5)});
  t->appendRow({Value(), Value(), Value(int64_t{3})});
  EXPECT_EQ(*write(Value(t), {}), R"([{"a":"x\/y","z":2.5},{"a":null,"z":3}])");
  EXPECT_EQ(*write(Value(std::make_shared<Table>(std::vector<std::string>{"a"})), {}), "[]");
}

TEST(JsonWrite, RoundTripsThroughTheReader) {
  Value v(Object{{"s", Value("tab\tslash/quote\"é€😀")}, {"n", Value(-12.75)}, {"i", Value(int64_t{-9})}});
  auto text = write(v, WriteOptions{.pretty = true});
  auto back = parseOrNothing(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->find("s")->asString(), "tab\tslash/quote\"é€😀");
  EXPECT_EQ(back->find("n")->asReal(), -12.75);
  EXPECT_EQ(back->find("i")->asInteger(), -9);
}

}  // namespace
}  // namespace velk::json
