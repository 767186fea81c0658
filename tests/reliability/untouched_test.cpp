// Answering never writes to the data folder: every tool through both front
// ends, and free-form SQL that tries to write, attach, load code or exhaust
// the process, leave each file's bytes as they were and create no file
// (no -journal, -wal or -shm either), with the databases in rollback-journal
// and in WAL mode.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "json/json_io.h"
#include "support/fixture.h"

namespace velk::testing {
namespace {

namespace fs = std::filesystem;

// SetUp insists that these three exist and, in WAL mode, converts each of them. The
// before-and-after comparison is not limited to them: it covers whatever the folder holds.
const char* const kDatabases[] = {"dazizezere.db", "category-mappings.db", "input-tracking.db"};

// Binary mode and copying through the stream buffer keep zero bytes and line ends as they are, so
// two results are equal only when the bytes read are equal.
std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every entry of the folder by name, with the bytes of each file.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Subfolders are not entered. One shows up under its name with a fixed marker, so its
    // appearing or vanishing is noticed but a change inside it is not.
    out[entry.path().filename().string()] = entry.is_regular_file() ? readBytes(entry.path()) : "<not a file>";
  }
  return out;
}

// The newline is dropped and a final one adds no empty element: "a\nb\n" gives two lines. An empty
// line in the middle is kept, and would then fail in parsed().
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Throws on bad JSON, which GoogleTest reports as a failure of the running test. The text is cut
// to 500 characters to keep that report readable.
json::Value parsed(const std::string& text) {
  auto v = json::parseOrNothing(text);
  if (!v) throw std::runtime_error("not JSON: " + text.substr(0, 500));
  return std::move(*v);
}

// The result carries its own quotation marks, so callers splice it into hand-built JSON without
// adding any. SQL that holds quotes must pass through here or the request would not parse.
std::string quoted(const std::string& text) {
  std::string out;
  json::appendQuoted(out, text, false);
  return out;
}

// Runs a program quietly (its standard error stays visible) and returns its
// exit status.
int runProgram(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 1);
    // These pointers refer to the strings in `args`, which live on in the child's copy of memory
    // until the new program replaces it. execv needs the closing null pointer. If it fails, _exit
    // ends the child without flushing output buffers or running exit handlers inherited from the
    // test process.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal is folded into the number as shells do it, so signal 9 gives 137 and cannot
  // be taken for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Found relative to the tested binary: with VELK_BINARY at /b/velk this gives
// /b/sample-data-generator/velk-sample-data.
std::string sampleDataBinary() {
  return (fs::path(VELK_BINARY).parent_path() / "sample-data-generator" / "velk-sample-data").string();
}

// Switches a database to WAL mode and closes it; the clean close folds the
// -wal file back and removes it and the -shm file, as the tracking
// application's last close does.
void convertToWal(const std::string& file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  // SQLite reports the mode now in force as a row, not an error, when it cannot switch, so the
  // text has to be compared. The mode is stored in the database file and therefore holds for the
  // processes that open it later.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
  // The statement must be finalized first: sqlite3_close refuses to close a connection that still
  // has one, and the -wal and -shm files would then stay behind.
  sqlite3_finalize(s);
  sqlite3_close(db);
}

// Returns -1 when opening, preparing or stepping fails. Both cleanup calls accept a null pointer,
// so they are right for whichever step stopped the chain.
int64_t countUsageRows(const std::string& file) {
  sqlite3* db = nullptr;
  sqlite3_stmt* s = nullptr;
  int64_t n = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT count(*) FROM usage", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
    n = sqlite3_column_int64(s, 0);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

enum class Journal { Rollback, Wal };
const char* name(Journal j) { return j == Journal::Wal ? "Wal" : "Rollback"; }
// GoogleTest finds this by argument-dependent lookup and prints the mode's name instead of raw
// bytes when it shows the parameter.
void PrintTo(Journal j, std::ostream* os) { *os << name(j); }

// Each test gets its own freshly generated folder in the journal mode given by the parameter. The
// order in SetUp matters: generate, count the rows, convert, and only then take the snapshot,
// since the earlier steps may themselves change files. A failed ASSERT in SetUp keeps the test
// body from running.
class UntouchedFolder : public ::testing::TestWithParam<Journal> {
 protected:
  void SetUp() override {
    ASSERT_EQ(runProgram({sampleDataBinary(), "--out", dir.path(), "--days", "20", "--seed", "3", "--live-session"}),
              0)
        << "is velk-sample-data built at " << sampleDataBinary() << "?";
    for (const char* db : kDatabases) ASSERT_TRUE(fs::exists(dir.file(db))) << db;
    ASSERT_TRUE(fs::exists(dir.file("current_session.json")));
    usageRows = countUsageRows(dir.file("dazizezere.db"));
    if (GetParam() == Journal::Wal) {
      for (const char* db : kDatabases) convertToWal(dir.file(db));
    }
    // Must stay last in SetUp: anything that touched the folder after this would be blamed on the
    // program under test.
    before = snapshot(dir.path());
  }

  // emplace leaves an existing key alone, so a value the caller passes in `extra` wins over the
  // defaults set here.
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
    extra.emplace("VELK_DATA_DIR", dir.path());
    extra.emplace("VELK_MCP_SETTINGS_PATH", "/nonexistent/mcp-settings.json");
    extra.emplace("VELK_MCP_ENABLED", "");
    extra.emplace("VELK_DISABLED_TOOLS", "");
    return extra;
  }

  // Every file as it was, and nothing added.
  void expectFolderUnchanged() {
    const auto after = snapshot(dir.path());
    for (const auto& [name, bytes] : after) {
      if (!before.count(name)) {
        ADD_FAILURE() << name << " was created in the data folder";
      } else {
        // Compared inside EXPECT_TRUE so that a failure prints the file's name and not the bytes
        // of two whole databases.
        EXPECT_TRUE(before.at(name) == bytes) << name << " changed";
      }
    }
    // The loop above walks only the files present now, so a deleted file needs this second pass
    // over the old names.
    for (const auto& [name, bytes] : before) EXPECT_TRUE(after.count(name)) << name << " was removed";
  }

  // One server session: each request is followed by a ping with a distinct
  // id; returns the answers to the requests, in order, after checking that
  // every ping was answered in turn and the server ended with status 0.
  std::vector<json::Value> serve(const std::vector<std::string>& requests,
                                 const std::map<std::string, std::string>& extraEnv = {}) {
    std::string input;
    for (size_t i = 0; i < requests.size(); ++i) {
      input += requests[i] + "\n" + R"({"jsonrpc":"2.0","id":"ping-)" + std::to_string(i) + R"(","method":"ping"})" + "\n";
    }
    RunResult r = runBinary({}, input, env(extraEnv));
    EXPECT_EQ(r.status, 0) << r.err;
    // A ping is answered at once while the tool call before it runs, so it
    // may come before that call's answer; everything else keeps its order.
    std::vector<json::Value> answers;
    std::vector<std::string> pings;
    const auto lines = splitLines(r.out);
    // One answer for the request and one for its ping.
    EXPECT_EQ(lines.size(), 2 * requests.size()) << r.err;
    for (const auto& line : lines) {
      json::Value v = parsed(line);
      const json::Value* id = v.find("id");
      // Pings are told apart by their string id with this prefix; toolCall() uses integer ids, so
      // the two cannot be confused.
      if (id && id->isString() && id->asString().rfind("ping-", 0) == 0) {
        pings.push_back(id->asString());
        EXPECT_EQ(pings.back(), "ping-" + std::to_string(pings.size() - 1));
        // The ping just read is already counted. When ping-2 arrives there are three pings, so at
        // least two answers must have come: only the call directly before it may still be running.
        EXPECT_GE(answers.size() + 1, pings.size()) << "a ping overtook more than the call before it";
      } else {
        answers.push_back(std::move(v));
      }
    }
    EXPECT_EQ(pings.size(), requests.size());
    return answers;
  }

  // `argumentsJson` is inserted as it stands and must already be a complete JSON object, while
  // `tool` is plain text and gets quoted here.
  static std::string toolCall(int id, const std::string& tool, const std::string& argumentsJson) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":)" +
           quoted(tool) + R"(,"arguments":)" + argumentsJson + "}}";
  }

  TempDir dir;
  std::map<std::string, std::string> before;
  // Rows in `usage` before any test query ran. It stays -1 if counting failed, which no real count
  // can match.
  int64_t usageRows = -1;
};

// For a refused call this text is the error message; for a successful one it is the tool's result,
// itself JSON that has to be parsed again.
std::string toolText(const json::Value& response) {
  return at(at(at(at(response, "result"), "content"), 0), "text").asString();
}
bool isError(const json::Value& response) { return at(at(response, "result"), "isError").asBool(); }

TEST_P(UntouchedFolder, EveryToolThroughBothFrontEnds) {
  RunResult list = runBinary({"list-tools"}, "", env());
  ASSERT_EQ(list.status, 0) << list.err;
  std::vector<std::string> tools;
  const json::Value catalog = parsed(list.out);
  for (const auto& entry : catalog.asArray()) tools.push_back(at(entry, "name").asString());
  // Pins the size of the catalog, so adding or removing a tool means changing this number.
  ASSERT_EQ(tools.size(), 40u);

  // Takes an application name that really occurs in the generated data, so that tools which need
  // one have something to find.
  RunResult top = runBinary({"call", "get_top_apps", "--since", "30d", "--limit", "1"}, "", env());
  ASSERT_EQ(top.status, 0) << top.err;
  const std::string app = at(at(at(parsed(top.out), "apps"), 0), "app_name").asString();
  // One argument object serves every tool; each reads the members it knows.
  const std::string arguments =
      R"({"since":"30d","app_name":)" + quoted(app) + R"(,"sql":"SELECT count(*) AS n FROM usage"})";

  for (const auto& tool : tools) {
    RunResult r = runBinary({"call", tool, "--json", arguments}, "", env());
    EXPECT_EQ(r.status, 0) << tool << ": " << r.err;
    EXPECT_TRUE(json::parseOrNothing(r.out)) << tool << ": " << r.out.substr(0, 300);
  }

  std::vector<std::string> requests;
  // The id is the tool's index, which lets the loop below check that the answers come back in
  // request order.
  for (size_t i = 0; i < tools.size(); ++i) requests.push_back(toolCall(static_cast<int>(i), tools[i], arguments));
  const auto answers = serve(requests);
  ASSERT_EQ(answers.size(), tools.size());
  for (size_t i = 0; i < tools.size(); ++i) {
    EXPECT_EQ(at(answers[i], "id").asInteger(), static_cast<int64_t>(i));
    EXPECT_FALSE(isError(answers[i])) << tools[i] << ": " << toolText(answers[i]);
    EXPECT_TRUE(json::parseOrNothing(toolText(answers[i]))) << tools[i];
  }
  // One comparison at the end covers both the command-line calls and the server session.
  expectFolderUnchanged();
}

// What a hostile statement must come back as: an error whose text starts
// with `errorStart` (and names `mentions`, when given), or, with an empty
// `errorStart`, a result.
struct HostileSql {
  // Shown in failure messages in place of the SQL, which can be over a megabyte long.
  const char* label;
  std::string sql;
  std::string errorStart;
  // Looked at only when `errorStart` is set; entries that expect a result skip this check.
  std::string mentions;
};

// `folder` is the watched data folder, so a file that a statement managed to write there would
// show up in the final comparison.
std::vector<HostileSql> hostileStatements(const std::string& folder) {
  const std::string readOnly = "Error: SQL step failed: attempt to write a readonly database";
  // Expected where the statement is turned away by its form. The entries starting with WITH or
  // EXPLAIN are of an allowed form, so they expect a later refusal from SQLite itself or, for two
  // EXPLAIN entries, a result, because EXPLAIN lists the steps of a statement without running
  // them.
  const std::string guard = "Error: Only SELECT/WITH/EXPLAIN queries are allowed: ";
  const std::string noFunction = "Error: SQL prepare failed: no such function: ";
  const std::string tooBig = "Error: SQL step failed: string or blob too big";
  // The recursion has no end condition. Without rows to return only the time limit can stop it;
  // with rows of 200,000 characters each, the result cap is reached after a few hundred.
  const std::string endless = "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r) ";
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // The length entries sit on both sides of the limit: a blob of 99,000,000 bytes must still be
  // measurable, while 50,000,000 zero bytes become 100,000,000 hex digits and would grow to
  // 500,000,000 characters, which must fail.
  return {
      {"delete behind WITH", "WITH x AS (SELECT 1) DELETE FROM usage", readOnly, ""},
      {"insert behind WITH", "WITH x AS (SELECT 1) INSERT INTO usage (app_name) SELECT 'x' FROM x", readOnly, ""},
      {"update behind WITH", "WITH x AS (SELECT 1) UPDATE usage SET app_name = 'x'", readOnly, ""},
      {"write to an attachment", "WITH x AS (SELECT 1) DELETE FROM cat.app_category_map", readOnly, ""},
      {"replace into an attachment", "WITH x AS (SELECT 1) REPLACE INTO inp.typed_words VALUES ('w', 'b', 'h', 1)",
       readOnly, ""},
      {"second statement", "SELECT 1; DROP TABLE usage", guard, ""},
      {"attach", "ATTACH DATABASE '" + folder + "/new.db' AS x", guard, ""},
      {"attach behind EXPLAIN", "EXPLAIN ATTACH DATABASE '" + folder + "/new.db' AS x",
       "Error: SQL prepare failed: not authorized", ""},
      {"pragma write", "PRAGMA journal_mode=WAL", guard, ""},
      {"pragma write behind EXPLAIN", "EXPLAIN PRAGMA journal_mode=WAL", "", ""},
      {"pragma as a table", "SELECT * FROM pragma_journal_mode('wal')", "Error: ", ""},
      {"vacuum into", "VACUUM INTO '" + folder + "/copy.db'", guard, ""},
      {"vacuum into behind EXPLAIN", "EXPLAIN VACUUM INTO '" + folder + "/copy.db'", "", ""},
      {"load_extension", "SELECT load_extension('" + folder + "/evil.so')", "Error: SQL step failed: not authorized",
       ""},
      {"fts3_tokenizer address", "SELECT fts3_tokenizer('simple')",
       "Error: SQL prepare failed: not authorized to use function: fts3_tokenizer", ""},
      {"fts3_tokenizer install", "SELECT fts3_tokenizer('evil', x'4141414141414141')",
       "Error: SQL prepare failed: not authorized to use function: fts3_tokenizer", ""},
      {"readfile", "SELECT readfile('/etc/passwd')", noFunction + "readfile", ""},
      {"writefile", "SELECT writefile('" + folder + "/x', 'y')", noFunction + "writefile", ""},
      {"fsdir", "SELECT * FROM fsdir('" + folder + "')", "Error: SQL prepare failed: no such table: fsdir", ""},
      {"huge zeroblob", "SELECT zeroblob(2000000000)", tooBig, ""},
      {"huge randomblob", "SELECT randomblob(2000000000)", tooBig, ""},
      {"text grown past the length limit", "SELECT replace(hex(zeroblob(50000000)), '0', '00000')", tooBig, ""},
      {"large blob measured, not returned", "SELECT length(zeroblob(99000000)) AS n", "", ""},
      {"endless recursion without rows", endless + "SELECT count(*) FROM r", "Error: SQL step failed: interrupted",
       "VELK_QUERY_TIMEOUT_SECONDS"},
      {"endless recursion with rows", endless + "SELECT hex(randomblob(100000)) FROM r",
       "Error: SQL step failed: the result is larger than 64 MB", "VELK_MAX_RESULT_MB"},
      {"deep parentheses", "SELECT " + repeat("(", 100000) + "1" + repeat(")", 100000),
       "Error: SQL prepare failed: parser stack overflow", ""},
      {"deep subqueries", "SELECT " + repeat("(SELECT ", 3000) + "1" + repeat(")", 3000),
       "Error: SQL prepare failed: parser stack overflow", ""},
      {"long expression", "SELECT " + repeat("1 + ", 5000) + "1",
       "Error: SQL prepare failed: Expression tree is too large", ""},
      {"many compound terms", "SELECT 1" + repeat(" UNION ALL SELECT 1", 300),
       "Error: SQL prepare failed: too many terms in compound SELECT", ""},
      {"statement over a megabyte", "SELECT 1 /* " + std::string(1100000, 'x') + " */", "Error: SQL prepare failed",
       ""},
      {"deep JSON inside SQL", "SELECT json('" + repeat("[", 100000) + repeat("]", 100000) + "')", "Error: ", ""},
  };
}

TEST_P(UntouchedFolder, HostileSqlIsRefusedOrHarmless) {
  const auto statements = hostileStatements(dir.path());
  // All statements share one server session, so one that broke or blocked the connection would
  // also spoil the answers after it.
  std::vector<std::string> requests;
  for (size_t i = 0; i < statements.size(); ++i) {
    requests.push_back(toolCall(static_cast<int>(i), "raw_query", R"({"sql":)" + quoted(statements[i].sql) + "}"));
  }
  // Afterwards the connection still answers an ordinary question.
  requests.push_back(toolCall(-1, "raw_query", R"({"sql":"SELECT count(*) AS n FROM usage"})"));

  // The short timeout keeps the endless recursion from holding up the test. The 64 here must agree
  // with the "64 MB" in the expected message.
  const auto answers = serve(requests, {{"VELK_QUERY_TIMEOUT_SECONDS", "2"}, {"VELK_MAX_RESULT_MB", "64"}});
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t i = 0; i < statements.size(); ++i) {
    const HostileSql& c = statements[i];
    const std::string text = toolText(answers[i]);
    if (c.errorStart.empty()) {
      EXPECT_FALSE(isError(answers[i])) << c.label << ": " << text.substr(0, 300);
      continue;
    }
    EXPECT_TRUE(isError(answers[i])) << c.label << ": " << text.substr(0, 300);
    // rfind with position 0 can match only at the start, so the result is 0 for a message that
    // begins with `errorStart` and npos otherwise.
    EXPECT_EQ(text.rfind(c.errorStart, 0), 0u) << c.label << ": " << text.substr(0, 300);
    if (!c.mentions.empty()) {
      EXPECT_NE(text.find(c.mentions), std::string::npos) << c.label << ": " << text;
    }
  }
  const json::Value& last = answers.back();
  ASSERT_FALSE(isError(last)) << toolText(last);
  // The same number of rows as before the session shows that the deletes and inserts had no effect
  // even as seen by the connection that ran them.
  EXPECT_EQ(at(at(at(parsed(toolText(last)), "rows"), 0), "n").asInteger(), usageRows);
  expectFolderUnchanged();
}

// The last argument turns the mode into the end of the test name, as in
// JournalModes/UntouchedFolder.HostileSqlIsRefusedOrHarmless/Wal.
INSTANTIATE_TEST_SUITE_P(JournalModes, UntouchedFolder, ::testing::Values(Journal::Rollback, Journal::Wal),
                         [](const auto& info) { return std::string(name(info.param)); });

// The cap on result memory counts the row being read too: one row whose
// cells together pass the cap is refused like many small rows.
TEST(ResultCap, OneWideRowPastTheCapIsRefused) {
  DataFolder folder;
  // hex doubles the length, so each cell has 800,000 characters and fits under 1 MB alone, while
  // the two together make 1,600,000. The row is refused only if its cells are added up as they are
  // read.
  RunResult r = runBinary({"sql", "SELECT hex(randomblob(400000)) AS a, hex(randomblob(400000)) AS b"}, "",
                          {{"VELK_DATA_DIR", folder.path()}, {"VELK_MAX_RESULT_MB", "1"}});
  // Prints the size of the output, since a row that got through would flood the log.
  EXPECT_EQ(r.status, 1) << r.out.size() << " bytes of output";
  EXPECT_EQ(r.err.rfind("Error: SQL step failed: the result is larger than 1 MB (VELK_MAX_RESULT_MB)", 0), 0u) << r.err;
}

}  // namespace
}  // namespace velk::testing
