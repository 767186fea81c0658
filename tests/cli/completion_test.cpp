// The completion scripts parse in their shells and complete what the catalog
// holds: bash and fish are driven for real, zsh is parsed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "cli/commands.h"
#include "cli/completion.h"
#include "cli/help.h"
#include "support/fixture.h"
#include "tools/catalog.h"

namespace velk::cli {
namespace {

// The status stays -1 when the pipe cannot be opened, so a command that never ran does not pass
// for a success.
struct ShellRun {
  int status = -1;
  std::string out;
};

// Runs a command line in /bin/sh and collects its standard output.
ShellRun shell(const std::string& command) {
  ShellRun r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  // pclose gives the wait status, not the plain exit code: exit 1 typically reads as 256. Compare
  // it with 0 and nothing else.
  r.status = ::pclose(pipe);
  return r;
}

// The name goes into the command line unquoted, so pass plain program names.
bool have(const char* program) { return shell(std::string("command -v ") + program + " >/dev/null 2>&1").status == 0; }

std::string writeScript(const testing::TempDir& dir, const std::string& shellName) {
  const std::string path = dir.file("velk-mcp." + shellName);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before a shell reads it. The result is dereferenced unchecked, so shellName must be one
  // that completionScript knows.
  std::ofstream(path) << *completionScript(shellName);
  return path;
}

TEST(Completion, OnlyKnownShells) {
  for (const char* s : {"bash", "zsh", "fish"}) EXPECT_TRUE(completionScript(s)) << s;
  for (const char* s : {"", "tcsh", "Bash", "powershell"}) EXPECT_FALSE(completionScript(s)) << s;
}

TEST(Completion, EveryScriptParses) {
  testing::TempDir dir;
  struct Case {
    const char* shell;
    const char* check;
  } cases[] = {{"bash", "bash -n"}, {"zsh", "zsh -n"}, {"fish", "fish --no-execute"}};
  for (const auto& c : cases) {
    // Moves on to the next shell rather than calling GTEST_SKIP, which would leave the whole test
    // and the remaining shells unchecked.
    if (!have(c.shell)) {
      std::printf("%s is not installed; its script is not checked\n", c.shell);
      continue;
    }
    // Parse errors go to standard error, which shell() does not collect, so they are merged into
    // its output for the failure message.
    const ShellRun r = shell(std::string(c.check) + " " + writeScript(dir, c.shell) + " 2>&1");
    EXPECT_EQ(r.status, 0) << c.shell << ": " << r.out;
  }
}

// COMPREPLY for the words (the last one is being completed), one per line.
std::string bashCompletes(const std::string& script, const std::vector<std::string>& words) {
  std::string array;
  // Quoting turns an empty word into '', which keeps it as an array element; unquoted it would
  // vanish and COMP_CWORD would point past the end.
  for (const auto& w : words) array += " " + shellQuote(w);
  // Sets the variables bash itself would set, then calls the completion function directly. Element
  // 0 is the program, so the last word has index words.size(): top-apps, --since, this_ give
  // COMP_CWORD=3. The finished program is quoted a second time below, because /bin/sh reads it
  // before bash does.
  const std::string program = "source " + script + "; COMP_WORDS=(velk-mcp" + array +
                              "); COMP_CWORD=" + std::to_string(words.size()) +
                              "; _velk_mcp; printf '%s\\n' \"${COMPREPLY[@]}\"";
  return shell("bash -c " + shellQuote(program)).out;
}

bool offers(const std::string& lines, const std::string& word) {
  // Newlines on both sides make this a match of a whole line, so top-apps does not count as an
  // offer of apps. The first line has no newline before it, hence the one added in front.
  return ("\n" + lines).find("\n" + word + "\n") != std::string::npos;
}

TEST(Completion, BashCompletesCommandsToolsOptionsAndValues) {
  testing::TempDir dir;
  const std::string script = writeScript(dir, "bash");
  const std::string first = bashCompletes(script, {""});
  for (const char* command : {"help", "list-tools", "call", "sql", "completion", "version"}) {
    EXPECT_TRUE(offers(first, command)) << command;
  }
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    EXPECT_TRUE(offers(first, commandName(spec.name))) << spec.name;
    EXPECT_TRUE(offers(first, spec.name)) << spec.name;
    // Each tool's options, by its command name and after call.
    const std::string byName = bashCompletes(script, {commandName(spec.name), "--"});
    const std::string byCall = bashCompletes(script, {"call", spec.name, "--"});
    for (const tools::Prop& p : spec.properties) {
      EXPECT_TRUE(offers(byName, optionName(p.name))) << spec.name << " " << p.name;
      EXPECT_TRUE(offers(byCall, optionName(p.name))) << spec.name << " " << p.name;
    }
    EXPECT_TRUE(offers(byName, "--format"));
  }
  const std::string since = bashCompletes(script, {"top-apps", "--since", "this_"});
  // Equality, unlike offers(), also fixes the order and shows that nothing else is offered.
  EXPECT_EQ(since, "this_week\nthis_month\nthis_year\n");
  // The end reads the same words (the start of their period).
  EXPECT_EQ(bashCompletes(script, {"top-apps", "--until", "last_"}), "last_week\nlast_month\nlast_year\n");
  EXPECT_EQ(bashCompletes(script, {"compare-periods", "--current-until", "yes"}), "yesterday\n");
  EXPECT_EQ(bashCompletes(script, {"today", "--format", ""}), "json\ntable\ncsv\n");
  EXPECT_EQ(bashCompletes(script, {"completion", ""}), "bash\nzsh\nfish\n");
  // With an empty COMPREPLY, printf still runs its format once, so no offers read as one bare
  // newline and not as empty output.
  EXPECT_EQ(bashCompletes(script, {"today", "--limit", ""}), "\n") << "a value: nothing to offer";
  EXPECT_TRUE(offers(bashCompletes(script, {"help", "top-"}), "top-apps"));
}

// Every command of the table, its aliases and its options complete like the
// tools do; help offers commands as well as tools.
TEST(Completion, BashCompletesEveryCommandOfTheTable) {
  testing::TempDir dir;
  const std::string script = writeScript(dir, "bash");
  const std::string first = bashCompletes(script, {""});
  const std::string afterHelp = bashCompletes(script, {"help", ""});
  for (const Command& c : commands()) {
    EXPECT_TRUE(offers(first, std::string(c.word))) << c.word;
    EXPECT_TRUE(offers(afterHelp, std::string(c.word))) << c.word;
    for (std::string_view alias : c.aliases) {
      // Aliases spelled as options are not expected among the first words. The test reads the
      // first character, so an alias must not be empty.
      if (alias[0] != '-') {
        EXPECT_TRUE(offers(first, std::string(alias))) << alias;
      }
    }
    if (c.options.empty()) continue;
    // A single dash is the common beginning of short and long options; two dashes would leave out
    // one like -o.
    const std::string options = bashCompletes(script, {std::string(c.word), "-"});
    for (const CommandOption& o : c.options) EXPECT_TRUE(offers(options, std::string(o.name))) << c.word << " " << o.name;
  }
  EXPECT_TRUE(offers(first, "serve"));
  EXPECT_TRUE(offers(bashCompletes(script, {"query", "--"}), "--sql"));
}

TEST(Completion, FishCompletesOptionsWithTheirDescriptions) {
  if (!have("fish")) GTEST_SKIP() << "fish is not installed";
  testing::TempDir dir;
  const std::string script = writeScript(dir, "fish");
  // complete -C prints the candidates for a command line, each with a tab and its description. The
  // blank after --since matters: it makes fish complete the option's value instead of its name.
  const ShellRun r =
      shell("fish -c " + shellQuote("source " + script + "; complete -C 'velk-mcp top-apps --'; complete -C "
                                    "'velk-mcp top-apps --since '"));
  const tools::ToolSpec& spec = *tools::findTool("get_top_apps");
  for (const tools::Prop& p : spec.properties) {
    EXPECT_NE(r.out.find(optionName(p.name) + "\t" + firstSentence(p.description)), std::string::npos)
        << p.name << "\n" << r.out;
  }
  EXPECT_NE(r.out.find("\nthis_week\t"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace velk::cli
