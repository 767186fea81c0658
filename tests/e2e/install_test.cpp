// install and uninstall end to end: the built binary editing a host's
// configuration under a scratch home folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "json/json_io.h"
#include "platform/system.h"
#include "support/fixture.h"

namespace velk::testing {
namespace {

// Runs the built binary with install and uninstall arguments, then checks its exit status, its
// output and the files it left. Every test gets a fresh fixture with one scratch folder as home
// and another for fake host commands; the environment passed to the binary points at both. A test
// may seed a host's configuration first, and it then reads the files back as parsed JSON or as
// exact bytes. Expected commands are compared with the symlink-free path of the binary, falling
// back to the path as given if it cannot be resolved. Within a test the runs share one home, so
// later steps build on what earlier ones wrote.
std::string realPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// The mask drops the file-type bits of st_mode, so a regular file with rw for its owner compares
// equal to plain 0600.
mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class InstallTest : public ::testing::Test {
 protected:
  RunResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // emplace does not overwrite, so a value the test passes in env wins over these three
    // defaults.
    env.emplace("HOME", home.path());
    env.emplace("XDG_CONFIG_HOME", home.file(".config"));
    // The scratch bin comes first, so a fake host command is found before an installed one of the
    // same name.
    env.emplace("PATH", bin.path() + ":/usr/bin:/bin");
    return runBinary(args, "", env);
  }
  std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }
  json::Value parsed(const std::string& path) {
    // A parse failure is recorded without stopping the test; the default Value returned then lets
    // the caller carry on.
    auto v = json::parseOrNothing(slurp(path));
    EXPECT_TRUE(v) << slurp(path);
    return v ? *v : json::Value();
  }
  // A stand-in for a host's own command line: records its arguments.
  void fakeHostCommand(const std::string& name) {
    const std::string path = bin.file(name);
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable and run. "$*" joins the arguments with spaces and >> appends, so each
    // call adds one line to the calls file: two calls leave two lines, in order.
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " << bin.file("calls") << "\n";
    ::chmod(path.c_str(), 0755);
  }

  // Declared before cursor, whose initializer calls home.file(); members are built in declaration
  // order.
  TempDir home, bin;
  const std::string self = realPath(VELK_BINARY);
  const std::string cursor = home.file(".cursor/mcp.json");
};

TEST_F(InstallTest, CreatesTheFileAndFolder) {
  // No shell is involved, so the tilde reaches the binary as typed and the binary itself must
  // expand it against HOME.
  RunResult r = run({"install", "--client", "cursor", "--data-dir", "~/tracker"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json::Value config = parsed(cursor);
  const json::Value& entry = at(at(config, "mcpServers"), "velk");
  EXPECT_EQ(at(entry, "command").asString(), self);
  EXPECT_EQ(at(at(entry, "args"), 0).asString(), "mcp");
  EXPECT_EQ(at(at(entry, "env"), "VELK_DATA_DIR").asString(), home.file("tracker"));
  EXPECT_NE(r.out.find("Quit and reopen Cursor"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("holds no dazizezere.db"), std::string::npos) << r.err;

  // The default host here is Claude Desktop, in its Linux folder; VS Code
  // has its own shape.
  ASSERT_EQ(run({"install"}).status, 0);
  EXPECT_EQ(at(at(at(parsed(home.file(".config/Claude/claude_desktop_config.json")), "mcpServers"), "velk"), "command")
                .asString(),
            self);
  ASSERT_EQ(run({"install", "--client", "vscode"}).status, 0);
  EXPECT_EQ(at(at(at(parsed(home.file(".config/Code/User/mcp.json")), "servers"), "velk"), "type").asString(), "stdio");
}

TEST_F(InstallTest, KeepsOtherServersBacksUpAndChangesNothingTheSecondTime) {
  std::filesystem::create_directories(home.file(".cursor"));
  // Holds both a second server and an unrelated top-level key, so losing either one in the rewrite
  // shows up.
  const std::string original =
      R"({"mcpServers": {"notes": {"command": "/usr/bin/notes", "env": {"KEY": "secret"}}}, "theme": "dark"})";
  std::ofstream(cursor) << original;
  ::chmod(cursor.c_str(), 0600);

  RunResult r = run({"install", "--client", "cursor"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json::Value config = parsed(cursor);
  EXPECT_EQ(at(config, "theme").asString(), "dark");
  EXPECT_EQ(at(at(at(at(config, "mcpServers"), "notes"), "env"), "KEY").asString(), "secret");
  EXPECT_EQ(at(at(at(config, "mcpServers"), "velk"), "command").asString(), self);
  EXPECT_EQ(modeOf(cursor), 0600u);

  // One backup beside it, the old text exactly, as private as the file.
  std::set<std::string> files = filesIn(home.file(".cursor"));
  // Fatal on purpose: the next line dereferences the second name, which needs two entries.
  ASSERT_EQ(files.size(), 2u);
  // The set is sorted and a prefix sorts before longer names, so mcp.json comes first and its
  // backup second.
  const std::string backup = home.file(".cursor/" + *std::next(files.begin()));
  // rfind with position 0 can match at the start alone, which makes this a prefix test.
  EXPECT_EQ(backup.rfind(cursor + ".bak-", 0), 0u);
  EXPECT_EQ(slurp(backup), original);
  EXPECT_EQ(modeOf(backup), 0600u);
  EXPECT_NE(r.out.find(backup), std::string::npos) << r.out;

  // Twice: the same bytes, no further backup.
  const std::string once = slurp(cursor);
  // Same arguments as before, so the wanted entry is already there and the file need not be
  // rewritten.
  r = run({"install", "--client", "cursor"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("nothing changed"), std::string::npos) << r.out;
  EXPECT_EQ(slurp(cursor), once);
  EXPECT_EQ(filesIn(home.file(".cursor")).size(), 2u);
}

TEST_F(InstallTest, DryRunAndPrintWriteNothing) {
  RunResult r = run({"install", "--client", "windsurf", "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"command\": \"" + self + "\""), std::string::npos) << r.out;
  // Even the host's folder must not appear, not just its configuration file.
  EXPECT_FALSE(std::filesystem::exists(home.file(".codeium")));

  r = run({"install", "--print", "--data-dir", "/d"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole of standard output has to parse, so a notice mixed in with the snippet would fail
  // here.
  auto snippet = json::parseOrNothing(r.out);
  ASSERT_TRUE(snippet) << r.out;
  EXPECT_EQ(at(at(at(at(*snippet, "mcpServers"), "velk"), "env"), "VELK_DATA_DIR").asString(), "/d");
  // Checked after both runs, so a stray file from the dry run would be caught here too.
  EXPECT_EQ(filesIn(home.path()), std::set<std::string>{});
}

TEST_F(InstallTest, RefusesAndLeavesTheFileUntouched) {
  std::filesystem::create_directories(home.file(".cursor"));
  // Each text is tried with both commands, giving six runs; message is the part of the error that
  // tells the cases apart.
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"invalid JSON", R"({"mcpServers": {"x": {"command": "y"},}})", "not valid JSON"},
      {"servers not an object", R"({"mcpServers": ["velk"]})", "not an object"},
      {"name taken", R"({"mcpServers": {"velk": {"command": "/usr/bin/other"}}})", "runs /usr/bin/other"},
  };
  for (const Case& c : cases) {
    // Truncating gives each case its own starting text in the same file.
    std::ofstream(cursor, std::ios::trunc) << c.text;
    for (const char* command : {"install", "uninstall"}) {
      RunResult r = run({command, "--client", "cursor"});
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_NE(r.err.find("Not changing " + cursor + ": "), std::string::npos) << c.name << ": " << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
      EXPECT_EQ(slurp(cursor), c.text) << c.name;
      // A refusal must not leave a backup behind either.
      EXPECT_EQ(filesIn(home.file(".cursor")), std::set<std::string>{"mcp.json"}) << c.name;
    }
  }
  // --force replaces the other program's entry (with a backup).
  RunResult r = run({"install", "--client", "cursor", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(at(at(at(parsed(cursor), "mcpServers"), "velk"), "command").asString(), self);
  EXPECT_EQ(filesIn(home.file(".cursor")).size(), 2u);
}

TEST_F(InstallTest, UninstallTakesOutOnlyItsEntry) {
  std::filesystem::create_directories(home.file(".cursor"));
  std::ofstream(cursor) << R"({"mcpServers": {"notes": {"command": "/usr/bin/notes"}}})";
  ASSERT_EQ(run({"install", "--client", "cursor", "--name", "screen-time"}).status, 0);
  // Proves the entry was there, so its absence after uninstall means something.
  ASSERT_TRUE(at(parsed(cursor), "mcpServers").find("screen-time"));

  RunResult r = run({"uninstall", "--client", "cursor", "--name", "screen-time"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Held by value, because parsed() returns a temporary that is gone after this statement.
  const json::Value servers = at(parsed(cursor), "mcpServers");
  EXPECT_FALSE(servers.find("screen-time"));
  EXPECT_TRUE(servers.find("notes"));
  EXPECT_NE(r.out.find("Quit and reopen Cursor"), std::string::npos) << r.out;

  // Again, and for a host never set up: nothing to do, no error.
  const std::string after = slurp(cursor);
  r = run({"uninstall", "--client", "cursor", "--name", "screen-time"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("nothing to remove"), std::string::npos) << r.out;
  EXPECT_EQ(slurp(cursor), after);
  // Uninstalling must not create the folder of a host it finds nothing for.
  r = run({"uninstall", "--client", "windsurf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(home.file(".codeium")));
}

TEST_F(InstallTest, HostsWithTheirOwnCommandLine) {
  fakeHostCommand("claude");
  RunResult r = run({"install", "--client", "claude-code", "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("claude mcp add --scope user velk -- " + self + " mcp"), std::string::npos) << r.out;
  // The fake appends to this file when run, so its absence shows that the dry run printed the
  // command without running it.
  EXPECT_FALSE(std::filesystem::exists(bin.file("calls")));

  r = run({"install", "--client", "claude-code", "--data-dir", "/d"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The exact text, with a single newline, also shows that the host was called once. The double
  // dash separates the host's own options from the command to register.
  EXPECT_EQ(slurp(bin.file("calls")), "mcp add --scope user velk --env VELK_DATA_DIR=/d -- " + self + " mcp\n");

  // Registered already (as the host's own file shows): nothing is run; with
  // another data folder it is replaced.
  std::ofstream(home.file(".claude.json")) << R"({"mcpServers": {"velk": {"type": "stdio", "command": ")" << self
                                           << R"(", "args": ["mcp"], "env": {"VELK_DATA_DIR": "/d"}}}})";
  // Clears the line left by the first install, so that a missing file below means no call was
  // made.
  std::filesystem::remove(bin.file("calls"));
  r = run({"install", "--client", "claude-code", "--data-dir", "/d"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(bin.file("calls")));
  // Without --data-dir the wanted entry has no VELK_DATA_DIR, while the registered one has /d.
  // They differ, so the old entry is removed before the new one is added. The fake never edits
  // .claude.json, so that file still shows the old entry.
  r = run({"install", "--client", "claude-code"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(bin.file("calls")),
            "mcp remove --scope user velk\nmcp add --scope user velk -- " + self + " mcp\n");

  // The host's command missing: an error that says what to run by hand.
  r = run({"install", "--client", "codex"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("codex mcp add velk -- " + self + " mcp"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velk::testing
