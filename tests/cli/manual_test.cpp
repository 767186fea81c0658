// The manual page is made from the usage text and the catalog: it must name
// every command, option, tool and argument, and be roff that reads back as
// the text it was given. (scripts/package-test.sh lints the built page with
// mandoc and groff.)
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "cli/help.h"
#include "cli/manual.h"
#include "tools/catalog.h"

namespace velk::cli {
namespace {

// The page's text with line breaks folded to blanks, for finding a phrase
// that the page breaks across source lines.
std::string folded(const std::string& page) {
  std::string out;
  for (char c : page) out += c == '\n' ? ' ' : c;
  return out;
}

TEST(ManualPage, NamesEveryCommandOptionToolAndArgument) {
  const std::string page = manualPage(usageText(), "9.8.7", "2026-01-02");
  const std::string text = folded(page);
  EXPECT_NE(page.find(".TH VELK\\-MCP 1 2026-01-02 \"velk\\-mcp 9.8.7\""), std::string::npos);
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "TOOLS", "ENVIRONMENT",
                              "FILES", "EXIT STATUS", "EXAMPLES"}) {
    EXPECT_NE(page.find(std::string("\n.SH ") + section + "\n"), std::string::npos) << section;
  }
  // Commands and options as the usage text lists them.
  for (const char* term : {".B velk\\-mcp list\\-tools\n", ".B velk\\-mcp version\n", ".B \\-\\-format json|table|csv\n",
                           ".B \\-\\-json '{\\(dqsince\\(dq:\\(dq7d\\(dq}'\n"}) {
    EXPECT_NE(page.find(term), std::string::npos) << term;
  }
  // A usage entry continued on a second line keeps its continuation.
  EXPECT_NE(text.find("Write the dashboard page"), std::string::npos);
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    EXPECT_NE(page.find(".B " + roffText(commandName(spec.name)) + "\n"), std::string::npos) << spec.name;
    EXPECT_NE(text.find("(" + roffText(spec.name)), std::string::npos) << spec.name;
    for (const tools::Prop& p : spec.properties) {
      EXPECT_NE(page.find(".BI " + roffText(optionName(p.name)) + " \" "), std::string::npos) << spec.name << " " << p.name;
    }
  }
  for (const char* variable : {"VELK_DATA_DIR", "DAZIZEZERE_DB_PATH", "VELK_FORMAT", "VELK_QUERY_TIMEOUT_SECONDS"}) {
    EXPECT_NE(page.find(std::string(".B ") + variable + "\n"), std::string::npos) << variable;
  }
  EXPECT_NE(page.find(".EX\nvelk\\-mcp today \\-\\-limit 5\n.EE\n"), std::string::npos);
}

// What roff would misread never reaches a line: no source line over 80
// bytes outside the examples, none starting with a quote or an unknown
// request, no raw byte beyond ASCII.
TEST(ManualPage, LinesAreSafeRoff) {
  const std::string page = manualPage(usageText(), "1.0.0", "2026-01-02");
  std::istringstream lines(page);
  std::string line;
  bool example = false;
  while (std::getline(lines, line)) {
    if (line == ".EX") example = true;
    if (line == ".EE") example = false;
    if (!example && line.rfind(".\\\"", 0) != 0) {
      EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_NE(line.rfind('\'', 0), 0u) << line;
    for (unsigned char c : line) EXPECT_LT(c, 0x80) << line;
  }
}

TEST(RoffText, EscapesWhatRoffWouldRead) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a-b", "a\\-b"},
      {"C:\\path", "C:\\epath"},
      {".db files", "\\&.db files"},
      {"'quoted'", "\\&'quoted'"},
      {"x.y", "x.y"},
      {"a \u2014 b", "a \\[u2014] b"},
      {"caf\u00e9", "caf\\[u00E9]"},
      {"\U0001F600", "\\[u1F600]"},
      {"bad \xff byte", "bad \\[uFFFD] byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(roffText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velk::cli
