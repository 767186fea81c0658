#include <gtest/gtest.h>

#include "platform/calendar.h"
#include "time/range.h"
#include "time/range_words.h"

namespace velk::time {
namespace {

class RangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setDefaultTimeZone("Europe/Berlin");
    platform::setDefaultLocale("en_GB");  // weeks begin on Monday
  }
  void TearDown() override { platform::setDefaultLocale("en_US"); }

  static platform::Instant at(const char* local) { return *parseLocalDate(local); }
  static TimeRange resolve(std::optional<std::string> since, std::optional<std::string> until = std::nullopt,
                           const char* now = "2024-05-15T15:42:10") {
    return resolveRange(since, until, at(now));
  }
};

TEST_F(RangeTest, StartBySpecifier) {
  struct Case {
    std::optional<std::string> since;
    const char* start;
    const char* end = "2024-05-16T00:00:00";
  } cases[] = {
      {std::nullopt, "2024-05-08T15:42:10"},
      {"", "2024-05-08T15:42:10"},
      {"   ", "2024-05-08T15:42:10"},
      {"today", "2024-05-15T00:00:00"},
      {" \tToday ", "2024-05-15T00:00:00"},
      // A word's range ends with its period, never after the start of tomorrow.
      {"yesterday", "2024-05-14T00:00:00", "2024-05-15T00:00:00"},
      {"this_week", "2024-05-13T00:00:00"},
      {"this_month", "2024-05-01T00:00:00"},
      {"this_year", "2024-01-01T00:00:00"},
      {"last_week", "2024-05-06T00:00:00", "2024-05-13T00:00:00"},
      {"Last_Month", "2024-04-01T00:00:00", "2024-05-01T00:00:00"},
      {"last_year", "2023-01-01T00:00:00", "2024-01-01T00:00:00"},
      {"30d", "2024-04-15T15:42:10"},
      {"7D", "2024-05-08T15:42:10"},
      {"2w", "2024-05-01T15:42:10"},
      {"1m", "2024-04-15T15:42:10"},
      {"1y", "2023-05-15T15:42:10"},
      {"+3d", "2024-05-12T15:42:10"},
      {"0d", "2024-05-15T15:42:10"},
      {"-2d", "2024-05-17T15:42:10"},
      {"2024-05-01", "2024-05-01T00:00:00"},
      {"2024-05-10T08:30", "2024-05-10T08:30:00"},  // reaches the parser as ...t08:30
      {"2024-5-1", "2024-05-08T15:42:10"},
      {"7 d", "2024-05-08T15:42:10"},
      {"d", "2024-05-08T15:42:10"},
      {"7x", "2024-05-08T15:42:10"},
      {"week", "2024-05-08T15:42:10"},
      {"99999999999d", "2024-05-15T15:42:10"},          // beyond the calendar: now
      {"5000y", "0001-01-01T00:00:00"},                  // before year 1: held at the first
      {"99999999y", "0001-01-01T00:00:00"},
      {"-8000y", "9999-12-31T23:59:59"},                 // after year 9999: held at the last
      {"-9223372036854775808d", "2024-05-15T15:42:10"},  // cannot be negated: now
      {"all", "1970-01-01T01:00:00"},
  };
  for (const auto& c : cases) {
    TimeRange r = resolve(c.since);
    EXPECT_EQ(r.start, c.start) << (c.since ? *c.since : "(absent)");
    EXPECT_EQ(r.end, c.end) << (c.since ? *c.since : "(absent)");
  }
}

TEST_F(RangeTest, EndByUntil) {
  struct Case {
    const char* until;
    const char* end;
  } cases[] = {
      {"2024-05-10", "2024-05-10T00:00:00"},
      {"2024-05-10T08:30", "2024-05-10T08:30:00"},
      {"2024-05-10T08:30:15", "2024-05-10T08:30:15"},
      {"10/05/2024", "2024-05-16T00:00:00"},
      {"tomorrow", "2024-05-16T00:00:00"},
      {"2024-05-10T08", "2024-05-16T00:00:00"},
      {" 2024-05-10", "2024-05-16T00:00:00"},  // not trimmed
      {"2024-02-30", "2024-05-16T00:00:00"},   // strict: no such day
      {"10000-01-01", "2024-05-16T00:00:00"},  // not a four-digit year
      // A word means the first moment of its period.
      {"today", "2024-05-15T00:00:00"},
      {" Yesterday", "2024-05-14T00:00:00"},
      {"this_week", "2024-05-13T00:00:00"},
      {"last_week", "2024-05-06T00:00:00"},
      {"this_month", "2024-05-01T00:00:00"},
      {"last_month", "2024-04-01T00:00:00"},
      {"this_year", "2024-01-01T00:00:00"},
      {"last_year", "2023-01-01T00:00:00"},
      // A count: where that count back from now begins.
      {"2d", "2024-05-13T15:42:10"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve("7d", std::string(c.until)).end, c.end) << "[" << c.until << "]";
  // An end of its own wins over the end of the start's period.
  EXPECT_EQ(resolve("last_month", std::string("2024-04-10")).end, "2024-04-10T00:00:00");
  EXPECT_EQ(resolve("yesterday", std::string("today")).end, "2024-05-15T00:00:00");
}

TEST_F(RangeTest, FallbacksSayWhatWasWrong) {
  struct Case {
    const char* since;
    const char* until;
    RangeFallbacks expected;
  } cases[] = {
      {"7d", "2024-05-10", {}},
      {"nope", "2024-05-10", {.since = true}},
      {"2026-02-30", "2024-05-10", {.since = true, .sinceInvalidDate = true}},
      {"2026-13-45T10:00", "2024-05-10", {.since = true, .sinceInvalidDate = true}},
      {"7d", "2026-02-30", {.until = true, .untilInvalidDate = true}},
      {"7d", "tomorrow", {.until = true}},
      {"2024-05-10", "2024-05-01", {.empty = true}},
      {"today", "today", {.empty = true}},
      {"-2d", "", {.until = true, .empty = true}},
  };
  for (const auto& c : cases) {
    RangeFallbacks got;
    resolveRange(std::string(c.since), std::string(c.until), at("2024-05-15T15:42:10"), &got);
    EXPECT_EQ(got.since, c.expected.since) << c.since << " " << c.until;
    EXPECT_EQ(got.until, c.expected.until) << c.since << " " << c.until;
    EXPECT_EQ(got.sinceInvalidDate, c.expected.sinceInvalidDate) << c.since << " " << c.until;
    EXPECT_EQ(got.untilInvalidDate, c.expected.untilInvalidDate) << c.since << " " << c.until;
    EXPECT_EQ(got.empty, c.expected.empty) << c.since << " " << c.until;
  }
}

TEST_F(RangeTest, CalendarArithmeticClampsAndKeepsWallClockAcrossDaylightSaving) {
  // One month back from 31 March lands on the last day of February.
  EXPECT_EQ(resolve("1m", std::nullopt, "2024-03-31T12:00:00").start, "2024-02-29T12:00:00");
  // Summer time began on 31 March 2024: one day back from 1 April keeps 12:00.
  EXPECT_EQ(resolve("2d", std::nullopt, "2024-04-01T12:00:00").start, "2024-03-30T12:00:00");
  EXPECT_EQ(resolve("today", std::nullopt, "2024-03-31T12:00:00").end, "2024-04-01T00:00:00");
  // A week that spans the new year.
  EXPECT_EQ(resolve("this_week", std::nullopt, "2025-01-01T09:00:00").start, "2024-12-30T00:00:00");
}

TEST_F(RangeTest, WeekStartFollowsTheLocale) {
  platform::setDefaultLocale("en_US");  // Sunday
  EXPECT_EQ(resolve("this_week").start, "2024-05-12T00:00:00");
  const TimeRange last = resolve("last_week");
  EXPECT_EQ(last.start, "2024-05-05T00:00:00");
  EXPECT_EQ(last.end, "2024-05-12T00:00:00");
}

TEST_F(RangeTest, EpochInOtherZones) {
  platform::setDefaultTimeZone("America/New_York");
  EXPECT_EQ(resolve("all").start, "1969-12-31T19:00:00");
  platform::setDefaultTimeZone("Europe/Berlin");
}

TEST_F(RangeTest, DateParsingIsStrictAndWhole) {
  EXPECT_TRUE(parseLocalDate("2024-05-10T08:30:15"));
  EXPECT_TRUE(parseLocalDate("2024-05-10"));
  for (const char* bad : {"2024-05-10 08:30", "2024-13-01", "2024-05-10T25:00", "2024-05-10Z", "", "x",
                          "2024-03-31T02:30:00" /* skipped by the clock change */}) {
    EXPECT_FALSE(parseLocalDate(bad)) << bad;
  }
  EXPECT_EQ(formatTimestamp(*parseLocalDate("2024-05-10T08:30:15")), "2024-05-10T08:30:15");
}

TEST_F(RangeTest, PrecedingRange) {
  struct Case {
    const char* since;
    const char* until;  // null: the default end
    const char* now;
    const char* previousStart;
    const char* previousEnd;
  } cases[] = {
      // The same part of the last week, month or year.
      {"this_week", nullptr, "2024-05-16T15:00:00", "2024-05-06T00:00:00", "2024-05-10T00:00:00"},
      {"This_Month", nullptr, "2024-12-17T09:00:00", "2024-11-01T00:00:00", "2024-11-18T00:00:00"},
      {"this_month", nullptr, "2024-03-30T09:00:00", "2024-02-01T00:00:00", "2024-02-29T00:00:00"},  // clamped
      {"this_year", nullptr, "2024-02-29T09:00:00", "2023-01-01T00:00:00", "2023-03-01T00:00:00"},
      // A whole past period against the whole one before it.
      {"last_month", nullptr, "2024-12-17T09:00:00", "2024-10-01T00:00:00", "2024-11-01T00:00:00"},
      {"last_week", nullptr, "2024-05-16T15:00:00", "2024-04-29T00:00:00", "2024-05-06T00:00:00"},
      {"yesterday", nullptr, "2024-05-15T15:42:10", "2024-05-13T00:00:00", "2024-05-14T00:00:00"},
      // With an end of its own, or any other range: equal length, just before.
      {"this_week", "2024-05-15", "2024-05-16T15:00:00", "2024-05-11T00:00:00", "2024-05-13T00:00:00"},
      {"7d", nullptr, "2024-05-15T15:42:10", "2024-05-01T07:24:20", "2024-05-08T15:42:10"},
      {"today", nullptr, "2024-05-15T15:42:10", "2024-05-14T00:00:00", "2024-05-15T00:00:00"},
      {"2024-05-10", nullptr, "2024-05-15T15:42:10", "2024-05-04T00:00:00", "2024-05-10T00:00:00"},
      {"2024-05-10T12:00", "2024-05-11", "2024-05-15T15:42:10", "2024-05-10T00:00:00", "2024-05-10T12:00:00"},
      // Midnights stay midnights across both daylight-saving changes.
      {"2024-03-31", "2024-04-07", "2024-05-15T15:42:10", "2024-03-24T00:00:00", "2024-03-31T00:00:00"},
      {"2024-04-01", "2024-04-08", "2024-05-15T15:42:10", "2024-03-25T00:00:00", "2024-04-01T00:00:00"},
      {"2024-10-28", "2024-11-04", "2024-12-15T15:42:10", "2024-10-21T00:00:00", "2024-10-28T00:00:00"},
  };
  for (const auto& c : cases) {
    std::optional<std::string> until;
    if (c.until) until = c.until;
    const TimeRange current = resolve(std::string(c.since), until, c.now);
    const auto previous = precedingRange(current, c.since, c.until != nullptr);
    ASSERT_TRUE(previous) << c.since;
    EXPECT_EQ(previous->start, c.previousStart) << c.since << " " << (c.until ? c.until : "");
    EXPECT_EQ(previous->end, c.previousEnd) << c.since << " " << (c.until ? c.until : "");
  }
  EXPECT_FALSE(precedingRange(TimeRange{"garbage", "2024-01-01T00:00:00"}, "7d", false));
}

// Help and completion offer these words; each must be one resolveRange reads.
TEST_F(RangeTest, OfferedWordsAreUnderstood) {
  const TimeRange fallback = resolve("not a range");
  for (std::string_view word : kRangeWords) {
    EXPECT_NE(resolve(std::string(word)).start, fallback.start) << word;
  }
  for (std::string_view count : kRangeCountExamples) {
    if (count == "7d") continue;  // the default itself
    EXPECT_NE(resolve(std::string(count)).start, fallback.start) << count;
  }
}

}  // namespace
}  // namespace velk::time
