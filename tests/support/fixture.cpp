/*
 * Builds throwaway data folders from raw SQL, opens the database layer on them, and parses tool
 * answers into JSON values that tests can pick apart. DataFolder's builders return the folder, so
 * calls chain; they go before open() when the connection should see their files. Setup failures
 * and missing results throw std::runtime_error, which GoogleTest reports as a failed test.
 * runBinary instead starts the built program as a child process and serves its three pipes from
 * one poll loop.
 */
#include "support/fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/calendar.h"
#include "json/json_io.h"
#include "time/range.h"
#include "tools/dispatch.h"

namespace velk::testing {

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so this must be a writable array; path_ copies the result
  // before the array goes away.
  char tmpl[] = "/tmp/velk-test-XXXXXX";
  const char* p = mkdtemp(tmpl);
  if (p == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = p;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would end the process.
  std::filesystem::remove_all(path_, ec);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void execSql(const std::string& dbFile, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(dbFile.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + dbFile);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // Copied before sqlite3_free releases it. The throw waits until after the close, which also
  // rolls back a transaction the failed SQL left open.
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("SQL failed: " + message + "\n" + sql);
}

namespace {

// Makes an SQL literal: an absent value becomes the bare word NULL, and inner quotes are doubled,
// so it's turns into 'it''s'.
std::string quote(const std::optional<std::string>& s) {
  if (!s) return "NULL";
  std::string out = "'";
  for (char c : *s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

}  // namespace

DataFolder::DataFolder() {
  execSql(file("dazizezere.db"),
          "CREATE TABLE usage (id INTEGER PRIMARY KEY AUTOINCREMENT, app_name TEXT, duration_seconds REAL, "
          "start_time TEXT, stream_type TEXT, source_timestamp REAL, device_id TEXT, metadata_hash TEXT);");
}

DataFolder& DataFolder::add(const Session& s) { return add(std::vector<Session>{s}); }

DataFolder& DataFolder::add(const std::vector<Session>& sessions) {
  // One transaction for the batch: if a row fails, COMMIT is not reached and none of the rows
  // stay.
  std::string sql = "BEGIN;";
  for (const Session& s : sessions) {
    sql += "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, source_timestamp, device_id, "
           "metadata_hash) VALUES (" +
           quote(s.app) + ", " + std::to_string(s.seconds) + ", " + quote(s.start) + ", " + quote(s.stream) +
           ", 0, " + quote(s.device) + ", " + quote(s.hash) + ");";
  }
  execSql(file("dazizezere.db"), sql + "COMMIT;");
  return *this;
}

DataFolder& DataFolder::categories(const std::vector<std::pair<std::string, std::string>>& mappings) {
  // A second call may add more pairs, but an app already mapped breaks the primary key and throws.
  std::string sql = "CREATE TABLE IF NOT EXISTS app_category_map (app_name TEXT PRIMARY KEY, category TEXT);";
  for (const auto& [app, category] : mappings) {
    sql += "INSERT INTO app_category_map VALUES (" + quote(app) + ", " + quote(category) + ");";
  }
  execSql(file("category-mappings.db"), sql);
  return *this;
}

DataFolder& DataFolder::inputTables() {
  execSql(file("input-tracking.db"),
          "CREATE TABLE IF NOT EXISTS keystroke_events (ts REAL, bundle_id TEXT, key_code INTEGER, char TEXT, "
          "secure_input INTEGER);"
          "CREATE TABLE IF NOT EXISTS mouse_events (ts REAL, bundle_id TEXT, kind INTEGER, x REAL, y REAL, "
          "screen_id INTEGER);"
          "CREATE TABLE IF NOT EXISTS typed_words (word TEXT, bundle_id TEXT, hour_bucket TEXT, count INTEGER);"
          "CREATE TABLE IF NOT EXISTS cursor_heatmap_bins (hour_bucket TEXT, bundle_id TEXT, screen_id INTEGER, "
          "bin_x INTEGER, bin_y INTEGER, samples INTEGER);");
  return *this;
}

DataFolder& DataFolder::sessionFile(const std::string& text) {
  FILE* f = std::fopen(file("current_session.json").c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write session file");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return *this;
}

db::DataPaths DataFolder::paths() const {
  // The lookup answers only VELK_DATA_DIR, and home and working directory do not exist, so the
  // machine's own settings stay out of the test.
  return db::computeDataPaths(db::PathInputs{
      [this](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "VELK_DATA_DIR") return path();
        return std::nullopt;
      },
      "/nonexistent-home",
      "/nonexistent-cwd",
  });
}

std::unique_ptr<db::Database> DataFolder::open() const { return std::make_unique<db::Database>(paths()); }

json::Value callTool(const std::string& tool, const std::string& argumentsJson, const db::Database& db) {
  // Malformed arguments are reported as the test's own mistake, apart from a tool that answers
  // with invalid JSON.
  auto args = json::parseOrNothing(argumentsJson);
  if (!args) throw std::runtime_error("bad arguments JSON in test: " + argumentsJson);
  const std::string text = tools::callTool(tool, &*args, db);
  auto parsed = json::parse(text);
  if (!parsed.value) throw std::runtime_error("tool returned invalid JSON: " + parsed.error + "\n" + text);
  return std::move(*parsed.value);
}

json::Value callTool(const std::string& tool, const db::Database& db) { return callTool(tool, "{}", db); }

std::string localTimestamp(int daysAgo, const std::string& time) {
  return localDate(daysAgo) + "T" + time;
}

std::string localDate(int daysAgo) {
  auto today = platform::startOfDay(platform::currentInstant());
  // Steps back in calendar days from the start of today: on 2024-05-15, 1 gives 2024-05-14, and a
  // negative count gives a later day.
  auto day = platform::addUnits(*today, platform::CalendarUnit::Day, -daysAgo);
  return platform::formatInstant(*day, "yyyy-MM-dd");
}

// The reference points into v, so v must outlive it; do not keep one taken from a temporary
// result.
const json::Value& at(const json::Value& v, const std::string& key) {
  const json::Value* found = v.find(key);
  if (found == nullptr) throw std::runtime_error("missing key: " + key);
  return *found;
}

const json::Value& at(const json::Value& v, size_t index) {
  if (!v.isArray() || index >= v.asArray().size()) throw std::runtime_error("missing index " + std::to_string(index));
  return v.asArray()[index];
}

// The JSON type keeps integers and reals apart; this lets a test compare 5 and 5.0 alike.
double num(const json::Value& v) {
  if (v.isInteger()) return static_cast<double>(v.asInteger());
  if (v.isReal()) return v.asReal();
  throw std::runtime_error("not a number");
}

std::vector<std::string> texts(const json::Value& rows, const std::string& key) {
  std::vector<std::string> out;
  for (const auto& row : rows.asArray()) out.push_back(at(row, key).asString());
  return out;
}

std::vector<double> numbers(const json::Value& rows, const std::string& key) {
  std::vector<double> out;
  for (const auto& row : rows.asArray()) out.push_back(num(at(row, key)));
  return out;
}

// Input is fed and both outputs are drained in the same loop, because doing one after the other
// could leave parent and child each blocked on a full pipe.
RunResult runBinary(const std::vector<std::string>& args, const std::string& input,
                    const std::map<std::string, std::string>& env) {
  // A binary that exits before reading all its input must not take the test
  // down with SIGPIPE; the pipes must not leak into other children.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) fcntl(fd, F_SETFD, FD_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    // The copies made by dup2 do not inherit close-on-exec, so 0, 1 and 2 survive execv.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VELK_BINARY));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VELK_BINARY, argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers the child
    // copied from the test process.
    _exit(127);
  }
  // The parent must drop the child's ends: while it held a write end itself, read would not report
  // end of file and the loop would not finish.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // poll only promises some room, so a blocking write of a long input could still stall while the
  // child waits for its output to be read.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  RunResult r;
  size_t written = 0;
  bool inOpen = true, outOpen = true, errOpen = true;
  // With nothing to send, closing at once gives a child that reads its input an immediate end of
  // file.
  if (input.empty()) {
    close(in[1]);
    inOpen = false;
  }
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (inOpen) fds[n++] = {in[1], POLLOUT, 0};
    // An interrupted poll is simply tried again with a freshly built list.
    if (poll(fds, n, -1) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in[1]) {
        ssize_t w = write(in[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // A failed write, such as EPIPE once the child has closed its input, abandons the rest; a
        // finished one closes the pipe so the child sees the end.
        if (w < 0 || written == input.size()) {
          close(in[1]);
          inOpen = false;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        close(fds[i].fd);
        (fds[i].fd == out[0] ? outOpen : errOpen) = false;
      } else {
        (fds[i].fd == out[0] ? r.out : r.err).append(buf, static_cast<size_t>(got));
      }
    }
  }
  // Both outputs can end before the input is used up. Closing before waitpid matters, since a
  // child still reading its input would otherwise wait forever, and so would this call.
  if (inOpen) close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal death follows the shell's convention: signal 9 gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace velk::testing
