#include "app/app.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#include "cli/cli.h"
#include "cli/commands.h"
#include "config/settings.h"
#include "db/database.h"
#include "db/paths.h"
#include "mcp/server.h"
#include "mcp/channel.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "platform/text.h"

namespace velk::app {

bool shouldRunCLI(const std::vector<std::string>& arguments) { return !cli::isServerCommand(arguments); }

std::string logEntry(std::string_view text) {
  // Whatever a log line quotes (an unreadable request, say) is cut at 64 kB,
  // at a character boundary, with a note of how much was left out.
  constexpr size_t kLimit = size_t{64} << 10;
  std::string entry = "[velk-mcp] ";
  if (text.size() <= kLimit) {
    entry += text;
  } else {
    size_t cut = kLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    entry += text.substr(0, cut);
    entry += " [\u2026 " + std::to_string(text.size() - cut) + " more bytes not logged]";
  }
  entry += '\n';
  return entry;
}

void logMessage(const std::string& text) { platform::writeAll(STDERR_FILENO, logEntry(text)); }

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
  mcp::Channel channel(server, [](std::string_view bytes) { return platform::writeAll(STDOUT_FILENO, bytes); },
                       logMessage);

  std::string line;
  bool writable = true;
  for (mcp::LineRead read; writable && (read = mcp::readBoundedLine(input, line)) != mcp::LineRead::end;) {
    if (read == mcp::LineRead::tooLong) {
      logMessage("Skipped an input line longer than " + std::to_string(mcp::kMaxLineBytes >> 20) + " MB");
      writable = channel.receive(mcp::tooLongLine());
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    writable = channel.receive(line);
  }
  if (!channel.finish() || !writable) {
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
  // Someone who typed the bare name at a prompt is told what is waiting for
  // them; a client's pipe sees nothing new.
  if (arguments.empty() && platform::isTerminal(STDIN_FILENO)) {
    platform::writeAll(STDERR_FILENO,
                       "velk-mcp: this is the MCP server, waiting for a client on standard input (JSON-RPC, one "
                       "message a line).\n"
                       "velk-mcp: press Ctrl-D to quit (Ctrl-C stops it at once); `velk-mcp help` shows the "
                       "command line.\n");
  }
  std::ios::sync_with_stdio(false);
  return runServer(std::cin);
}

}  // namespace velk::app
