// The README's table of tools, generated from the catalog: the README holds
// it between two marker lines, a test checks that it is current, and
// scripts/update-readme.sh rewrites it.
#pragma once

#include <optional>
#include <string>

namespace velk::docs {

inline constexpr const char* kTableBegin =
    "<!-- tool table: generated from the catalog by scripts/update-readme.sh; do not edit -->\n";
inline constexpr const char* kTableEnd = "<!-- end of tool table -->\n";

// The Markdown table: per tool its name, command, first sentence and
// arguments (type, required, and the default, bounds and example where the
// catalog gives them).
std::string toolTable();

// The README with the text between the markers replaced by toolTable();
// nothing when the markers are missing.
std::optional<std::string> withCurrentToolTable(const std::string& readme);

}  // namespace velk::docs
