/*
 * Builds each shell's completion script as one string, afresh on every call, from the command
 * table and the tool catalog. The helpers turn commands and tools into two shapes: blank-separated
 * lists of words to offer, and "|"-separated patterns for a shell case. The bash and zsh scripts
 * are one function that looks at the cursor's position, then at the previous word, then at the
 * tool in play; the fish script is a flat run of complete lines, each with its own condition.
 * Words and patterns are mostly pasted into shell code unquoted, so they must be plain words,
 * while descriptions go through singleQuoted.
 */
#include "cli/completion.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/help.h"
#include "time/range_words.h"
#include "tools/catalog.h"

namespace velk::cli {

namespace {

// An option with its help text. The fish script skips the first two characters of the word by
// pointer, so each word here has to begin with "--".
struct Item {
  const char* word;
  const char* description;
};

// What the completion command's operand completes to. completionScript compares against its own
// literals, so a new shell has to be added in both places.
const char* const kShells[] = {"bash", "zsh", "fish"};

// Options every tool takes besides its arguments.
const Item kCommonOptions[] = {
    {"--format", "Output format: json, table or csv"},
    {"--table", "The one list of the answer to show"},
    {"--json", "Arguments as a JSON object"},
    {"--help", "Describe the tool"},
};

// Offered after --format. parseFormat decides separately what is accepted, so the two have to be
// kept in step.
const char* const kFormats[] = {"json", "table", "csv"};

// Arguments that take a range specifier: the start, and the end, which
// reads the same words and counts.
bool takesRange(const std::string& argument) {
  // The strict ">" asks for something before the tail: "x_since" has 7 characters against 6 and is
  // compared from index 1, while a bare "_since" is refused.
  const auto endsWith = [&](std::string_view tail) {
    return argument.size() > tail.size() && argument.compare(argument.size() - tail.size(), tail.size(), tail) == 0;
  };
  return argument == "since" || argument == "until" || endsWith("_since") || endsWith("_until");
}

// Many tools can share an option, so each is kept once, in catalog order. The bash and zsh scripts
// join the result into a single case pattern that serves all tools.
std::vector<std::string> rangeOptions() {
  std::vector<std::string> out;
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    for (const tools::Prop& p : spec.properties) {
      const std::string option = optionName(p.name);
      // The range test reads the catalog's name, which has no leading dashes, but duplicates are
      // looked for in the option form that goes into the script.
      if (takesRange(p.name) && std::find(out.begin(), out.end(), option) == out.end()) out.push_back(option);
    }
  }
  return out;
}

// The plain range words come first, then the sample counts. The shells split this list at blanks,
// so a value with a blank inside would be offered as two.
std::string rangeValues() {
  std::vector<std::string_view> words(time::kRangeWords.begin(), time::kRangeWords.end());
  words.insert(words.end(), time::kRangeCountExamples.begin(), time::kRangeCountExamples.end());
  std::string out;
  for (std::string_view w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Puts the separator before an item only once something has been written, so {"a", "b"} with "|"
// gives "a|b" and an empty list gives "". The function f turns each item into text, whatever the
// list holds.
template <typename List, typename F>
std::string joined(const List& list, F f, const char* separator = " ") {
  std::string out;
  for (const auto& item : list) {
    if (!out.empty()) out += separator;
    out += f(item);
  }
  return out;
}

// The scripts are built by appending pieces: besides being cheaper, this
// keeps clear of GCC 12's false -Wrestrict alarm on "literal" + string.
void put(std::string& out, std::initializer_list<std::string_view> pieces) {
  for (std::string_view p : pieces) out += p;
}

// These two are the plain functions handed to joined: this one for arrays of C strings, the next
// for lists that already hold strings.
std::string word(const char* w) { return w; }
std::string same(const std::string& w) { return w; }

// One tool can have several words, so this needs a loop inside a loop and cannot use joined
// directly.
std::string allToolWords() {
  std::string out;
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    for (const std::string& w : toolWords(spec)) {
      if (!out.empty()) out += ' ';
      out += w;
    }
  }
  return out;
}

std::string commandNames() {
  return joined(tools::toolSpecs(), [](const tools::ToolSpec& s) { return commandName(s.name); });
}

std::string exactNames() {
  return joined(tools::toolSpecs(), [](const tools::ToolSpec& s) { return s.name; });
}

std::string toolOptions(const tools::ToolSpec& spec) {
  return joined(spec.properties, [](const tools::Prop& p) { return optionName(p.name); });
}

std::string commonOptions() {
  return joined(kCommonOptions, [](const Item& c) { return word(c.word); });
}

// Every word of a command: its word and its aliases.
std::vector<std::string> wordsOf(const Command& c) {
  // The main word comes first and the aliases follow, in table order; patterns and conditions
  // built from this keep that order.
  std::vector<std::string> out{std::string(c.word)};
  for (std::string_view a : c.aliases) out.emplace_back(a);
  return out;
}

// The words a person types for commands (aliases that look like options
// aside: they are offered where options are).
std::vector<std::string> commandWords() {
  std::vector<std::string> out;
  for (const Command& c : commands()) {
    for (const std::string& w : wordsOf(c)) {
      // rfind with position 0 can only match at the start, so this is a "begins with a dash" test
      // that does not search the whole word.
      if (w.rfind("-", 0) != 0) out.push_back(w);
    }
  }
  return out;
}

// "a|b|c" of a command's words, for a shell case pattern.
std::string casePattern(const Command& c) { return joined(wordsOf(c), same, "|"); }

// The case patterns of the commands with that operand; empty when none has it.
std::string operandPattern(Operand operand) {
  // The scripts write the result straight before a ")", so every operand they ask for needs at
  // least one command; an empty pattern would be a syntax error that stops the whole script from
  // loading.
  std::vector<std::string> patterns;
  for (const Command& c : commands()) {
    if (c.operand == operand) patterns.push_back(casePattern(c));
  }
  return joined(patterns, same, "|");
}

// What help takes: a tool's command name or a command word.
std::string helpTopics() { return commandNames() + " " + joined(commandWords(), same); }

// "    sql|query) tool=raw_query ;;" for each command that runs a tool.
std::string commandTools(const char* assign) {
  // The arm overwrites the shell variable named by assign, so that the later case on the tool
  // finds the options of the tool the command runs. Commands without a tool get no arm and keep
  // their word.
  std::string out;
  for (const Command& c : commands()) {
    if (!c.tool.empty()) put(out, {"    ", casePattern(c), ") ", assign, c.tool, " ;;\n"});
  }
  return out;
}

std::string commandOptions(const Command& c) {
  return joined(c.options, [](const CommandOption& o) { return std::string(o.name); });
}

// ---- bash -------------------------------------------------------------------

std::string bashScript() {
  std::string s;
  // COMP_CWORD counts from 0 at velk-mcp, so 1 is the command or tool word and 2 its operand.
  // After "call" the tool variable moves on to word 2. The case on the previous word must list the
  // range options and --format before the general "--*" arm, as the first match wins; --help has
  // an empty arm because no value follows it. Under "--*" a word starting with a dash falls
  // through to the options, and anything else is taken for a value.
  put(s, {"# bash completion for velk-mcp. Install: velk-mcp completion bash > "
          "~/.local/share/bash-completion/completions/velk-mcp\n"
          "_velk_mcp() {\n"
          "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\" tool=\"${COMP_WORDS[1]}\"\n"
          "  COMPREPLY=()\n"
          "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
          "    COMPREPLY=($(compgen -W \"",
          joined(commandWords(), same), " ", allToolWords(),
          "\" -- \"$cur\"))\n"
          "    return\n"
          "  fi\n"
          "  case \"$tool\" in\n"
          "    ", operandPattern(Operand::ToolOrCommand), ")\n"
          "      [ \"$COMP_CWORD\" -eq 2 ] && COMPREPLY=($(compgen -W \"",
          helpTopics(),
          "\" -- \"$cur\"))\n"
          "      return ;;\n"
          "    ", operandPattern(Operand::Shell), ")\n"
          "      [ \"$COMP_CWORD\" -eq 2 ] && COMPREPLY=($(compgen -W \"",
          joined(kShells, word),
          "\" -- \"$cur\"))\n"
          "      return ;;\n"
          "    ", operandPattern(Operand::ExactTool), ")\n"
          "      if [ \"$COMP_CWORD\" -eq 2 ]; then\n"
          "        COMPREPLY=($(compgen -W \"",
          exactNames(),
          "\" -- \"$cur\"))\n"
          "        return\n"
          "      fi\n"
          "      tool=\"${COMP_WORDS[2]}\" ;;\n",
          commandTools("tool="),
          "  esac\n"
          "  case \"$prev\" in\n"
          "    ",
          joined(rangeOptions(), same, "|"),
          ")\n"
          "      COMPREPLY=($(compgen -W \"",
          rangeValues(),
          "\" -- \"$cur\"))\n"
          "      return ;;\n"
          "    --format)\n"
          "      COMPREPLY=($(compgen -W \"",
          joined(kFormats, word),
          "\" -- \"$cur\"))\n"
          "      return ;;\n"
          "    --help) ;;\n"
          "    --*)\n"
          "      # The value of an option: nothing to offer.\n"
          "      [[ \"$cur\" != -* ]] && return ;;\n"
          "  esac\n"
          "  local options=\"\"\n"
          "  case \"$tool\" in\n"});
  // One arm per tool, matched by any of its words. A tool without properties sets an empty list
  // and still gets the common options.
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    put(s, {"    ", joined(toolWords(spec), same, "|"), ") options=\"", toolOptions(spec), "\" ;;\n"});
  }
  // The tool variable already holds a tool's name for commands that run one, so these arms catch
  // the command words left as typed. They come after the tools' arms, which win if a word is in
  // both.
  for (const Command& c : commands()) {
    if (!c.options.empty()) put(s, {"    ", casePattern(c), ") options=\"", commandOptions(c), "\" ;;\n"});
  }
  // The common options are added outside the case, so a word that matched no arm still gets them.
  put(s, {"  esac\n"
          "  COMPREPLY=($(compgen -W \"$options ",
          commonOptions(),
          "\" -- \"$cur\"))\n"
          "}\n"
          "complete -F _velk_mcp velk-mcp\n"});
  return s;
}

// ---- zsh --------------------------------------------------------------------

// A text inside zsh or fish single quotes.
std::string singleQuoted(std::string_view text, bool fish) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += fish ? "\\'" : "'\\''";
    } else if (fish && c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// "word:description" for _describe; colons in the word would need escaping,
// and no command word has one.
std::string describeItem(std::string_view item, std::string_view description) {
  std::string text(item);
  put(text, {":", description});
  return singleQuoted(text, false);
}

std::string zshScript() {
  // Each line becomes one element of a zsh array. An alias gets a line of its own with the summary
  // of its command.
  std::string commandItems;
  for (const Command& c : commands()) {
    for (const std::string& w : wordsOf(c)) {
      if (w.rfind("-", 0) != 0) put(commandItems, {"    ", describeItem(w, c.summary), "\n"});
    }
  }
  std::string tools;
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    put(tools, {"    ", describeItem(commandName(spec.name), firstSentence(spec.description)), "\n"});
  }
  std::string s;
  // The zsh words array counts from 1, so words[2] and CURRENT == 2 are the place that bash calls
  // COMP_CWORD 1, and the operand is at 3. The order of the cases is the same as in the bash
  // script, for the same reasons. Exact tool names are added with compadd, without descriptions,
  // since the described list holds the command names.
  put(s, {"#compdef velk-mcp\n"
          "# zsh completion for velk-mcp. Install: velk-mcp completion zsh > \"${fpath[1]}/_velk-mcp\"\n"
          "# (or, after compinit: source <(velk-mcp completion zsh))\n"
          "_velk_mcp() {\n"
          "  local prev=${words[CURRENT-1]} tool=${words[2]}\n"
          "  local -a commands tools options\n"
          "  commands=(\n",
          commandItems,
          "  )\n"
          "  tools=(\n",
          tools,
          "  )\n"
          "  if (( CURRENT == 2 )); then\n"
          "    _describe -t commands 'command' commands\n"
          "    _describe -t tools 'tool' tools\n"
          "    compadd -- ",
          exactNames(),
          "\n"
          "    return\n"
          "  fi\n"
          "  case $tool in\n"
          "    ", operandPattern(Operand::ToolOrCommand), ")\n"
          "      (( CURRENT == 3 )) && { _describe -t tools 'tool' tools; _describe -t commands 'command' commands; }\n"
          "      return ;;\n"
          "    ", operandPattern(Operand::Shell), ")\n"
          "      (( CURRENT == 3 )) && compadd -- ",
          joined(kShells, word),
          "\n"
          "      return ;;\n"
          "    ", operandPattern(Operand::ExactTool), ")\n"
          "      if (( CURRENT == 3 )); then\n"
          "        compadd -- ",
          exactNames(),
          "\n"
          "        return\n"
          "      fi\n"
          "      tool=${words[3]} ;;\n",
          commandTools("tool="),
          "  esac\n"
          "  case $prev in\n"
          "    ",
          joined(rangeOptions(), same, "|"),
          ")\n"
          "      compadd -- ",
          rangeValues(),
          "\n"
          "      return ;;\n"
          "    --format)\n"
          "      compadd -- ",
          joined(kFormats, word),
          "\n"
          "      return ;;\n"
          "    --help) ;;\n"
          "    --*)\n"
          "      [[ ${words[CURRENT]} != -* ]] && return ;;\n"
          "  esac\n"
          "  case $tool in\n"});
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    // Each item brings its own leading blank, so a tool without properties yields "options=( )", a
    // valid empty array.
    std::string items;
    for (const tools::Prop& p : spec.properties) {
      put(items, {" ", describeItem(optionName(p.name), firstSentence(p.description))});
    }
    put(s, {"    ", joined(toolWords(spec), same, "|"), ") options=(", items, " ) ;;\n"});
  }
  for (const Command& c : commands()) {
    if (c.options.empty()) continue;
    std::string items;
    for (const CommandOption& o : c.options) put(items, {" ", describeItem(o.name, o.description)});
    put(s, {"    ", casePattern(c), ") options=(", items, " ) ;;\n"});
  }
  std::string common;
  for (const Item& c : kCommonOptions) put(common, {" ", describeItem(c.word, c.description)});
  // Loaded from fpath, the file's body runs as the first completion request, so it must call the
  // function itself. When sourced there is no request to answer, and it registers the function
  // with compdef instead.
  put(s, {"  esac\n"
          "  options+=(",
          common,
          " )\n"
          "  _describe -t options 'option' options\n"
          "}\n"
          "if [[ ${zsh_eval_context[-1]} == loadautofunc ]]; then\n"
          "  _velk_mcp \"$@\"\n"
          "else\n"
          "  compdef _velk_mcp velk-mcp\n"
          "fi\n"});
  return s;
}

// ---- fish -------------------------------------------------------------------

std::string fishScript() {
  // The -f line turns off file names for velk-mcp as a whole; the lines that follow add what is
  // offered instead.
  std::string s =
      "# fish completion for velk-mcp. Install: velk-mcp completion fish > ~/.config/fish/completions/velk-mcp.fish\n"
      "complete -c velk-mcp -f\n";
  for (const Command& c : commands()) {
    for (const std::string& w : wordsOf(c)) {
      if (w.rfind("-", 0) == 0) continue;
      put(s, {"complete -c velk-mcp -n __fish_use_subcommand -a ", w, " -d ", singleQuoted(c.summary, true), "\n"});
    }
  }
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    put(s, {"complete -c velk-mcp -n __fish_use_subcommand -a ", commandName(spec.name), " -d ",
            singleQuoted(firstSentence(spec.description), true), "\n"});
  }
  // The operand of a command, right after it.
  auto operand = [&s](Operand kind, const std::string& values) {
    std::vector<std::string> words;
    for (const Command& c : commands()) {
      if (c.operand == kind) words.push_back(joined(wordsOf(c), same));
    }
    // commandline -opc lists the words before the one being typed, so a count of 2 means velk-mcp
    // and the command are there and the operand is next. Without the count, the values would be
    // offered again at every later position.
    put(s, {"complete -c velk-mcp -n '__fish_seen_subcommand_from ", joined(words, same),
            "; and test (count (commandline -opc)) -eq 2' -a ", singleQuoted(values, true), "\n"});
  };
  operand(Operand::ToolOrCommand, helpTopics());
  operand(Operand::Shell, joined(kShells, word));
  operand(Operand::ExactTool, exactNames());
  const std::string ranges = singleQuoted(rangeValues(), true);
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    // Fish conditions cannot rewrite a tool variable as the other scripts do, so the words of
    // every command that runs this tool are added to the tool's own words.
    std::string words = joined(toolWords(spec), same);
    for (const Command& c : commands()) {
      if (c.tool == spec.name) {
        words += ' ';
        words += joined(wordsOf(c), same);
      }
    }
    std::string condition = "__fish_seen_subcommand_from ";
    condition += words;
    const std::string when = singleQuoted(condition, true);
    for (const tools::Prop& p : spec.properties) {
      // Fish wants a long option without its dashes, hence substr(2). The -x says that a value
      // must follow and that files are no candidates for it.
      put(s, {"complete -c velk-mcp -n ", when, " -l ", optionName(p.name).substr(2), " -x"});
      if (takesRange(p.name)) put(s, {" -a ", ranges});
      put(s, {" -d ", singleQuoted(firstSentence(p.description), true), "\n"});
    }
  }
  for (const Command& c : commands()) {
    for (const CommandOption& o : c.options) {
      // "--since" is cut by two characters and passed to -l, a short option such as "-n" by one
      // and passed to -s. Only an option with a value gets -x.
      const bool isLong = o.name.rfind("--", 0) == 0;
      put(s, {"complete -c velk-mcp -n '__fish_seen_subcommand_from ", joined(wordsOf(c), same), "' ",
              isLong ? "-l " : "-s ", o.name.substr(isLong ? 2 : 1), o.value.empty() ? "" : " -x"});
      if (o.name == "--since") put(s, {" -a ", ranges});
      put(s, {" -d ", singleQuoted(o.description, true), "\n"});
    }
  }
  for (const Item& c : kCommonOptions) {
    put(s, {"complete -c velk-mcp -n 'not __fish_use_subcommand' -l ", c.word + 2});
    // --format takes a value from a fixed list and --help takes none. The remaining options need a
    // value that cannot be suggested, so they get -x alone.
    if (std::string_view(c.word) == "--format") {
      put(s, {" -x -a ", singleQuoted(joined(kFormats, word), true)});
    } else if (std::string_view(c.word) != "--help") {
      s += " -x";
    }
    put(s, {" -d ", singleQuoted(c.description, true), "\n"});
  }
  return s;
}

}  // namespace

// The comparison is exact, so "Bash" yields nothing, and the caller has to handle the empty
// result.
std::optional<std::string> completionScript(std::string_view shell) {
  if (shell == "bash") return bashScript();
  if (shell == "zsh") return zshScript();
  if (shell == "fish") return fishScript();
  return std::nullopt;
}

}  // namespace velk::cli
