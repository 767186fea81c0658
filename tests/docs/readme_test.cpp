// The README's tool table is the one the catalog gives.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tool_table.h"
#include "tools/catalog.h"

namespace velk::docs {
namespace {

TEST(Readme, ToolTableMatchesTheCatalog) {
  // Binary mode keeps the line endings as they are in the file, since the comparison is of exact
  // bytes.
  std::ifstream in(VELK_README, std::ios::binary);
  ASSERT_TRUE(in) << VELK_README;
  std::stringstream text;
  text << in.rdbuf();
  const auto current = withCurrentToolTable(text.str());
  ASSERT_TRUE(current) << "the README lacks the tool table's marker lines";
  // Comparing inside EXPECT_TRUE keeps both copies of the README out of the failure message.
  EXPECT_TRUE(*current == text.str()) << "The README's tool table differs from the catalog; run scripts/update-readme.sh";
}

TEST(Readme, TableHasEveryToolAndArgument) {
  const std::string table = toolTable();
  size_t rows = 0;
  for (char c : table) rows += c == '\n';
  // Two lines of heading, then one line per tool.
  EXPECT_EQ(rows, 2 + tools::toolSpecs().size());
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    // The backticks and the bar make this match a whole cell, so a tool whose name begins with
    // another's is not taken for it.
    const size_t row = table.find("| `" + spec.name + "` |");
    ASSERT_NE(row, std::string::npos) << spec.name;
    const std::string line = table.substr(row, table.find('\n', row) - row);
    for (const tools::Prop& p : spec.properties) {
      // The table shows options as typed: app_name becomes --app-name.
      std::string option = "--" + p.name;
      std::replace(option.begin(), option.end(), '_', '-');
      EXPECT_NE(line.find("`" + option + "`"), std::string::npos) << spec.name << " " << p.name;
    }
  }
  EXPECT_NE(table.find("`--stream-type` text"), std::string::npos);
  EXPECT_EQ(table.find("app_usage | web"), std::string::npos) << "a bare | would split a cell";
}

}  // namespace
}  // namespace velk::docs
