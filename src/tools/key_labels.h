// Names of macOS virtual key codes, for showing key statistics to people.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velk::tools {

// The key's name on a US ANSI keyboard ("A", "Return", "Left Arrow",
// "Keypad 7", ...); keys that exist only on ISO or JIS keyboards are named
// by their legend. Nothing for a code no key has.
std::optional<std::string_view> keyLabel(int64_t code);

}  // namespace velk::tools
