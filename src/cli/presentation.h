// The command line's own options, which never reach a tool: --format,
// --table and --help, and how they, VELK_FORMAT and the kind of standard
// output decide the presentation of an answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/format.h"

namespace velk::cli {

struct FrontOptions {
  std::optional<std::string> format;  // as typed
  std::optional<std::string> table;
  bool help = false;
  std::vector<std::string> rest;  // every other word, in order
};

// Takes "--format X", "--format=X", "--table X", "--table=X" and "--help"
// out of the words, wherever they stand. Throws CLIError when --format or
// --table lacks its value.
FrontOptions takeFrontOptions(const std::vector<std::string>& words);

// --format, else VELK_FORMAT (`environmentFormat`, when set and not empty),
// else table when standard output is a terminal and json otherwise. Throws
// CLIError for a format word that is not json, table or csv.
Presentation choosePresentation(const FrontOptions& options, const std::optional<std::string>& environmentFormat,
                                bool outIsTerminal, size_t columns);

}  // namespace velk::cli
