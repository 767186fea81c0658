#include "cli/cli.h"

#include <algorithm>

#include "cli/completion.h"
#include "cli/format.h"
#include "cli/help.h"
#include "cli/install.h"
#include "cli/presentation.h"
#include "cli/report.h"
#include "db/database.h"
#include "platform/json_io.h"
#include "platform/system.h"
#include "platform/text.h"
#include "tools/catalog.h"
#include "tools/dispatch.h"

namespace velk::cli {

const char* const kHelpText =
    "velk-mcp can run as either the bundled MCP server or a normal CLI.\n"
    "\n"
    "Usage:\n"
    "  velk-mcp                         Start the stdio MCP server (default)\n"
    "  velk-mcp mcp                     Start the stdio MCP server explicitly\n"
    "  velk-mcp list-tools              List the available tools\n"
    "  velk-mcp <tool-or-alias> [opts]  Run a data query and print its answer\n"
    "  velk-mcp call <tool> [opts]      Run an exact tool name\n"
    "  velk-mcp sql '<select ...>'      Run a read-only SQL query\n"
    "  velk-mcp report [opts]           Write the dashboard page\n"
    "                                   (--since, --until, -o FILE, --open)\n"
    "  velk-mcp help <tool>             Describe a tool and its arguments\n"
    "  velk-mcp completion <shell>      Print a bash, zsh or fish completion script\n"
    "  velk-mcp install [opts]          Add this server to an assistant (--client,\n"
    "                                   --name, --data-dir, --dry-run, --print)\n"
    "  velk-mcp uninstall [opts]        Take it out again\n"
    "\n"
    "Examples:\n"
    "  velk-mcp today --limit 5\n"
    "  velk-mcp top-apps --since 7d --limit 20\n"
    "  velk-mcp sessions --since today --app-name Slack --limit 50\n"
    "  velk-mcp call get_heatmap --since 30d --stream-type app_usage\n"
    "  velk-mcp sql 'SELECT app_name, SUM(duration_seconds) AS seconds FROM usage GROUP BY app_name ORDER BY "
    "seconds DESC LIMIT 10'\n"
    "  velk-mcp daily-trend --since 30d --format csv > days.csv\n"
    "\n"
    "Options:\n"
    "  --key value                         Adds an argument, with hyphens converted to underscores\n"
    "  --key=value                         Same as above\n"
    "  --json '{\"since\":\"7d\"}'             Merge a JSON object into arguments\n"
    "  --format json|table|csv             How to print the answer: table at a\n"
    "                                      terminal, else json (VELK_FORMAT sets\n"
    "                                      another default)\n"
    "  --table NAME                        Print only that list of the answer\n"
    "                                      (csv prints one list)\n"
    "  --help                              After a tool: describe it\n"
    "\n"
    "Data defaults to ~/Library/Application Support/velk/*.db.\n"
    "Set VELK_DATA_DIR or DAZIZEZERE_DB_PATH to point at another database.\n";

namespace {

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string hyphensToUnderscores(std::string s) {
  for (char& c : s) {
    if (c == '-') c = '_';
  }
  return s;
}

const std::string kCallUsage = "Usage: call <tool-name> [--key value ...]";

// Prints an answer as the presentation asks; notes about it go to err.
void present(const std::string& text, const Presentation& presentation, const std::string& rootName,
             const Streams& io) {
  const Rendered rendered = render(text, presentation, rootName);
  for (const std::string& note : rendered.notes) io.err("velk-mcp: note: " + note + "\n");
  io.out(rendered.text);
}

void runTool(const std::string& name, const json::Object& arguments, const Presentation& presentation,
             const Streams& io) {
  db::Database database;
  const json::Value args(arguments);
  tools::ToolAnswer answer = tools::answerTool(name, &args, database);
  for (const std::string& notice : answer.notices) io.err("velk-mcp: note: " + notice + "\n");
  present(answer.text, presentation, "rows", io);
}

void printToolHelp(const std::string& name, const Streams& io) {
  io.out(toolHelp(*findToolSpec(name), io.outColumns));
}

// The commands runCLI knows besides tool names, for suggestions.
constexpr std::string_view kCommands[] = {"help", "list-tools", "call", "sql", "query", "report", "completion", "install", "uninstall", "mcp", "serve"};

// " (did you mean X?)" for the tool alias or command nearest to `word`, or "".
std::string suggestion(std::string_view word, bool withCommands) {
  std::vector<std::string> aliases;
  for (const auto& spec : tools::toolSpecs()) {
    std::string alias = spec.name.rfind("get_", 0) == 0 ? spec.name.substr(4) : spec.name;
    for (char& c : alias) {
      if (c == '_') c = '-';
    }
    aliases.push_back(std::move(alias));
    aliases.push_back(spec.name);
  }
  std::vector<std::string_view> candidates(aliases.begin(), aliases.end());
  if (withCommands) candidates.insert(candidates.end(), std::begin(kCommands), std::end(kCommands));
  const std::string trimmed = platform::trimWhitespace(word);
  auto near = platform::nearestName(trimmed, candidates, std::max<size_t>(2, trimmed.size() / 3));
  return near ? " (did you mean " + *near + "?)" : "";
}

std::vector<std::string> from(const std::vector<std::string>& words, size_t first) {
  return first < words.size() ? std::vector<std::string>(words.begin() + first, words.end())
                              : std::vector<std::string>();
}

}  // namespace

std::optional<std::string> resolveToolName(std::string_view word) {
  const std::string t = hyphensToUnderscores(platform::trimWhitespace(word));
  if (t.empty()) return std::nullopt;
  if (tools::isToolName(t)) return t;
  if (tools::isToolName("get_" + t)) return "get_" + t;
  if (t == "raw" || t == "raw_query") return std::string("raw_query");
  return std::nullopt;
}

json::Value parseOptionValue(std::string_view text) {
  const std::string lower = platform::toLower(text);
  if (lower == "true") return json::Value(true);
  if (lower == "false") return json::Value(false);
  int64_t i = 0;
  if (platform::parseInt64(text, i)) return json::Value(i);
  double d = 0;
  // No leading blanks: strtod would skip them, the rule does not.
  if (!text.empty() && std::string_view(" \t\n\v\f\r").find(text[0]) == std::string_view::npos &&
      platform::parseDouble(text, d)) {
    return json::Value(d);
  }
  return json::Value(std::string(text));
}

json::Object parseOptions(const std::vector<std::string>& words) {
  json::Object args;
  size_t i = 0;
  while (i < words.size()) {
    const std::string& word = words[i];
    if (word == "--json" || word == "--args") {
      if (i + 1 >= words.size()) throw CLIError(word + " requires a JSON object argument");
      json::ParseResult parsed = json::parse(words[i + 1]);
      if (!parsed.value) throw Error(parsed.error);
      if (!parsed.value->isObject()) throw CLIError("Expected a JSON object, got: " + words[i + 1]);
      for (auto& [k, v] : parsed.value->asObject()) args[k] = v;
      i += 2;
    } else if (startsWith(word, "--")) {
      const std::string body = word.substr(2);
      if (body.empty()) throw CLIError("Empty option name");
      std::string key;
      json::Value value;
      if (const size_t eq = body.find('='); eq != std::string::npos) {
        key = body.substr(0, eq);
        value = parseOptionValue(std::string_view(body).substr(eq + 1));
        i += 1;
      } else {
        key = body;
        if (i + 1 < words.size() && !startsWith(words[i + 1], "--")) {
          value = parseOptionValue(words[i + 1]);
          i += 2;
        } else {
          value = json::Value(true);
          i += 1;
        }
      }
      args[hyphensToUnderscores(key)] = std::move(value);
    } else {
      throw CLIError("Unexpected positional argument: " + word);
    }
  }
  return args;
}

int runCLI(const std::vector<std::string>& arguments, const Streams& io) {
  if (arguments.empty()) {
    io.out(overviewHelp(kHelpText, io.outColumns));
    return 0;
  }
  const std::string command = platform::toLower(arguments[0]);
  try {
    // --format, --table and --help belong to the command line, not to tools.
    const FrontOptions front = takeFrontOptions(from(arguments, 1));
    const Presentation presentation =
        choosePresentation(front, platform::getEnv("VELK_FORMAT"), io.outIsTerminal, io.outColumns);
    std::vector<std::string> words = front.rest;
    words.insert(words.begin(), arguments[0]);
    // A tool named on the command line: described with --help, else run.
    const auto describeOrRun = [&](const std::string& name, const std::vector<std::string>& options) {
      if (front.help) {
        printToolHelp(name, io);
      } else {
        runTool(name, parseOptions(options), presentation, io);
      }
    };
    if (command == "help" || command == "--help" || command == "-h") {
      if (words.size() < 2) {
        io.out(overviewHelp(kHelpText, io.outColumns));
      } else {
        auto name = resolveToolName(words[1]);
        if (!name) throw CLIError("Unknown tool: " + words[1] + suggestion(words[1], false));
        printToolHelp(*name, io);
      }
    } else if (command == "completion") {
      auto script = words.size() == 2 ? completionScript(words[1]) : std::nullopt;
      if (!script) throw CLIError("Usage: completion bash|zsh|fish");
      io.out(*script);
    } else if (command == "list-tools" || command == "tools" || command == "--list-tools") {
      json::Array summaries;
      for (const auto& spec : tools::toolSpecs()) {
        summaries.emplace_back(json::Object{{"name", json::Value(spec.name)}, {"description", json::Value(spec.description)}});
      }
      if (auto text = json::write(json::Value(std::move(summaries)), json::WriteOptions{.pretty = true})) {
        present(*text, presentation, "tools", io);
      }
    } else if (command == "call") {
      if (words.size() < 2) throw CLIError(kCallUsage);
      auto name = resolveToolName(words[1]);
      if (!name) throw CLIError("Unknown tool: " + words[1] + suggestion(words[1], false));
      describeOrRun(*name, from(words, 2));
    } else if ((command == "sql" || command == "query") && front.help) {
      printToolHelp("raw_query", io);
    } else if (command == "sql" || command == "query") {
      const std::vector<std::string> rest = from(words, 1);
      json::Object args;
      if (rest.empty() || startsWith(rest[0], "--")) {
        args = parseOptions(rest);
      } else {
        std::string sql;
        for (size_t i = 0; i < rest.size(); ++i) {
          if (i) sql += ' ';
          sql += rest[i];
        }
        args["sql"] = json::Value(std::move(sql));
      }
      runTool("raw_query", args, presentation, io);
    } else if (command == "report") {
      runReport(from(arguments, 1), io);
    } else if (command == "install") {
      // --without-typed-text disables these tools: wire in the list of
      // tools answering with typed text here (empty: the option says it is
      // not available).
      return runInstall(from(arguments, 1), io, /*typedTextTools=*/{});
    } else if (command == "uninstall") {
      return runUninstall(from(arguments, 1), io);
    } else {
      auto name = resolveToolName(arguments[0]);
      if (!name) throw CLIError("Unknown command or tool: " + arguments[0] + suggestion(arguments[0], true));
      describeOrRun(*name, from(words, 1));
    }
  } catch (const Error& e) {
    io.err("Error: " + e.description() + "\n");
    io.err("Run `velk-mcp help` for usage.\n");
    return 1;
  } catch (const std::exception& e) {
    io.err(std::string("Error: ") + e.what() + "\n");
    io.err("Run `velk-mcp help` for usage.\n");
    return 1;
  }
  return 0;
}

}  // namespace velk::cli
