/*
 * Builds the help as strings and leaves the printing to the caller. usageText joins fixed text
 * with the command table, and overviewHelp takes a usage text and appends the catalog's tools by
 * group, each cut to one line. commandHelp hands over to toolHelp when the command names a tool
 * that the catalog knows, and otherwise describes the command itself. Both wrap their prose
 * through the local wrap, which also keeps an option and its type word on one line. No state is
 * kept between calls, so the functions can be called in any order.
 */
#include "cli/help.h"

#include <algorithm>

#include "platform/terminal.h"
#include "platform/text.h"

namespace velk::cli {

namespace {

// Wrapped help uses this width when `columns` is 0, and as a cap otherwise: a terminal of 120
// columns gets 80, one of 60 gets 60.
constexpr size_t kHelpWidth = 80;

// Joins words that a line must not split; wrap() shows it as a blank.
constexpr char kKeepTogether = '\x1f';

// Greedy word wrap; the first line starts with `indent` blanks, the others
// with `hanging` blanks.
std::string wrap(std::string_view text, size_t width, size_t indent, size_t hanging) {
  // Words gather in `line`, which moves to `out` when the next one does not fit. `lineWidth >
  // indent` means that the line already holds a word, so blank text gives an empty result and no
  // line consists of its indent alone.
  std::string out;
  std::string line(indent, ' ');
  size_t lineWidth = indent;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    start = end + 1;
    // Two blanks in a row yield an empty word; skipping it collapses runs of blanks into one.
    if (word.empty()) continue;
    const size_t w = platform::displayWidth(word);
    // The 1 stands for the blank before the word. With width 10, no indent and 5 columns taken, a
    // word of 4 still fits (5 + 1 + 4 = 10) and one of 5 starts a new line. A word wider than the
    // whole line stays in one piece, because a line without words is not broken again.
    if (lineWidth > indent && lineWidth + 1 + w > width) {
      out += line + "\n";
      // From the second line on the hanging indent takes the place of `indent`, so the comparisons
      // with lineWidth stay right for every later line.
      indent = hanging;
      line.assign(indent, ' ');
      lineWidth = indent;
    }
    if (lineWidth > indent) {
      line += ' ';
      ++lineWidth;
    }
    line += word;
    lineWidth += w;
  }
  if (lineWidth > indent) out += line + "\n";
  // Done after all breaking: a real blank put in earlier would have been a place to split.
  std::replace(out.begin(), out.end(), kKeepTogether, ' ');
  return out;
}

std::string wrap(std::string_view text, size_t width, size_t indent) { return wrap(text, width, indent, indent); }

std::string valueText(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::Null: return "none";
    case json::Value::Kind::Boolean: return v.asBool() ? "true" : "false";
    case json::Value::Kind::Integer: return std::to_string(v.asInteger());
    case json::Value::Kind::Real: return platform::formatNumber(v.asReal());
    case json::Value::Kind::String: return v.asString();
    default: return "";
  }
}

// Compares catalog names, so pass Prop::name and not the option spelling from optionName.
bool isRequired(const tools::ToolSpec& spec, const std::string& argument) {
  return std::find(spec.required.begin(), spec.required.end(), argument) != spec.required.end();
}

// "Default: 25. Limits: 1 to 500. Example: --limit 10." from what the catalog
// states; empty when it states nothing.
std::string factsText(const tools::Prop& prop) {
  std::string out;
  auto add = [&out](const std::string& part) {
    if (!out.empty()) out += ' ';
    out += part + ".";
  };
  const tools::PropFacts& f = prop.facts;
  if (f.defaultValue) add("Default: " + valueText(*f.defaultValue));
  // Tests whether a bound is present, not its value, so a minimum of 0 is shown as well.
  if (f.minimum && f.maximum) {
    add("Limits: " + platform::formatNumber(*f.minimum) + " to " + platform::formatNumber(*f.maximum));
  } else if (f.minimum) {
    add("Limits: at least " + platform::formatNumber(*f.minimum));
  } else if (f.maximum) {
    add("Limits: at most " + platform::formatNumber(*f.maximum));
  }
  // The example is quoted as the shell needs it, so the printed option can be pasted into a
  // command line even when its value contains blanks.
  if (!f.example.empty()) add("Example: " + optionName(prop.name) + " " + shellQuote(f.example));
  return out;
}

}  // namespace

const char* kindName(tools::PropKind kind) {
  switch (kind) {
    case tools::PropKind::String: return "text";
    case tools::PropKind::Integer: return "integer";
    case tools::PropKind::Number: return "number";
  }
  return "";
}

// Keeps the full stop: "Lists apps. Use since." matches at index 10 and returns the first 11
// characters. Without a match, as when the only full stop ends the text, the whole description
// comes back. The bound is written as `i + 2 < size` because subtracting from an unsigned size
// would wrap around for texts shorter than two characters.
std::string firstSentence(std::string_view description) {
  for (size_t i = 0; i + 2 < description.size(); ++i) {
    if (description[i] == '.' && description[i + 1] == ' ' && description[i + 2] >= 'A' && description[i + 2] <= 'Z') {
      return std::string(description.substr(0, i + 1));
    }
  }
  return std::string(description);
}

std::string shellQuote(std::string_view word) {
  // An empty word must be quoted too, or it would vanish from the command line; it becomes ''.
  // Characters outside the list, such as blanks, '$', '~' and non-ASCII bytes, also lead to
  // quoting.
  const bool safe = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-+=./:,@%").find(c) != std::string_view::npos;
  });
  if (safe) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added,
      // and the quote reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string usageText() {
  // The synopses stand in one column, the summaries beside them; a synopsis
  // too long for the column puts its summary on the next line.
  constexpr size_t kColumn = 35;
  std::string out =
      "velk-mcp can run as either the bundled MCP server or a normal CLI.\n"
      "\n"
      "Usage:\n";
  auto line = [&out](std::string_view synopsis, std::string_view summary) {
    std::string text = "  velk-mcp";
    if (!synopsis.empty()) text += " " + std::string(synopsis);
    // Leaves at least two blanks before the summary. "  velk-mcp <tool-or-alias> [opts]" has 33
    // characters, 33 + 2 = 35, and just fits; one more would move the summary to the next line.
    if (text.size() + 2 > kColumn) {
      out += text + "\n";
      text.clear();
    }
    // The check above leaves at most 33 characters here, or none after clear(), so the subtraction
    // cannot wrap below zero.
    text.append(kColumn - text.size(), ' ');
    out += text + std::string(summary) + "\n";
  };
  line("", "Start the stdio MCP server (default)");
  line("<tool-or-alias> [opts]", "Run a data query and print its answer");
  for (const Command& c : commands()) line(c.usage, c.summary);
  out +=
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
      "  --help                              After a tool or command: describe it\n"
      "\n"
      "Data defaults to ~/Library/Application Support/velk/*.db.\n"
      "Set VELK_DATA_DIR or DAZIZEZERE_DB_PATH to point at another database.\n";
  return out;
}

std::string commandHelp(const Command& command, size_t columns) {
  if (!command.tool.empty()) {
    // A tool name that the catalog does not hold falls through to the command's own description.
    if (const tools::ToolSpec* spec = tools::findTool(command.tool)) return toolHelp(*spec, columns);
  }
  const size_t width = columns == 0 ? kHelpWidth : std::min(columns, kHelpWidth);
  std::string out = std::string(command.word) + " \u2014 " + std::string(command.summary) + "\n";
  out += wrap("Usage: velk-mcp " + std::string(command.usage), width, 0, 6);
  if (!command.aliases.empty()) {
    std::string also = "Also:";
    for (std::string_view a : command.aliases) {
      also += " velk-mcp ";
      also += a;
      if (a != command.aliases.back()) also += ',';
    }
    out += wrap(also, width, 0, 6);
  }
  if (!command.options.empty()) {
    out += "\nOptions:\n";
    for (const CommandOption& o : command.options) {
      // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
      // on a literal joined to a temporary string.
      out += "  ";
      out += o.name;
      if (!o.value.empty()) {
        out += ' ';
        out += o.value;
      }
      out += "\n";
      out += wrap(o.description, width, 6);
    }
  }
  return out;
}

std::string overviewHelp(std::string_view usage, size_t columns) {
  std::string out(usage);
  out += "\nTools, by what they answer (velk-mcp help TOOL describes one):\n";
  size_t nameWidth = 0;
  // The longest command name over all groups, so that the sentences line up across the whole list
  // and not just within a group.
  for (const tools::ToolSpec& spec : tools::toolSpecs()) nameWidth = std::max(nameWidth, commandName(spec.name).size());
  // The groups that have tools, in their declared order.
  std::vector<tools::ToolGroup> groups;
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    if (std::find(groups.begin(), groups.end(), spec.group) == groups.end()) groups.push_back(spec.group);
  }
  // Sorting by enum value gives the declared order, whatever order the catalog lists its tools in.
  // Inside a group the tools keep their catalog order.
  std::sort(groups.begin(), groups.end());
  for (tools::ToolGroup group : groups) {
    out += "\n";
    out += tools::groupHeading(group);
    out += "\n";
    for (const tools::ToolSpec& spec : tools::toolSpecs()) {
      if (spec.group != group) continue;
      std::string line = "  " + commandName(spec.name);
      // `line` already holds two blanks and the name, so the sentence starts two columns after the
      // longest name. With nameWidth 12, a name of 5 makes a line of 7 and gets 9 blanks, which
      // brings it to 16. The count cannot go negative while nameWidth is the maximum over the same
      // tools.
      line.append(nameWidth + 4 - line.size(), ' ');
      line += firstSentence(spec.description);
      out += platform::cutToWidth(line, columns) + "\n";
    }
  }
  return out;
}

std::string toolHelp(const tools::ToolSpec& spec, size_t columns) {
  const size_t width = columns == 0 ? kHelpWidth : std::min(columns, kHelpWidth);
  const std::string command = commandName(spec.name);
  std::string out = command;
  if (!spec.title.empty()) out += " \u2014 " + spec.title;
  out += "\n";
  out += wrap("Tool " + spec.name + " (velk-mcp " + command + " or velk-mcp call " + spec.name + ")", width, 0) + "\n";
  out += wrap(spec.description, width, 0);

  std::string usage = "Usage: velk-mcp " + command;
  for (const tools::Prop& p : spec.properties) {
    // The marker stops wrap from parting an option from its type word; it also holds the brackets
    // of an optional argument together, as in [--limit INTEGER].
    const std::string word = optionName(p.name) + kKeepTogether + platform::toUpper(kindName(p.kind));
    usage += isRequired(spec, p.name) ? " " + word : " [" + word + "]";
  }
  out += '\n';
  // The usage line hangs by 6 blanks, which sets its continuation lines apart from the unindented
  // description.
  out += wrap(usage, width, 0, 6);

  if (spec.properties.empty()) {
    out += "\nArguments: none\n";
  } else {
    out += "\nArguments:\n";
    for (const tools::Prop& p : spec.properties) {
      out += "  " + optionName(p.name) + " " + platform::toUpper(kindName(p.kind));
      if (isRequired(spec, p.name)) out += ", required";
      out += "\n";
      out += wrap(p.description, width, 6);
      if (const std::string facts = factsText(p); !facts.empty()) out += wrap(facts, width, 6);
    }
  }
  out += '\n';
  out += wrap("Show the answer with --format json|table|csv (at a terminal the default is table, "
                     "elsewhere json; VELK_FORMAT sets another default) and one of its lists with --table NAME.",
                     width, 0);
  return out;
}

}  // namespace velk::cli
