/*
 * Turns the words of a command line into one command or tool run and an exit status. runCLI looks
 * the first word up as a command and, failing that, as a tool name. The option parsers turn words
 * into the JSON object a tool takes. Errors thrown on the way, down to the tool itself, reach the
 * handlers at the end of runCLI, which write to err and return 1.
 */
#include "cli/cli.h"

#include <algorithm>

#include "cli/commands.h"
#include "cli/format.h"
#include "cli/help.h"
#include "cli/presentation.h"
#include "json/json_io.h"
#include "platform/system.h"
#include "platform/text.h"

namespace velk::cli {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string hyphensToUnderscores(std::string s) {
  for (char& c : s) {
    if (c == '-') c = '_';
  }
  return s;
}

std::vector<std::string> from(const std::vector<std::string>& words, size_t first) {
  return first < words.size() ? std::vector<std::string>(words.begin() + first, words.end())
                              : std::vector<std::string>();
}

}  // namespace

// The integer parse comes before the double, which would lose precision on whole numbers beyond
// 2^53.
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

// Each branch moves i past the words it used: in "--limit 5 --all", the first option takes two
// words and the second takes one and becomes true.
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
      // Merged key by key, so earlier options the object does not name stay. These keys keep their
      // spelling; hyphens become underscores just in keys written as options.
      for (auto& [k, v] : parsed.value->asObject()) args[k] = v;
      i += 2;
    } else if (startsWith(word, "--")) {
      const std::string body = word.substr(2);
      if (body.empty()) throw CLIError("Empty option name");
      std::string key;
      json::Value value;
      // Splits at the first '=', so the value may hold more of them: --sql=a=b gives the key sql
      // and the text a=b.
      if (const size_t eq = body.find('='); eq != std::string::npos) {
        key = body.substr(0, eq);
        value = parseOptionValue(std::string_view(body).substr(eq + 1));
        i += 1;
      } else {
        key = body;
        // A single hyphen does not end the value, so "--offset -5" passes -5. A value that itself
        // starts with "--" needs the '=' form.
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
    io.out(overviewHelp(usageText(), io.outColumns));
    return 0;
  }
  try {
    const Command* command = findCommand(arguments[0]);
    // --format, --table and --help belong to the command line, not to tools.
    const FrontOptions front = command && command->ownOptions ? FrontOptions{} : takeFrontOptions(from(arguments, 1));
    // A command with ownOptions gets empty front options, so in.words is empty for it too and it
    // must read in.typed, which holds everything after the first word.
    const Invocation in{front.rest, from(arguments, 1), front,
                        choosePresentation(front, platform::getEnv("VELK_FORMAT"), io.outIsTerminal, io.outColumns),
                        io};
    if (command) {
      const bool wantsHelp =
          front.help || (command->ownOptions && std::find(in.typed.begin(), in.typed.end(), "--help") != in.typed.end());
      // With its operand given (call TOOL --help, help TOOL), the command
      // itself describes what it names.
      const bool operandGiven = command->operand != Operand::None && !in.words.empty();
      // Without a run function there is nothing to call, so such a command gets its help text even
      // if --help was not seen.
      if (!command->run || (wantsHelp && !operandGiven)) {
        // The server commands land here only with --help: the program starts
        // the server before the command line runs.
        io.out(commandHelp(*command, io.outColumns));
      } else {
        return command->run(in);
      }
    } else {
      // A tool named on the command line: described with --help, else run.
      auto name = resolveToolName(arguments[0]);
      // With commands also accepted at this position, the suggestion covers both commands and
      // tools.
      if (!name) throw CLIError("Unknown command or tool: " + arguments[0] + suggestion(arguments[0], true));
      describeOrRunTool(*name, front.rest, in);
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
  // Reached after help was printed or a tool ran without throwing; a command's own status was
  // returned above.
  return 0;
}

}  // namespace velk::cli
