/*
 * Checks how the data folder and the database paths follow from environment variables, the home
 * folder and the working folder. The tests hand a map of variables to compute(), which turns it
 * into the lookup function computeDataPaths() takes, and compare the resulting DataPaths with
 * literal paths; one passes it on to missingDataAdvice(). One test creates real folders, because
 * the choice among candidate folders depends on what the disk holds. The cases that expect the
 * fallback need a machine where /work/here, /data and the made-up home folder hold no database.
 */
#include <gtest/gtest.h>

#include <map>

#include "db/paths.h"
#include "support/fixture.h"

namespace velk::db {
namespace {

// The lookup captures the map by copy, so it does not depend on this function's parameter staying
// alive. A name absent from the map gives nullopt and one mapped to "" gives an empty string,
// which keeps unset and set-but-empty apart.
DataPaths compute(std::map<std::string, std::string> env, const std::string& home = "/home/u",
                  const std::string& cwd = "/work/here") {
  return computeDataPaths(PathInputs{
      [env](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
      },
      home, cwd});
}

// Without a data folder the advice names what was looked at and what to do.
TEST(Paths, MissingDataAdviceSaysWhereAndWhatToDo) {
  // start is the part that depends on which variable was set; the closing advice is the same in
  // each case and is appended in the comparison.
  struct Case {
    std::map<std::string, std::string> env;
    std::string start;
  } cases[] = {
      {{}, "No data folder found: looked for dazizezere.db in /home/u/Library/Application Support/velk, "
           "/work/here and /data. "},
      {{{"VELK_DATA_DIR", "/d"}}, "VELK_DATA_DIR names /d, which holds no dazizezere.db. "},
      {{{"DAZIZEZERE_DB_PATH", "/a/m.db"}}, "DAZIZEZERE_DB_PATH names /a/m.db, which does not exist. "},
  };
  for (const auto& c : cases) {
    const std::string advice = missingDataAdvice(compute(c.env));
    EXPECT_EQ(advice, c.start + "Set VELK_DATA_DIR to the folder that holds dazizezere.db; on macOS the tracker "
                                "keeps its files in ~/Library/Application Support/velk.");
  }
}

TEST(Paths, EnvironmentRules) {
  // Blanks and the line feed around the value are dropped before "~" is replaced by the home
  // folder, and the files then follow the folder.
  DataPaths p = compute({{"VELK_DATA_DIR", "  ~/x \n"}});
  EXPECT_EQ(p.dataDirectory, "/home/u/x");
  EXPECT_EQ(p.categoryDatabasePath, "/home/u/x/category-mappings.db");
  EXPECT_EQ(p.mainDatabasePath, "/home/u/x/dazizezere.db");
  EXPECT_EQ(p.currentSessionPath, "/home/u/x/current_session.json");

  // With both variables set, the database path moves the main database alone; the other files stay
  // in /d.
  p = compute({{"VELK_DATA_DIR", "/d"}, {"DAZIZEZERE_DB_PATH", "/a/b/main.db"}});
  EXPECT_EQ(p.mainDatabasePath, "/a/b/main.db");
  EXPECT_EQ(p.inputDatabasePath, "/d/input-tracking.db");

  // Given alone, the database path also decides the data folder: its parent, /a/b.
  p = compute({{"DAZIZEZERE_DB_PATH", "/a/b/main.db"}});
  EXPECT_EQ(p.dataDirectory, "/a/b");
  EXPECT_EQ(p.categoryDatabasePath, "/a/b/category-mappings.db");

  // The folder is made absolute against the working folder, while the database path stays as it
  // was given.
  p = compute({{"DAZIZEZERE_DB_PATH", "rel/main.db"}});
  EXPECT_EQ(p.dataDirectory, "/work/here/rel");
  EXPECT_EQ(p.mainDatabasePath, "rel/main.db");  // opened relative to the working folder

  // A blank value counts as not set, for either variable, so the candidate folders are tried.
  p = compute({{"DAZIZEZERE_DB_PATH", "   "}, {"VELK_DATA_DIR", ""}});
  EXPECT_EQ(p.dataDirectory, "/home/u/Library/Application Support/velk");  // nothing found anywhere
  EXPECT_EQ(p.mainDatabasePath, "/home/u/Library/Application Support/velk/dazizezere.db");
}

TEST(Paths, FirstCandidateHoldingTheDatabaseWins) {
  testing::TempDir home, cwd;
  const std::string velk = home.path() + "/Library/Application Support/velk";
  // No candidate holds the database yet, so the home one is the answer although it does not exist.
  EXPECT_EQ(compute({}, home.path(), cwd.path()).dataDirectory, velk);

  testing::execSql(cwd.file("dazizezere.db"), "SELECT 1");
  EXPECT_EQ(compute({}, home.path(), cwd.path()).dataDirectory, cwd.path());

  // A folder of that name counts as well.
  std::system(("mkdir -p '" + velk + "/dazizezere.db'").c_str());
  // Both folders now hold the name, which shows that the home candidate is tried before the
  // working folder.
  EXPECT_EQ(compute({}, home.path(), cwd.path()).dataDirectory, velk);
}

}  // namespace
}  // namespace velk::db

namespace velk::db {
namespace {

TEST(Paths, DataFolderVariableFromAHostsSettings) {
  // What a host passes when its user left the setting empty or it filled in
  // only some placeholders.
  struct Case {
    const char* name;
    // ${HOME} takes the HOME variable where the map has one (/h), otherwise the home folder given
    // to compute() (/home/u).
    std::map<std::string, std::string> env;
    const char* folder;
    const char* notice;  // part of it; "" for none
  } cases[] = {
      {"plain", {{"VELK_DATA_DIR", "/d"}}, "/d", ""},
      {"tilde", {{"VELK_DATA_DIR", "~/d"}}, "/home/u/d", ""},
      {"HOME placeholder", {{"VELK_DATA_DIR", "${HOME}/Data"}, {"HOME", "/h"}}, "/h/Data", ""},
      {"HOME placeholder, no variable", {{"VELK_DATA_DIR", "${HOME}/Data"}}, "/home/u/Data", ""},
      {"empty", {{"VELK_DATA_DIR", " "}}, "/home/u/Library/Application Support/velk", "VELK_DATA_DIR is empty"},
      {"unfilled placeholder", {{"VELK_DATA_DIR", "${user_config.data_directory}"}},
       "/home/u/Library/Application Support/velk", "placeholder nobody filled in (${user_config.data_directory})"},
      {"empty, database path next", {{"VELK_DATA_DIR", ""}, {"DAZIZEZERE_DB_PATH", "/a/main.db"}}, "/a",
       "VELK_DATA_DIR is empty"},
  };
  for (const Case& c : cases) {
    const DataPaths p = compute(c.env);
    EXPECT_EQ(p.dataDirectory, c.folder) << c.name;
    // An empty expectation needs its own check: find("") succeeds on every string and would let an
    // unwanted notice through.
    if (std::string(c.notice).empty()) {
      EXPECT_EQ(p.notice, "") << c.name;
    } else {
      EXPECT_NE(p.notice.find(c.notice), std::string::npos) << c.name << ": " << p.notice;
    }
  }
}

}  // namespace
}  // namespace velk::db
