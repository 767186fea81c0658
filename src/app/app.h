// Process entry: the run-mode rule, the diagnostic log and the server loop.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace velk::app {

inline constexpr const char* kProtocolVersion = "2024-11-05";
inline constexpr const char* kServerName = "velk";
inline constexpr const char* kServerVersion = "1.0.0";

// True unless there are no arguments or the first, lower-cased, is "mcp",
// "serve" or "--mcp".
bool shouldRunCLI(const std::vector<std::string>& arguments);

// "[velk-mcp] " + text + line feed, in one write to standard error.
void logMessage(const std::string& text);

// Logs the start-up lines and hands every non-empty input line to the
// server until end of input. Returns the exit status.
int runServer(std::istream& input);

// The whole program: arguments without the program path.
int run(const std::vector<std::string>& arguments);

}  // namespace velk::app
