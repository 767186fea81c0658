// Shell completion scripts for bash, zsh and fish, built from the tool
// catalog: the commands, every tool's name and command name, each tool's
// options, and the values some options take (range words for since and
// until, the output formats, the shells).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk::cli {

// The script for "bash", "zsh" or "fish" (as typed); nothing for any other
// shell.
std::optional<std::string> completionScript(std::string_view shell);

}  // namespace velk::cli
