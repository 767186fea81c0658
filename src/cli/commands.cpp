/*
 * Holds the command table, the functions its entries run, and the shared path from a tool name to
 * printed output. Lookup, server detection and suggestions all read the table, where an entry
 * without a run function marks a server command. A tool run goes from describeOrRunTool or runSql
 * to runTool, which gets the answer from the database, and on to present, which renders it. Bad
 * input is reported by throwing, and runCLI turns the exception into a message and status 1.
 */
#include "cli/commands.h"

#include "cli/completion.h"
#include "cli/help.h"
#include "cli/install.h"
#include "cli/report.h"
#include "db/database.h"
#include "json/json_io.h"
#include "platform/text.h"
#include "platform/version.h"
#include "tools/catalog.h"
#include "tools/data_access.h"
#include "tools/dispatch.h"

namespace velk::cli {

namespace {

// The word must be in the command table, because the lookup result is used without a null check.
std::string usageError(std::string_view word) { return "Usage: " + std::string(findCommand(word)->usage); }

// Commands are looked up before tools, so a word that names both gets the command's help. No word
// at all gives the overview.
int runHelp(const Invocation& in) {
  if (in.words.empty()) {
    in.io.out(overviewHelp(usageText(), in.io.outColumns));
    return 0;
  }
  const std::string& word = in.words[0];
  if (const Command* command = findCommand(word)) {
    in.io.out(commandHelp(*command, in.io.outColumns));
    return 0;
  }
  const auto name = resolveToolName(word);
  if (!name) throw CLIError("Unknown tool: " + word + suggestion(word, true));
  in.io.out(toolHelp(*tools::findTool(*name), in.io.outColumns));
  return 0;
}

// Builds the list as JSON and sends it through present, so it follows the same presentation choice
// as a tool's answer.
int runListTools(const Invocation& in) {
  json::Array summaries;
  for (const auto& spec : tools::toolSpecs()) {
    summaries.emplace_back(json::Object{{"name", json::Value(spec.name)}, {"description", json::Value(spec.description)}});
  }
  if (auto text = json::write(json::Value(std::move(summaries)), json::WriteOptions{.pretty = true})) {
    present(*text, in.presentation, "tools", in.io);
  }
  return 0;
}

// The first word is the tool and the rest are its options. Suggestions leave out command names
// here, since a command cannot be the operand of call.
int runCall(const Invocation& in) {
  if (in.words.empty()) throw CLIError(usageError("call"));
  const auto name = resolveToolName(in.words[0]);
  if (!name) throw CLIError("Unknown tool: " + in.words[0] + suggestion(in.words[0], false));
  describeOrRunTool(*name, std::vector<std::string>(in.words.begin() + 1, in.words.end()), in);
  return 0;
}

// The query as one or more words ("sql SELECT 1"), or as options.
int runSql(const Invocation& in) {
  json::Object args;
  // A first word starting with "--" means options, as in "sql --sql 'SELECT 1'". Otherwise all
  // words are joined with single spaces, so an unquoted SELECT 1 arrives as one query.
  if (in.words.empty() || in.words[0].rfind("--", 0) == 0) {
    args = parseOptions(in.words);
  } else {
    std::string sql;
    for (const std::string& w : in.words) {
      if (!sql.empty()) sql += ' ';
      sql += w;
    }
    // Stored as text directly, without parseOptionValue, so a query that looks like a number or a
    // boolean stays a string.
    args["sql"] = json::Value(std::move(sql));
  }
  // The tool's name comes from the table entry, which must therefore keep its tool field.
  runTool(std::string(findCommand("sql")->tool), args, in.presentation, in.io);
  return 0;
}

int runReportCommand(const Invocation& in) {
  // Passes in.typed because the entry has ownOptions set, which leaves in.words empty.
  runReport(in.typed, in.io);
  return 0;
}

// The status from runInstall becomes the exit status, unlike report, which returns 0 unless
// something throws.
int runInstallCommand(const Invocation& in) { return runInstall(in.typed, in.io, tools::typedContentTools()); }

int runUninstallCommand(const Invocation& in) { return runUninstall(in.typed, in.io); }

// Needs no data folder and ignores any further words, as scripts that probe
// for the program expect.
int runVersion(const Invocation& in) {
  // The entry's ownOptions flag keeps further words away from the front option parser; of these
  // words, just --help changes the outcome, and runCLI handles it before this function is called.
  in.io.out(std::string("velk-mcp ") + kVersion + "\n");
  return 0;
}

int runCompletion(const Invocation& in) {
  // Needs exactly one word. None, two, or a shell without a script all end in the same usage
  // error.
  auto script = in.words.size() == 1 ? completionScript(in.words[0]) : std::nullopt;
  if (!script) throw CLIError(usageError("completion"));
  in.io.out(*script);
  return 0;
}

// The options install and uninstall share, then `own`.
std::vector<CommandOption> withHostOptions(std::vector<CommandOption> own) {
  std::vector<CommandOption> all = {
      {"--client", "HOST", "claude-desktop, claude-code, cursor, vscode, windsurf or codex"},
      {"--name", "NAME", "The server's name in the host (default velk)"},
      {"--config", "FILE", "Edit this file instead of the host's usual one"},
      {"--dry-run", "", "Show what would change; write and run nothing"},
      {"--force", "", "Replace or remove an entry of that name that runs another command"}};
  // Appended last, so the shared options come first in both commands' lists.
  all.insert(all.end(), own.begin(), own.end());
  return all;
}

// The order of the overview. A new command is one entry here and its run
// function above; help, suggestions and completion follow from the entry.
const std::vector<Command> kCommands = {
    {.word = "mcp",
     .aliases = {"serve", "--mcp"},
     .summary = "Start the stdio MCP server explicitly",
     .usage = "mcp"},
    {.word = "list-tools",
     .aliases = {"tools", "--list-tools"},
     .summary = "List the available tools",
     .usage = "list-tools",
     .run = runListTools},
    {.word = "call",
     .summary = "Run an exact tool name",
     .usage = "call <tool-name> [--key value ...]",
     .operand = Operand::ExactTool,
     .run = runCall},
    {.word = "sql",
     .aliases = {"query"},
     .summary = "Run a read-only SQL query",
     .usage = "sql '<select ...>'",
     .tool = "raw_query",
     .run = runSql},
    {.word = "report",
     .summary = "Write the dashboard page",
     .usage = kReportUsage,
     .options = {{"--since", "RANGE", "The range the report covers (default 30d)"},
                 {"--until", "DATE", "Where the range ends (default now)"},
                 {"-o", "FILE", "Write the page there; - for standard output"},
                 {"--output", "FILE", "Same as -o"},
                 {"--open", "", "Open the written page in the browser"}},
     .run = runReportCommand,
     .ownOptions = true},
    {.word = "install",
     .summary = "Add this server to an assistant",
     .usage = "install [--client HOST] [OPTIONS]",
     .options = withHostOptions({{"--data-dir", "DIR", "The data folder the server reads (default: the tracker's)"},
                                 {"--without-typed-text", "", "Switch off the tools that return text the user typed"},
                                 {"--print", "", "Print the entry to paste into any other host"}}),
     .run = runInstallCommand,
     .ownOptions = true},
    {.word = "uninstall",
     .summary = "Take this server out of an assistant",
     .usage = "uninstall [--client HOST] [OPTIONS]",
     .options = withHostOptions({}),
     .run = runUninstallCommand,
     .ownOptions = true},
    {.word = "help",
     .aliases = {"--help", "-h"},
     .summary = "Describe a tool or a command",
     .usage = "help [<tool-or-command>]",
     .operand = Operand::ToolOrCommand,
     .run = runHelp},
    {.word = "version",
     .aliases = {"--version"},
     .summary = "Print the version (also --version)",
     .usage = "version",
     .run = runVersion,
     .ownOptions = true},
    {.word = "completion",
     .summary = "Print a bash, zsh or fish completion script",
     .usage = "completion bash|zsh|fish",
     .operand = Operand::Shell,
     .run = runCompletion},
};

}  // namespace

void present(const std::string& text, const Presentation& presentation, const std::string& rootName,
             const Streams& io, const tools::ToolSpec* tool) {
  const Rendered rendered = render(text, presentation, rootName, tool);
  // Notes go to err, so redirected output holds the rendered answer alone.
  for (const std::string& note : rendered.notes) io.err("velk-mcp: note: " + note + "\n");
  io.out(rendered.text);
}

// Opens a database object for this one call. The arguments are copied into a local value because
// answerTool takes a pointer, which must stay valid during the call.
void runTool(const std::string& name, const json::Object& arguments, const Presentation& presentation,
             const Streams& io) {
  db::Database database;
  const json::Value args(arguments);
  tools::ToolAnswer answer = tools::answerTool(name, &args, database);
  for (const std::string& notice : answer.notices) io.err("velk-mcp: note: " + notice + "\n");
  present(answer.text, presentation, "rows", io, tools::findTool(name));
}

// The options are parsed just when the tool runs, so malformed ones do not stop --help from
// describing it. The name must be an exact one from the catalog, since the help branch uses the
// lookup result unchecked.
void describeOrRunTool(const std::string& name, const std::vector<std::string>& options, const Invocation& in) {
  if (in.front.help) {
    in.io.out(toolHelp(*tools::findTool(name), in.io.outColumns));
  } else {
    runTool(name, parseOptions(options), in.presentation, in.io);
  }
}

// Returns an empty string when no name is close, so callers can append the result to their message
// without a test.
std::string suggestion(std::string_view word, bool withCommands) {
  std::vector<std::string> words;
  for (const auto& spec : tools::toolSpecs()) {
    // Both spellings are offered, so a typo in either form can find its match.
    words.push_back(commandName(spec.name));
    words.push_back(spec.name);
  }
  if (withCommands) {
    for (const Command& c : kCommands) words.emplace_back(c.word);
  }
  // These views point into the strings of words, which must not grow after this line, or the views
  // could dangle.
  std::vector<std::string_view> candidates(words.begin(), words.end());
  const std::string trimmed = platform::trimWhitespace(word);
  // The limit grows with the length of the word: 5 characters give 2, 12 give 4.
  auto near = platform::nearestName(trimmed, candidates, std::max<size_t>(2, trimmed.size() / 3));
  return near ? " (did you mean " + *near + "?)" : "";
}

const std::vector<Command>& commands() { return kCommands; }

// Lower-cases the typed word but not the table, so words and aliases there must be written in
// lower case. The result is null for an unknown word; otherwise it points into kCommands and must
// not be freed.
const Command* findCommand(std::string_view word) {
  const std::string lower = platform::toLower(word);
  for (const Command& c : kCommands) {
    if (c.word == lower) return &c;
    for (std::string_view alias : c.aliases) {
      if (alias == lower) return &c;
    }
  }
  return nullptr;
}

// Decides whether the program serves or runs a command line. No arguments or "mcp" give true,
// while "mcp --help" gives false, so that runCLI prints the help text. Other words after "mcp" are
// ignored here.
bool isServerCommand(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return true;
  const Command* command = findCommand(arguments[0]);
  if (!command || command->run) return false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--help") return false;
  }
  return true;
}

}  // namespace velk::cli
