// The range specifiers people type most, for help texts and shell
// completion: the fixed words resolveRange() knows, and a few counts.
#pragma once

#include <array>
#include <string_view>

namespace velk::time {

// Every word resolveRange() reads as a range of its own (tests hold the two
// to each other).
inline constexpr std::array<std::string_view, 9> kRangeWords = {
    "today", "yesterday", "this_week", "last_week", "this_month", "last_month", "this_year", "last_year", "all"};

// Counts of days, weeks, months and years ("<count><unit>"), as examples.
inline constexpr std::array<std::string_view, 5> kRangeCountExamples = {"7d", "30d", "2w", "3m", "1y"};

}  // namespace velk::time
