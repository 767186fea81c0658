// The command table drives the dispatcher and help: every command can be
// asked about in every way, and the server's words are left to the program.
#include "cli/commands.h"

#include <gtest/gtest.h>

#include "cli/help.h"
#include "support/cli_run.h"

namespace velk::cli {
namespace {

using testing::runWords;
using Outcome = testing::CliOutcome;

// commandHelp at width 0 gives the reference text, and both ways of asking must print it byte for
// byte with status 0. An alias after help must give the same text.
TEST(Commands, EveryCommandIsDescribedByHelpAndByItsHelpOption) {
  for (const Command& c : commands()) {
    const std::string expected = commandHelp(c, 0);
    // A command with a tool shows that tool's help instead, so its own usage need not appear
    // there.
    if (c.tool.empty()) {
      EXPECT_NE(expected.find(c.usage), std::string::npos) << c.word << " help lacks its usage";
    }
    const Outcome byHelp = runWords({"help", std::string(c.word)});
    EXPECT_EQ(byHelp.status, 0) << c.word << ": " << byHelp.err;
    EXPECT_EQ(byHelp.out, expected) << c.word;
    const Outcome byOption = runWords({std::string(c.word), "--help"});
    EXPECT_EQ(byOption.status, 0) << c.word << ": " << byOption.err;
    EXPECT_EQ(byOption.out, expected) << c.word;
    for (std::string_view alias : c.aliases) {
      // Compares addresses: an alias has to lead to this very table entry, so commands() must hand
      // out the same storage on each call.
      EXPECT_EQ(findCommand(alias), &c) << alias;
      EXPECT_EQ(runWords({"help", std::string(alias)}).out, expected) << alias;
    }
  }
  // A command that runs a tool is described by that tool's help.
  EXPECT_EQ(runWords({"help", "query"}).out, toolHelp(*tools::findTool("raw_query"), 0));
  const std::string report = runWords({"report", "--help"}).out;
  for (const char* option : {"--since", "--until", "-o", "--open"}) EXPECT_NE(report.find(option), std::string::npos);
}

TEST(Commands, TheOverviewListsEveryCommandOnce) {
  const std::string usage = usageText();
  for (const Command& c : commands()) {
    const std::string line = "  velk-mcp " + std::string(c.usage);
    const size_t at = usage.find(line);
    // Stops the test on a miss, because the searches below start from this position.
    ASSERT_NE(at, std::string::npos) << c.word;
    // The added blank keeps a longer word with the same beginning from counting as a repeat.
    EXPECT_EQ(usage.find(line + " ", at + 1), std::string::npos) << c.word << " twice";
    EXPECT_NE(usage.find(c.summary, at), std::string::npos) << c.word;
  }
}

TEST(Commands, ServerWordsStartTheServerUnlessHelpIsAsked) {
  struct Case {
    std::vector<std::string> words;
    bool server;
  } cases[] = {
      {{}, true},
      {{"mcp"}, true},
      {{"SERVE"}, true},
      {{"--mcp"}, true},
      {{"mcp", "--help"}, false},
      {{"serve", "--help"}, false},
      {{"help", "mcp"}, false},
      {{"today"}, false},
      {{"report"}, false},
  };
  // An empty command line starts the server and the case of the word does not matter, but asking
  // for help before or after the word turns the answer to false.
  for (const auto& c : cases) EXPECT_EQ(isServerCommand(c.words), c.server) << ::testing::PrintToString(c.words);
}

TEST(Commands, UnknownWordsAreSuggestedFromToolsAndCommands) {
  // The flag adds commands to the candidates: report is found with true and not with false, while
  // a tool's command name is found even with false.
  EXPECT_EQ(suggestion("reprt", true), " (did you mean report?)");
  EXPECT_EQ(suggestion("reprt", false), "");
  EXPECT_EQ(suggestion("top-aps", false), " (did you mean top-apps?)");
  const Outcome r = runWords({"help", "complation"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("did you mean completion?"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velk::cli
