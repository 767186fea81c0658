// Help texts come from the catalog: every tool, every argument, every fact
// the catalog states about an argument.
#include <gtest/gtest.h>

#include "cli/cli.h"
#include "cli/help.h"
#include "support/cli_run.h"
#include "platform/terminal.h"
#include "tools/catalog.h"

namespace velk::cli {
namespace {

// Blanks and line breaks folded to single blanks, for finding wrapped text.
std::string folded(std::string_view text) {
  // Blanks at the start are dropped, while one at the end may remain. Both the help and the phrase
  // looked for must be folded, or a phrase with its own line breaks would not be found.
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

using testing::runWords;
using Outcome = testing::CliOutcome;

TEST(ToolHelp, EveryToolShowsItsDescriptionArgumentsAndFacts) {
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    // Width 0 does not switch wrapping off here: the lines are still held to 80 columns, as the
    // end of this test checks.
    const std::string help = toolHelp(spec, 0);
    const std::string flat = folded(help);
    // rfind with position 0 can match at the very start alone, which makes it a test for a prefix.
    EXPECT_EQ(help.rfind(commandName(spec.name), 0), 0u) << spec.name;
    EXPECT_NE(flat.find("Tool " + spec.name + " "), std::string::npos) << spec.name;
    if (!spec.title.empty()) {
      EXPECT_NE(help.find(spec.title), std::string::npos) << spec.name;
    }
    EXPECT_NE(flat.find(folded(spec.description)), std::string::npos) << spec.name;
    for (const tools::Prop& p : spec.properties) {
      const std::string option = optionName(p.name);
      std::string upper = kindName(p.kind);
      // toupper is undefined for negative values, which a plain char may hold, hence the cast.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const bool required = std::find(spec.required.begin(), spec.required.end(), p.name) != spec.required.end();
      // Looks in the unfolded text because the line breaks count: the option, its kind and the
      // mark for a required argument must fill the line, so a missing or surplus mark fails.
      EXPECT_NE(help.find("\n  " + option + " " + upper + (required ? ", required\n" : "\n")), std::string::npos)
          << spec.name << " " << option << "\n" << help;
      EXPECT_NE(flat.find(folded(p.description)), std::string::npos) << spec.name << " " << option;
      if (p.facts.defaultValue) {
        EXPECT_NE(flat.find("Default: "), std::string::npos) << spec.name << " " << option;
      }
      if (p.facts.minimum || p.facts.maximum) {
        EXPECT_NE(flat.find("Limits: "), std::string::npos) << spec.name << " " << option;
      }
      if (!p.facts.example.empty()) {
        EXPECT_NE(flat.find("Example: " + option + " " + shellQuote(p.facts.example)), std::string::npos)
            << spec.name << " " << option;
      }
    }
    size_t start = 0;
    // As each help text ends in a newline, the last step lands exactly on the size and the loop
    // ends.
    while (start < help.size()) {
      const size_t end = help.find('\n', start);
      EXPECT_LE(platform::displayWidth(help.substr(start, end - start)), 80u) << spec.name;
      start = end + 1;
    }
  }
}

TEST(ToolHelp, StatesDefaultsBoundsAndExamplesAsGiven) {
  // A spec built by hand keeps the expected text independent of the catalog. The three arguments
  // vary the facts: an example that needs quotes, both bounds (1 to 500), and a minimum alone (at
  // least 0). That minimum is zero, so a bound must be tested for presence, not for being nonzero.
  const tools::ToolSpec spec(
      "get_example", nullptr, "An example", "Does one thing. Then another, e.g. this.",
      {tools::Prop("app_name", tools::PropKind::String, "The app.", tools::PropFacts{std::nullopt, {}, {}, "World of Warcraft"}),
       tools::Prop("limit", tools::PropKind::Integer, "Rows.", tools::PropFacts{json::Value(25), 1, 500, "10"}),
       tools::Prop("ratio", tools::PropKind::Number, "A share.", tools::PropFacts{json::Value(0.5), 0, {}, ""})},
      {"app_name"}, tools::ToolGroup::Totals, json::Value(json::Object{}));
  EXPECT_EQ(toolHelp(spec, 0),
            "example \u2014 An example\n"
            "Tool get_example (velk-mcp example or velk-mcp call get_example)\n"
            "\n"
            "Does one thing. Then another, e.g. this.\n"
            "\n"
            "Usage: velk-mcp example --app-name TEXT [--limit INTEGER] [--ratio NUMBER]\n"
            "\n"
            "Arguments:\n"
            "  --app-name TEXT, required\n"
            "      The app.\n"
            "      Example: --app-name 'World of Warcraft'.\n"
            "  --limit INTEGER\n"
            "      Rows.\n"
            "      Default: 25. Limits: 1 to 500. Example: --limit 10.\n"
            "  --ratio NUMBER\n"
            "      A share.\n"
            "      Default: 0.5. Limits: at least 0.\n"
            "\n"
            "Show the answer with --format json|table|csv (at a terminal the default is\n"
            "table, elsewhere json; VELK_FORMAT sets another default) and one of its lists\n"
            "with --table NAME.\n");
}

TEST(ToolHelp, SameTextFromEveryWayOfAsking) {
  const Outcome byHelp = runWords({"help", "top-apps"});
  ASSERT_EQ(byHelp.status, 0) << byHelp.err;
  EXPECT_EQ(byHelp.out, toolHelp(*tools::findTool("get_top_apps"), 0));
  // Covers the command name, the tool name after call, and a spelling with an underscore. In the
  // last one --help comes after an ordinary option and still wins, so the tool is not run.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"top-apps", "--help"}, {"call", "get_top_apps", "--help"}, {"top_apps", "--since", "7d", "--help"}}) {
    const Outcome r = runWords(words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, byHelp.out) << ::testing::PrintToString(words);
    EXPECT_EQ(r.err, "");
  }
  // sql is another word for the raw_query tool, so it must show that tool's text.
  EXPECT_EQ(runWords({"sql", "--help"}).out, toolHelp(*tools::findTool("raw_query"), 0));
}

TEST(OverviewHelp, EveryToolOnceUnderItsGroup) {
  const std::string text = overviewHelp(usageText(), 0);
  EXPECT_EQ(text.rfind(usageText(), 0), 0u);
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    // The line break, the indent and the blank at the end pin the name to the start of an entry,
    // so a mention in a sentence or a longer name with the same beginning does not match.
    const std::string line = "\n  " + commandName(spec.name) + " ";
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << spec.name;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << spec.name << " twice";
    // The nearest heading above the line is the tool's group.
    const size_t heading = text.rfind("\n\n", at);
    const size_t headingEnd = text.find('\n', heading + 2);
    // Searching backwards for an empty line finds the start of the entry's block, and the 2 skips
    // both newlines to reach the heading. This needs the tools of a group to follow each other
    // with no empty line between them.
    EXPECT_EQ(text.substr(heading + 2, headingEnd - heading - 2), tools::groupHeading(spec.group)) << spec.name;
    EXPECT_NE(text.find(firstSentence(spec.description), at), std::string::npos) << spec.name;
  }
}

TEST(Names, CommandOptionAndSentence) {
  // A leading get_ is dropped and underscores become hyphens; a name without that prefix keeps all
  // its words.
  EXPECT_EQ(commandName("get_top_apps"), "top-apps");
  EXPECT_EQ(commandName("compare_periods"), "compare-periods");
  EXPECT_EQ(optionName("app_name"), "--app-name");
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    // Shortening must be reversible: the name shown in help has to lead back to the same tool,
    // which two tools sharing a short name would break.
    EXPECT_EQ(resolveToolName(commandName(spec.name)), spec.name) << "help shows a name that does not run";
  }
  struct Case {
    const char* text;
    const char* first;
  } cases[] = {
      {"One. Two.", "One."},
      {"Apps new in the range \u2014 i.e. first seen there. More.", "Apps new in the range \u2014 i.e. first seen there."},
      {"Uses names (e.g. 'Slack'). Then.", "Uses names (e.g. 'Slack')."},
      {"No full stop", "No full stop"},
  };
  // A full stop and a blank are not enough to end a sentence, or the cases with i.e. and e.g.
  // would be cut in the middle. Text without a full stop comes back whole.
  for (const auto& c : cases) EXPECT_EQ(firstSentence(c.text), c.first);
  EXPECT_EQ(shellQuote("7d"), "7d");
  // Nothing can be escaped inside single quotes in a shell, so the quoting is closed, an escaped
  // quote added, and the quoting opened again.
  EXPECT_EQ(shellQuote("it's here"), "'it'\\''s here'");
  // An empty text must become '' or the shell would drop the argument.
  EXPECT_EQ(shellQuote(""), "''");
}

}  // namespace
}  // namespace velk::cli
