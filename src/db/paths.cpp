/*
 * Turns two environment variables, the home folder and the working folder into the paths of the
 * data files. A usable VELK_DATA_DIR decides the folder, then the parent folder of
 * DAZIZEZERE_DB_PATH, then a search of fixed candidates. The outcome is kept with the paths, and
 * the advice for a missing database picks its wording from it. The rules read the environment
 * through the inputs they are given; dataPaths supplies the real ones and caches the result.
 */
#include "db/paths.h"

#include "platform/system.h"
#include "platform/text.h"

namespace velk::db {

namespace {

// A blank value counts as not set, and no notice is left for it.
std::optional<std::string> usableVariable(const PathInputs& in, const char* name) {
  auto v = in.env(name);
  if (!v) return std::nullopt;
  std::string trimmed = platform::trimWhitespace(*v);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// A host that fills its settings into the environment leaves "${name}" in
// place when the user gave nothing; that names no folder, and neither does an
// empty value: both are passed over with a notice. "${HOME}" is the one
// placeholder this side fills in itself.
std::optional<std::string> dataDirectoryVariable(const PathInputs& in, std::string& notice) {
  auto v = in.env("VELK_DATA_DIR");
  if (!v) return std::nullopt;
  std::string value = platform::trimWhitespace(*v);
  if (value.empty()) {
    notice = "VELK_DATA_DIR is empty, so the data is looked for in the usual places";
    return std::nullopt;
  }
  const auto homeVariable = in.env("HOME");
  const std::string home = homeVariable && !homeVariable->empty() ? *homeVariable : in.home;
  // The search resumes after the inserted text, so a home that itself contains "${HOME}" is not
  // expanded again and the loop ends.
  for (size_t at = value.find("${HOME}"); at != std::string::npos; at = value.find("${HOME}", at + home.size())) {
    value.replace(at, 7, home);
  }
  // Runs after the replacement above, so "${HOME}/velk" passes while "${HOME}/${x}" is refused as
  // a whole.
  if (value.find("${") != std::string::npos) {
    notice = "VELK_DATA_DIR holds a placeholder nobody filled in (" + value +
             "), so the data is looked for in the usual places";
    return std::nullopt;
  }
  return value;
}

std::string expand(const std::string& path, const std::string& home) {
  if (path == "~") return home;
  if (path.rfind("~/", 0) == 0) return home + path.substr(1);
  return platform::expandTilde(path);
}

// A lone "/" is kept, since stripping it would leave an empty path.
std::string withoutTrailingSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string absolute(const std::string& path, const std::string& cwd) {
  if (!path.empty() && path[0] == '/') return path;
  return withoutTrailingSlash(cwd) + "/" + path;
}

}  // namespace

DataPaths computeDataPaths(const PathInputs& in) {
  DataPaths p;
  const auto dataDir = dataDirectoryVariable(in, p.notice);
  const auto dbPath = usableVariable(in, "DAZIZEZERE_DB_PATH");

  if (dataDir) {
    p.dataDirectory = expand(*dataDir, in.home);
    p.chosenBy = "VELK_DATA_DIR";
  } else if (dbPath) {
    p.chosenBy = "DAZIZEZERE_DB_PATH";
    std::string file = absolute(expand(*dbPath, in.home), in.workingDirectory);
    const size_t slash = file.rfind('/');
    // The path is absolute here, so a slash is always found. "x.db" in "/work" becomes
    // "/work/x.db" and gives "/work"; for "/x.db" the slash is at 0 and substr would give an empty
    // folder.
    p.dataDirectory = slash == 0 ? "/" : file.substr(0, slash);
  } else {
    const std::string candidates[] = {
        withoutTrailingSlash(in.home) + "/Library/Application Support/velk",
        withoutTrailingSlash(in.workingDirectory),
        "/data",
    };
    p.dataDirectory = candidates[0];
    // All candidates are recorded, including those after the one that matches below.
    p.searched.assign(std::begin(candidates), std::end(candidates));
    for (const auto& c : candidates) {
      if (platform::fileExists(c + "/dazizezere.db")) {
        p.dataDirectory = c;
        break;
      }
    }
  }
  // DAZIZEZERE_DB_PATH names the main database even when VELK_DATA_DIR chose the folder; the other
  // files still come from that folder. A relative value stays relative here.
  p.mainDatabasePath = dbPath ? expand(*dbPath, in.home) : p.dataDirectory + "/dazizezere.db";
  p.categoryDatabasePath = p.dataDirectory + "/category-mappings.db";
  p.inputDatabasePath = p.dataDirectory + "/input-tracking.db";
  p.currentSessionPath = p.dataDirectory + "/current_session.json";
  return p;
}

std::string missingDataAdvice(const DataPaths& paths) {
  constexpr const char* kWhere =
      "Set VELK_DATA_DIR to the folder that holds dazizezere.db; on macOS the tracker keeps its files in "
      "~/Library/Application Support/velk.";
  if (paths.chosenBy == "VELK_DATA_DIR") {
    return "VELK_DATA_DIR names " + paths.dataDirectory + ", which holds no dazizezere.db. " + kWhere;
  }
  if (paths.chosenBy == "DAZIZEZERE_DB_PATH") {
    return "DAZIZEZERE_DB_PATH names " + paths.mainDatabasePath + ", which does not exist. " + kWhere;
  }
  if (paths.searched.empty()) return kWhere;
  std::string folders;
  for (size_t i = 0; i < paths.searched.size(); ++i) {
    // Three folders read "a, b and c"; a single one gets no separator, as the first index is
    // tested before the last.
    folders += (i == 0 ? "" : i + 1 == paths.searched.size() ? " and " : ", ") + paths.searched[i];
  }
  return "No data folder found: looked for dazizezere.db in " + folders + ". " + kWhere;
}

// Changes to the environment or working folder after the first call are not picked up.
const DataPaths& dataPaths() {
  // A function-local static is initialised once, thread-safely.
  static const DataPaths paths = computeDataPaths(PathInputs{
      [](const char* name) { return platform::getEnv(name); },
      platform::homeDirectory(),
      platform::currentDirectory(),
  });
  return paths;
}

}  // namespace velk::db
