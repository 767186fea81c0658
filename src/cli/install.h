// `velk-mcp install` and `velk-mcp uninstall`: add this server to an
// assistant's list of MCP servers (or take it out again), by editing the
// host's JSON file or through the host's own command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "config/hosts.h"

namespace velk::cli {

struct InstallOptions {
  std::optional<config::Host> client;        // nothing: Claude Desktop, or a --config file of that shape
  std::string name = "velk";                 // the entry's name in the host
  std::optional<std::string> dataDirectory;  // becomes env VELK_DATA_DIR, made absolute
  std::optional<std::string> configFile;     // instead of the host's usual file
  bool dryRun = false;                       // show the result, write and run nothing
  bool print = false;                        // only print the entry to paste by hand
  bool force = false;                        // replace an entry of that name running another command
  bool withoutTypedText = false;             // disable the tools that return typed text
  bool help = false;
};

// The options of both commands; throws CLIError for anything else.
InstallOptions parseInstallOptions(const std::vector<std::string>& words);

// Runs `install` (arguments after the word). `typedTextTools` are the tools
// --without-typed-text disables (through env VELK_DISABLED_TOOLS). Returns
// the exit status; throws CLIError when the host's configuration is refused
// or cannot be written (which leaves it as it was).
int runInstall(const std::vector<std::string>& words, const Streams& io,
               const std::vector<std::string>& typedTextTools);

// Runs `uninstall`: takes the entry out again; nothing to remove is no error.
int runUninstall(const std::vector<std::string>& words, const Streams& io);

extern const char* const kInstallUsage;

}  // namespace velk::cli
