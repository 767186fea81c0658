/*
 * Builds a throwaway data folder in /tmp for the fuzz targets and supplies their text helpers and
 * failure reporting. The first call to fixturePaths or fixtureFingerprint constructs one static
 * folder object, which writes three SQLite databases and a session file and computes the paths to
 * them; later calls reuse it, so its rows are dated from that first call. How a broken property
 * ends depends on the build: an abort under libFuzzer, an exception in the replay build, which
 * also keeps the table of targets that static Registration objects fill.
 */
#include "fuzz_support.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/calendar.h"
#include "time/range.h"

namespace velk::fuzz {

namespace {

// The fixture cannot be half made: any failure ends the process at once.
[[noreturn]] void setupFailed(const std::string& what) {
  std::fprintf(stderr, "fuzz fixture: %s\n", what.c_str());
  std::abort();
}

// sqlite3_open creates a missing file, so this both makes a database and fills it; sqlite3_exec
// runs all the semicolon-separated statements in one call. The error text is copied before
// sqlite3_free releases it, and the connection is closed before a failure ends the process.
void execSql(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) setupFailed("cannot open " + file);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) setupFailed(message + " in " + sql);
}

// Local timestamp text of the moment `hours` before now.
std::string hoursAgo(double hours) {
  // Instants count milliseconds: 26 hours become 93,600,000. The added quotes make the result a
  // SQL literal.
  return "'" + time::formatTimestamp(platform::currentInstant() - hours * 3600 * 1000) + "'";
}

std::string usageRows() {
  struct Row {
    const char* app;  // SQL literals, NULL included
    const char* seconds;
    std::string start;
    const char* stream;
    const char* hash;
    const char* device;
  };
  // The non-ASCII name is split into two adjacent literals because a hex escape takes in all hex
  // digits that follow: joined up, the "c" of "cher" would become part of \xbc.
  const Row rows[] = {
      {"'com.microsoft.VSCode'", "1800", hoursAgo(1), "'app_usage'", "'direct_observation'", "'DEVICE-1'"},
      {"'com.tinyspeck.slackmacapp'", "600", hoursAgo(3), "'app_usage'", "'direct_observation'", "'DEVICE-1'"},
      {"'com.apple.Safari'", "1200", hoursAgo(26), "'app_usage'", "'direct_observation'", "'DEVICE-1'"},
      // The imported twin of the row above: the duplicate rule drops it.
      {"'com.apple.Safari'", "1200", hoursAgo(26), "'app_usage'", "'9f2c1a'", "'DEVICE-1'"},
      {"'com.google.Chrome'", "300", hoursAgo(50), "'web_usage'", "'77ab01'", "'DEVICE-2'"},
      {"'Spotify'", "2400", hoursAgo(75), "'media_usage'", "NULL", "NULL"},
      {"'Slack'", "90", hoursAgo(200), "'app_usage'", "'direct_observation'", "'DEVICE-1'"},
      {"'com.apple.Terminal'", "5400", hoursAgo(24 * 40), "'app_usage'", "'direct_observation'", "'DEVICE-1'"},
      {"'com.apple.mail'", "60", hoursAgo(24 * 400), "'app_usage'", "'direct_observation'", "'DEVICE-3'"},
      {"'B\xc3\xbc" "cher \xe2\x9c\x93'", "45", hoursAgo(5), "'app_usage'", "'direct_observation'", "'DEVICE-1'"},
      // Values a careless reader trips over: no name, no or negative or
      // enormous durations (their sum overflows), malformed start times.
      {"NULL", "10", hoursAgo(6), "'app_usage'", "'direct_observation'", "'DEVICE-1'"},
      {"''", "NULL", hoursAgo(7), "'app_usage'", "'direct_observation'", "'DEVICE-1'"},
      {"'com.apple.Notes'", "-5", hoursAgo(8), "'app_usage'", "'direct_observation'", "'DEVICE-1'"},
      {"'com.apple.Notes'", "1e308", hoursAgo(9), "'app_usage'", "'direct_observation'", "'DEVICE-1'"},
      {"'com.apple.Notes'", "1e308", hoursAgo(10), "'app_usage'", "'direct_observation'", "'DEVICE-1'"},
      {"'com.apple.Preview'", "'twelve'", "'yesterday'", "'app_usage'", "'direct_observation'", "'DEVICE-1'"},
      {"'com.apple.Preview'", "30", "NULL", "NULL", "'direct_observation'", "'DEVICE-1'"},
  };
  std::string sql =
      "CREATE TABLE usage (id INTEGER PRIMARY KEY AUTOINCREMENT, app_name TEXT, duration_seconds REAL, "
      "start_time TEXT, stream_type TEXT, source_timestamp REAL, device_id TEXT, metadata_hash TEXT);";
  // The fields go in unescaped, so a text needs its own single quotes. 'twelve' stays text even in
  // the REAL column, since SQLite converts only text that looks like a number.
  for (const Row& r : rows) {
    sql += "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, source_timestamp, device_id, "
           "metadata_hash) VALUES (" +
           std::string(r.app) + ", " + r.seconds + ", " + r.start + ", " + r.stream + ", 0, " + r.device + ", " +
           r.hash + ");";
  }
  return sql;
}

// Gives lookups three cases: an app with a category, one whose category is NULL (Spotify), and
// apps of the usage table with no row here, such as com.google.Chrome.
std::string categoryRows() {
  return "CREATE TABLE app_category_map (app_name TEXT PRIMARY KEY, category TEXT);"
         "INSERT INTO app_category_map VALUES ('com.microsoft.VSCode', 'Development');"
         "INSERT INTO app_category_map VALUES ('com.tinyspeck.slackmacapp', 'Communication');"
         "INSERT INTO app_category_map VALUES ('com.apple.Safari', 'Browsing');"
         "INSERT INTO app_category_map VALUES ('Spotify', NULL);";
}

std::string inputRows() {
  const double now = platform::unixSecondsFromInstant(platform::currentInstant());
  // Thirteen characters reach through the hour: 2024-05-01T09:41:07 is cut to 2024-05-01T09, and
  // the label ends up as '2024-05-01 09:00', quotes included, once the T is replaced below.
  const std::string hourLabel = time::formatTimestamp(platform::currentInstant() - 3600 * 1000).substr(0, 13);
  std::string label = "'" + hourLabel + ":00'";
  for (char& c : label) {
    if (c == 'T') c = ' ';
  }
  auto ts = [now](double secondsAgo) { return std::to_string(now - secondsAgo); };
  // The last samples value is the largest 64-bit integer, so adding the 12 from the other row of
  // the same hour overflows. The event at ts(90000) lies 25 hours back, outside the last day.
  return "CREATE TABLE keystroke_events (ts REAL, bundle_id TEXT, key_code INTEGER, char TEXT, secure_input INTEGER);"
         "CREATE TABLE mouse_events (ts REAL, bundle_id TEXT, kind INTEGER, x REAL, y REAL, screen_id INTEGER);"
         "CREATE TABLE typed_words (word TEXT, bundle_id TEXT, hour_bucket TEXT, count INTEGER);"
         "CREATE TABLE cursor_heatmap_bins (hour_bucket TEXT, bundle_id TEXT, screen_id INTEGER, bin_x INTEGER, "
         "bin_y INTEGER, samples INTEGER);"
         "INSERT INTO keystroke_events VALUES (" + ts(3000) + ", 'com.microsoft.VSCode', 0, 'a', 0);"
         "INSERT INTO keystroke_events VALUES (" + ts(2990) + ", 'com.microsoft.VSCode', 36, NULL, 0);"
         "INSERT INTO keystroke_events VALUES (" + ts(2980) + ", 'com.apple.Safari', 999, 'x', 1);"
         "INSERT INTO keystroke_events VALUES (" + ts(90000) + ", NULL, -1, '', 0);"
         "INSERT INTO mouse_events VALUES (" + ts(2000) + ", 'com.microsoft.VSCode', 1, 10.5, 20.5, 1);"
         "INSERT INTO mouse_events VALUES (" + ts(1990) + ", 'com.apple.Safari', 2, -4, 1e300, 2);"
         "INSERT INTO typed_words VALUES ('hello', 'com.microsoft.VSCode', " + label + ", 3);"
         "INSERT INTO typed_words VALUES ('w\xc3\xb6rd', 'com.apple.Safari', " + label + ", 1);"
         "INSERT INTO cursor_heatmap_bins VALUES (" + label + ", 'com.microsoft.VSCode', 1, 3, 4, 12);"
         "INSERT INTO cursor_heatmap_bins VALUES (" + label + ", 'com.apple.Safari', 2, 0, 0, 9223372036854775807);";
}

class FixtureFolder {
 public:
  FixtureFolder() {
    // Must be a writable array: mkdtemp replaces the X characters in place with the name it chose.
    char pattern[] = "/tmp/velk-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) setupFailed("mkdtemp failed");
    directory_ = pattern;
    execSql(directory_ + "/dazizezere.db", usageRows());
    execSql(directory_ + "/category-mappings.db", categoryRows());
    execSql(directory_ + "/input-tracking.db", inputRows());
    // The live session began ten minutes before the folder was made.
    const double started = platform::unixSecondsFromInstant(platform::currentInstant()) - 600;
    const std::string session = "{\"app_name\": \"com.microsoft.VSCode\", \"start_timestamp\": " +
                                std::to_string(started) + ", \"stream_type\": \"app_usage\"}";
    FILE* f = std::fopen((directory_ + "/current_session.json").c_str(), "wb");
    if (f == nullptr || std::fwrite(session.data(), 1, session.size(), f) != session.size()) {
      setupFailed("cannot write the session file");
    }
    std::fclose(f);
    const std::string dir = directory_;
    // The lookup answers for VELK_DATA_DIR alone, and the home and working folders do not exist,
    // so the real environment of the machine cannot steer the paths to a user's own data. The
    // lambda holds its own copy of the folder name.
    paths_ = db::computeDataPaths(db::PathInputs{
        [dir](const char* name) -> std::optional<std::string> {
          if (std::string_view(name) == "VELK_DATA_DIR") return dir;
          return std::nullopt;
        },
        "/nonexistent-home",
        "/nonexistent-cwd",
    });
  }
  // Runs at normal exit, as the object is static; std::abort skips it. The error_code overload
  // reports failure without throwing, which would end the process from inside a destructor.
  ~FixtureFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  // A copy would delete the shared folder when destroyed, while the other object still points to
  // it.
  FixtureFolder(const FixtureFolder&) = delete;
  FixtureFolder& operator=(const FixtureFolder&) = delete;

  const std::string& directory() const { return directory_; }
  const db::DataPaths& paths() const { return paths_; }

 private:
  std::string directory_;
  db::DataPaths paths_;
};

const FixtureFolder& fixture() {
  static const FixtureFolder folder;
  return folder;
}

}  // namespace

const db::DataPaths& fixturePaths() { return fixture().paths(); }

std::string fixtureFingerprint() {
  std::string print;
  std::error_code ec;
  // If the folder cannot be opened, the loop sees no entries and the print is empty. Subfolders
  // are not entered, but a file that appears or vanishes changes the text.
  for (const auto& entry : std::filesystem::directory_iterator(fixture().directory(), ec)) {
    struct stat s {};
    if (::stat(entry.path().c_str(), &s) != 0) continue;
    // Nanoseconds are not zero-padded: 5 s and 7 ns print as "5.7". The text is meant for
    // comparing, not for reading back as a number.
    print += entry.path().filename().string() + " " + std::to_string(s.st_size) + " " +
             std::to_string(s.st_mtim.tv_sec) + "." + std::to_string(s.st_mtim.tv_nsec) + "\n";
  }
  return print;
}

std::vector<std::string> splitAt(std::string_view text, std::string_view separators) {
  // Starting with one empty piece makes empty text give one piece, and "a\n\nb" split at "\n" give
  // "a", "", "b". Separators are a set of single bytes, not a sequence.
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (separators.find(c) != std::string_view::npos) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

bool isTimestampText(std::string_view text) {
  // Each d stands for a digit and other characters for themselves. Just the shape is tested:
  // 2024-13-45T99:99:99 passes.
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  if (text.size() != kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool ok = kShape[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == kShape[i];
    if (!ok) return false;
  }
  return true;
}

std::string excerpt(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // The limit counts bytes of the original, so the result is longer than it: 301 bytes at limit
  // 300 give 300 bytes plus "... (301 bytes)". The cut may fall inside a UTF-8 character.
  return std::string(text.substr(0, limit)) + "... (" + std::to_string(text.size()) + " bytes)";
}

#ifdef VELK_LIBFUZZER

void violation(const char* file, int line, const char* condition, const std::string& detail) {
  std::fprintf(stderr, "\n%s:%d: property broken: %s\n%s\n", file, line, condition, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

#else

namespace {
// A function-local static, because Registration objects in other source files run their
// constructors in no fixed order; a plain global map might not exist yet when the first one
// registers.
std::map<std::string, TargetFunction>& targetMap() {
  static std::map<std::string, TargetFunction> targets;
  return targets;
}
}  // namespace

// Registering a name twice keeps the later function.
Registration::Registration(const char* name, TargetFunction function) { targetMap()[name] = function; }

// Complete only after static initialization has finished. Being a std::map, it iterates in name
// order.
const std::map<std::string, TargetFunction>& registeredTargets() { return targetMap(); }

void violation(const char* file, int line, const char* condition, const std::string& detail) {
  // The replay test catches this and turns the message into a test failure, so the remaining
  // inputs still run.
  throw PropertyViolation{std::string(file) + ":" + std::to_string(line) + ": property broken: " + condition + "\n" +
                          detail};
}

#endif

}  // namespace velk::fuzz
