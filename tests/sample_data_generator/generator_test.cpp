// Runs velk-sample-data into temporary folders and checks what it wrote with
// SQLite queries: the tables' shape, the usage rows' times and twins, and
// that the hourly input tables follow from the raw events.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The build must define this macro as a string literal holding the path of the program under test.
// The path goes to execv unchanged, so no PATH search takes place.
constexpr const char* kGenerator = VELK_SAMPLE_DATA_BIN;
// A zone with clock changes; the main sample spans the spring one.
constexpr const char* kZone = "Europe/Berlin";
constexpr double kReferenceDate = 978307200.0;  // 2001-01-01T00:00:00Z in Unix seconds

constexpr const char* kUsageFile = "dazizezere.db";
constexpr const char* kCategoryFile = "category-mappings.db";
constexpr const char* kInputFile = "input-tracking.db";
constexpr const char* kLiveFile = "current_session.json";
// The full set appears only when a run asks for the live session and turns nothing off. Tests that
// omit those flags name their expected files themselves.
const std::vector<std::string> kAllFiles = {kUsageFile, kCategoryFile, kInputFile, kLiveFile};

// ------------------------------------------------------------------ helpers

class TempDir {
 public:
  // mkdtemp overwrites the XXXXXX in place, so it needs a writable string, and path_ is taken only
  // after the call. Each instance thus gets a new, empty folder of its own.
  TempDir() {
    std::string pattern = (fs::path(::testing::TempDir()) / "velk-sample-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor; leftovers
  // are ignored.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copy would share the folder, and the first of the two to be destroyed would delete it under
  // the other.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

// Reads bytes unchanged, so two files can be compared exactly. A file that cannot be opened gives
// an empty string, the same as an empty file.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct RunResult {
  // Stays -1 when the child could not be started or awaited, or was ended by a signal, so it never
  // equals a status that the child returned itself.
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Forks, runs the generator with its output redirected into two files, waits, then reads the files
// back. With files instead of pipes, the child cannot block on a full pipe while the parent sits
// in waitpid. The log folder is separate from the output folder, so it does not show up in
// filesIn() checks.
RunResult runGenerator(const std::vector<std::string>& args) {
  TempDir logs;
  const std::string outPath = (logs.path() / "out").string();
  const std::string errPath = (logs.path() / "err").string();
  std::vector<std::string> argv = {kGenerator};
  argv.insert(argv.end(), args.begin(), args.end());
  // execv wants mutable char pointers ending in a null. They point into the strings of argv, so
  // argv must not change or go away before the exec.
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // Set only in the child. Tests that compute local times themselves need the same zone in this
    // process too, which SampleFolder arranges.
    setenv("TZ", kZone, 1);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit leaves without running the test process's exit handlers or flushing its copied stdio
    // buffers. Status 126 means the logs could not be opened, and 127 below that execv returned,
    // which it does only on failure.
    if (out < 0 || err < 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    execv(kGenerator, raw.data());
    _exit(127);
  }
  RunResult result;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
  // WEXITSTATUS has a meaning only after a normal exit, hence the WIFEXITED test first.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

using Value = std::variant<std::monostate, int64_t, double, std::string>;
using Row = std::vector<Value>;

bool isNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }
// std::get throws on a different alternative, so a value of an unexpected storage class, NULL
// included, ends the test with an exception instead of being converted. The same goes for
// integer().
const std::string& text(const Value& v) { return std::get<std::string>(v); }
int64_t integer(const Value& v) { return std::get<int64_t>(v); }
// SQLite types each value and not each column, so a numeric result may arrive as an integer. Both
// forms are accepted here; text and NULL still throw.
double real(const Value& v) {
  return std::holds_alternative<int64_t>(v) ? static_cast<double>(std::get<int64_t>(v))
                                            : std::get<double>(v);
}

class Db {
 public:
  // Read-only mode makes a missing file an error instead of creating an empty database in the
  // folder under test. The failure is recorded but does not throw, so the caller carries on.
  explicit Db(const fs::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db_);
    }
  }
  // SQLite expects the handle to be closed even after a failed open. rows() finalizes its
  // statement before it returns, so none is left pending here.
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Runs one statement and copies the whole result into memory, so the rows stay usable after the
  // Db is gone. A statement that does not compile records a test failure and gives no rows.
  std::vector<Row> rows(const std::string& sql, const std::vector<std::string>& params = {}) const {
    std::vector<Row> result;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return result;
    }
    for (size_t i = 0; i < params.size(); ++i) {
      // Parameters are numbered from 1 in SQLite. All are bound as text, so they suit comparisons
      // with text, such as the two-digit hours cut out of start_time; SQLITE_TRANSIENT makes
      // SQLite keep its own copy.
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      Row row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        // The type is asked for each value before it is read, because reading a column in another
        // type can convert it and change the answer.
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_INTEGER:
            row.emplace_back(int64_t{sqlite3_column_int64(stmt, c)});
            break;
          case SQLITE_FLOAT:
            row.emplace_back(sqlite3_column_double(stmt, c));
            break;
          case SQLITE_TEXT:
            row.emplace_back(
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                            static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
            break;
          // NULL ends up here, and so would a blob.
          default:
            row.emplace_back(std::monostate{});
            break;
        }
      }
      result.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return result;
  }

  // Takes the first column of the first row, which must be an integer. No rows, a NULL or a failed
  // statement all give 0; in the last case rows() has already recorded the failure.
  int64_t count(const std::string& sql, const std::vector<std::string>& params = {}) const {
    const auto result = rows(sql, params);
    return result.empty() || isNull(result[0][0]) ? 0 : integer(result[0][0]);
  }

 private:
  sqlite3* db_ = nullptr;
};

// Local time texts computed in this process, with the generator's zone.
std::string localText(double unixSeconds, const char* pattern) {
  // Drops the fraction of a second by rounding down, so 12.9 falls in second 12.
  const auto whole = static_cast<time_t>(std::floor(unixSeconds));
  std::tm tm{};
  localtime_r(&whole, &tm);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, pattern, &tm);
  return buffer;
}

double localMidnight(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // A negative value makes mktime work out whether summer time applies. For 11 April 2024 in
  // Berlin it does, so midnight there is 22:00 UTC on the 10th; a 0 would give an instant one hour
  // later.
  tm.tm_isdst = -1;
  return static_cast<double>(std::mktime(&tm));
}

// Bare names of the direct entries, as a set, because directory order is unspecified.
std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// -------------------------------------------------------- the main sample

constexpr int kDays = 40;
// These constants and kDays repeat values that kSampleArgs passes as text, so change both
// together. The tests derive their bounds from them, for example 40 * 150 = 6000 sessions.
constexpr int kSessionsPerDay = 150;
constexpr int kApps = 30;
constexpr int kKeystrokesPerDay = 3000;
constexpr int kMouseEventsPerDay = 4000;
// The arguments without --out, which each caller puts in front. Callers may also append options
// that are already here: the seed test adds a second --seed and relies on the later value taking
// effect.
const std::vector<std::string> kSampleArgs = {
    "--days",
    "40",
    "--sessions-per-day",
    "150",
    "--apps",
    "30",
    "--keystrokes-per-day",
    "3000",
    "--mouse-events-per-day",
    "4000",
    "--seed",
    "7",
    "--end-date",
    "2024-04-10",
    "--live-session",
};

// Runs the generator once for the whole suite and lets the tests share the result. They only read
// the folder, so their order does not matter; a test that wrote into it would affect the others.
class SampleFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TZ", kZone, 1);
    // localtime_r need not look at TZ by itself, so the new zone has to be loaded before
    // localText() is used.
    tzset();
    dir_ = new TempDir;
    std::vector<std::string> args = {"--out", dir_->str()};
    args.insert(args.end(), kSampleArgs.begin(), kSampleArgs.end());
    run_ = new RunResult(runGenerator(args));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete dir_;
  }
  // Repeated before each test: if the shared run failed, its error output is shown and the test
  // body is skipped, instead of failing later on missing tables.
  void SetUp() override { ASSERT_EQ(run_->exitCode, 0) << run_->err; }

  static fs::path file(const char* name) { return dir_->path() / name; }

  static TempDir* dir_;
  static RunResult* run_;
};
// Both are created in SetUpTestSuite and deleted in TearDownTestSuite, so file() and run_ may be
// used only in between.
TempDir* SampleFolder::dir_ = nullptr;
RunResult* SampleFolder::run_ = nullptr;

TEST_F(SampleFolder, WritesAllFilesAndSaysWhat) {
  EXPECT_EQ(filesIn(dir_->path()), std::set<std::string>(kAllFiles.begin(), kAllFiles.end()));
  const Db usage(file(kUsageFile));
  // The number in the message must equal the rows really stored, twins included.
  const std::string rows = std::to_string(usage.count("SELECT count(*) FROM usage"));
  EXPECT_NE(run_->out.find("Wrote " + rows + " usage rows"), std::string::npos) << run_->out;
  EXPECT_NE(run_->out.find(dir_->str()), std::string::npos) << run_->out;
  // One newline means the summary is a single line.
  EXPECT_EQ(std::count(run_->out.begin(), run_->out.end(), '\n'), 1) << run_->out;
}

TEST_F(SampleFolder, TablesHaveTheDocumentedColumns) {
  struct Expected {
    const char* file;
    const char* table;
    std::vector<std::pair<std::string, std::string>> columns;  // name, declared type
  };
  // The columns are listed in table order. The comparison is between vectors, so a swapped or
  // added column fails as well as a missing one.
  const std::vector<Expected> cases = {
      {kUsageFile,
       "usage",
       {{"id", "INTEGER"},
        {"app_name", "TEXT"},
        {"duration_seconds", "REAL"},
        {"start_time", "TEXT"},
        {"stream_type", "TEXT"},
        {"source_timestamp", "REAL"},
        {"device_id", "TEXT"},
        {"metadata_hash", "TEXT"}}},
      {kCategoryFile, "app_category_map", {{"app_name", "TEXT"}, {"category", "TEXT"}}},
      {kInputFile,
       "keystroke_events",
       {{"ts", "REAL"},
        {"bundle_id", "TEXT"},
        {"key_code", "INTEGER"},
        {"char", "TEXT"},
        {"secure_input", "INTEGER"}}},
      {kInputFile,
       "mouse_events",
       {{"ts", "REAL"},
        {"bundle_id", "TEXT"},
        {"kind", "INTEGER"},
        {"x", "REAL"},
        {"y", "REAL"},
        {"screen_id", "INTEGER"}}},
      {kInputFile,
       "typed_words",
       {{"word", "TEXT"}, {"bundle_id", "TEXT"}, {"hour_bucket", "TEXT"}, {"count", "INTEGER"}}},
      {kInputFile,
       "cursor_heatmap_bins",
       {{"hour_bucket", "TEXT"},
        {"bundle_id", "TEXT"},
        {"screen_id", "INTEGER"},
        {"bin_x", "INTEGER"},
        {"bin_y", "INTEGER"},
        {"samples", "INTEGER"}}},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.table);
    const Db db(file(expected.file));
    std::vector<std::pair<std::string, std::string>> actual;
    for (const Row& row : db.rows(std::string("PRAGMA table_info(") + expected.table + ")")) {
      // table_info returns cid, name, type, notnull, dflt_value and pk, so 1 and 2 are the name
      // and the declared type.
      actual.emplace_back(text(row[1]), text(row[2]));
    }
    EXPECT_EQ(actual, expected.columns);
    EXPECT_GT(db.count(std::string("SELECT count(*) FROM ") + expected.table), 0);
  }
  const Db usage(file(kUsageFile));
  // The quotes are needed because NOTNULL is also an SQLite operator.
  const auto notNull =
      usage.rows("SELECT name FROM pragma_table_info('usage') WHERE \"notnull\" = 1 ORDER BY cid");
  std::vector<std::string> names;
  for (const Row& row : notNull) names.push_back(text(row[0]));
  EXPECT_EQ(names, (std::vector<std::string>{"app_name", "duration_seconds", "start_time",
                                             "stream_type"}));
}

TEST_F(SampleFolder, UsageRowsMatchTheOptions) {
  const Db db(file(kUsageFile));
  // Twins share app_name and start_time, so DISTINCT folds them into one session. Two separate
  // sessions of one app in the same second would fold as well.
  const int64_t sessions =
      db.count("SELECT count(*) FROM (SELECT DISTINCT app_name, start_time FROM usage)");
  const int64_t rows = db.count("SELECT count(*) FROM usage");
  // With 6000 sessions asked for, 5700 to 6000 are accepted.
  EXPECT_GE(sessions, kDays * kSessionsPerDay * 95 / 100);
  EXPECT_LE(sessions, kDays * kSessionsPerDay);
  // What remains above the distinct sessions are the twins. The run passes no --duplicate-ratio,
  // so this pins the default: for 6000 sessions, between 1020 and 1380 extra rows.
  EXPECT_NEAR(static_cast<double>(rows - sessions) / static_cast<double>(sessions), 0.2, 0.03);
  // Web addresses do not count towards --apps; applications and media players together do.
  EXPECT_EQ(db.count("SELECT count(DISTINCT app_name) FROM usage WHERE stream_type <> 'web_usage'"),
            kApps);

  const auto streams = db.rows("SELECT stream_type, count(*) FROM usage GROUP BY 1 ORDER BY 1");
  // The fixed indexes below rely on exactly three groups in alphabetical order, hence an assertion
  // that stops the test.
  ASSERT_EQ(streams.size(), 3u);
  EXPECT_EQ(text(streams[0][0]), "app_usage");
  EXPECT_EQ(text(streams[1][0]), "media_usage");
  EXPECT_EQ(text(streams[2][0]), "web_usage");
  EXPECT_GT(integer(streams[0][1]), integer(streams[2][1]));
  EXPECT_GT(integer(streams[2][1]), 0);
  EXPECT_GT(integer(streams[1][1]), 0);
  // Web sessions are named by address, everything else by bundle identifier.
  EXPECT_EQ(db.count("SELECT count(*) FROM usage WHERE (stream_type = 'web_usage') <> "
                     "(app_name LIKE 'https://%')"),
            0);
  // GLOB is case-sensitive: at least three dotted parts, the first two starting in lower case, as
  // in org.demo.Tool.
  EXPECT_EQ(db.count("SELECT count(*) FROM usage WHERE stream_type <> 'web_usage' AND "
                     "app_name NOT GLOB '[a-z]*.[a-z]*.[A-Za-z]*'"),
            0);
  // The typeof half also catches NULL, for which the comparison with 0 would not be true.
  EXPECT_EQ(db.count("SELECT count(*) FROM usage WHERE duration_seconds <= 0 OR "
                     "typeof(duration_seconds) <> 'real'"),
            0);
}

TEST_F(SampleFolder, StartTimeIsLocalTextOfSourceTimestamp) {
  const Db db(file(kUsageFile));
  // No fraction and no zone suffix may follow the seconds.
  const std::regex pattern(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}$)");
  const auto rows = db.rows("SELECT start_time, source_timestamp FROM usage");
  ASSERT_FALSE(rows.empty());
  int mismatches = 0;
  for (const Row& row : rows) {
    ASSERT_TRUE(std::regex_match(text(row[0]), pattern)) << text(row[0]);
    // source_timestamp counts from 2001 in UTC, so 0 would read 2001-01-01T01:00:00 in Berlin.
    // Converting each row separately applies the offset valid on its own date, which is what the
    // clock change puts to the test.
    const std::string expected = localText(real(row[1]) + kReferenceDate, "%Y-%m-%dT%H:%M:%S");
    // Only a mismatch raises the counter, and the first four are reported, so a systematic error
    // does not flood the log.
    if (expected != text(row[0]) && ++mismatches < 5) {
      ADD_FAILURE() << text(row[0]) << " vs " << expected;
    }
  }
  // Both sides of the spring clock change (2024-03-31 in this zone) occur.
  EXPECT_GT(db.count("SELECT count(*) FROM usage WHERE start_time < '2024-03-31'"), 0);
  // As text, 2024-04-01T00:00:00 sorts after its own prefix 2024-04-01, so the whole of that day
  // counts here.
  EXPECT_GT(db.count("SELECT count(*) FROM usage WHERE start_time > '2024-04-01'"), 0);
}

TEST_F(SampleFolder, HistoryEndsOnTheEndDateBeforeTheLiveSession) {
  const Db db(file(kUsageFile));
  const auto range = db.rows(
      "SELECT min(start_time), max(start_time), "
      "max(source_timestamp + duration_seconds) FROM usage");
  // Forty days that include 10 April reach back to 2 March: 30 days in March and 10 in April. The
  // upper bound leaves room for a quiet start but wants the first row by 4 March.
  EXPECT_GE(text(range[0][0]), "2024-03-02T00:00:00");
  EXPECT_LT(text(range[0][0]), "2024-03-05");
  EXPECT_EQ(text(range[0][1]).substr(0, 10), "2024-04-10");

  const std::string live = readFile(file(kLiveFile));
  // The raw string needs the delimiter re because the pattern itself contains a closing
  // parenthesis followed by a quote.
  const std::regex shape(
      R"re(^\{"app_name": "([^"]+)", "start_timestamp": ([0-9]+(\.[0-9]+)?), "stream_type": "app_usage"\}\s*$)re");
  // The matches point into live, which therefore has to outlive them.
  std::smatch match;
  ASSERT_TRUE(std::regex_match(live, match, shape)) << live;
  const double start = std::stod(match[2].str());
  // Midnight at the start of the 11th is the exclusive end of the last day; the live session must
  // begin within the 20 minutes before it.
  const double endOfDay = localMidnight(2024, 4, 11);
  EXPECT_LT(start, endOfDay);
  EXPECT_GT(start, endOfDay - 20 * 60);
  // Recorded sessions stop where the live one begins.
  EXPECT_LE(real(range[0][2]) + kReferenceDate, start + 1.0);
  // The live app must also occur in the recorded history, not be a name made up for the JSON file.
  EXPECT_GT(db.count("SELECT count(*) FROM usage WHERE app_name = ?", {match[1].str()}), 0);
}

TEST_F(SampleFolder, DuplicatesAreTwinsOfDirectObservations) {
  const Db db(file(kUsageFile));
  // In SQLite a comparison yields 1, 0 or NULL, so sum() counts the rows that match and skips NULL
  // hashes. NOT GLOB with the negated class means that no character lies outside 0-9a-f.
  const auto groups = db.rows(
      "SELECT count(*), sum(metadata_hash = 'direct_observation'), "
      "sum(length(metadata_hash) = 32 AND metadata_hash NOT GLOB '*[^0-9a-f]*'), "
      "max(duration_seconds) - min(duration_seconds) "
      "FROM usage GROUP BY app_name, start_time HAVING count(*) > 1");
  // Keeps the loop below from passing on an empty or tiny result.
  ASSERT_GT(groups.size(), 100u);
  for (const Row& group : groups) {
    // Two rows, one with the marker and one with a digest, leave no place for a NULL hash or a
    // third copy in a group. The durations may differ by up to two seconds.
    ASSERT_EQ(integer(group[0]), 2);
    ASSERT_EQ(integer(group[1]), 1);
    ASSERT_EQ(integer(group[2]), 1);
    ASSERT_LE(real(group[3]), 2.0);
  }
  // Every hash is the tracker's marker, a hex digest, or NULL; all three and
  // imported rows without a twin occur.
  EXPECT_EQ(db.count("SELECT count(*) FROM usage WHERE metadata_hash <> 'direct_observation' AND "
                     "(length(metadata_hash) <> 32 OR metadata_hash GLOB '*[^0-9a-f]*')"),
            0);
  EXPECT_GT(db.count("SELECT count(*) FROM usage WHERE metadata_hash IS NULL"), 0);
  // Counts digest rows that no other row matches in app and start. The condition on id keeps a row
  // from being its own twin, and NULL hashes drop out because their comparison is NULL.
  EXPECT_GT(db.count("SELECT count(*) FROM usage u WHERE metadata_hash <> 'direct_observation' "
                     "AND NOT EXISTS (SELECT 1 FROM usage d WHERE d.app_name = u.app_name AND "
                     "d.start_time = u.start_time AND d.id <> u.id)"),
            100);
}

TEST_F(SampleFolder, DevicesAreFewUuidsWithSomeNulls) {
  const Db db(file(kUsageFile));
  const auto devices = db.rows("SELECT DISTINCT device_id FROM usage WHERE device_id IS NOT NULL");
  EXPECT_GE(devices.size(), 2u);
  EXPECT_LE(devices.size(), 4u);
  const std::regex uuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
  for (const Row& row : devices) EXPECT_TRUE(std::regex_match(text(row[0]), uuid)) << text(row[0]);
  const int64_t nulls = db.count("SELECT count(*) FROM usage WHERE device_id IS NULL");
  EXPECT_GT(nulls, 0);
  // Fewer than one row in twenty may lack a device.
  EXPECT_LT(nulls, db.count("SELECT count(*) FROM usage") / 20);
}

TEST_F(SampleFolder, SessionsOnOneDeviceAndStreamDoNotOverlap) {
  const Db db(file(kUsageFile));
  // lag() gives each row the end of the one before it on the same device and stream. Durations are
  // positive, so if no neighbours overlap, no two sessions do. The first row of a partition has a
  // NULL prev_end and is not counted. Twins would overlap by design, so only direct observations
  // take part; rows without a device form partitions of their own.
  EXPECT_EQ(db.count("SELECT count(*) FROM (SELECT source_timestamp AS s, "
                     "lag(source_timestamp + duration_seconds) OVER w AS prev_end FROM usage "
                     "WHERE metadata_hash = 'direct_observation' "
                     "WINDOW w AS (PARTITION BY device_id, stream_type ORDER BY source_timestamp)) "
                     "WHERE s < prev_end"),
            0);
}

TEST_F(SampleFolder, ActivityFollowsADailyAndWeeklyRhythm) {
  const Db db(file(kUsageFile));
  // In 2024-04-10T09:15:00 the hour is at characters 12 and 13, counted from 1. BETWEEN includes
  // both ends, so 10 to 11 covers 10:00:00 up to 11:59:59.
  auto hours = [&](const char* from, const char* to) {
    return db.count("SELECT count(*) FROM usage WHERE substr(start_time, 12, 2) BETWEEN ? AND ?",
                    {from, to});
  };
  EXPECT_GT(hours("10", "11"), 5 * hours("03", "04"));  // nights are quiet
  EXPECT_GT(hours("10", "10"), hours("12", "12"));      // lunch dip
  EXPECT_GT(hours("20", "21"), hours("03", "04"));      // evenings happen

  // %w is 0 for Sunday and 6 for Saturday, so group 0 holds weekdays and group 1 weekends.
  // Dividing by the distinct dates gives rows per active day, since there are more weekdays than
  // weekend days; the factor 1.0 avoids integer division.
  const auto perDay = db.rows(
      "SELECT strftime('%w', start_time) IN ('0', '6'), count(*) * 1.0 / count(DISTINCT "
      "substr(start_time, 1, 10)) FROM usage GROUP BY 1 ORDER BY 1");
  ASSERT_EQ(perDay.size(), 2u);
  EXPECT_GT(real(perDay[0][1]), 1.4 * real(perDay[1][1]));  // weekdays busier

  // A few apps take most of the sessions; lengths run from seconds to hours.
  const auto top = db.rows(
      "SELECT count(*) FROM usage WHERE stream_type = 'app_usage' "
      "GROUP BY app_name ORDER BY 1 DESC");
  ASSERT_GE(top.size(), 20u);
  int64_t all = 0;
  for (const Row& row : top) all += integer(row[0]);
  // Sorted by falling count, the first three apps must hold over two fifths of the app sessions,
  // and the first must have more than 20 times as many as the last.
  EXPECT_GT(integer(top[0][0]) + integer(top[1][0]) + integer(top[2][0]), all * 2 / 5);
  EXPECT_GT(integer(top[0][0]), 20 * integer(top.back()[0]));
  const int64_t rows = db.count("SELECT count(*) FROM usage");
  EXPECT_GT(db.count("SELECT count(*) FROM usage WHERE duration_seconds < 10"), rows / 10);
  EXPECT_GT(db.count("SELECT count(*) FROM usage WHERE duration_seconds > 3600"), 10);
}

TEST_F(SampleFolder, CategoriesCoverMostButNotAllApps) {
  const Db db(file(kUsageFile));
  const Db categories(file(kCategoryFile));
  std::set<std::string> mapped;
  for (const Row& row : categories.rows("SELECT app_name, category FROM app_category_map")) {
    mapped.insert(text(row[0]));
    EXPECT_TRUE(std::set<std::string>({"Development", "Communication", "Entertainment",
                                       "Productivity", "Browsing", "Utilities"})
                    .count(text(row[1])))
        << text(row[1]);
  }
  int used = 0, covered = 0;
  for (const Row& row :
       db.rows("SELECT DISTINCT app_name FROM usage WHERE stream_type = 'app_usage'")) {
    ++used;
    covered += mapped.count(text(row[0])) ? 1 : 0;
  }
  // At least one app must stay unmapped, so that readers of the data meet that case. With 20 apps
  // in use, 15 to 19 mapped ones pass.
  EXPECT_LT(covered, used);
  EXPECT_GE(covered, used * 3 / 4);
}

TEST_F(SampleFolder, RawInputEventsAreWellFormed) {
  const Db db(file(kInputFile));
  const int64_t keys = db.count("SELECT count(*) FROM keystroke_events");
  const int64_t moves = db.count("SELECT count(*) FROM mouse_events");
  // 40 * 3000 = 120000 keystrokes, give or take 6000; for the mouse, 160000 give or take 8000.
  EXPECT_NEAR(static_cast<double>(keys), kDays * kKeystrokesPerDay,
              kDays * kKeystrokesPerDay * 0.05);
  EXPECT_NEAR(static_cast<double>(moves), kDays * kMouseEventsPerDay,
              kDays * kMouseEventsPerDay * 0.05);

  // Each query counts rows that break a rule. A comparison with NULL is not true, so keys without
  // a character pass the char checks, while the secure_input one asks for NULL outright.
  const std::vector<std::pair<const char*, int64_t>> none = {
      {"SELECT count(*) FROM keystroke_events WHERE key_code NOT BETWEEN 0 AND 126", 0},
      {"SELECT count(*) FROM keystroke_events WHERE secure_input NOT IN (0, 1)", 0},
      {"SELECT count(*) FROM keystroke_events WHERE secure_input = 1 AND char IS NOT NULL", 0},
      {"SELECT count(*) FROM keystroke_events WHERE length(char) <> 1", 0},
      {"SELECT count(*) FROM keystroke_events WHERE key_code = 49 AND char <> ' '", 0},
      {"SELECT count(*) FROM keystroke_events WHERE key_code = 0 AND lower(char) <> 'a'", 0},
      {"SELECT count(*) FROM mouse_events WHERE kind NOT BETWEEN 0 AND 4", 0},
      {"SELECT count(*) FROM mouse_events WHERE x < 0 OR y < 0 OR screen_id IS NULL", 0},
  };
  for (const auto& [sql, expected] : none) EXPECT_EQ(db.count(sql), expected) << sql;
  // Cases the sample must contain. The two that subtract turn a minimum into a test for above
  // zero: at least five distinct kinds and at least two screens.
  const std::vector<const char*> some = {
      "SELECT count(*) FROM keystroke_events WHERE secure_input = 1",
      "SELECT count(*) FROM keystroke_events WHERE bundle_id IS NULL",
      "SELECT count(*) FROM keystroke_events WHERE key_code IN (36, 48, 51, 53, 123, 124, 125, "
      "126)",
      "SELECT count(*) FROM mouse_events WHERE bundle_id IS NULL",
      "SELECT count(DISTINCT kind) - 4 FROM mouse_events",
      "SELECT count(DISTINCT screen_id) - 1 FROM mouse_events",
  };
  for (const char* sql : some) EXPECT_GT(db.count(sql), 0) << sql;
}

TEST_F(SampleFolder, KeystrokesHappenDuringSessionsOfTheirApp) {
  const Db usage(file(kUsageFile));
  std::map<std::string, std::vector<std::pair<double, double>>> spans;
  for (const Row& row : usage.rows("SELECT app_name, source_timestamp, duration_seconds FROM usage "
                                   "WHERE stream_type = 'app_usage'")) {
    // Input events carry Unix seconds, so the usage times are shifted to the same scale before
    // comparing.
    const double start = real(row[1]) + kReferenceDate;
    spans[text(row[0])].emplace_back(start, start + real(row[2]));
  }
  // Sorted by start, with each end raised to the latest end so far, so one
  // lookup tells whether any session of the app covers an instant.
  for (auto& [app, list] : spans) {
    // The running maximum matters when a short session lies inside a longer one: 100 to 200 and
    // 150 to 160 become ends 200 and 200. An event at 180 finds the second entry and still counts
    // as covered.
    std::sort(list.begin(), list.end());
    for (size_t i = 1; i < list.size(); ++i)
      list[i].second = std::max(list[i].second, list[i - 1].second);
  }
  const Db input(file(kInputFile));
  int outside = 0, checked = 0;
  for (const char* table : {"keystroke_events", "mouse_events"}) {
    for (const Row& row : input.rows(std::string("SELECT bundle_id, ts FROM ") + table +
                                     " WHERE bundle_id IS NOT NULL")) {
      // An app without any session gets an empty list here, and its events then count as outside.
      const auto& list = spans[text(row[0])];
      const double ts = real(row[1]);
      // Imported rows keep whole seconds, hence the second of slack.
      auto it = std::upper_bound(list.begin(), list.end(), std::make_pair(ts + 1.0, 1e300));
      // upper_bound returns the first span starting later than ts + 1; the huge second value keeps
      // a span that starts exactly then on the near side. The entry before it carries the latest
      // end of all spans begun by that time.
      const bool inside = it != list.begin() && ts <= std::prev(it)->second + 1.0;
      ++checked;
      if (!inside) ++outside;
    }
  }
  EXPECT_GT(checked, 0);
  EXPECT_EQ(outside, 0);
}

// Counted independently of the generator: a word is a run of ASCII letters,
// lower-cased, in the hour of its first letter; Delete (51) drops the last
// letter; anything else, a secure key or another app ends it.
TEST_F(SampleFolder, TypedWordsAreTheWordsOfTheKeystrokes) {
  const Db db(file(kInputFile));
  using Key = std::tuple<std::string, std::string, std::optional<std::string>>;  // hour, word, app
  // A missing app is a key value of its own, so words typed without a bundle_id are counted apart
  // from the others.
  std::map<Key, int64_t> expected;
  // The word in progress and its hour and app persist across rows. They are set at the first
  // letter, so a word that runs past the full hour stays in the hour where it began.
  std::string word, wordHour;
  std::optional<std::string> wordApp;
  auto endWord = [&] {
    if (!word.empty()) ++expected[{wordHour, word, wordApp}];
    word.clear();
  };
  // rowid settles the order of keys with equal times; another order could spell other words.
  for (const Row& row : db.rows("SELECT ts, bundle_id, key_code, char, secure_input "
                                "FROM keystroke_events ORDER BY ts, rowid")) {
    const std::optional<std::string> app =
        isNull(row[1]) ? std::nullopt : std::optional<std::string>(text(row[1]));
    const bool secure = integer(row[4]) == 1;
    // This comes before the key itself is handled: a letter typed in another app must close the
    // old word and then start a new one.
    if (!word.empty() && (secure || app != wordApp)) endWord();
    if (secure) continue;
    // c, a, t, Delete, r gives car. Once the last letter is deleted the word is empty, and the
    // next letter sets hour and app afresh; Delete with no word open does nothing.
    if (integer(row[2]) == 51) {
      if (!word.empty()) word.pop_back();
      continue;
    }
    // A key without a character becomes a zero byte and ends the word. So does any non-ASCII
    // character, as its first UTF-8 byte is no ASCII letter.
    const char c = isNull(row[3]) ? '\0' : text(row[3])[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      if (word.empty()) {
        wordHour = localText(real(row[0]), "%Y-%m-%d %H:00");
        wordApp = app;
      }
      // Setting bit 0x20 turns A (0x41) into a (0x61) and leaves lower-case letters as they are.
      word.push_back(static_cast<char>(c | 0x20));
    } else {
      endWord();
    }
  }
  // The last word may have no key after it that would end it.
  endWord();

  std::map<Key, int64_t> actual;
  const std::regex hourPattern(R"(^\d{4}-\d{2}-\d{2} \d{2}:00$)");
  for (const Row& row : db.rows("SELECT hour_bucket, word, bundle_id, count FROM typed_words")) {
    ASSERT_TRUE(std::regex_match(text(row[0]), hourPattern)) << text(row[0]);
    const Key key{text(row[0]), text(row[1]),
                  isNull(row[2]) ? std::nullopt : std::optional<std::string>(text(row[2]))};
    // Checked before storing, because the assignment would silently overwrite a repeated row and
    // hide it.
    ASSERT_EQ(actual.count(key), 0u) << "repeated row for " << std::get<1>(key);
    actual[key] = integer(row[3]);
  }
  EXPECT_GT(expected.size(), 1000u);
  // Comparing inside EXPECT_TRUE makes a failure print the two sizes instead of thousands of
  // entries.
  EXPECT_TRUE(actual == expected) << actual.size() << " rows written, " << expected.size()
                                  << " expected";
}

TEST_F(SampleFolder, HeatmapBinsCountTheMouseEvents) {
  const Db db(file(kInputFile));
  using Key = std::tuple<std::string, std::optional<std::string>, int64_t, int64_t, int64_t>;
  std::map<Key, int64_t> expected;
  for (const Row& row : db.rows("SELECT ts, bundle_id, screen_id, x, y FROM mouse_events")) {
    // Bins are squares of 32 units: x = 100 gives 100 / 32 = 3.125, so bin 3, which spans 96 up to
    // but not including 128. Events of every kind count, and the hour comes from the event's own
    // local time.
    ++expected[{localText(real(row[0]), "%Y-%m-%d %H:00"),
                isNull(row[1]) ? std::nullopt : std::optional<std::string>(text(row[1])),
                integer(row[2]), static_cast<int64_t>(std::floor(real(row[3]) / 32)),
                static_cast<int64_t>(std::floor(real(row[4]) / 32))}];
  }
  std::map<Key, int64_t> actual;
  for (const Row& row : db.rows("SELECT hour_bucket, bundle_id, screen_id, bin_x, bin_y, samples "
                                "FROM cursor_heatmap_bins")) {
    const Key key{text(row[0]),
                  isNull(row[1]) ? std::nullopt : std::optional<std::string>(text(row[1])),
                  integer(row[2]), integer(row[3]), integer(row[4])};
    ASSERT_EQ(actual.count(key), 0u) << "repeated bin in " << std::get<0>(key);
    actual[key] = integer(row[5]);
  }
  EXPECT_GT(expected.size(), 1000u);
  EXPECT_TRUE(actual == expected) << actual.size() << " bins written, " << expected.size()
                                  << " expected";
}

// ------------------------------------------------------ separate runs

std::vector<std::string> smallRun(const TempDir& dir, std::vector<std::string> extra = {}) {
  // The folder must stay at index 1, because the missing-folders test replaces it there. Extra
  // options go at the end.
  std::vector<std::string> args = {"--out",
                                   dir.str(),
                                   "--days",
                                   "5",
                                   "--sessions-per-day",
                                   "60",
                                   "--keystrokes-per-day",
                                   "500",
                                   "--mouse-events-per-day",
                                   "500",
                                   "--end-date",
                                   "2024-10-27"};  // autumn clock change
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(Generator, SameSeedGivesIdenticalFilesAndAnotherSeedDoesNot) {
  TempDir first, second, third;
  std::vector<std::string> args = kSampleArgs;
  // An ASSERT inside a lambda leaves only the lambda, so the comparisons below still run after a
  // failed run and then fail too.
  auto runInto = [&](const TempDir& dir, const char* seed) {
    std::vector<std::string> full = {"--out", dir.str()};
    full.insert(full.end(), args.begin(), args.end());
    full.insert(full.end(), {"--seed", seed});
    const RunResult run = runGenerator(full);
    ASSERT_EQ(run.exitCode, 0) << run.err;
  };
  runInto(first, "11");
  runInto(second, "11");
  runInto(third, "12");
  // Whole files are compared byte by byte, databases included, so anything taken from the clock or
  // from unordered iteration would show up here.
  for (const std::string& name : kAllFiles) {
    EXPECT_TRUE(readFile(first.path() / name) == readFile(second.path() / name)) << name;
  }
  const char* sql =
      "SELECT app_name, duration_seconds, start_time, device_id FROM usage ORDER BY id";
  // For another seed it is enough that the usage rows differ.
  EXPECT_NE(Db(first.path() / kUsageFile).rows(sql), Db(third.path() / kUsageFile).rows(sql));
}

TEST(Generator, RefusesAFolderHoldingAnyDataFileUnlessForced) {
  for (const std::string& name : kAllFiles) {
    SCOPED_TRACE(name);
    TempDir dir;
    { std::ofstream(dir.path() / name) << "keep me"; }
    // A single existing file of the set is enough to refuse. The run must name it in its error,
    // add nothing beside it and leave its content alone.
    const RunResult refused = runGenerator(smallRun(dir));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(name), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.out.empty());
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{name});
    EXPECT_EQ(readFile(dir.path() / name), "keep me");

    // smallRun does not ask for a live session, so the forced run writes three files, and even a
    // current_session.json planted above has to disappear.
    const RunResult forced = runGenerator(smallRun(dir, {"--force"}));
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    // Forcing replaces the folder's set: a stale live session goes away.
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{kUsageFile, kCategoryFile, kInputFile}));
  }
}

TEST(Generator, CreatesMissingFoldersAndLeavesOutWhatIsTurnedOff) {
  struct Case {
    std::vector<std::string> flags;
    std::set<std::string> files;
  };
  const std::vector<Case> cases = {
      {{}, {kUsageFile, kCategoryFile, kInputFile}},
      {{"--no-input"}, {kUsageFile, kCategoryFile}},
      {{"--no-categories", "--live-session"}, {kUsageFile, kInputFile, kLiveFile}},
      {{"--no-input", "--no-categories"}, {kUsageFile}},
  };
  for (const Case& c : cases) {
    TempDir root;
    // Neither a nor b exists yet, so the generator has to create more than one level.
    const fs::path nested = root.path() / "a" / "b";
    std::vector<std::string> args = smallRun(root, c.flags);
    args[1] = nested.string();
    const RunResult run = runGenerator(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(filesIn(nested), c.files);
  }
}

TEST(Generator, IndexesOptionChoosesTheUsageIndexes) {
  // Names are in alphabetical order to match the ORDER BY in the query below.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"none", {}},
      {"start_time", {"idx_usage_start_time"}},
      {"full", {"idx_usage_app_start", "idx_usage_start_time"}},
  };
  for (const auto& [mode, expected] : cases) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const RunResult run = runGenerator(smallRun(dir, {"--indexes", mode, "--no-input"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> names;
    // The temporary Db is closed before the loop body runs; that works because rows() returns its
    // own vector. Indexes that SQLite creates by itself have a NULL sql and are left out.
    for (const Row& row : Db(dir.path() / kUsageFile)
                              .rows("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                    "tbl_name = 'usage' AND sql IS NOT NULL ORDER BY name")) {
      names.push_back(text(row[0]));
    }
    EXPECT_EQ(names, expected);
  }
}

TEST(Generator, DefaultEndsAtTheCurrentTime) {
  TempDir dir;
  // The two clock readings bracket the run. time() returns whole seconds, so the later one gets a
  // second added to cover the fraction.
  const double before = static_cast<double>(std::time(nullptr));
  const RunResult run = runGenerator({"--out", dir.str(), "--days", "3", "--sessions-per-day",
                                      "300", "--no-input", "--live-session"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const double after = static_cast<double>(std::time(nullptr)) + 1;
  const Db db(dir.path() / kUsageFile);
  const auto range = db.rows(
      "SELECT max(source_timestamp + duration_seconds), "
      "min(source_timestamp) FROM usage");
  EXPECT_LE(real(range[0][0]) + kReferenceDate, after);
  // Three days of 86400 seconds plus an hour, because a local day with the autumn clock change
  // lasts 25 hours.
  const double firstDay = before - 3 * 86400.0 - 3600;
  EXPECT_GE(real(range[0][1]) + kReferenceDate, firstDay);
  const std::string live = readFile(dir.path() / kLiveFile);
  const auto at = live.find("\"start_timestamp\": ");
  ASSERT_NE(at, std::string::npos) << live;
  // 19 is the length of the searched text, with its quotes, colon and space, so the number starts
  // right there; stod stops at the comma after it.
  const double start = std::stod(live.substr(at + 19));
  EXPECT_GT(start, before - 20 * 60);
  EXPECT_LT(start, after);
}

TEST(Generator, RejectsBadArgumentsWithoutWritingAnything) {
  // Besides plain garbage there are near misses: 501 apps is just over an accepted limit, 30
  // February is well formed but no real date, one option lacks its value and one flag is given a
  // value it does not take.
  const std::vector<std::vector<std::string>> cases = {
      {"--days", "0"},
      {"--days", "ten"},
      {"--sessions-per-day", "-5"},
      {"--apps", "0"},
      {"--apps", "501"},
      {"--seed", "1.5"},
      {"--duplicate-ratio", "1.5"},
      {"--duplicate-ratio", "abc"},
      {"--indexes", "some"},
      {"--end-date", "2024-02-30"},
      {"--end-date", "10/04/2024"},
      {"--keystrokes-per-day"},
      {"--no-input=yes"},
      {"--frobnicate"},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad[0] + (bad.size() > 1 ? " " + bad[1] : ""));
    TempDir dir;
    // The output folder does not exist beforehand, so its absence afterwards shows that the
    // arguments were rejected before anything was created.
    const fs::path out = dir.path() / "out";
    std::vector<std::string> args = {"--out", out.string()};
    args.insert(args.end(), bad.begin(), bad.end());
    const RunResult run = runGenerator(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(run.err.empty());
    EXPECT_TRUE(run.out.empty());
    EXPECT_FALSE(fs::exists(out));
  }
  // --out is required, and the error must name it.
  const RunResult noOut = runGenerator({"--days", "3"});
  EXPECT_EQ(noOut.exitCode, 1);
  EXPECT_NE(noOut.err.find("--out"), std::string::npos) << noOut.err;
}

TEST(Generator, HelpDescribesEveryOption) {
  // Help works without --out and, unlike the argument errors, goes to standard output with status
  // 0.
  const RunResult run = runGenerator({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.err.empty());
  for (const char* option :
       {"--out", "--days", "--sessions-per-day", "--apps", "--keystrokes-per-day",
        "--mouse-events-per-day", "--seed", "--duplicate-ratio", "--indexes", "--end-date",
        "--live-session", "--no-input", "--no-categories", "--force"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
