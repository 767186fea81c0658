// The manual page (roff, man macros), built at build time from the same
// sources as `velk-mcp help`: the usage text for commands, options and
// examples, and the tool catalog for every tool and its arguments.
#pragma once

#include <string>
#include <string_view>

namespace velk::cli {

// The whole page. `usage` is the command line's usage text (kHelpText);
// `version` and `date` (yyyy-mm-dd) go into its title line.
std::string manualPage(std::string_view usage, std::string_view version, std::string_view date);

// Text made safe for a roff line: backslashes and hyphens escaped, a leading
// dot or quote neutralised, characters beyond ASCII as \[uXXXX].
std::string roffText(std::string_view text);

}  // namespace velk::cli
