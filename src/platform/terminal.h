// What a terminal shows: whether output goes to one, how wide it is, and how
// many columns a text takes there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velk::platform {

// True when the descriptor is a terminal (not a pipe or a file).
bool isTerminal(int fd);

// The width in columns of the terminal on the descriptor; when it is no
// terminal (or does not say), a positive COLUMNS from the environment;
// otherwise 0, meaning "no limit".
size_t terminalColumns(int fd);

// Columns the UTF-8 text takes: East Asian wide and full-width characters
// take two, combining marks and format characters none, everything else one.
// Ill-formed bytes count one column each (they show as a replacement mark).
size_t displayWidth(std::string_view utf8);

// The text unchanged when it fits in `width` columns; otherwise its longest
// prefix of whole characters that leaves one column, followed by "…".
// A width of 0 means no limit.
std::string cutToWidth(std::string_view utf8, size_t width);

}  // namespace velk::platform
