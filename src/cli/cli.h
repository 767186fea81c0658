// The command-line front end: the commands of the command table (commands.h)
// and tool names or their words (names.h) with --key value options. One
// command per process.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/names.h"
#include "platform/error.h"
#include "json/json.h"

namespace velk::cli {

class CLIError : public Error {
 public:
  explicit CLIError(std::string message) : Error(std::move(message)) {}
};

struct Streams {
  std::function<bool(std::string_view)> out;
  std::function<bool(std::string_view)> err;
  bool outIsTerminal = false;  // answers default to tables for a person
  size_t outColumns = 0;       // the width to fit them in; 0: no limit
};

// Runs one command (arguments without the program path) and returns the exit
// status: 0 on success, 1 after an error (written to err; nothing on out).
int runCLI(const std::vector<std::string>& arguments, const Streams& io);

// --key value, --key=value, --flag, --json/--args '{...}'; later words win.
// Throws CLIError, or Error with the JSON reader's message.
json::Object parseOptions(const std::vector<std::string>& words);

// true/false (any case), a 64-bit integer, a C-locale double, else the text.
json::Value parseOptionValue(std::string_view text);

}  // namespace velk::cli
