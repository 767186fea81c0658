// Test fixtures: temporary data folders with small databases, a Database
// opened on them, tool calls parsed back into JSON, and runs of the built
// binary.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "json/json.h"

namespace velk::testing {

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs SQL (several statements allowed) on a database file, creating it.
void execSql(const std::string& dbFile, const std::string& sql);

// The whole file as bytes; empty when it cannot be read.
std::string slurp(const std::string& path);

struct Session {
  std::string app;
  double seconds = 0;
  std::string start;  // local "yyyy-MM-ddTHH:mm:ss"
  std::string stream = "app_usage";
  std::optional<std::string> hash = std::string("direct_observation");
  std::optional<std::string> device = std::string("DEVICE-1");
};

// A data folder: dazizezere.db with the usage table, plus optional
// category and input databases.
class DataFolder {
 public:
  DataFolder();
  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }

  DataFolder& add(const Session& s);
  DataFolder& add(const std::vector<Session>& sessions);
  // category-mappings.db with app_category_map holding these pairs.
  DataFolder& categories(const std::vector<std::pair<std::string, std::string>>& mappings);
  // input-tracking.db with the four (empty) input tables.
  DataFolder& inputTables();
  // Writes current_session.json with exactly this text.
  DataFolder& sessionFile(const std::string& text);

  db::DataPaths paths() const;
  // A connection on this folder (attachments as present now).
  std::unique_ptr<db::Database> open() const;

 private:
  TempDir dir_;
};

// Calls the tool on the database and parses its JSON text.
json::Value callTool(const std::string& tool, const std::string& argumentsJson, const db::Database& db);
json::Value callTool(const std::string& tool, const db::Database& db);

// Local timestamp texts relative to now: `daysAgo` calendar days before today
// at the given "HH:mm:ss" wall-clock time.
std::string localTimestamp(int daysAgo, const std::string& time);
// Local "yyyy-MM-dd" of `daysAgo` days before today.
std::string localDate(int daysAgo);

// Shorthand lookups into parsed results; fail the test when absent.
const json::Value& at(const json::Value& v, const std::string& key);
const json::Value& at(const json::Value& v, size_t index);
double num(const json::Value& v);  // integer or real as double
// One column of an array of row objects.
std::vector<std::string> texts(const json::Value& rows, const std::string& key);
std::vector<double> numbers(const json::Value& rows, const std::string& key);

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs the built velk-mcp with the arguments, standard input and extra
// environment variables (on top of the test's own environment).
RunResult runBinary(const std::vector<std::string>& args, const std::string& input = "",
                    const std::map<std::string, std::string>& env = {});

}  // namespace velk::testing
