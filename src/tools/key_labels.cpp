/*
 * Maps a macOS virtual key code to the name of its key through a table of 128 entries filled in at
 * compile time. Codes without a key stay null there, and keyLabel turns both a null entry and a
 * code outside the table into an empty optional. The names are string literals, so a returned view
 * stays valid for the whole run.
 */
#include "tools/key_labels.h"

#include <array>

namespace velk::tools {

namespace {

// Indexed by virtual key code. The codes follow the physical position of a
// key, not the character it types, so the names are those printed on a US
// keyboard. Codes no key sends stay null.
constexpr std::array<const char*, 128> kLabels = [] {
  // The braces set all 128 entries to null, which the gaps below, such as 0x34 and 0x42, depend
  // on.
  std::array<const char*, 128> t{};
  t[0x00] = "A";
  t[0x01] = "S";
  t[0x02] = "D";
  t[0x03] = "F";
  t[0x04] = "H";
  t[0x05] = "G";
  t[0x06] = "Z";
  t[0x07] = "X";
  t[0x08] = "C";
  t[0x09] = "V";
  t[0x0A] = "\u00A7";  // ISO keyboards only: the key left of 1
  t[0x0B] = "B";
  t[0x0C] = "Q";
  t[0x0D] = "W";
  t[0x0E] = "E";
  t[0x0F] = "R";
  t[0x10] = "Y";
  t[0x11] = "T";
  t[0x12] = "1";
  t[0x13] = "2";
  t[0x14] = "3";
  t[0x15] = "4";
  t[0x16] = "6";
  // The digits do not run in code order: 0x16 is 6 and 0x17 is 5.
  t[0x17] = "5";
  t[0x18] = "=";
  t[0x19] = "9";
  t[0x1A] = "7";
  t[0x1B] = "-";
  t[0x1C] = "8";
  t[0x1D] = "0";
  t[0x1E] = "]";
  t[0x1F] = "O";
  t[0x20] = "U";
  t[0x21] = "[";
  t[0x22] = "I";
  t[0x23] = "P";
  t[0x24] = "Return";
  t[0x25] = "L";
  t[0x26] = "J";
  t[0x27] = "'";
  t[0x28] = "K";
  t[0x29] = ";";
  t[0x2A] = "\\";
  t[0x2B] = ",";
  t[0x2C] = "/";
  t[0x2D] = "N";
  t[0x2E] = "M";
  t[0x2F] = ".";
  t[0x30] = "Tab";
  t[0x31] = "Space";
  t[0x32] = "`";
  // This key deletes backward; 0x75 deletes forward and carries its own name.
  t[0x33] = "Delete";
  t[0x35] = "Escape";
  t[0x36] = "Right Command";
  t[0x37] = "Command";
  t[0x38] = "Shift";
  t[0x39] = "Caps Lock";
  t[0x3A] = "Option";
  t[0x3B] = "Control";
  t[0x3C] = "Right Shift";
  t[0x3D] = "Right Option";
  t[0x3E] = "Right Control";
  t[0x3F] = "Fn";
  t[0x40] = "F17";
  t[0x41] = "Keypad .";
  t[0x43] = "Keypad *";
  t[0x45] = "Keypad +";
  t[0x47] = "Keypad Clear";
  t[0x48] = "Volume Up";
  t[0x49] = "Volume Down";
  t[0x4A] = "Mute";
  t[0x4B] = "Keypad /";
  t[0x4C] = "Keypad Enter";
  t[0x4E] = "Keypad -";
  t[0x4F] = "F18";
  t[0x50] = "F19";
  t[0x51] = "Keypad =";
  t[0x52] = "Keypad 0";
  t[0x53] = "Keypad 1";
  t[0x54] = "Keypad 2";
  t[0x55] = "Keypad 3";
  t[0x56] = "Keypad 4";
  t[0x57] = "Keypad 5";
  t[0x58] = "Keypad 6";
  t[0x59] = "Keypad 7";
  t[0x5A] = "F20";
  t[0x5B] = "Keypad 8";
  t[0x5C] = "Keypad 9";
  t[0x5D] = "\u00A5";  // JIS keyboards only, like the next five
  t[0x5E] = "_";
  t[0x5F] = "Keypad ,";
  t[0x60] = "F5";
  t[0x61] = "F6";
  t[0x62] = "F7";
  t[0x63] = "F3";
  t[0x64] = "F8";
  t[0x65] = "F9";
  t[0x66] = "Eisu";
  t[0x67] = "F11";
  t[0x68] = "Kana";
  t[0x69] = "F13";
  t[0x6A] = "F16";
  t[0x6B] = "F14";
  t[0x6D] = "F10";
  t[0x6E] = "Context Menu";
  t[0x6F] = "F12";
  t[0x71] = "F15";
  t[0x72] = "Help";
  t[0x73] = "Home";
  t[0x74] = "Page Up";
  t[0x75] = "Forward Delete";
  t[0x76] = "F4";
  t[0x77] = "End";
  t[0x78] = "F2";
  t[0x79] = "Page Down";
  t[0x7A] = "F1";
  t[0x7B] = "Left Arrow";
  t[0x7C] = "Right Arrow";
  t[0x7D] = "Down Arrow";
  t[0x7E] = "Up Arrow";
  return t;
}();

}  // namespace

std::optional<std::string_view> keyLabel(int64_t code) {
  // The test runs on the signed 64-bit value, before the cast to an index. Code 127 passes and
  // finds a null entry; 128 and -1 stop here.
  if (code < 0 || code >= static_cast<int64_t>(kLabels.size())) return std::nullopt;
  const char* label = kLabels[static_cast<size_t>(code)];
  // Building a string_view from a null pointer is undefined, so gaps must leave here.
  if (label == nullptr) return std::nullopt;
  return std::string_view(label);
}

}  // namespace velk::tools
