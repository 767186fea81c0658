// Text services: full Unicode case mapping, the two trimming rules the
// program uses, and UTF-8 validation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::platform {

// Full Unicode case mapping in the root locale; lengths may change
// ("İ" lower-cases to two code points, "ß" upper-cases to "SS").
std::string toLower(std::string_view utf8);
std::string toUpper(std::string_view utf8);

// Removes code points with the Unicode White_Space property (blanks, tabs,
// line breaks, no-break spaces, ...) from both ends.
std::string trimWhitespace(std::string_view utf8);
// Removes only U+0020 and U+0009 from both ends; line breaks stay.
std::string trimBlanksAndTabs(std::string_view text);

bool isValidUtf8(std::string_view bytes);
// Replaces every ill-formed sequence by U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

// Strict base-10 signed 64-bit integer: an optional '+' or '-' followed by one
// or more ASCII digits and nothing else. False on any other text or overflow.
bool parseInt64(std::string_view text, int64_t& out);

// strtod in the C locale; true only when the whole text was read and no range
// error was reported.
bool parseDouble(std::string_view text, double& out);

// The shortest text that reads back as the same double, without a trailing
// ".0" (7.0 -> "7", 2.5 -> "2.5", 1e20 -> "1e+20").
std::string formatNumber(double v);

// The candidate closest to `word` by edit distance (insertions, deletions,
// substitutions and swaps of adjacent bytes, ignoring ASCII case and treating
// "-", "_" and " " alike), when it is within `maxDistance` edits and not the
// word itself; ties go to the earlier candidate.
std::optional<std::string> nearestName(std::string_view word, const std::vector<std::string_view>& candidates,
                                       size_t maxDistance);

}  // namespace velk::platform
