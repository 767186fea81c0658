// The map of which tools reveal which tables, checked against what the tools
// really read, and the closing of switched-off data to raw_query and in the
// schema description.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "json/json_io.h"
#include "support/fixture.h"
#include "tools/catalog.h"
#include "tools/data_access.h"
#include "tools/dispatch.h"

namespace velk::tools {
namespace {

using testing::at;
using testing::DataFolder;
using testing::execSql;
using testing::localDate;
using testing::localTimestamp;
using testing::Session;

bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Every table holds a row, every optional file exists: each tool reaches all
// of its statements.
void fill(DataFolder& folder) {
  // The third session repeats the first in app, start and length but names another source. That
  // makes a pair for velk_direct_twin, which a test further down calls with this very app and
  // start.
  folder
      .add({Session{"com.apple.Safari", 1200, localTimestamp(0, "08:00:00")},
            Session{"com.apple.Terminal", 600, localTimestamp(1, "09:00:00")},
            Session{"com.apple.Safari", 1200, localTimestamp(0, "08:00:00"), "app_usage", std::string("knowledgeC")},
            Session{"https://example.org/", 60, localTimestamp(1, "12:00:00"), "web_usage"},
            Session{"com.apple.Music", 900, localTimestamp(2, "07:00:00"), "media_usage"}})
      .categories({{"com.apple.Safari", "Browsing"}})
      .inputTables();
  // Keystrokes and mouse events carry seconds since the epoch, words and heatmap bins a local date
  // and hour as text, so both forms are needed. A minute ago keeps the events out of the future.
  const std::string now = std::to_string(static_cast<long long>(std::time(nullptr)) - 60);
  const std::string hour = localDate(0) + " 08:00";
  // One row in each of the four input tables. The word 'secret' is what the later tests look for
  // when they check that an open table really answers.
  execSql(folder.file("input-tracking.db"),
          "INSERT INTO keystroke_events VALUES (" + now + ", 'com.apple.Terminal', 12, 'q', 0);"
          "INSERT INTO mouse_events VALUES (" + now + ", 'com.apple.Terminal', 1, 10.5, 20.5, 1);"
          "INSERT INTO typed_words VALUES ('secret', 'com.apple.Terminal', '" + hour + "', 2);"
          "INSERT INTO cursor_heatmap_bins VALUES ('" + hour + "', 'com.apple.Terminal', 1, 3, 4, 5);");
  // A session that began 90 seconds ago and has no end, so tools that add the session in progress
  // take that path as well.
  const long long started = static_cast<long long>(std::time(nullptr)) - 90;
  folder.sessionFile(R"({"app_name": "com.apple.Xcode", "start_timestamp": )" + std::to_string(started) + "}");
}

const DataTable& mapped(const std::string& label) {
  for (const DataTable& t : dataTables()) {
    if (t.label == label) return t;
  }
  // Throwing turns a table the map has forgotten into a failing test: the read check below looks
  // up whatever a tool was seen reading.
  throw std::runtime_error("not in the map: " + label);
}

// Switching off this whole set is what closes the table. Leaving out a single reader keeps it
// open.
SwitchedOff readersOf(const std::string& label) {
  const auto& tools = mapped(label).tools;
  return SwitchedOff(tools.begin(), tools.end());
}

// Taken from the catalog's groups and not from a list of names, so a new input tool joins by
// itself.
SwitchedOff inputFamily() {
  SwitchedOff off;
  for (const ToolSpec& spec : toolSpecs()) {
    if (spec.group == ToolGroup::Input) off.insert(spec.name);
  }
  return off;
}

TEST(DataAccessMap, NamesOnlyCatalogToolsAndCoversEverySchemaTable) {
  std::set<std::string> labels;
  for (const DataTable& t : dataTables()) {
    SCOPED_TRACE(t.label);
    // The insertion reports false for a label already present, so two entries for one table fail
    // here.
    EXPECT_TRUE(labels.insert(t.label).second);
    // A table is closed by switching off its readers, so an entry without readers would have no
    // switch to decide about it.
    EXPECT_FALSE(t.tools.empty());
    for (const std::string& tool : t.tools) {
      EXPECT_NE(findTool(tool), nullptr) << tool;
      // These two see every table; they are what the map guards, not readers.
      EXPECT_NE(tool, "raw_query");
      EXPECT_NE(tool, "get_schema");
    }
    for (const DataColumn& c : t.columns) {
      EXPECT_FALSE(c.tools.empty()) << c.name;
      // Readers of a column must be readers of its table too. Otherwise a column could count as
      // open while its table is closed.
      for (const std::string& tool : c.tools) EXPECT_TRUE(contains(t.tools, tool)) << c.name << ": " << tool;
    }
  }
  for (const std::string& tool : typedContentTools()) {
    EXPECT_NE(findTool(tool), nullptr) << tool;
    EXPECT_EQ(findTool(tool)->group, ToolGroup::Input) << tool;
  }

  // The schema description names exactly the mapped tables.
  DataFolder folder;
  fill(folder);
  // The unnamed connection lives until the end of this statement, and the answer is a value that
  // does not need it afterwards.
  const json::Value schema = testing::callTool("get_schema", *folder.open());
  std::set<std::string> described;
  for (const json::Value& t : at(schema, "tables").asArray()) described.insert(at(t, "name").asString());
  // Equality works both ways: a described table missing from the map fails, and so does a mapped
  // table the description leaves out. It needs the filled folder, where the optional databases
  // exist.
  EXPECT_EQ(described, labels);
}

// Collects what the statements prepared on a connection read.
struct Reads {
  std::set<std::tuple<std::string, std::string, std::string>> columns;  // schema, table, column

  // SQLite calls this while it compiles a statement. For a read, the first text is the table, the
  // second the column and the third the schema, such as main or inp. It answers OK throughout, so
  // it only watches and denies nothing.
  static int record(void* self, int action, const char* a, const char* b, const char* c, const char*) {
    if (action == SQLITE_READ && a != nullptr) {
      const std::string table = a;
      // The tools' own look-ups of the catalogues and of index layouts.
      if (table.rfind("sqlite_", 0) != 0 && table.rfind("pragma_", 0) != 0) {
        // SQLite gives an empty column name when a statement uses a table without reading a
        // column, as count(*) does. The entry is kept, since the table was still touched.
        static_cast<Reads*>(self)->columns.emplace(c ? c : "", table, b ? b : "");
      }
    }
    return SQLITE_OK;
  }
};

// Two runs, one on the defaults and one over all time, because a tool may prepare different
// statements for each. The second set carries the names of several tools at once and relies on a
// tool ignoring those it does not know. The app detail tool cannot run without an app name and has
// its own set.
std::vector<std::string> argumentSets(const std::string& tool) {
  if (tool == "get_app_detail") return {R"({"app_name": "com.apple.Safari", "since": "all"})"};
  return {"{}", R"({"since": "all", "current_since": "all", "previous_since": "all"})"};
}

// Checks both directions: what a tool reads must be listed for it, and what is listed must have
// been read in at least one run.
TEST(DataAccessMap, EveryToolReadsExactlyTheTablesTheMapGivesIt) {
  DataFolder folder;
  fill(folder);
  std::set<std::pair<std::string, std::string>> seen;  // table label, tool
  for (const ToolSpec& spec : toolSpecs()) {
    // This tool reads whatever its SQL names, so no fixed list could describe it. The schema tool
    // stays in: its look-ups of SQLite's catalogues are filtered out, and a read of any mapped
    // table would fail.
    if (spec.name == "raw_query") continue;
    for (const std::string& argsText : argumentSets(spec.name)) {
      SCOPED_TRACE(spec.name + " " + argsText);
      // A fresh connection each time: every statement is prepared, and seen, anew.
      auto db = folder.open();
      Reads reads;
      // Set after opening, so that statements run while the databases are being attached are not
      // counted as the tool's.
      sqlite3_set_authorizer(db->handle(), &Reads::record, &reads);
      ASSERT_NO_THROW(testing::callTool(spec.name, argsText, *db));
      for (const auto& [schema, table, column] : reads.columns) {
        // The map writes tables of the main database bare and the others with their schema: usage,
        // but inp.typed_words.
        const std::string label = schema == "main" ? table : schema + "." + table;
        const DataTable& t = mapped(label);
        EXPECT_TRUE(contains(t.tools, spec.name)) << spec.name << " reads " << label << " unlisted";
        // Only columns the map lists have readers of their own. A column it does not list is
        // covered by the table check above.
        for (const DataColumn& c : t.columns) {
          if (c.name == column) {
            EXPECT_TRUE(contains(c.tools, spec.name)) << spec.name << " reads " << column;
          }
        }
        seen.emplace(label, spec.name);
      }
    }
  }
  // Listed but never reading would keep a table open that the person closed.
  for (const DataTable& t : dataTables()) {
    for (const std::string& tool : t.tools) EXPECT_TRUE(seen.count({t.label, tool})) << tool << " never reads " << t.label;
  }
}

class Closing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The files have to be complete before the connection opens, or the optional databases would
    // not be there to attach.
    fill(folder);
    // A view and statistics inside the input file itself: the tracker's
    // files could hold either, and neither may lead round a closed table.
    execSql(folder.file("input-tracking.db"),
            "CREATE VIEW recent_words AS SELECT word, count FROM typed_words;"
            "CREATE INDEX typed_words_by_word ON typed_words(word); ANALYZE;");
    db = folder.open();
  }

  // The refusal raw_query fails with, or "" when it answers.
  std::string refusal(const std::string& sql, const SwitchedOff& off) {
    const json::Value args(json::Object{{"sql", json::Value(sql)}});
    try {
      // The set does not stop the tool itself: it answers even when its own name is in there. It
      // only decides which tables the statement may read.
      callTool("raw_query", &args, *db, off);
    } catch (const db::DatabaseError& e) {
      EXPECT_EQ(e.kind(), db::DatabaseError::Kind::Refused) << sql << ": " << e.description();
      // These are SQLite's own words for a denied read. They must be replaced by a message that
      // tells the person which setting is responsible.
      EXPECT_EQ(e.description().find("not authorized"), std::string::npos) << e.description();
      return e.description();
    }
    return "";
  }

  // Members are destroyed in reverse order, so the connection closes before the folder holding its
  // files goes away.
  DataFolder folder;
  std::unique_ptr<db::Database> db;
};

TEST_F(Closing, EachToolSetClosesItsTablesAndLeavesTheRestAnswering) {
  // The statements are cut along the lines at which data can close. Three read keystroke_events:
  // one through key_code, one through char, and one through neither, which must go on answering
  // while only the keys are closed.
  const std::string typedWords = "SELECT word FROM inp.typed_words";
  const std::string keyCodes = "SELECT ts, key_code FROM inp.keystroke_events ORDER BY ts";
  const std::string characters = "SELECT char FROM inp.keystroke_events";
  const std::string keyTimes = "SELECT ts, bundle_id, secure_input FROM inp.keystroke_events";
  const std::string mouse = "SELECT * FROM inp.mouse_events";
  const std::string bins = "SELECT * FROM inp.cursor_heatmap_bins";
  const std::string usage = "SELECT app_name, SUM(duration_seconds) FROM usage GROUP BY app_name";
  const std::string categories = "SELECT * FROM cat.app_category_map";
  const std::vector<std::string> everything = {typedWords, keyCodes, characters, keyTimes, mouse, bins, usage, categories};

  SwitchedOff typedContent;
  for (const std::string& t : typedContentTools()) typedContent.insert(t);
  // Closes tables in two attached databases at once, to show that one closed table does not hide
  // another.
  SwitchedOff categoryAndWords = readersOf("cat.app_category_map");
  categoryAndWords.insert("get_top_typed_words");
  SwitchedOff allButUsage;  // every tool but the ones reading usage (some read categories too)
  for (const ToolSpec& spec : toolSpecs()) {
    // The category table stays open in this case, because some of the usage readers left on read
    // it too.
    if (!contains(mapped("usage").tools, spec.name)) allButUsage.insert(spec.name);
  }

  // A statement missing from the closed map must answer, so each case also checks what stays open.
  // With only the typed words tool off, one statement is refused and the other seven run. Once all
  // keystroke readers are off, the refusal names the table, even for statements that read a closed
  // column.
  const struct {
    const char* name;
    SwitchedOff off;
    std::map<std::string, std::string> closed;  // statement -> what the refusal names
  } cases[] = {
      {"nothing switched off", {}, {}},
      {"tools reading no table", {"get_schema", "raw_query"}, {}},
      {"one usage tool of many", {"get_today", "get_top_apps"}, {}},
      {"typed words", {"get_top_typed_words"}, {{typedWords, "Table inp.typed_words "}}},
      {"typed content",
       typedContent,
       {{typedWords, "Table inp.typed_words "},
        {keyCodes, "Column key_code of inp.keystroke_events "},
        {characters, "Column char of inp.keystroke_events "}}},
      {"keystroke counts kept, keys off",
       {"get_top_typed_keys"},
       {{keyCodes, "Column key_code of inp.keystroke_events "}, {characters, "Column char of inp.keystroke_events "}}},
      {"the input family",
       inputFamily(),
       {{typedWords, "Table inp.typed_words "},
        {keyCodes, "Table inp.keystroke_events "},
        {characters, "Table inp.keystroke_events "},
        {keyTimes, "Table inp.keystroke_events "},
        {mouse, "Table inp.mouse_events "},
        {bins, "Table inp.cursor_heatmap_bins "}}},
      {"categories and words",
       categoryAndWords,
       {{categories, "Table cat.app_category_map "}, {typedWords, "Table inp.typed_words "}}},
      {"every usage reader", readersOf("usage"), {{usage, "Table usage "}}},
      {"all but usage readers",
       allButUsage,
       {{typedWords, "Table inp.typed_words "},
        {keyCodes, "Table inp.keystroke_events "},
        {characters, "Table inp.keystroke_events "},
        {keyTimes, "Table inp.keystroke_events "},
        {mouse, "Table inp.mouse_events "},
        {bins, "Table inp.cursor_heatmap_bins "}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& sql : everything) {
      SCOPED_TRACE(sql);
      const std::string why = refusal(sql, c.off);
      const auto expected = c.closed.find(sql);
      if (expected == c.closed.end()) {
        EXPECT_EQ(why, "");
      } else {
        // The expected text ends in a space, so the table name must end there too, and a longer
        // name with the same beginning would not match.
        EXPECT_EQ(why.rfind(expected->second + "is switched off in the tracker's settings (", 0), 0u) << why;
      }
    }
  }
  // The whole sentence is pinned twice, since its wording differs: a single reader is named as the
  // one tool, several are listed in the map's order.
  EXPECT_EQ(refusal(typedWords, {"get_top_typed_words"}),
            "Table inp.typed_words is switched off in the tracker's settings (get_top_typed_words, the one tool that "
            "reads it, is switched off), so raw_query cannot read it.");
  EXPECT_EQ(refusal(keyTimes, inputFamily()),
            "Table inp.keystroke_events is switched off in the tracker's settings (every tool that reads it is "
            "switched off: get_top_typed_keys, get_typing_intensity, get_input_event_counts), so raw_query cannot "
            "read it.");
}

TEST_F(Closing, NoRoundaboutReadsAClosedTable) {
  SwitchedOff words = {"get_top_typed_words"};
  // Ways to a table other than a plain select. Some read no column at all, such as count(*) or
  // SELECT 1, so a check on columns alone would miss them. Others rely on SQLite ignoring the case
  // of names, or on its search through attached databases for a bare table name.
  const struct {
    std::string sql;
    SwitchedOff off;
  } cases[] = {
      {"WITH w AS (SELECT * FROM inp.typed_words) SELECT word FROM w", words},
      {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 2) "
       "SELECT (SELECT word FROM inp.typed_words LIMIT 1) FROM r",
       words},
      {"SELECT app_name FROM usage WHERE app_name IN (SELECT word FROM inp.typed_words)", words},
      {"SELECT 1 UNION ALL SELECT count FROM inp.typed_words", words},
      {"SELECT count(*) FROM inp.typed_words", words},
      {"SELECT 1 FROM inp.typed_words LIMIT 1", words},
      {"SELECT rowid FROM inp.typed_words", words},
      {"SELECT EXISTS (SELECT 1 FROM inp.typed_words WHERE word = 'secret')", words},
      {R"(SELECT "WORD" FROM "INP"."Typed_Words")", words},
      {"SELECT word FROM typed_words", words},  // found in inp without its alias
      {"SELECT * FROM inp.recent_words", words},  // a view stored in the input file
      {"EXPLAIN SELECT word FROM inp.typed_words", words},
      {"SELECT * FROM inp.sqlite_stat1", words},    // sampled from the stored words
      {"SELECT * FROM dbstat('inp')", words},       // page by page, whatever the table
      {"SELECT * FROM inp.sqlite_master", inputFamily()},
      {"SELECT * FROM inp.sqlite_schema", inputFamily()},
      {"SELECT group_concat(char, '') FROM (SELECT char FROM inp.keystroke_events ORDER BY ts)",
       {"get_top_typed_keys"}},
      // Answers from usage's rows, which it may hold from an earlier call.
      {"SELECT velk_direct_twin('com.apple.Safari', '" + localTimestamp(0, "08:00:00") +
           "', '0000-00-00', '9999-99-99')",
       readersOf("usage")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // Any refusal will do here, as the wording depends on the way taken; the helper has already
    // checked that it is one.
    EXPECT_NE(refusal(c.sql, c.off), "");
  }
  // What the map leaves open stays open: the catalogue of a database with an
  // open table, its statistics while nothing in it is closed, and the
  // table lists pragma functions give.
  EXPECT_EQ(refusal("SELECT name FROM inp.sqlite_master", words), "");
  // The input file's statistics are judged by the tables of that file. A closed table in the
  // category database does not affect them.
  EXPECT_EQ(refusal("SELECT * FROM inp.sqlite_stat1", readersOf("cat.app_category_map")), "");
  // This gives column names and types but no stored rows, so it answers even with all input tables
  // closed.
  EXPECT_EQ(refusal("SELECT name FROM pragma_table_info('typed_words', 'inp')", inputFamily()), "");
  // The function answers from usage's rows, so it follows usage: refused above when that is
  // closed, allowed here where only the words are.
  EXPECT_EQ(refusal("SELECT count(*) FROM usage WHERE NOT velk_direct_twin(app_name, start_time, '0', '9')", words), "");
}

TEST_F(Closing, TheCheckEndsWithItsStatementAndSparesTheToolsOwn) {
  const SwitchedOff family = inputFamily();
  // ASSERT, because the rest proves nothing unless the check was really in force on this
  // connection first.
  ASSERT_NE(refusal("SELECT word FROM inp.typed_words", family), "");
  // The same connection, next statement: no check left behind.
  const json::Value args(json::Object{{"sql", json::Value("SELECT word FROM inp.typed_words")}});
  // No set is passed, so nothing is closed. A check left over from the refused statement would
  // make this call throw.
  const json::Value open = *json::parseOrNothing(callTool("raw_query", &args, *db));
  EXPECT_EQ(at(at(at(open, "rows"), 0), "word").asString(), "secret");
  // A tool's own statements never meet the check, even in a call that
  // carries the settings: get_schema still finds the input tables.
  const json::Value schema = *json::parseOrNothing(callTool("get_schema", nullptr, *db, family));
  EXPECT_TRUE(at(schema, "input_tracking_db_attached").asBool());
  // The typed words tool is itself in the set and still returns its one row. Whoever calls this
  // function has to keep switched-off tools from being called.
  const json::Value words = *json::parseOrNothing(callTool("get_top_typed_words", nullptr, *db, family));
  EXPECT_EQ(at(words, "words").asArray().size(), 1u);
}

TEST_F(Closing, SchemaMarksClosedTablesAndColumnsAndIsUnchangedOtherwise) {
  // Fetches the schema anew for a given set and indexes its tables by name. The tables are copied
  // into the map, since the parsed schema ends with the lambda.
  const auto tables = [&](const SwitchedOff& off) {
    std::map<std::string, json::Value> byName;
    const json::Value schema = *json::parseOrNothing(callTool("get_schema", nullptr, *db, off));
    for (const json::Value& t : at(schema, "tables").asArray()) byName.emplace(at(t, "name").asString(), t);
    return byName;
  };
  const std::string plain = callTool("get_schema", nullptr, *db);
  // A set that is not empty but closes nothing must give the same text, byte for byte. One usage
  // tool fewer leaves other readers, and raw_query is not counted as a reader.
  EXPECT_EQ(callTool("get_schema", nullptr, *db, {"get_today", "raw_query"}), plain);

  auto closed = tables(inputFamily());
  for (const auto& [name, table] : closed) {
    SCOPED_TRACE(name);
    const bool input = name.rfind("inp.", 0) == 0;
    // The mark is absent on open tables and not merely false, which keeps their description as it
    // was.
    EXPECT_EQ(table.find("switched_off") != nullptr, input);
    if (input) {
      EXPECT_TRUE(at(table, "switched_off").asBool());
      // A closed table is still listed, with its name and a reason, but its columns are withheld.
      EXPECT_TRUE(at(table, "columns").asArray().empty());
      EXPECT_NE(at(table, "description").asString().find("Switched off in the tracker's settings"), std::string::npos);
    } else {
      EXPECT_FALSE(at(table, "columns").asArray().empty());
    }
  }

  // Only the keys tool is off, while other tools still read the keystroke table. So the table
  // stays open and the marks move down to its columns.
  auto keys = tables({"get_top_typed_keys"});
  const json::Value& keystrokes = keys.at("inp.keystroke_events");
  EXPECT_EQ(keystrokes.find("switched_off"), nullptr);
  std::set<std::string> closedColumns;
  for (const json::Value& c : at(keystrokes, "columns").asArray()) {
    // Open columns carry no mark and are skipped. The set compared at the end shows that no column
    // beyond the two expected was marked.
    if (c.find("switched_off") == nullptr) continue;
    closedColumns.insert(at(c, "name").asString());
    EXPECT_EQ(at(c, "description").asString(),
              "Switched off in the tracker's settings (get_top_typed_keys, the one tool that reveals it, is "
              "switched off): raw_query cannot read it either.");
  }
  EXPECT_EQ(closedColumns, (std::set<std::string>{"key_code", "char"}));
}

}  // namespace
}  // namespace velk::tools
