// Both threads of a channel under a bounded, seeded mix of everything a
// client does at once — tool calls short and long, pings, cancellations of
// the running and of waiting requests, list calls, the end of input in the
// middle of a call — while another process writes to the database. Built
// for ThreadSanitizer above all (scripts/test.sh, VELK_TSAN=1); in the
// ordinary build it checks the bookkeeping: every request is answered once,
// except that a cancelled one may go unanswered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "mcp/channel.h"
#include "json/json_io.h"
#include "support/fixture.h"

namespace velk::mcp {
namespace {

// Appends a session every few milliseconds, in short transactions, until
// its pipe closes or a bound is reached.
class Writer {
 public:
  explicit Writer(const std::string& file) {
    int stop[2];
    if (::pipe(stop) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(stop[1]);
      sqlite3* db = nullptr;
      int written = 0;
      if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        pollfd p{stop[0], POLLIN, 0};
        for (int i = 0; i < 5000 && ::poll(&p, 1, 5) == 0; ++i) {
          written += sqlite3_exec(db,
                                  "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, "
                                  "metadata_hash) VALUES ('writer', 5, strftime('%Y-%m-%dT%H:%M:%S', 'now', "
                                  "'localtime'), 'app_usage', 'direct_observation')",
                                  nullptr, nullptr, nullptr) == SQLITE_OK;
        }
      }
      sqlite3_close(db);
      ::_exit(written > 0 ? 0 : 1);
    }
    ::close(stop[0]);
    stop_ = stop[1];
  }
  ~Writer() { stop(); }
  int stop() {
    if (pid_ <= 0) return status_;
    ::close(stop_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
  int status_ = -1;
};

// Counts the answers by id.
class Answers {
 public:
  Channel::WriteFn writer() {
    return [this](std::string_view bytes) {
      std::lock_guard<std::mutex> lock(mutex_);
      partial_ += bytes;
      for (size_t end; (end = partial_.find('\n')) != std::string::npos; partial_.erase(0, end + 1)) {
        auto v = json::parseOrNothing(partial_.substr(0, end));
        const json::Value* id = v ? v->find("id") : nullptr;
        ++count_[id && id->isInteger() ? id->asInteger() : -1];
      }
      return true;
    };
  }
  std::map<int64_t, int> counts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::string partial_;
  std::map<int64_t, int> count_;
};

std::string request(int64_t id, const std::string& method, const std::string& params = "{}") {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + R"(","params":)" + params + "}";
}
std::string call(int64_t id, const std::string& tool, const std::string& arguments = "{}") {
  return request(id, "tools/call", R"({"name":")" + tool + R"(","arguments":)" + arguments + "}");
}
std::string cancel(int64_t id) {
  return R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + std::to_string(id) + "}}";
}

const char* const kEndless =
    R"({"sql":"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r"})";
// Long enough to be cut by the end of input, short enough to finish.
const char* const kLong =
    R"({"sql":"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 300000) SELECT count(*) FROM r"})";

TEST(ChannelStress, InterleavedRequestsCancellationsAndEndsOfInputBesideAWriter) {
  testing::DataFolder folder;
  for (int day = 0; day < 30; ++day) {
    folder.add(testing::Session{"Editor", 600, testing::localTimestamp(day, "09:00:00")});
    folder.add(testing::Session{.app = "Editor", .seconds = 600, .start = testing::localTimestamp(day, "09:00:00"),
                                .hash = std::nullopt});
  }
  const std::string file = folder.file("dazizezere.db");
  std::mt19937 random(20261216);
  int64_t nextId = 1;
  int requests = 0, cancellations = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Half the rounds in each journal mode; the writer starts first.
    testing::execSql(file, round % 2 == 0 ? "PRAGMA journal_mode=DELETE;" : "PRAGMA journal_mode=WAL;");
    Writer writer(file);
    Answers answers;
    Server server(ServerInfo{"velk", "Velk", "1.0.0", "test"}, [](const std::string&) {},
                  [] { return config::MCPSettings{}; },
                  [&] { return std::make_unique<db::Database>(folder.paths(), db::QueryLimits{}, db::Reuse::manyCalls); });
    std::set<int64_t> sent, cancelled;
    {
      Channel channel(server, answers.writer(), [](const std::string&) {});
      channel.receive(request(nextId, "initialize", R"({"protocolVersion":"2025-11-25"})"));
      sent.insert(nextId++);
      int64_t running = 0;  // the last endless call, to be cancelled
      for (int step = 0; step < 20; ++step) {
        const int64_t id = nextId++;
        bool asked = true;
        switch (random() % 8) {
          case 0: channel.receive(call(id, "get_top_apps", R"({"since":"7d"})")); break;
          case 1: channel.receive(call(id, "get_range_totals", R"({"since":"all"})")); break;
          case 2: channel.receive(request(id, "ping")); break;
          case 3: channel.receive(request(id, random() % 2 ? "tools/list" : "prompts/list")); break;
          case 4:
            // One endless call at a time, each cancelled before long.
            if (running != 0) channel.receive(cancel(running));
            channel.receive(call(id, "raw_query", kEndless));
            cancelled.insert(id);
            running = id;
            break;
          case 5: {  // a waiting request, or the one before it (perhaps answered)
            channel.receive(call(id, "get_devices"));
            const int64_t target = id - static_cast<int64_t>(random() % 2);
            channel.receive(cancel(target));
            cancelled.insert(target);
            ++cancellations;
            break;
          }
          case 6:  // an id never sent
            channel.receive(cancel(static_cast<int64_t>(random() % 1000) + 100000));
            asked = false;
            break;
          default: channel.receive(call(id, "get_daily_trend", R"({"since":"30d"})")); break;
        }
        if (random() % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
        if (running != 0 && random() % 3 == 0) {
          channel.receive(cancel(running));
          cancelled.insert(running);
          ++cancellations;
          running = 0;
        }
        if (asked) sent.insert(id);
      }
      if (running != 0) {
        channel.receive(cancel(running));
        cancelled.insert(running);
        ++cancellations;
      }
      // The input ends with a long call under way, or waiting.
      channel.receive(call(nextId, "raw_query", kLong));
      sent.insert(nextId++);
      EXPECT_TRUE(channel.finish());
    }
    EXPECT_EQ(writer.stop(), 0);
    requests += static_cast<int>(sent.size());
    const std::map<int64_t, int> counts = answers.counts();
    for (int64_t id : sent) {
      const auto found = counts.find(id);
      const int times = found == counts.end() ? 0 : found->second;
      if (cancelled.count(id) != 0) {
        EXPECT_LE(times, 1) << "request " << id;
      } else {
        EXPECT_EQ(times, 1) << "request " << id;
      }
    }
  }
  RecordProperty("requests", requests);
  RecordProperty("cancellations", cancellations);
}

}  // namespace
}  // namespace velk::mcp
