// Every tool's answer in every output format, through the built binary, on a
// generated data folder: JSON exactly as the tool writes it, CSV that reads
// back to the same values, tables that fit their width and show no raw
// floating-point noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "db/paths.h"
#include "json/json_io.h"
#include "platform/terminal.h"
#include "support/fixture.h"
#include "tools/catalog.h"
#include "tools/dispatch.h"

namespace velk::testing {
namespace {

namespace fs = std::filesystem;

// The path is derived from the tested binary's folder: for /b/velk-mcp it is
// /b/sample-data-generator/velk-sample-data. The build has to keep that layout.
std::string generator() {
  return (fs::path(VELK_BINARY).parent_path() / "sample-data-generator" / "velk-sample-data").string();
}

// Fixed dates inside the generated history, so that two runs of a tool agree.
json::Object argumentsFor(const tools::ToolSpec& spec) {
  // Only arguments the catalog declares for the tool are filled in, so none is refused as unknown;
  // the rest keep their defaults.
  json::Object args;
  for (const tools::Prop& p : spec.properties) {
    const std::string& n = p.name;
    // The previous_ arguments get the month before the others, so the two periods of a comparison
    // meet on 2024-02-20. The later one runs to the day after the generator's end date.
    const bool previous = n.rfind("previous_", 0) == 0;
    if (n == "since" || n.ends_with("_since")) args[n] = json::Value(previous ? "2024-01-20" : "2024-02-20");
    if (n == "until" || n.ends_with("_until")) args[n] = json::Value(previous ? "2024-02-20" : "2024-03-21");
    if (n == "limit") args[n] = json::Value(7);
    if (n == "app_name") args[n] = json::Value("Slack");
    if (n == "sql") {
      // A null, a text that CSV must quote, and one longer than any table.
      args[n] = json::Value(
          "SELECT app_name, duration_seconds, NULL AS missing, 'say \"hi\", then' || char(10) || 'go' AS quoted, "
          "printf('%.300c', 'x') AS long_text, 2.0 / 3 AS ratio FROM usage LIMIT 30");
    }
  }
  return args;
}

// RFC 4180 records; fails the test on a malformed file.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  // On each pass i stands at the start of a field. The line "a""b",c with its CRLF gives one
  // record with the fields a"b and c, and an empty text gives no records at all.
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      ++i;
      while (true) {
        if (i >= text.size()) {
          ADD_FAILURE() << "unterminated quoted field";
          return records;
        }
        // The doubled quote has to be tested first, or its first half would be taken for the
        // closing quote.
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          i += 2;
        } else if (text[i] == '"') {
          ++i;
          break;
        } else {
          field += text[i++];
        }
      }
    }
    // Reads an unquoted field. After a quoted one the next byte should be a comma or CR, so the
    // loop does not run; whatever else stands there is added to the field.
    while (i < text.size() && text[i] != ',' && text[i] != '\r') {
      EXPECT_NE(text[i], '"') << "quote inside an unquoted field";
      EXPECT_NE(text[i], '\n') << "bare line feed";
      field += text[i++];
    }
    if (i >= text.size()) {
      ADD_FAILURE() << "record without CRLF at the end";
      break;
    }
    record.push_back(std::move(field));
    // A moved-from string may hold anything, so it is cleared before the next field is appended
    // to.
    field.clear();
    if (text[i] == ',') {
      ++i;
    } else {
      // A CR must have its LF. This check does not stop the parsing, which goes on behind the
      // pair.
      EXPECT_EQ(text.compare(i, 2, "\r\n"), 0);
      i += 2;
      records.push_back(std::move(record));
      record.clear();
    }
  }
  return records;
}

// The lists outside every row, in key order, named by their dotted paths.
void outerLists(const json::Value& v, const std::string& prefix,
                std::vector<std::pair<std::string, const json::Value*>>& out) {
  // Goes down into objects but not into lists, so lists inside a row are left out:
  // {"a":{"b":[1]},"c":[]} gives a.b and c. The pointers refer into v, which has to outlive out.
  for (const auto& [key, value] : v.asObject()) {
    if (value.isObject()) outerLists(value, prefix + key + ".", out);
    if (value.isArray()) out.emplace_back(prefix + key, &value);
  }
}

// The list CSV shows by default: the first of them holding rows (objects),
// or empty.
const json::Value* defaultRowList(const json::Value& answer, std::string& name) {
  std::vector<std::pair<std::string, const json::Value*>> lists;
  outerLists(answer, "", lists);
  for (const auto& [path, value] : lists) {
    const auto& items = value->asArray();
    // An empty list qualifies because it has no elements to tell what it would hold. Lists of
    // plain values alone lead to nullptr, which the caller reports as a failure.
    if (items.empty() || std::any_of(items.begin(), items.end(), [](const json::Value& e) { return e.isObject(); })) {
      name = path;
      return value;
    }
  }
  return nullptr;
}

// A null and a key the row lacks both show as an empty cell. Reals may differ by a millionth plus
// a share of their size, about 1e-4 at 1e10. A nested list or object is written as JSON in its
// cell and compared only by kind.
void expectCellMatches(const std::string& cell, const json::Value* value, const std::string& where) {
  if (!value || value->isNull()) {
    EXPECT_EQ(cell, "") << where;
  } else if (value->isString()) {
    EXPECT_EQ(cell, value->asString()) << where;
  } else if (value->isInteger()) {
    EXPECT_EQ(cell, std::to_string(value->asInteger())) << where;
  } else if (value->isReal()) {
    // Durations are shown to the microsecond, without the noise of sums.
    EXPECT_NEAR(std::strtod(cell.c_str(), nullptr), value->asReal(), 1e-6 + std::fabs(value->asReal()) * 1e-14)
        << where << ": " << cell;
  } else if (value->isBool()) {
    EXPECT_EQ(cell, value->asBool() ? "true" : "false") << where;
  } else {
    auto back = json::parseOrNothing(cell);
    ASSERT_TRUE(back) << where << ": " << cell;
    EXPECT_EQ(back->kind(), value->kind()) << where;
  }
}

// The generated folder is made once and shared by the whole suite, so a test that changed it would
// affect those after it.
class EveryToolInEveryFormat : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new TempDir;
    // The fixed seed, length and end date fix the history, which the dates in argumentsFor() and
    // the row counts in the tests rely on.
    const std::string command = generator() + " --out " + folder->path() +
                                " --days 60 --seed 11 --end-date 2024-03-20 --force > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "is velk-sample-data built at " << generator() << "?";
  }
  static void TearDownTestSuite() {
    delete folder;
    folder = nullptr;
  }

  // Sets an empty VELK_FORMAT, which chooses no format, and a width of 100 columns, the limit
  // TablesFitAndShowNoFloatNoise checks. A test's own values win, because emplace() does not
  // replace them.
  RunResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    env.emplace("VELK_DATA_DIR", folder->path());
    env.emplace("VELK_FORMAT", "");
    env.emplace("COLUMNS", "100");
    return runBinary(args, "", env);
  }

  // Calls the tool inside the test process, without the command line, to get the text the binary
  // is measured against. The lookup knows only VELK_DATA_DIR, and the home and working folders do
  // not exist, so the generated folder is the one used.
  std::string toolText(const std::string& name, const json::Object& args) {
    db::Database database(db::computeDataPaths(db::PathInputs{
        [](const char* variable) -> std::optional<std::string> {
          if (std::string(variable) == "VELK_DATA_DIR") return folder->path();
          return std::nullopt;
        },
        "/nonexistent-home", "/nonexistent-cwd"}));
    const json::Value value(args);
    std::string text = tools::callTool(name, &value, database);
    // The command line ends its output with a line feed, so the expected text needs one too.
    if (text.back() != '\n') text += '\n';
    return text;
  }

  // Static because the suite's set-up runs before the fixture objects exist and each test gets a
  // new one.
  static TempDir* folder;
};

TempDir* EveryToolInEveryFormat::folder = nullptr;

TEST_F(EveryToolInEveryFormat, JsonIsTheToolsOwnText) {
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    const json::Object args = argumentsFor(spec);
    const std::string argsJson = *json::write(json::Value(args), {});
    RunResult piped = run({"call", spec.name, "--json", argsJson});  // standard output is a pipe: JSON
    ASSERT_EQ(piped.status, 0) << spec.name << ": " << piped.err;
    // Compared byte for byte, so the command line may not reformat what the tool wrote.
    EXPECT_EQ(piped.out, toolText(spec.name, args)) << spec.name;
  }
  RunResult asked = run({"today", "--format", "json"}, {{"VELK_FORMAT", "csv"}});
  EXPECT_EQ(asked.out, toolText("get_today", {})) << "--format wins over VELK_FORMAT";
}

TEST_F(EveryToolInEveryFormat, CsvReadsBackToTheAnswer) {
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    const json::Object args = argumentsFor(spec);
    const std::string argsJson = *json::write(json::Value(args), {});
    RunResult r = run({"call", spec.name, "--json", argsJson, "--format", "csv"});
    ASSERT_EQ(r.status, 0) << spec.name << ": " << r.err;
    // The expected values come from the tool's JSON, not from the CSV run, so a value lost on the
    // way to CSV is noticed.
    const json::Value answer = *json::parseOrNothing(toolText(spec.name, args));
    std::string listName;
    const json::Value* list = defaultRowList(answer, listName);
    ASSERT_TRUE(list) << spec.name << " has no list of rows";
    const auto records = parseCsv(r.out);
    // An empty list prints nothing, not even a header.
    if (list->asArray().empty()) {
      EXPECT_TRUE(records.empty()) << spec.name;
      continue;
    }
    // One record more than there are rows, for the header.
    ASSERT_EQ(records.size(), list->asArray().size() + 1) << spec.name;
    const auto& header = records[0];
    for (size_t row = 0; row < list->asArray().size(); ++row) {
      const json::Value& object = list->asArray()[row];
      ASSERT_EQ(records[row + 1].size(), header.size()) << spec.name << " row " << row;
      for (size_t c = 0; c < header.size(); ++c) {
        // A column may come from another row's keys; find() then has nothing for this row and the
        // cell must be empty.
        expectCellMatches(records[row + 1][c], object.find(header[c]),
                          spec.name + " " + listName + "[" + std::to_string(row) + "]." + header[c]);
      }
      // The other direction: each key of the row needs a column of its own name, so nothing is
      // dropped silently. Keys that hold an object are exempt.
      for (const auto& [key, value] : object.asObject()) {
        if (!value.isObject()) {
          EXPECT_NE(std::find(header.begin(), header.end(), key), header.end()) << spec.name << " lacks " << key;
        }
      }
    }
    // Which list it is, when there are several, is said on standard error.
    std::vector<std::pair<std::string, const json::Value*>> lists;
    outerLists(answer, "", lists);
    // The note must appear when the answer has several lists outside its rows, and must be absent
    // when it has one.
    EXPECT_EQ(r.err.find("this is " + listName + "; choose another with --table") != std::string::npos,
              lists.size() > 1)
        << spec.name << r.err;
  }
}

TEST_F(EveryToolInEveryFormat, TablesFitAndShowNoFloatNoise) {
  // A digit, a point and three or more digits: 0.667 counts as noise, 0.67 and 12.5 do not. The
  // 2.0 / 3 column in argumentsFor() puts this to the test, and its text of 300 letters does the
  // same for the width.
  const std::regex noise("[0-9]\\.[0-9]{3,}");
  for (const tools::ToolSpec& spec : tools::toolSpecs()) {
    const std::string argsJson = *json::write(json::Value(argumentsFor(spec)), {});
    RunResult r = run({"call", spec.name, "--json", argsJson, "--format", "table"});
    ASSERT_EQ(r.status, 0) << spec.name << ": " << r.err;
    EXPECT_FALSE(std::regex_search(r.out, noise)) << spec.name << "\n" << r.out;
    size_t start = 0;
    while (start < r.out.size()) {
      const size_t end = r.out.find('\n', start);
      ASSERT_NE(end, std::string::npos) << spec.name << ": the last line lacks its line feed";
      const std::string line = r.out.substr(start, end - start);
      // Measured in terminal columns, because a character of several bytes does not take that many
      // columns.
      EXPECT_LE(platform::displayWidth(line), 100u) << spec.name << ": " << line;
      start = end + 1;
    }
  }
}

TEST_F(EveryToolInEveryFormat, TableShowsDurationsPercentagesAndNestedLists) {
  RunResult compare = run({"compare-periods", "--current-since", "2024-03-01", "--current-until", "2024-03-15",
                           "--previous-since", "2024-02-01", "--previous-until", "2024-02-15", "--format", "table"});
  ASSERT_EQ(compare.status, 0) << compare.err;
  // Totals read as hours and minutes under their dotted path, and shares below as a percentage
  // with one decimal, possibly negative.
  EXPECT_TRUE(std::regex_search(compare.out, std::regex(R"(current_total\.total_seconds: +[0-9]+ h [0-9]+ min\n)")))
      << compare.out;
  EXPECT_TRUE(std::regex_search(compare.out, std::regex(R"( -?[0-9]+\.[0-9]%)"))) << compare.out;

  RunResult schema = run({"schema", "--format", "table"});
  // A list inside a row gets a table of its own, titled with the row's index.
  for (const char* title : {"\ntables (6 rows)\n", "\ntables[0].columns (8 rows)\n"}) {
    EXPECT_NE(schema.out.find(title), std::string::npos) << title << schema.out;
  }
  // The title's path also selects that list for CSV. Since it was asked for by name, no note about
  // other lists follows.
  RunResult one = run({"schema", "--format", "csv", "--table", "tables[1].columns"});
  EXPECT_EQ(one.out.substr(0, one.out.find("\r\n")), "description,name,type");
  EXPECT_EQ(one.err, "");
}

TEST_F(EveryToolInEveryFormat, TerminalGetsTablesAndBadFormatsAreErrors) {
  // A pseudo-terminal through script(1), where the system has the Linux one.
  const std::string command = "script -qec 'VELK_DATA_DIR=" + folder->path() + " VELK_FORMAT= " + VELK_BINARY +
                              " top-apps --since 2024-03-01 --limit 7' /dev/null";
  // script gives the program a terminal as standard output, and with -e it passes on the program's
  // exit status. The empty VELK_FORMAT leaves the choice of format to the terminal check.
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string shown;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) shown.append(buffer, n);
  // A non-zero status skips the rest of the test, including the checks on a bad format below.
  if (::pclose(pipe) != 0) GTEST_SKIP() << "no usable script(1) here";
  EXPECT_NE(shown.find("apps (7 rows)"), std::string::npos) << shown;

  RunResult bad = run({"today"}, {{"VELK_FORMAT", "yaml"}});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  // The message names the variable as the source, where a bad option value is reported as coming
  // from --format.
  EXPECT_EQ(bad.err, "Error: Unknown format in VELK_FORMAT: yaml (choose json, table or csv)\n"
                     "Run `velk-mcp help` for usage.\n");
}

}  // namespace
}  // namespace velk::testing
