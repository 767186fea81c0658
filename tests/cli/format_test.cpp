// Rendering answers for people (tables) and spreadsheets (CSV), and the
// choice between the formats.
#include <gtest/gtest.h>

#include "cli/cli.h"
#include "cli/format.h"
#include "cli/presentation.h"
#include "platform/terminal.h"

namespace velk::cli {
namespace {

// Renders without a tool, so units are judged by member names. A width of 0 columns means no
// cutting.
Rendered renderAs(Format format, const std::string& json, size_t columns = 0,
                  std::optional<std::string> table = std::nullopt) {
  return render(json, Presentation{format, std::move(table), columns}, "rows");
}

// Rounding comes before the choice of units, so 59.6 becomes 60 and reads 1 min 0 s, not 60 s.
// From an hour up the seconds are rounded into the minutes: 43374.6 is 12 h 2 min 55 s and reads
// 12 h 3 min. Hours do not turn into days, and a negative value that rounds to zero loses its
// sign.
TEST(FormatDuration, RoundsToTheTwoLargestUnits) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0 s"},           {0.4, "0 s"},           {42.5, "43 s"},         {59.6, "1 min 0 s"},
      {303.2, "5 min 3 s"}, {3599.6, "1 h 0 min"},  {11520, "3 h 12 min"},  {43374.61699977873, "12 h 3 min"},
      {-14445.03, "-4 h 1 min"}, {-0.2, "0 s"},     {1900527.57, "527 h 55 min"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.seconds), c.text) << c.seconds;
}

// One answer with each shape the renderers tell apart: a nested object, a null, a list of plain
// values, a list of objects and an empty list. The table, CSV and list name tests share it, so a
// change here moves their expected texts.
const char* const kAnswer = R"({
  "range": {"start": "2024-03-01T00:00:00", "end": "2024-03-08T00:00:00"},
  "stream_type": null,
  "percent_change": -22.95534917169987,
  "kinds": ["app_usage", "web_usage"],
  "apps": [
    {"app_name": "com.example.Editor", "total_seconds": 43374.61699977873, "session_count": 12},
    {"app_name": "https://example.com/a/very/long/address/that/will/not/fit", "total_seconds": 59.9, "session_count": 3}
  ],
  "days": []
})";

TEST(RenderTable, FieldsAboveAlignedTablesWithReadableNumbers) {
  const Rendered r = renderAs(Format::Table, kAnswer);
  // Members come out in alphabetical order, not in the order of the JSON text, and nested ones get
  // dotted names such as range.end. Number columns are aligned to the right, and a null shows as a
  // dash.
  EXPECT_EQ(r.text,
            "kinds:           app_usage, web_usage\n"  // a list of values reads as one field
            "percent_change:  -23.0%\n"
            "range.end:       2024-03-08T00:00:00\n"
            "range.start:     2024-03-01T00:00:00\n"
            "stream_type:     \u2014\n"
            "\n"
            "apps (2 rows)\n"
            "app_name                                                   session_count  total_seconds\n"
            "---------------------------------------------------------  -------------  -------------\n"
            "com.example.Editor                                                    12     12 h 3 min\n"
            "https://example.com/a/very/long/address/that/will/not/fit              3      1 min 0 s\n"
            "\n"
            "days: none\n");
  EXPECT_TRUE(r.notes.empty());
}

// A tool's answer reads by the units its catalog entry states, whatever the
// member is called; only an answer without stated units goes by its names.
TEST(RenderTable, NumbersReadByTheUnitsTheToolStates) {
  // The names mislead in both directions: longest_session has no unit in its name but is a stated
  // duration, so 5400 reads 1 h 30 min, while extra_seconds looks like one but is not stated and
  // stays 7.
  const std::string answer = R"({"summary": {"longest_session": 5400, "session_count": 3},
                                 "daily_trend": [], "hourly_distribution": [], "longest_sessions": [],
                                 "extra_seconds": 7})";
  // Calls render directly because renderAs has no way to pass a tool.
  const std::string text =
      render(answer, Presentation{Format::Table, std::nullopt, 0}, "rows", tools::findTool("get_app_detail")).text;
  EXPECT_NE(text.find("summary.longest_session:  1 h 30 min\n"), std::string::npos) << text;
  EXPECT_NE(text.find("summary.session_count:    3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("extra_seconds:            7\n"), std::string::npos) << "not a stated duration\n" << text;

  // Free-form SQL states no units: its column names tell.
  const std::string rows = R"([{"app": "a", "seconds": 90, "share_pct": 12.5}])";
  const std::string sql =
      render(rows, Presentation{Format::Table, std::nullopt, 0}, "rows", tools::findTool("raw_query")).text;
  EXPECT_NE(sql.find("1 min 30 s"), std::string::npos) << sql;
  EXPECT_NE(sql.find("12.5%"), std::string::npos) << sql;
}

TEST(RenderTable, CutsTextColumnsToTheWidthWithAnEllipsis) {
  const Rendered r = renderAs(Format::Table, kAnswer, 50);
  size_t start = 0;
  // The walk counts on the text ending in a newline, so that the last end + 1 equals the size and
  // stops the loop.
  while (start < r.text.size()) {
    const size_t end = r.text.find('\n', start);
    const std::string line = r.text.substr(start, end - start);
    // Measures columns, not bytes: the ellipsis takes three bytes in UTF-8 but one column.
    EXPECT_LE(platform::displayWidth(line), 50u) << line;
    start = end + 1;
  }
  EXPECT_NE(r.text.find("\nhttps://example.com\u2026  "), std::string::npos) << r.text;
  EXPECT_NE(r.text.find(" 12 h 3 min\n"), std::string::npos) << "numbers are never cut\n" << r.text;
}

// Cut to fit, identifiers and hashes go before timestamps and names.
TEST(RenderTable, CutsTheLeastUsefulColumnsFirst) {
  const char* json = R"({"sessions": [
      {"app_name": "com.tinyspeck.slackmacgap", "start_time": "2026-12-01T09:00:00",
       "device_id": "8C2F1A7E-55D0-4B8B-9E43-0C1D2E3F4A5B", "metadata_hash": "direct_observation"}]})";
  // The values need 25 + 19 + 36 + 18 columns and three gaps of 2, together 104, so 24 have to go.
  // They must not come from the name or the timestamp, and the device identifier must be cut.
  const Rendered r = renderAs(Format::Table, json, 80);
  EXPECT_NE(r.text.find("com.tinyspeck.slackmacgap"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("2026-12-01T09:00:00"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("8C2F1A7E-55D0-4B8B-9E43-0C1D2E3F4A5B"), std::string::npos) << r.text;
}

TEST(RenderTable, ListsInsideRowsBecomeTitledTables) {
  const char* json = R"({"tables": [
      {"name": "usage", "columns": [{"name": "id"}, {"name": "app_name"}]},
      {"name": "empty", "columns": []}]})";
  const Rendered r = renderAs(Format::Table, json);
  // The cell holds just the size of the inner list; its rows follow in a table of their own,
  // titled with the path to the list.
  EXPECT_NE(r.text.find("tables (2 rows)\ncolumns  name\n-------  -----\n2 rows   usage\n"), std::string::npos)
      << r.text;
  EXPECT_NE(r.text.find("\ntables[0].columns (2 rows)\nname\n--------\nid\napp_name\n"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("tables[1]"), std::string::npos) << "an empty list has no rows to show\n" << r.text;

  // The path used as a title also works as a table name, so what the table view prints can be
  // asked for directly.
  const Rendered only = renderAs(Format::Csv, json, 0, "tables[0].columns");
  EXPECT_EQ(only.text, "name\r\nid\r\napp_name\r\n");
}

// Durations lose the noise of the additions that summed them (shown to the
// microsecond); other numbers stay exact.
TEST(RenderCsv, QuotesByRfc4180AndKeepsExactNumbers) {
  const char* json = R"({"rows": [
      {"text": "plain", "n": 1.0000000000000002, "seconds": 54036.719000000005, "flag": true, "missing": null},
      {"text": "a, \"b\"\nc", "n": -2, "seconds": 705320.2680000011, "flag": false, "extra": [1, 2]}]})";
  const Rendered r = renderAs(Format::Csv, json);
  // The first row sets the column order, alphabetically, and a member first met in a later row is
  // added at the end, as extra is. A null and an absent member both give an empty field. Records
  // end in CRLF, but a line break inside a quoted field is kept as it was, and a nested list is
  // written as JSON.
  EXPECT_EQ(r.text,
            "flag,missing,n,seconds,text,extra\r\n"
            "true,,1.0000000000000002,54036.719,plain,\r\n"
            "false,,-2,705320.268,\"a, \"\"b\"\"\nc\",\"[1,2]\"\r\n");
  EXPECT_TRUE(r.notes.empty());
}

TEST(RenderCsv, SaysWhichListWhenThereAreSeveral) {
  // CSV can hold a single list, so apps is rendered and the note names the others, which would
  // otherwise be dropped silently.
  const Rendered r = renderAs(Format::Csv, kAnswer);
  EXPECT_EQ(r.text.substr(0, r.text.find("\r\n")), "app_name,session_count,total_seconds");
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_EQ(r.notes[0], "the answer holds several lists (apps, days, kinds); this is apps; choose another with --table NAME");

  // Naming an empty list is not an error: the output is empty and a note gives the reason.
  const Rendered days = renderAs(Format::Csv, kAnswer, 0, "days");
  EXPECT_EQ(days.text, "");
  EXPECT_EQ(days.notes, std::vector<std::string>{"the list days is empty"});

  // An answer without lists: its fields as one record.
  EXPECT_EQ(renderAs(Format::Csv, R"({"a": 1, "b": {"c": "x"}})").text, "a,b.c\r\n1,x\r\n");
}

TEST(Render, JsonIsUntouchedAndATableNameMustExist) {
  // The odd spacing and the long fraction would not survive parsing and printing again, so they
  // show that the text passes through as it is. A final newline is added just when it is absent.
  const std::string text = "{\n  \"a\" : 1.50000000001\n}";
  EXPECT_EQ(renderAs(Format::Json, text).text, text + "\n");
  EXPECT_EQ(renderAs(Format::Json, text + "\n").text, text + "\n");
  // Picking a list does need parsing, so here the output is laid out anew.
  EXPECT_EQ(renderAs(Format::Json, kAnswer, 0, "kinds").text, "[\n  \"app_usage\",\n  \"web_usage\"\n]\n");

  for (Format f : {Format::Json, Format::Table, Format::Csv}) {
    try {
      // One letter short of apps: a list name must match exactly, and the error is the same in
      // each format. The try block is used because the message is checked as well as the type.
      renderAs(f, kAnswer, 0, "app");
      ADD_FAILURE() << "no error";
    } catch (const CLIError& e) {
      EXPECT_EQ(e.description(), "The answer has no list named app; its lists: apps, days, kinds");
    }
  }
}

TEST(Presentation, FlagThenEnvironmentThenTerminal) {
  // Each row lets a stronger source win over a weaker one: the flag over the environment, the
  // environment over the terminal. An empty environment value counts as unset, and the case of its
  // letters does not matter.
  struct Case {
    std::vector<std::string> words;
    std::optional<std::string> environment;
    bool terminal;
    Format format;
  } cases[] = {
      {{}, std::nullopt, false, Format::Json},
      {{}, std::nullopt, true, Format::Table},
      {{}, "", true, Format::Table},
      {{}, "CSV", true, Format::Csv},
      {{"--format", "json"}, "csv", true, Format::Json},
      {{"--format=table"}, std::nullopt, false, Format::Table},
      {{"--limit", "5", "--format", "csv", "--since", "7d"}, std::nullopt, false, Format::Csv},
  };
  for (const auto& c : cases) {
    const FrontOptions options = takeFrontOptions(c.words);
    EXPECT_EQ(choosePresentation(options, c.environment, c.terminal, 80).format, c.format)
        << ::testing::PrintToString(c.words);
  }
  const FrontOptions taken = takeFrontOptions({"--limit", "5", "--table=apps", "--help", "--format", "csv", "--x"});
  // The front options are taken out wherever they stand, and the other words keep their order. The
  // unknown --x stays in the rest without an error.
  EXPECT_EQ(taken.rest, (std::vector<std::string>{"--limit", "5", "--x"}));
  EXPECT_EQ(taken.table, "apps");
  EXPECT_TRUE(taken.help);

  EXPECT_THROW(choosePresentation(takeFrontOptions({"--format", "xml"}), std::nullopt, false, 0), CLIError);
  // A bad format from the environment is an error too; it does not fall back to a default.
  EXPECT_THROW(choosePresentation(takeFrontOptions({}), "yaml", false, 0), CLIError);
  EXPECT_THROW(takeFrontOptions({"--table"}), CLIError);
  // A following option is not swallowed as the value, so this counts as a format without one.
  EXPECT_THROW(takeFrontOptions({"--format", "--limit", "5"}), CLIError);
}

TEST(DisplayWidth, WideAndCombiningCharactersAndCuts) {
  EXPECT_EQ(platform::displayWidth("abc"), 3u);
  EXPECT_EQ(platform::displayWidth("\u65e5\u672c"), 4u);   // two wide characters
  EXPECT_EQ(platform::displayWidth("e\u0301"), 1u);         // e and a combining accent
  // The ellipsis counts towards the width: three letters and the ellipsis make 4.
  EXPECT_EQ(platform::cutToWidth("abcdef", 4), "abc\u2026");
  EXPECT_EQ(platform::cutToWidth("abcd", 4), "abcd");
  // Three wide characters need 6 columns. One of them and the ellipsis take 3; a second would make
  // 5, so the result stays a column short of the limit.
  EXPECT_EQ(platform::cutToWidth("\u65e5\u672c\u8a9e", 4), "\u65e5\u2026");  // never half a character
  // Zero means no limit here, not an empty result.
  EXPECT_EQ(platform::cutToWidth("abcdef", 0), "abcdef");
}

}  // namespace
}  // namespace velk::cli
