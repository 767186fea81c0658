// Process entry: the run-mode rule, the diagnostic log and the server loop.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/version.h"

namespace velk::app {

inline constexpr const char* kServerName = "velk";
inline constexpr const char* kServerTitle = "Velk screen time";
inline constexpr const char* kServerVersion = velk::kVersion;
inline constexpr const char* kServerDescription =
    "Answers questions about a person's recorded computer use from the velk tracker's local databases, "
    "read-only.";

// True unless there are no arguments or the first, lower-cased, is "mcp",
// "serve" or "--mcp".
bool shouldRunCLI(const std::vector<std::string>& arguments);

// "[velk-mcp] " + text + line feed; text beyond 64 kB is cut, with a note.
std::string logEntry(std::string_view text);
// logEntry(text), in one write to standard error.
void logMessage(const std::string& text);

// Logs the start-up lines and hands every non-empty input line to the
// server until end of input, then waits for the last answers. Returns the
// exit status: 1 when standard output went away.
int runServer(std::istream& input);

// The whole program: arguments without the program path.
int run(const std::vector<std::string>& arguments);

}  // namespace velk::app
