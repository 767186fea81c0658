// Range specifiers and date texts: resolveRange at a few fixed present
// moments, and parseLocalDate on every piece of the input.
//
// Input: `since`, then optionally a NUL byte and `until`. An empty input
// leaves both absent. The input's length picks the present moment, so every
// specifier meets each of them.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "fuzz_target.h"
#include "platform/calendar.h"
#include "platform/text.h"
#include "time/range.h"
#include "time/range_words.h"

namespace {

using velk::fuzz::excerpt;
using velk::fuzz::isTimestampText;
using velk::platform::Instant;

// Unix milliseconds; TZ=Europe/Berlin. An ordinary afternoon, the evening
// before the spring change, the hour after the autumn change, New Year's Eve
// just before midnight, and a leap day.
constexpr std::array<Instant, 5> kNows = {
    1715780530000.0,  // 2024-05-15T15:42:10
    1711832400000.0,  // 2024-03-30T22:00:00
    1729990800000.0,  // 2024-10-27T02:00:00, the second one (CET)
    1735685999000.0,  // 2024-12-31T23:59:59
    1709208000000.0,  // 2024-02-29T13:00:00
};

struct Moment {
  Instant now;
  std::string text;        // now as a timestamp text
  std::string defaultEnd;  // the local midnight that begins the next day
};

// Formatting is costly; these texts are the same for every input.
const Moment& moment(size_t index) {
  static const std::array<Moment, kNows.size()> moments = [] {
    std::array<Moment, kNows.size()> m;
    for (size_t i = 0; i < kNows.size(); ++i) {
      const auto today = velk::platform::startOfDay(kNows[i]);
      const auto tomorrow = velk::platform::addUnits(*today, velk::platform::CalendarUnit::Day, 1);
      m[i] = Moment{kNows[i], velk::time::formatTimestamp(kNows[i]), velk::time::formatTimestamp(*tomorrow)};
    }
    return m;
  }();
  return moments[index];
}

std::string asciiUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Timestamps are held within the years 0001..9999; the last hours of that
// span format as its end, the first ones as its beginning.
bool heldAtTheEdge(const std::string& text, const std::string& formatted) {
  return (formatted == "9999-12-31T23:59:59" && text.rfind("9999-12-3", 0) == 0) ||
         (formatted == "0001-01-01T00:00:00" && text.rfind("0001-01-0", 0) == 0);
}

// A date text that parses is exactly what formatting gives back, so the
// formatted instant begins with it (the patterns without seconds or time
// stand for :00 and midnight).
void checkDate(const std::string& text) {
  const auto instant = velk::time::parseLocalDate(text);
  if (!instant) return;
  const std::string formatted = velk::time::formatTimestamp(*instant);
  const std::string context = "date: " + excerpt(text) + " formats as " + formatted;
  FUZZ_CHECK(isTimestampText(formatted), context);
  FUZZ_CHECK(formatted.rfind(asciiUpper(text), 0) == 0 || heldAtTheEdge(asciiUpper(text), formatted), context);
}

// Whether the specifier is a count and unit, and the count's sign.
std::optional<bool> countIsNegative(const std::optional<std::string>& since) {
  const std::string spec = velk::platform::toLower(velk::platform::trimBlanksAndTabs(since.value_or("7d")));
  if (spec.size() < 2 || std::string_view("dwmy").find(spec.back()) == std::string_view::npos) return std::nullopt;
  int64_t count = 0;
  if (!velk::platform::parseInt64(std::string_view(spec).substr(0, spec.size() - 1), count)) return std::nullopt;
  return count < 0;
}

}  // namespace

FUZZ_TARGET(time_range) {
  const std::string_view text = velk::fuzz::asText(data, size);
  std::optional<std::string> since, until;
  if (size > 0) {
    const size_t nul = text.find('\0');
    since = std::string(text.substr(0, nul));
    if (nul != std::string_view::npos) until = std::string(text.substr(nul + 1));
  }
  const Moment& now = moment(size % kNows.size());
  const std::string& nowText = now.text;

  const velk::time::TimeRange range = velk::time::resolveRange(since, until, now.now);
  const std::string context = "since: " + excerpt(since.value_or("<absent>")) +
                              "\nuntil: " + excerpt(until.value_or("<absent>")) + "\nnow: " + nowText +
                              "\nrange: " + range.start + " .. " + range.end;
  FUZZ_CHECK(isTimestampText(range.start), context);
  FUZZ_CHECK(isTimestampText(range.end), context);

  // A date given as the end is the end. Otherwise the end is never later
  // than the start of tomorrow: a word as the end means the start of its
  // period, and a period word as the start ends the range with its period.
  const auto end = until ? velk::time::parseLocalDate(*until) : std::nullopt;
  if (end) {
    FUZZ_CHECK(range.end == velk::time::formatTimestamp(*end), context);
  } else {
    FUZZ_CHECK(range.end <= now.defaultEnd, context);
    const std::string word = velk::platform::toLower(velk::platform::trimBlanksAndTabs(since.value_or("7d")));
    const bool namesPeriod = std::find(velk::time::kRangeWords.begin(), velk::time::kRangeWords.end(), word) !=
                             velk::time::kRangeWords.end();
    if (!until && !namesPeriod) FUZZ_CHECK(range.end == now.defaultEnd, context);
  }

  // Counts go back from now, negative counts forward.
  if (const auto negative = countIsNegative(since)) {
    FUZZ_CHECK(*negative ? range.start >= nowText : range.start <= nowText, context);
  }

  if (since) checkDate(*since);
  if (until) checkDate(*until);
  return 0;
}
