// The command table: every word the command line takes besides tool names.
// The dispatcher (runCLI), the overview and per-command help, suggestions for
// mistyped words and the completion scripts all read this one table, so a
// command exists everywhere or nowhere.
//
// Adding a command is one entry in kCommands (commands.cpp) and its run
// function; nothing else lists commands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cli/format.h"
#include "cli/presentation.h"
#include "tools/catalog.h"

namespace velk::cli {

// What the word after a command completes to.
enum class Operand {
  None,
  ToolOrCommand,  // help: a tool's command name or a command word
  ExactTool,      // call: an exact tool name
  Shell,          // completion: bash, zsh or fish
};

// An option of a command that is no tool: "--since", "RANGE", what it does.
struct CommandOption {
  std::string_view name;
  std::string_view value;  // empty for a flag
  std::string_view description;
};

// What a command's run function gets.
struct Invocation {
  std::vector<std::string> words;  // after the command word, without --format, --table and --help
  std::vector<std::string> typed;  // after the command word, exactly as typed
  FrontOptions front;
  Presentation presentation;
  const Streams& io;
};

struct Command {
  std::string_view word = {};
  std::vector<std::string_view> aliases = {};  // other words for it, matched in any letter case like the word
  std::string_view summary = {};             // one line, for the overview and completion
  std::string_view usage = {};               // after "velk-mcp ", e.g. "sql '<select ...>'"
  std::vector<CommandOption> options = {};   // for help and completion
  Operand operand = Operand::None;
  // The tool the command runs, whose help `--help` shows; empty for none.
  std::string_view tool = {};
  // nullptr for the server commands: the program starts the server before
  // the command line runs (isServerCommand).
  // Returns the exit status (errors are thrown as CLIError).
  int (*run)(const Invocation&) = nullptr;
  // Reads its own words: --format, --table and --help are not taken out.
  bool ownOptions = false;
};

// Every command, in the order the overview lists them.
const std::vector<Command>& commands();

// The command of that word or alias (any letter case), or nullptr.
const Command* findCommand(std::string_view word);

// True when the arguments ask for the MCP server: none at all, or a server
// command's word without --help.
bool isServerCommand(const std::vector<std::string>& arguments);

// For run functions. Prints an answer as the presentation asks (with the
// units `tool` declares, when given); notes about it go to err.
void present(const std::string& text, const Presentation& presentation, const std::string& rootName,
             const Streams& io, const tools::ToolSpec* tool = nullptr);

// Runs the tool of that exact name with the arguments and prints its answer,
// its notices on err.
void runTool(const std::string& name, const json::Object& arguments, const Presentation& presentation,
             const Streams& io);

// The tool's help when --help was given, else runTool with the options.
void describeOrRunTool(const std::string& name, const std::vector<std::string>& options, const Invocation& in);

// " (did you mean X?)" for the tool word (or command, `withCommands`) nearest
// to `word`, or "".
std::string suggestion(std::string_view word, bool withCommands);

}  // namespace velk::cli
