#include <gtest/gtest.h>

#include <map>

#include "db/paths.h"
#include "support/fixture.h"

namespace velk::db {
namespace {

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

TEST(Paths, EnvironmentRules) {
  DataPaths p = compute({{"VELK_DATA_DIR", "  ~/x \n"}});
  EXPECT_EQ(p.dataDirectory, "/home/u/x");
  EXPECT_EQ(p.categoryDatabasePath, "/home/u/x/category-mappings.db");
  EXPECT_EQ(p.mainDatabasePath, "/home/u/x/dazizezere.db");
  EXPECT_EQ(p.currentSessionPath, "/home/u/x/current_session.json");

  p = compute({{"VELK_DATA_DIR", "/d"}, {"DAZIZEZERE_DB_PATH", "/a/b/main.db"}});
  EXPECT_EQ(p.mainDatabasePath, "/a/b/main.db");
  EXPECT_EQ(p.inputDatabasePath, "/d/input-tracking.db");

  p = compute({{"DAZIZEZERE_DB_PATH", "/a/b/main.db"}});
  EXPECT_EQ(p.dataDirectory, "/a/b");
  EXPECT_EQ(p.categoryDatabasePath, "/a/b/category-mappings.db");

  p = compute({{"DAZIZEZERE_DB_PATH", "rel/main.db"}});
  EXPECT_EQ(p.dataDirectory, "/work/here/rel");
  EXPECT_EQ(p.mainDatabasePath, "rel/main.db");  // opened relative to the working folder

  p = compute({{"DAZIZEZERE_DB_PATH", "   "}, {"VELK_DATA_DIR", ""}});
  EXPECT_EQ(p.dataDirectory, "/home/u/Library/Application Support/velk");  // nothing found anywhere
  EXPECT_EQ(p.mainDatabasePath, "/home/u/Library/Application Support/velk/dazizezere.db");
}

TEST(Paths, FirstCandidateHoldingTheDatabaseWins) {
  testing::TempDir home, cwd;
  const std::string velk = home.path() + "/Library/Application Support/velk";
  EXPECT_EQ(compute({}, home.path(), cwd.path()).dataDirectory, velk);

  testing::execSql(cwd.file("dazizezere.db"), "SELECT 1");
  EXPECT_EQ(compute({}, home.path(), cwd.path()).dataDirectory, cwd.path());

  // A folder of that name counts as well.
  std::system(("mkdir -p '" + velk + "/dazizezere.db'").c_str());
  EXPECT_EQ(compute({}, home.path(), cwd.path()).dataDirectory, velk);
}

}  // namespace
}  // namespace velk::db
