// Output that cannot be written: every command says so and fails, and a
// file it writes is either whole or not there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/fixture.h"

namespace velk::testing {
namespace {

std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct ShellRun {
  int status = -1;
  std::string err;
};

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override { folder.add(Session{"com.example.Editor", 1800, localTimestamp(1, "09:00:00")}); }

  // The binary run by the shell with `arguments` (already quoted) and then
  // `redirect`; the file-size limit in 512-byte blocks stands in for a full
  // disk (SIGXFSZ ignored, so the write fails instead).
  ShellRun run(const std::string& arguments, const std::string& redirect, int blocks = 0) {
    const std::string errFile = scratch.file("stderr");
    std::string script = "VELK_DATA_DIR=" + shellQuoted(folder.path()) + "; export VELK_DATA_DIR; ";
    if (blocks > 0) script += "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; ";
    script += "exec " + shellQuoted(VELK_BINARY) + " " + arguments + " " + redirect + " 2>" + shellQuoted(errFile);
    const int raw = std::system(("/bin/sh -c " + shellQuoted(script)).c_str());
    ShellRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = slurp(errFile);
    return r;
  }
  std::set<std::string> filesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }

  DataFolder folder;
  TempDir scratch, out;
};

TEST_F(OutputTest, AFullStandardOutputFailsEveryKindOfCommand) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  for (const char* arguments : {"top-apps --since 7d --format json", "list-tools", "help", "report -o -",
                                "completion bash", "install --print"}) {
    const ShellRun r = run(arguments, ">/dev/full");
    EXPECT_EQ(r.status, 1) << arguments;
    EXPECT_NE(r.err.find("cannot write to standard output: No space left on device"), std::string::npos)
        << arguments << ": " << r.err;
  }
  // Written in full, nothing is said.
  const ShellRun fine = run("top-apps --since 7d --format json", ">/dev/null");
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(fine.err, "");
}

TEST_F(OutputTest, AReportThatCannotBeWrittenKeepsTheOldOne) {
  const std::string existing = out.file("report.html");
  std::ofstream(existing) << "last week's report";
  // The page is far larger than 8 blocks (4 kB).
  ShellRun r = run("report --since 7d -o " + shellQuoted(existing), ">/dev/null", 8);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot write " + existing + ": "), std::string::npos) << r.err;
  EXPECT_EQ(slurp(existing), "last week's report");
  EXPECT_EQ(filesIn(out.path()), std::set<std::string>{"report.html"});

  r = run("report --since 7d -o " + shellQuoted(out.file("new.html")), ">/dev/null", 8);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(filesIn(out.path()), std::set<std::string>{"report.html"});

  // Given room, it replaces the old report whole, keeping it as .bak.
  r = run("report --since 7d -o " + shellQuoted(existing), ">/dev/null");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(existing).rfind("<!doctype html>", 0), 0u);
  EXPECT_EQ(filesIn(out.path()), (std::set<std::string>{"report.html", "report.html.bak"}));
}

TEST_F(OutputTest, TheServerSaysWhyItPassesOverTheDataFolderVariable) {
  RunResult r = runBinary({"mcp"}, "", {{"VELK_DATA_DIR", "${user_config.data_directory}"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("[velk-mcp] VELK_DATA_DIR holds a placeholder nobody filled in"), std::string::npos) << r.err;
  r = runBinary({"mcp"}, "", {{"VELK_DATA_DIR", folder.path()}});
  EXPECT_EQ(r.err.find("VELK_DATA_DIR"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velk::testing
