#include "app/app.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#include "cli/cli.h"
#include "config/settings.h"
#include "db/database.h"
#include "db/paths.h"
#include "mcp/server.h"
#include "mcp/session.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "platform/text.h"

namespace velk::app {

bool shouldRunCLI(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  const std::string first = platform::toLower(arguments[0]);
  return !(first == "mcp" || first == "serve" || first == "--mcp");
}

void logMessage(const std::string& text) {
  platform::writeAll(STDERR_FILENO, "[velk-mcp] " + text + "\n");
}

int runServer(std::istream& input) {
  const config::MCPSettings startup = config::loadSettings();
  if (!db::dataPaths().notice.empty()) logMessage(db::dataPaths().notice);
  if (!startup.enabled) {
    logMessage("Server disabled in velk settings \u2014 returning no tools");
  } else {
    logMessage("Starting \u2014 will read " + db::dataPaths().mainDatabasePath + " on demand");
    if (!startup.disabledTools.empty()) {
      std::string names;
      for (const auto& n : startup.disabledTools) {  // std::set: ascending
        if (!names.empty()) names += ", ";
        names += n;
      }
      logMessage("Disabled tools: " + names);
    }
  }

  mcp::Server server(mcp::ServerInfo{kServerName, kServerTitle, kServerVersion, kServerDescription}, logMessage,
                     config::loadSettings, [] {
                       // One connection for the whole conversation.
                       return std::make_unique<db::Database>(db::dataPaths(), db::QueryLimits::fromEnvironment(),
                                                             db::Reuse::manyCalls);
                     });
  mcp::Session session(server, [](std::string_view bytes) { return platform::writeAll(STDOUT_FILENO, bytes); },
                       logMessage);

  std::string line;
  bool writable = true;
  while (writable && std::getline(input, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    writable = session.receive(line);
  }
  if (!session.finish() || !writable) {
    // Nobody reads our answers any more: stop instead of working for no one.
    logMessage("Standard output is closed \u2014 stopping");
    return 1;
  }
  return 0;
}

int run(const std::vector<std::string>& arguments) {
  platform::ignoreBrokenPipeSignal();
  if (shouldRunCLI(arguments)) {
    if (!db::dataPaths().notice.empty()) platform::writeAll(STDERR_FILENO, "velk-mcp: note: " + db::dataPaths().notice + "\n");
    // Every command's output goes through here, so a write that failed (a
    // full disk, a closed pipe) is seen in one place: the first failure is
    // kept, later writes are skipped, and the exit status says so.
    int outputErrno = 0;
    const auto writeOut = [&outputErrno](std::string_view b) {
      if (outputErrno != 0) return false;
      if (platform::writeAll(STDOUT_FILENO, b)) return true;
      outputErrno = errno != 0 ? errno : EIO;
      return false;
    };
    const int status = cli::runCLI(arguments, cli::Streams{
                                                  writeOut,
                                                  [](std::string_view b) { return platform::writeAll(STDERR_FILENO, b); },
                                                  platform::isTerminal(STDOUT_FILENO),
                                                  platform::terminalColumns(STDOUT_FILENO),
                                              });
    if (outputErrno == 0) return status;
    // A reader that stopped early (`| head`) wants no message about it.
    if (outputErrno != EPIPE) {
      platform::writeAll(STDERR_FILENO, std::string("velk-mcp: error: cannot write to standard output: ") +
                                            std::strerror(outputErrno) + "\n");
    }
    return status != 0 ? status : 1;
  }
  std::ios::sync_with_stdio(false);
  return runServer(std::cin);
}

}  // namespace velk::app
