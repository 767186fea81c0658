// Where the recorded data lives: the data folder and the four files read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velk::db {

struct DataPaths {
  std::string dataDirectory;
  std::string mainDatabasePath;      // dazizezere.db, or DAZIZEZERE_DB_PATH
  std::string categoryDatabasePath;  // category-mappings.db, attached as cat
  std::string inputDatabasePath;     // input-tracking.db, attached as inp
  std::string currentSessionPath;    // current_session.json
  // How the folder was found: "VELK_DATA_DIR", "DAZIZEZERE_DB_PATH", or
  // empty when searched; and the folders searched, in order.
  std::string chosenBy;
  std::vector<std::string> searched;
  // Why a set location variable was passed over (one line), else empty.
  std::string notice;
};

// What to do when the main database is missing: where it was looked for,
// that VELK_DATA_DIR points at a folder, and where the tracker keeps its
// files on macOS. One or two sentences.
std::string missingDataAdvice(const DataPaths& paths);

// What the location rules look at; the real process supplies these, tests
// their own.
struct PathInputs {
  std::function<std::optional<std::string>(const char*)> env;
  std::string home;
  std::string workingDirectory;
};

// The location rules: VELK_DATA_DIR (a leading "~" and "${HOME}" expanded;
// empty, or still holding a "${...}" placeholder, counts as not set), then the folder of DAZIZEZERE_DB_PATH,
// then the first of ~/Library/Application Support/velk, the working folder
// and /data that holds dazizezere.db (the first when none does).
DataPaths computeDataPaths(const PathInputs& inputs);

// The process's paths, computed once on first use from the real environment.
const DataPaths& dataPaths();

}  // namespace velk::db
