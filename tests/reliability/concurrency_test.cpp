// The server reading while the tracking application writes: rows arriving
// in short transactions (rollback journal and WAL), and a write lock held
// past the busy time-out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "json/json_io.h"
#include "support/fixture.h"

namespace velk::testing {
namespace {

// Waits for the child and returns its exit status (128 + signal if killed).
int reap(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

using Clock = std::chrono::steady_clock;

// Generous: an answer that has not come by then is a hang.
constexpr auto kAnswerDeadline = std::chrono::seconds(30);

bool writeAllTo(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// Waits until fd is readable or at EOF; false when the deadline passed.
bool waitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// One server process, spoken to a request at a time so that its answers
// interleave with another process's writes.
class ServerProcess {
 public:
  explicit ServerProcess(const std::string& dataDir) {
    // A server that died must fail the test, not kill it with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const int devNull = ::open("/dev/null", O_WRONLY);
      ::dup2(devNull, 2);
      for (int fd : {in[0], in[1], out[0], out[1], devNull}) ::close(fd);
      ::setenv("VELK_DATA_DIR", dataDir.c_str(), 1);
      ::setenv("VELK_MCP_SETTINGS_PATH", (dataDir + "/no-settings.json").c_str(), 1);
      ::unsetenv("VELK_MCP_ENABLED");
      ::unsetenv("VELK_DISABLED_TOOLS");
      ::execl(VELK_BINARY, VELK_BINARY, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~ServerProcess() { finish(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Sends one tools/call and waits for its answer line: the tool result, or
  // nothing when no well-formed answer came in time.
  std::optional<json::Value> call(int64_t id, const std::string& tool, const std::string& argumentsJson) {
    const std::string request = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                                R"(,"method":"tools/call","params":{"name":")" + tool +
                                R"(","arguments":)" + argumentsJson + "}}\n";
    if (!writeAllTo(in_, request)) return std::nullopt;
    const auto line = readLine(Clock::now() + kAnswerDeadline);
    if (!line) return std::nullopt;
    auto response = json::parseOrNothing(*line);
    if (!response || !response->find("id") || !at(*response, "id").isInteger() || at(*response, "id").asInteger() != id) {
      ADD_FAILURE() << "unexpected answer line: " << line->substr(0, 500);
      return std::nullopt;
    }
    return json::Value(at(*response, "result"));
  }

  // Closes standard input and returns the exit status.
  int finish() {
    if (pid_ <= 0) return status_;
    ::close(in_);
    ::close(out_);
    status_ = reap(pid_);
    pid_ = -1;
    return status_;
  }

 private:
  std::optional<std::string> readLine(Clock::time_point deadline) {
    for (;;) {
      if (const size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      if (!waitReadable(out_, deadline)) return std::nullopt;
      char chunk[65536];
      const ssize_t got = ::read(out_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::string buffer_;
};

// A child process that writes to the usage database as the tracking
// application would. It reports through `ready` once its first step is done
// and runs until `stop` reaches end of file (also when this process dies) or
// its own bound is reached.
class WriterProcess {
 public:
  using Body = int (*)(sqlite3* db, int stopFd, int readyFd, const std::string& startTime);

  WriterProcess(const std::string& dbFile, const std::string& startTime, Body body) {
    int ready[2], stop[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      // Keep none of the parent's pipe ends: a server's standard input held
      // open here would never reach end of file.
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != ready[1] && fd != stop[0]) ::close(fd);
      }
      sqlite3* db = nullptr;
      int rc = 2;
      if (sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        rc = body(db, stop[0], ready[1], startTime);
      }
      sqlite3_close(db);
      ::_exit(rc);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    ready_ = ready[0];
    stop_ = stop[1];
  }
  ~WriterProcess() { stop(); }
  WriterProcess(const WriterProcess&) = delete;
  WriterProcess& operator=(const WriterProcess&) = delete;

  // Whether the child signalled that it has started writing.
  bool waitUntilReady() {
    if (!waitReadable(ready_, Clock::now() + kAnswerDeadline)) return false;
    char c = 0;
    return ::read(ready_, &c, 1) == 1;
  }

  // Tells the child to finish and returns its exit status (0: every write
  // succeeded).
  int stop() {
    if (pid_ <= 0) return status_;
    ::close(stop_);
    ::close(ready_);
    status_ = reap(pid_);
    pid_ = -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int ready_ = -1;
  int stop_ = -1;
  int status_ = -1;
};

bool stopRequested(int stopFd) {
  pollfd p{stopFd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Short transactions of a few sessions each, a moment apart, bounded in
// number so that a lost parent cannot leave it running long. Without syncs
// the locks are held for microseconds: a writer that keeps the database
// locked most of the time would starve any reader in rollback-journal mode,
// and the tracking application writes far less often than this.
int insertRows(sqlite3* db, int stopFd, int readyFd, const std::string& startTime) {
  if (!exec(db, "PRAGMA synchronous=OFF")) return 9;
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db,
                         "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, "
                         "source_timestamp, device_id, metadata_hash) "
                         "VALUES ('com.example.Writer', 60.0, ?, 'app_usage', 0, 'DEVICE-1', 'direct_observation')",
                         -1, &insert, nullptr) != SQLITE_OK) {
    return 3;
  }
  sqlite3_bind_text(insert, 1, startTime.c_str(), -1, SQLITE_TRANSIENT);
  int rc = 0;
  for (int round = 0; round < 20000 && rc == 0; ++round) {
    if (!exec(db, "BEGIN IMMEDIATE")) {
      rc = 4;
      break;
    }
    for (int i = 0; i < 5 && rc == 0; ++i) {
      if (sqlite3_step(insert) != SQLITE_DONE) rc = 5;
      sqlite3_reset(insert);
    }
    if (!exec(db, rc == 0 ? "COMMIT" : "ROLLBACK") && rc == 0) rc = 6;
    if (round == 0 && ::write(readyFd, "r", 1) != 1) rc = 7;
    if (stopRequested(stopFd)) break;
    ::usleep(5000);
  }
  sqlite3_finalize(insert);
  return rc;
}

int insertRowsInWalMode(sqlite3* db, int stopFd, int readyFd, const std::string& startTime) {
  sqlite3_stmt* mode = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &mode, nullptr);
  const bool wal = sqlite3_step(mode) == SQLITE_ROW &&
                   std::string(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0))) == "wal";
  sqlite3_finalize(mode);
  if (!wal) return 8;
  return insertRows(db, stopFd, readyFd, startTime);
}

// Holds an exclusive lock, which in rollback-journal mode keeps readers
// out, until told to let go.
int holdExclusiveLock(sqlite3* db, int stopFd, int readyFd, const std::string&) {
  if (!exec(db, "BEGIN EXCLUSIVE")) return 4;
  if (::write(readyFd, "r", 1) != 1) return 7;
  pollfd p{stopFd, POLLIN, 0};
  ::poll(&p, 1, 60'000);
  return exec(db, "ROLLBACK") ? 0 : 6;
}

std::string toolText(const json::Value& result) { return at(at(at(result, "content"), 0), "text").asString(); }

json::Value toolAnswer(const json::Value& result) {
  auto v = json::parseOrNothing(toolText(result));
  if (!v) throw std::runtime_error("tool text is not JSON: " + toolText(result));
  return std::move(*v);
}

// Who comes first matters in WAL mode: a database that no writer has open
// is read differently from one that a writer holds.
struct Scenario {
  const char* name;
  bool wal;
  bool serverFirst;
};
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class ConcurrentWriter : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    folder.add({
        Session{"com.example.Editor", 600, localTimestamp(2, "09:00:00")},
        Session{"com.example.Browser", 300, localTimestamp(2, "10:00:00"), "web_usage"},
        Session{"com.example.Player", 900, localTimestamp(3, "20:00:00"), "media_usage"},
    });
    // Closing cleanly folds the log back and removes -wal and -shm.
    if (GetParam().wal) execSql(folder.file("dazizezere.db"), "PRAGMA journal_mode=WAL");
  }
  DataFolder folder;
};

TEST_P(ConcurrentWriter, EveryCallIsAnsweredWhileRowsArrive) {
  struct Call {
    const char* tool;
    const char* arguments;
  };
  const Call calls[] = {
      {"get_range_totals", R"({"since":"7d"})"},
      {"get_top_apps", R"({"since":"7d","limit":3})"},
      {"get_sessions", R"({"since":"7d","limit":5})"},
      {"raw_query", R"({"sql":"SELECT count(*) AS n FROM usage"})"},
  };
  int64_t firstCount = -1, lastCount = -1;
  double lastTotal = -1;
  auto ask = [&](ServerProcess& server, int i) {
    const Call& c = calls[i % 4];
    auto result = server.call(i, c.tool, c.arguments);
    ASSERT_TRUE(result) << "no answer to call " << i << " (" << c.tool << ")";
    ASSERT_FALSE(at(*result, "isError").asBool()) << c.tool << ": " << toolText(*result);
    const json::Value answer = toolAnswer(*result);
    if (std::string(c.tool) == "raw_query") {
      const int64_t n = at(at(at(answer, "rows"), 0), "n").asInteger();
      EXPECT_GE(n, lastCount) << "row count went down at call " << i;
      if (firstCount < 0) firstCount = n;
      lastCount = n;
    } else if (std::string(c.tool) == "get_range_totals") {
      const double total = num(at(answer, "total_seconds"));
      EXPECT_GE(total, lastTotal) << "total went down at call " << i;
      lastTotal = total;
    }
  };

  std::optional<ServerProcess> server;
  if (GetParam().serverFirst) {
    server.emplace(folder.path());
    ASSERT_NO_FATAL_FAILURE(ask(*server, 3));  // the count before any writer
  }
  WriterProcess writer(folder.file("dazizezere.db"), localTimestamp(1, "12:00:00"),
                       GetParam().wal ? &insertRowsInWalMode : &insertRows);
  ASSERT_TRUE(writer.waitUntilReady()) << "the writer did not start";
  if (!server) server.emplace(folder.path());
  for (int i = 0; i < 200; ++i) ASSERT_NO_FATAL_FAILURE(ask(*server, i));
  EXPECT_GT(lastCount, firstCount) << "no rows arrived while the server answered";
  EXPECT_EQ(writer.stop(), 0) << "the writer failed (its exit status names the step)";
  EXPECT_EQ(server->finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Journals, ConcurrentWriter,
                         ::testing::Values(Scenario{"RollbackJournal", false, false},
                                           Scenario{"RollbackJournalServerFirst", false, true},
                                           Scenario{"Wal", true, false},
                                           Scenario{"WalServerFirst", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LockedDatabase, LockPastTheBusyTimeoutIsAnErrorAndTheNextCallSucceeds) {
  DataFolder folder;
  folder.add(Session{"com.example.Editor", 600, localTimestamp(2, "09:00:00")});
  const std::string count = R"({"sql":"SELECT count(*) AS n FROM usage"})";
  ServerProcess server(folder.path());
  auto before = server.call(1, "raw_query", count);
  ASSERT_TRUE(before);
  ASSERT_FALSE(at(*before, "isError").asBool()) << toolText(*before);

  WriterProcess locker(folder.file("dazizezere.db"), "", &holdExclusiveLock);
  ASSERT_TRUE(locker.waitUntilReady()) << "the lock was not taken";
  const auto asked = Clock::now();
  auto locked = server.call(2, "raw_query", count);
  const auto waited = Clock::now() - asked;
  ASSERT_TRUE(locked) << "no answer while the database was locked";
  EXPECT_TRUE(at(*locked, "isError").asBool());
  const std::string text = toolText(*locked);
  EXPECT_TRUE(text.rfind("Error: SQL step failed: database is locked", 0) == 0 ||
              text.rfind("Error: SQL prepare failed: database is locked", 0) == 0)
      << text;
  // The answer came only after SQLite had retried for the busy time-out.
  EXPECT_GE(waited, std::chrono::seconds(4));
  EXPECT_EQ(locker.stop(), 0);

  auto after = server.call(3, "raw_query", count);
  ASSERT_TRUE(after);
  ASSERT_FALSE(at(*after, "isError").asBool()) << toolText(*after);
  EXPECT_EQ(at(at(at(toolAnswer(*after), "rows"), 0), "n").asInteger(), 1);
  EXPECT_EQ(server.finish(), 0);
}

}  // namespace
}  // namespace velk::testing
