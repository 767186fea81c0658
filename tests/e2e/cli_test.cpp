// The command line end to end: the built binary with arguments.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cli/cli.h"
#include "cli/help.h"
#include "json/json_io.h"
#include "platform/version.h"
#include "support/fixture.h"

namespace velk::testing {
namespace {

// Runs the built binary against a data folder of its own: GoogleTest makes a new fixture object
// per test, so sessions added in one test are not seen in another.
class CliTest : public ::testing::Test {
 protected:
  RunResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // emplace() adds the variable only when the test has not set it, so a test can still name
    // another folder.
    env.emplace("VELK_DATA_DIR", folder.path());
    return runBinary(args, "", env);
  }
  DataFolder folder;
};

// Ends the error messages on standard error, which the tests compare as a whole.
const std::string kUsageLine = "Run `velk-mcp help` for usage.\n";

TEST_F(CliTest, HelpInAnyLetterCase) {
  for (const char* word : {"help", "HELP", "--Help", "-h"}) {
    RunResult r = run({word});
    EXPECT_EQ(r.status, 0);
    // rfind() with position 0 can match only at the very start, so a result of 0 means the output
    // begins with this text.
    EXPECT_EQ(r.out.rfind("velk-mcp can run as either the bundled MCP server or a normal CLI.\n\nUsage:\n", 0), 0u);
    EXPECT_NE(r.out.find("  --json '{\"since\":\"7d\"}'             Merge a JSON object into arguments\n"),
              std::string::npos);
    // The usage text, whole, then one line per tool under the group headings.
    EXPECT_EQ(r.out.rfind(cli::usageText(), 0), 0u);
    const std::string tools = r.out.substr(cli::usageText().size());
    // 54 line feeds in all, 40 of them for the tools. ListToolsShowsEveryTool expects the same 40,
    // so a new tool changes both numbers.
    EXPECT_EQ(std::count(tools.begin(), tools.end(), '\n'), 2 + 40 + 2 * 6) << tools;
    EXPECT_TRUE(r.err.empty());
  }
}

TEST_F(CliTest, ErrorsGoToStandardErrorWithStatusOne) {
  // A near miss gets a suggestion in the style of what was typed, top-apps for a command and
  // get_top_apps after call; zzzzzz is close to nothing and gets none. A bad --format or --table
  // value is answered with the choices there are.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"Today"}, "Unknown command or tool: Today (did you mean today?)"},
      {{"top-aps"}, "Unknown command or tool: top-aps (did you mean top-apps?)"},
      {{"lst-tools"}, "Unknown command or tool: lst-tools (did you mean list-tools?)"},
      {{"zzzzzz"}, "Unknown command or tool: zzzzzz"},
      {{"call"}, "Usage: call <tool-name> [--key value ...]"},
      {{"call", "nope"}, "Unknown tool: nope"},
      {{"call", "get_top_aps"}, "Unknown tool: get_top_aps (did you mean get_top_apps?)"},
      {{"today", "stray"}, "Unexpected positional argument: stray"},
      {{"sql"}, "Missing required argument: sql"},
      {{"sql", "PRAGMA user_version"}, "Only SELECT/WITH/EXPLAIN queries are allowed: PRAGMA user_version"},
      {{"app-detail"}, "Missing required argument: app_name"},
      {{"today", "--format", "xml"}, "Unknown format in --format: xml (choose json, table or csv)"},
      {{"today", "--format"}, "--format needs a value: json, table or csv"},
      {{"today", "--table", "nope"}, "The answer has no list named nope; its lists: by_stream, top_apps"},
      {{"help", "top-aps"}, "Unknown tool: top-aps (did you mean top-apps?)"},
      {{"completion"}, "Usage: completion bash|zsh|fish"},
      {{"completion", "tcsh"}, "Usage: completion bash|zsh|fish"},
  };
  for (const auto& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    // Standard output stays empty on failure, so a program reading it through a pipe does not take
    // an error message for an answer.
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, "Error: " + c.message + "\n" + kUsageLine);
  }
}

TEST_F(CliTest, RunsToolsByNameAliasAndSql) {
  folder.add(Session{"com.example.A", 60, localTimestamp(1, "10:00:00")});
  RunResult sql = run({"sql", "SELECT", "app_name", "FROM", "usage", "--limit", "5"});  // joined; "--" starts a comment
  ASSERT_EQ(sql.status, 0) << sql.err;
  auto v = json::parseOrNothing(sql.out);
  ASSERT_TRUE(v);
  // The folder holds the one session added above, hence one row.
  EXPECT_EQ(at(*v, "row_count").asInteger(), 1);
  EXPECT_EQ(sql.out.back(), '\n');

  RunResult opt = run({"query", "--sql", "SELECT 2 AS two"});
  // The space before the colon belongs to the indented JSON style the command line prints.
  EXPECT_NE(opt.out.find("\"two\" : 2"), std::string::npos) << opt.out << opt.err;

  // Three ways lead to the same kind of answer: sql with bare words, query with --sql, and call
  // with the name raw and a JSON object.
  RunResult alias = run({"call", "raw", "--json", R"({"sql":"SELECT 3 AS three"})"});
  EXPECT_NE(alias.out.find("\"three\" : 3"), std::string::npos) << alias.err;

  // The command line never reads the server's settings.
  RunResult schema = run({"schema"}, {{"VELK_MCP_ENABLED", "0"}, {"VELK_DISABLED_TOOLS", "get_schema"}});
  EXPECT_EQ(schema.status, 0) << schema.err;
}

// Input that is not used as given still answers for the default, with status
// 0 and the same standard output, but each replacement is said on standard
// error.
TEST_F(CliTest, FallbacksAreNotedOnStandardError) {
  folder.add(Session{"com.example.A", 60, localTimestamp(1, "10:00:00")});
  // The reference run. All the runs share --until, so they differ only in the input that gets
  // replaced, and the replacements equal the defaults this run uses.
  const RunResult plain = run({"top-apps", "--until", "2099-01-01"});
  struct Case {
    std::vector<std::string> args;
    // Listed in the order they are printed. An unknown option is named in its argument form,
    // bogus_opt for --bogus-opt.
    std::vector<std::string> noticeStarts;
  } cases[] = {
      {{"top-apps", "--until", "2099-01-01", "--since", "this week"},
       {"velk-mcp: note: since: \"this week\" is not a range (did you mean this_week?); used 7d"}},
      {{"top-apps", "--until", "2099-01-01", "--limit", "abc", "--bogus-opt", "1"},
       {"velk-mcp: note: bogus_opt: get_top_apps has no such argument; ignored",
        "velk-mcp: note: limit: \"abc\" is not a whole number; used 25"}},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 0);
    // The same answer (its range starts at "now", so only the rows compare).
    const auto rows = [](const std::string& out) {
      return json::write(at(*json::parseOrNothing(out), "apps"), json::WriteOptions{.pretty = false});
    };
    EXPECT_EQ(rows(r.out), rows(plain.out));
    std::vector<std::string> lines;
    for (size_t at = 0; at < r.err.size();) {
      const size_t end = r.err.find('\n', at);
      lines.push_back(r.err.substr(at, end - at));
      at = end + 1;
    }
    // The number of lines must match exactly, so an extra note fails the test, while each line is
    // compared only by its beginning.
    ASSERT_EQ(lines.size(), c.noticeStarts.size()) << r.err;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.noticeStarts[i], 0), 0u) << lines[i];
  }
}

TEST_F(CliTest, ListToolsShowsEveryTool) {
  // get_today is disabled for the server here and must still be listed, in its usual place.
  RunResult r = run({"list-tools"}, {{"VELK_DISABLED_TOOLS", "get_today"}});
  auto v = json::parseOrNothing(r.out);
  ASSERT_TRUE(v && v->isArray());
  EXPECT_EQ(v->asArray().size(), 40u);
  EXPECT_EQ(at(v->asArray()[2], "name").asString(), "get_today");
  EXPECT_EQ(v->asArray()[0].asObject().size(), 2u);  // name and description only
}

#if defined(__linux__)
// The bare name typed at a prompt says what it is waiting for and how to get
// out; through a pipe (every other server test) nothing is added.
TEST_F(CliTest, TheServerAtATerminalSaysWhatItIsWaitingFor) {
  // The child gets the slave end of a pseudo-terminal as its standard input, so it finds a
  // terminal there, and a pipe as its standard error. The test plays the person at the keyboard
  // through the master end.
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(slave, STDIN_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(master);
    setenv("VELK_DATA_DIR", folder.path().c_str(), 1);
    execl(VELK_BINARY, VELK_BINARY, static_cast<char*>(nullptr));
    // Reached only when execl() fails. _exit() skips the exit handlers and the buffered output
    // copied from the test process, and status 127 then fails the check on the exit status.
    _exit(127);
  }
  close(slave);
  // While the parent kept its own copy of the write end open, reading the pipe would not come to
  // an end after the child exits.
  close(err[1]);
  std::string text;
  char buf[512];
  // Read until the hint has arrived, then end the input as a person would.
  while (text.find("velk-mcp help") == std::string::npos) {
    const ssize_t n = read(err[0], buf, sizeof buf);
    // The child closed its standard error without giving the hint; the checks below then report
    // what it did say.
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  // Byte 4 is Ctrl-D. On an empty line the terminal turns it into an end of input, which works
  // only while the master end is open, so that is closed after the child has gone.
  ASSERT_EQ(write(master, "\x04", 1), 1);
  // Reading to the end before waitpid() keeps the child from blocking on a full pipe while the
  // test waits for it.
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  close(err[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(text.find("velk-mcp: this is the MCP server, waiting for a client on standard input"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Ctrl-D to quit"), std::string::npos) << text;
  EXPECT_NE(text.find("`velk-mcp help` shows the command line"), std::string::npos) << text;
}
#endif

// The version needs no data: it answers even where no folder exists, and
// ignores what follows, as scripts that probe for the program expect.
TEST_F(CliTest, VersionNeedsNoDataFolder) {
  const std::string want = std::string("velk-mcp ") + velk::kVersion + "\n";
  // Two dots, so the version has three parts; the program's name adds none.
  EXPECT_EQ(std::count(want.begin(), want.end(), '.'), 2) << want;
  // In the last case x is not valid JSON, which shows that the words after the version command are
  // not parsed.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"version"}, {"VERSION", "--json", "x"}}) {
    RunResult r = runBinary(args, "", {{"VELK_DATA_DIR", "/nonexistent/velk"}, {"DAZIZEZERE_DB_PATH", "/nonexistent/x.db"}});
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, want) << args[0];
    EXPECT_TRUE(r.err.empty()) << r.err;
  }
}

TEST_F(CliTest, MissingDatabase) {
  DataFolder empty;
  // The folder itself stays, so the variable names a real folder that merely lacks the database.
  std::remove(empty.file("dazizezere.db").c_str());
  RunResult r = runBinary({"today"}, "", {{"VELK_DATA_DIR", empty.path()}});
  EXPECT_EQ(r.status, 1);
  // What to do: the folder named, the variable that points elsewhere, and
  // where the tracker keeps its files.
  EXPECT_EQ(r.err, "Error: Failed to open database at " + empty.file("dazizezere.db") +
                       ": unable to open database file. VELK_DATA_DIR names " + empty.path() +
                       ", which holds no dazizezere.db. Set VELK_DATA_DIR to the folder that holds dazizezere.db; "
                       "on macOS the tracker keeps its files in ~/Library/Application Support/velk.\n" +
                       kUsageLine);
}

TEST_F(CliTest, ServerWordsInAnyCaseStartTheServer) {
  for (const char* word : {"MCP", "Serve", "--MCP"}) {
    // The two literals join into one request line ended by a line feed, and the input ends after
    // it.
    RunResult r = runBinary({word, "ignored", "words"}, R"({"id":1,"method":"ping"})" "\n",
                            {{"VELK_DATA_DIR", folder.path()}});
    // Comparing the whole output shows that the server writes nothing but the reply, with its keys
    // in alphabetical order.
    EXPECT_EQ(r.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n") << word;
  }
}

}  // namespace
}  // namespace velk::testing
