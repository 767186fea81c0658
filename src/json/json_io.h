// Reading and writing JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace velk::json {

// Nesting deeper than this is refused by the reader: such a document is not
// an MCP message, and refusing it keeps every later walk of the value shallow.
inline constexpr size_t kMaxDepth = 512;

struct ParseResult {
  std::optional<Value> value;
  std::string error;  // the reader's description when value is empty
};

// Strict RFC 8259 reading (UTF-8 checked inside strings). Integers that fit
// 64 signed bits stay integers; any other number becomes a double; a number
// beyond a double's range is an error. More than `maxValues` values in all
// (each number, string, array... counts one) is an error too, found before
// they are held: it bounds the memory of reading text from anywhere.
ParseResult parse(std::string_view text, size_t maxValues = SIZE_MAX);
// The value, or nothing on any error.
std::optional<Value> parseOrNothing(std::string_view text);

// The text of a number as written, when it is the value of the member `key`
// of the top-level object of `text` and reads as a double (beyond 64-bit
// integers, or with a fraction or exponent); nothing otherwise. For echoing
// such a number exactly.
std::optional<std::string> memberNumberText(std::string_view text, std::string_view key);

struct WriteOptions {
  bool pretty = false;        // indented, one member per line
  bool escapeSlashes = true;  // write "/" as "\/"
};

// Keys come out sorted in byte order. Text is UTF-8, unescaped beyond what
// JSON requires (ill-formed bytes are written as U+FFFD). Fails (nothing)
// only when a number is not finite.
std::optional<std::string> write(const Value& value, const WriteOptions& options);

// Appends the JSON string literal for text (quotes included) to out.
void appendQuoted(std::string& out, std::string_view text, bool escapeSlashes);

}  // namespace velk::json
