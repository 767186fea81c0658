/*
 * Text helpers over UTF-8 bytes: case mapping, trimming, checking and repairing encoding, strict
 * number parsing, and suggesting the nearest known name for a mistyped one. Validation and repair
 * use the same sequence check, so they agree on what is well-formed. The parsers take the whole
 * text or fail, and they write their output only on success. Name matching folds both sides first
 * and then compares them byte by byte.
 */
#include "platform/text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>

namespace velk::platform {

std::string toLower(std::string_view utf8) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // Root locale rules keep the result independent of the user's language: "I" becomes "i" even
  // under a Turkish locale.
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string toUpper(std::string_view utf8) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // The result may be longer than the input: "ß" becomes "SS".
  s.toUpper(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string trimWhitespace(std::string_view utf8) {
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const int32_t n = static_cast<int32_t>(utf8.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t i = begin;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // An ill-formed byte gives a negative c and ends the trimming, so broken bytes are kept, not
    // taken for space.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = i;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    // Steps back one whole character, never before begin, so a multi-byte space is removed
    // complete.
    U8_PREV(p, begin, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return std::string(utf8.substr(begin, end - begin));
}

std::string trimBlanksAndTabs(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return std::string(text.substr(b, e - b));
}

namespace {

// Length of the well-formed UTF-8 sequence starting at p[i], or 0 when the
// bytes there are ill-formed (overlongs, surrogates and values past U+10FFFF
// included).
size_t sequenceLength(const uint8_t* p, size_t i, size_t n) {
  const uint8_t b = p[i];
  if (b < 0x80) return 1;
  // The bounds test comes first, so a sequence cut off by the end of the text counts as ill-formed
  // and nothing is read past it.
  auto cont = [&](size_t k) { return i + k < n && (p[i + k] & 0xC0) == 0x80; };
  // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const uint8_t b1 = p[i + 1];
    if (b == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b == 0xED && b1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const uint8_t b1 = p[i + 1];
    if (b == 0xF0 && b1 < 0x90) return 0;   // overlong
    if (b == 0xF4 && b1 >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

// How many bytes one replacement character stands for: the lead byte and the
// continuation bytes that follow it, up to the length the lead byte announces.
size_t illFormedLength(const uint8_t* p, size_t i, size_t n) {
  const uint8_t b = p[i];
  // E2 82 followed by "A" gives 2, so one mark replaces both bytes and the "A" survives. A stray
  // continuation byte announces nothing and counts as 1, so the caller always moves forward.
  const size_t expected = (b >= 0xF0 && b <= 0xF4) ? 4 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xC2 && b <= 0xDF) ? 2 : 1;
  size_t k = 1;
  while (k < expected && i + k < n && (p[i + k] & 0xC0) == 0x80) ++k;
  return k;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    size_t len = sequenceLength(p, i, n);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string sanitizeUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    size_t len = sequenceLength(p, i, n);
    if (len == 0) {
      // The UTF-8 bytes of U+FFFD, the replacement character.
      out += "\xEF\xBF\xBD";
      i += illFormedLength(p, i, n);
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

bool parseInt64(std::string_view text, int64_t& out) {
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  // Refuses an empty text and a sign with no digits after it.
  if (i >= text.size()) return false;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  // Accumulate as a negative number so that INT64_MIN fits.
  int64_t value = 0;
  for (size_t k = i; k < text.size(); ++k) {
    int digit = text[k] - '0';
    // Checks that value * 10 - digit stays in range before computing it. For digit 8 the bound is
    // -922337203685477580, so -9223372036854775808 still passes; for digit 9 it is
    // -922337203685477579, and a number ending in 9 there is refused.
    if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) return false;
    value = value * 10 - digit;
  }
  if (!negative) {
    // 9223372036854775808 without a minus sign arrives here as INT64_MIN, whose negation does not
    // fit in 64 bits.
    if (value == std::numeric_limits<int64_t>::min()) return false;
    value = -value;
  }
  out = value;
  return true;
}

bool parseDouble(std::string_view text, double& out) {
  if (text.empty()) return false;
  std::string copy(text);  // strtod needs a terminated string
  if (copy.find('\0') != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(copy.c_str(), &end);
  // The number must use up the whole text, so "1.5x" fails, and ERANGE refuses values a double
  // cannot hold, such as 1e999.
  if (end != copy.c_str() + copy.size() || errno == ERANGE) return false;
  out = v;
  return true;
}

std::string formatNumber(double v) {
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 0.1 gives "0.1". Such a text fits easily in 64 bytes.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace {

// Makes case and separator style cost nothing: "Line-Width" and "line width" both become
// "line_width". Only ASCII letters are folded.
std::string foldForDistance(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-' || c == ' ') c = '_';
  }
  return out;
}

// Optimal string alignment distance: Levenshtein plus adjacent swaps, which
// are the commonest slip when typing a name.
size_t editDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i bytes of a and the first j bytes of b. The first
  // row and column are pure insertions or deletions, so each cell needs only cells already filled.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two neighbouring bytes in swapped order cost 1 instead of two substitutions: "naem" is 1
      // away from "name".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> nearestName(std::string_view word, const std::vector<std::string_view>& candidates,
                                       size_t maxDistance) {
  // Names are short; a very long word is nobody's slip and would only cost time.
  if (word.empty() || word.size() > 256) return std::nullopt;
  const std::string folded = foldForDistance(word);
  std::optional<std::string> best;
  // One past the limit, so that a distance equal to maxDistance still passes the strict comparison
  // below. That comparison also keeps the earlier candidate on a tie.
  size_t bestDistance = maxDistance + 1;
  for (std::string_view candidate : candidates) {
    // The word itself is no suggestion, but a spelling that differs only in case or separators is,
    // at distance 0.
    if (candidate == word) continue;
    const size_t distance = editDistance(folded, foldForDistance(candidate));
    if (distance < bestDistance) {
      bestDistance = distance;
      best = std::string(candidate);
    }
  }
  return best;
}

}  // namespace velk::platform
