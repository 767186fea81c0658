// The report command end to end: the built binary writing the page.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "support/fixture.h"

namespace velk::testing {
namespace {

// A stand-in for the desktop's opener, first on PATH: it records its
// arguments and exits with the given status.
std::string fakeOpener(const TempDir& dir, int status) {
  for (const char* name : {"xdg-open", "open"}) {
    const std::string path = dir.file(name);
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << dir.file("opened") << "\nexit " << status << "\n";
    chmod(path.c_str(), 0755);
  }
  return dir.path() + ":/usr/bin:/bin";
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override { folder.add(Session{"com.example.Editor", 1800, localTimestamp(1, "09:00:00")}); }
  RunResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    env.emplace("VELK_DATA_DIR", folder.path());
    return runBinary(args, "", env);
  }
  DataFolder folder;
  TempDir out;
};

TEST_F(ReportTest, WritesThePageToAFileAndPrintsItsPath) {
  const std::string file = out.file("week.html");
  RunResult r = run({"report", "--since", "7d", "-o", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, file + "\n");
  EXPECT_EQ(r.err, "");
  const std::string page = slurp(file);
  EXPECT_EQ(page.rfind("<!doctype html>", 0), 0u);
  EXPECT_NE(page.find(R"("app_name":"com.example.Editor")"), std::string::npos);

  // "-o -" writes the same page to standard output instead.
  RunResult piped = run({"report", "--since", "7d", "-o", "-"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out.rfind("<!doctype html>", 0), 0u);
  EXPECT_EQ(piped.out.size(), page.size());
}

// The report says what the tools would say about its input, each once; a
// range word it now knows is no longer replaced by the default.
TEST_F(ReportTest, PassesTheToolsNoticesToStandardErrorOnce) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--since", "last_week"}, ""},
      {{"--since", "lastweek"}, "velk-mcp: note: since: \"lastweek\" is not a range (did you mean last_week?); used 7d, from "},
      {{"--since", "2026-12-01", "--until", "2026-11-01"},
       "velk-mcp: note: the range is empty because its start 2026-12-01T00:00:00 is not before its end "
       "2026-11-01T00:00:00"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"report", "-o", "-"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "") << c.args[1];
      continue;
    }
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find(c.err, 1), std::string::npos) << "said once\n" << r.err;
  }
}

// -o replaces the file it names, keeping the earlier one beside it.
TEST_F(ReportTest, ReplacingAFileKeepsABackup) {
  const std::string file = out.file("r.html");
  std::ofstream(file) << "earlier";
  RunResult r = run({"report", "--since", "7d", "-o", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(file + ".bak"), "earlier");
  EXPECT_EQ(slurp(file).rfind("<!doctype html>", 0), 0u);
}

TEST_F(ReportTest, OpensTheFileWithTheDesktopOpener) {
  TempDir bin;
  const std::string file = out.file("r.html");
  RunResult r = run({"report", "-o", file, "--open"}, {{"PATH", fakeOpener(bin, 0)}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, file + "\n");
  EXPECT_EQ(slurp(bin.file("opened")), file + "\n");

  // An opener that fails leaves the report written, with a notice.
  TempDir broken;
  RunResult failed = run({"report", "-o", file, "--open"}, {{"PATH", fakeOpener(broken, 3)}});
  EXPECT_EQ(failed.status, 0);
  EXPECT_EQ(failed.out, file + "\n");
  EXPECT_NE(failed.err.find("the report is written, but opening it failed"), std::string::npos) << failed.err;
}

TEST_F(ReportTest, ProblemsAreErrorsAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"report", "--bogus"}, "Error: Unknown report option: --bogus."},
      {{"report", "-o", "/nonexistent-folder/r.html"}, "Error: Cannot write /nonexistent-folder/r.html: "},
  };
  for (const auto& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
  }
  RunResult missing = run({"report", "-o", out.file("x.html")}, {{"VELK_DATA_DIR", out.file("nowhere")}});
  EXPECT_EQ(missing.status, 1);
  EXPECT_FALSE(std::ifstream(out.file("x.html")).good());
}

}  // namespace
}  // namespace velk::testing
