/*
 * Measures and cuts UTF-8 text by terminal columns, not bytes. One walk over the characters serves
 * both measuring and cutting, so the two agree on widths.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include "platform/system.h"
#include "platform/text.h"

namespace velk::platform {

namespace {

size_t charWidth(UChar32 c) {
  if (c < 0) return 1;
  const int8_t type = u_charType(c);
  if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR) return 0;
  const int eaw = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  return eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH ? 2 : 1;
}

// Calls f(byteEnd, width) for every character in turn; stops when f says so.
template <typename F>
void eachChar(std::string_view utf8, F f) {
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const int32_t n = static_cast<int32_t>(utf8.size());
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    // U8_NEXT moves i past the character and gives a negative c for ill-formed bytes, which
    // charWidth counts as one column.
    U8_NEXT(p, i, n, c);
    if (!f(static_cast<size_t>(i), charWidth(c))) return;
  }
}

}  // namespace

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

size_t terminalColumns(int fd) {
  winsize size{};
  if (isTerminal(fd) && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  int64_t columns = 0;
  // COLUMNS is free text, so anything but a whole number from 1 to 99999 is ignored.
  if (auto text = getEnv("COLUMNS"); text && parseInt64(*text, columns) && columns > 0 && columns < 100000) {
    return static_cast<size_t>(columns);
  }
  return 0;
}

size_t displayWidth(std::string_view utf8) {
  size_t width = 0;
  eachChar(utf8, [&](size_t, size_t w) {
    width += w;
    return true;
  });
  return width;
}

std::string cutToWidth(std::string_view utf8, size_t width) {
  if (width == 0 || displayWidth(utf8) <= width) return std::string(utf8);
  size_t used = 0;
  size_t end = 0;
  eachChar(utf8, [&](size_t byteEnd, size_t w) {
    // One column is kept for the ellipsis. "abcdef" at width 4 becomes "abc…"; three wide
    // characters at width 4 keep only the first, since a second would need 4 of the 3 columns
    // left. Combining marks add 0, so they stay with the last character kept.
    if (used + w > width - 1) return false;
    used += w;
    end = byteEnd;
    return true;
  });
  return std::string(utf8.substr(0, end)) + "\u2026";
}

}  // namespace velk::platform
