// The channel's two threads: reading goes on while a tool runs, so that a
// cancellation stops it and a ping is answered; between calls the worker
// reads ahead only where that blocks no writer. The tests wait for the
// worker's hooks (a request started, the work of a pause began or ended),
// never for a length of time.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "mcp/channel.h"
#include "json/json_io.h"
#include "support/fixture.h"

namespace velk::mcp {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kEndless =
    R"({"name":"raw_query","arguments":{"sql":"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r"}})";

std::string request(int id, const std::string& method, const std::string& params = "{}") {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + R"(","params":)" + params + "}";
}
std::string cancel(int id) {
  return R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + std::to_string(id) + "}}";
}

// The lines a session writes, as they arrive.
class Output {
 public:
  Channel::WriteFn writer() {
    return [this](std::string_view bytes) {
      std::lock_guard<std::mutex> lock(mutex_);
      partial_ += bytes;
      for (size_t end; (end = partial_.find('\n')) != std::string::npos; partial_.erase(0, end + 1)) {
        if (auto v = json::parseOrNothing(partial_.substr(0, end))) responses_.push_back(std::move(*v));
      }
      arrived_.notify_all();
      return true;
    };
  }
  // The response with that id, waiting up to `timeout` for it.
  std::optional<json::Value> waitFor(int64_t id, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<json::Value> found;
    arrived_.wait_for(lock, timeout, [&] { return (found = findLocked(id)).has_value(); });
    return found;
  }
  bool has(int64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return findLocked(id).has_value();
  }

 private:
  std::optional<json::Value> findLocked(int64_t id) const {
    for (const json::Value& r : responses_) {
      const json::Value* v = r.find("id");
      if (v && v->isInteger() && v->asInteger() == id) return r;
    }
    return std::nullopt;
  }
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string partial_;
  std::vector<json::Value> responses_;
};

// What the worker reported through its hooks, for the test thread to wait on.
class Events {
 public:
  // `statements` counts the connection's statements, so that the work of a
  // pause can be told by what it ran.
  explicit Events(const std::atomic<int>* statements = nullptr) : statements_(statements) {}
  ChannelHooks hooks() {
    return ChannelHooks{
        .started =
            [this](const Incoming& in) {
              std::lock_guard<std::mutex> lock(mutex_);
              if (in.id.isInteger()) started_.push_back(in.id.asInteger());
              changed_.notify_all();
            },
        .idleStarted =
            [this] {
              std::lock_guard<std::mutex> lock(mutex_);
              idleFrom_ = statements_ ? statements_->load() : 0;
            },
        .idleFinished =
            [this](bool done) {
              std::lock_guard<std::mutex> lock(mutex_);
              idle_.push_back(Idle{done, (statements_ ? statements_->load() : 0) - idleFrom_});
              changed_.notify_all();
            },
    };
  }
  struct Idle {
    bool done;
    int statements;  // run by the work of the pause
  };
  // Waits until the request with that id has started; false after 30 s.
  bool waitStarted(int64_t id) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return std::find(started_.begin(), started_.end(), id) != started_.end(); });
  }
  // How many pauses have ended so far.
  size_t idleCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return idle_.size();
  }
  // Waits until a pause after the first `since` has ended with its work
  // done, and returns it; nothing after 30 s.
  std::optional<Idle> waitIdleDone(size_t since) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<Idle> found;
    changed_.wait_for(lock, 30s, [&] {
      for (size_t i = since; i < idle_.size(); ++i) {
        if (idle_[i].done) found = idle_[i];
      }
      return found.has_value();
    });
    return found;
  }

 private:
  const std::atomic<int>* statements_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int64_t> started_;
  int idleFrom_ = 0;
  std::vector<Idle> idle_;
};

class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest()
      : server_(ServerInfo{"velk", "Velk", "1.0.0", "test"}, [](const std::string&) {},
                [] { return config::MCPSettings{}; }, [this] { return folder_.open(); }),
        channel_(server_, output_.writer(), [](const std::string&) {}, events_.hooks()) {
    folder_.add(testing::Session{"com.apple.Safari", 60, testing::localTimestamp(0, "08:00:00")});
  }
  // Waits until the worker has taken up the request.
  void letItStart(int64_t id) { ASSERT_TRUE(events_.waitStarted(id)); }
  static bool isError(const json::Value& response) {
    return testing::at(testing::at(response, "result"), "isError").asBool();
  }

  testing::DataFolder folder_;
  Output output_;
  Events events_;
  Server server_;
  Channel channel_;
};

TEST_F(ChannelTest, CancellingARunningCallStopsItsStatementWithinASecond) {
  channel_.receive(request(1, "initialize", R"({"protocolVersion":"2025-11-25"})"));
  channel_.receive(request(2, "tools/call", kEndless));
  letItStart(2);
  const Clock::time_point cancelled = Clock::now();
  channel_.receive(cancel(2));
  channel_.receive(request(3, "tools/call", R"({"name":"get_devices"})"));
  auto next = output_.waitFor(3, 5000ms);
  ASSERT_TRUE(next) << "the call after the cancelled one was not answered";
  EXPECT_LT(Clock::now() - cancelled, 1s);
  // The connection works again, and the cancelled call has no response at all.
  EXPECT_FALSE(isError(*next));
  EXPECT_TRUE(channel_.finish());
  EXPECT_FALSE(output_.has(2));
}

TEST_F(ChannelTest, PingIsAnsweredWhileAToolRuns) {
  channel_.receive(request(1, "tools/call", kEndless));
  letItStart(1);
  channel_.receive(request(2, "ping"));
  auto pong = output_.waitFor(2, 1000ms);
  ASSERT_TRUE(pong);
  EXPECT_TRUE(testing::at(*pong, "result").asObject().empty());
  EXPECT_FALSE(output_.has(1));  // still running
  channel_.receive(cancel(1));
  EXPECT_TRUE(channel_.finish());
  EXPECT_FALSE(output_.has(1));
}

TEST_F(ChannelTest, CancellingAWaitingRequestDropsItButNeverInitialize) {
  channel_.receive(request(1, "tools/call", kEndless));
  letItStart(1);
  channel_.receive(request(2, "tools/call", R"({"name":"get_devices"})"));
  channel_.receive(request(3, "initialize", R"({"protocolVersion":"2025-06-18"})"));
  channel_.receive(cancel(2));
  channel_.receive(cancel(3));
  channel_.receive(cancel(99));  // unknown: ignored
  channel_.receive(cancel(1));
  channel_.receive(request(4, "tools/list"));
  ASSERT_TRUE(output_.waitFor(4, 5000ms));
  EXPECT_TRUE(channel_.finish());
  EXPECT_FALSE(output_.has(1));
  EXPECT_FALSE(output_.has(2));
  EXPECT_TRUE(output_.has(3));
}

// A channel on the server's kind of connection over a table large enough
// that reading the duplicate condition's set takes a while: 150,000 rows
// over the last 60 days, a fifth of them recorded a second time, and an
// index, so that short calls look rows up and leave the set unread. The
// connection's statements are counted: all of them, and those that read
// the set or look a row up. In WAL mode a writer keeps the database open
// throughout, as the tracker does.
class IdleTest : public ::testing::Test {
 protected:
  explicit IdleTest(bool wal)
      : server_(ServerInfo{"velk", "Velk", "1.0.0", "test"}, [](const std::string&) {},
                [] { return config::MCPSettings{}; },
                [this] {
                  auto db = std::make_unique<db::Database>(folder_.paths(), db::QueryLimits{}, db::Reuse::manyCalls);
                  sqlite3_trace_v2(db->handle(), SQLITE_TRACE_STMT, &IdleTest::count, this);
                  return db;
                }),
        channel_(server_, output_.writer(), [](const std::string&) {}, events_.hooks()) {
    testing::execSql(file_,
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000)\n"
                     "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, device_id, "
                     "metadata_hash)\n"
                     "SELECT 'app' || (i % 40), i % 600, strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime', "
                     "'-' || (i % 60) || ' days', '-' || (i % 86000) || ' seconds'), 'app_usage', 'DEVICE-1', "
                     "'direct_observation' FROM n;\n"
                     "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, device_id, "
                     "metadata_hash)\n"
                     "SELECT app_name, duration_seconds + 5, start_time, stream_type, device_id, 'h' FROM usage "
                     "WHERE id % 5 = 0;\n"
                     "CREATE INDEX by_start ON usage(start_time);");
    if (wal) {
      testing::execSql(file_, "PRAGMA journal_mode=WAL;");
      EXPECT_EQ(sqlite3_open(file_.c_str(), &tracker_), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(tracker_, "SELECT count(*) FROM usage", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    channel_.receive(request(1, "initialize", R"({"protocolVersion":"2025-11-25"})"));
  }
  ~IdleTest() override {
    channel_.finish();
    sqlite3_close(tracker_);
  }

  static int count(unsigned, void* self, void*, void* sql) {
    const std::string_view text(static_cast<const char*>(sql));
    auto* test = static_cast<IdleTest*>(self);
    ++test->statements_;
    if (text.find("IS TRUE, app_name, start_time\nFROM usage") != std::string_view::npos) ++test->reads_;
    if (text.find("SELECT 1 FROM usage WHERE app_name = ?1") != std::string_view::npos) ++test->lookups_;
    return 0;
  }

  // Sends a tool call and waits for its answer.
  std::optional<json::Value> call(int id, const char* tool, const std::string& args) {
    channel_.receive(request(id, "tools/call", std::string(R"({"name":")") + tool + R"(","arguments":)" + args + "}"));
    return output_.waitFor(id, 30000ms);
  }
  // The answer is no error and the one a connection of its own gives now.
  void expectAnswer(const std::optional<json::Value>& response, const char* tool, const std::string& args,
                    const std::string& label) {
    ASSERT_TRUE(response) << tool << " " << args << " " << label;
    const json::Value& result = testing::at(*response, "result");
    ASSERT_FALSE(testing::at(result, "isError").asBool()) << tool << " " << args << " " << label;
    EXPECT_EQ(json::write(testing::at(result, "structuredContent"), {}),
              json::write(testing::callTool(tool, args, *folder_.open()), {}))
        << tool << " " << args << " " << label;
  }

  testing::DataFolder folder_;
  const std::string file_ = folder_.file("dazizezere.db");
  // Fixed days, so that both answers cover the same range to the second.
  const std::string week_ = R"({"since":")" + testing::localDate(7) + R"("})";
  std::atomic<int> statements_{0}, reads_{0}, lookups_{0};
  sqlite3* tracker_ = nullptr;
  Output output_;
  Events events_{&statements_};
  Server server_;
  Channel channel_;
};

class ReadAheadTest : public IdleTest {
 protected:
  ReadAheadTest() : IdleTest(true) {}
};

class RollbackJournalTest : public IdleTest {
 protected:
  RollbackJournalTest() : IdleTest(false) {}
};

// After a tool call the worker reads the set ahead for the next one. A
// request that comes meanwhile interrupts that, and it and every later one
// are answered as a connection of their own answers them: nothing of the
// interruption reaches them.
TEST_F(ReadAheadTest, RequestsThatComeWhileTheSetIsReadAreAnsweredInFull) {
  const std::pair<const char*, std::string> calls[] = {
      {"get_range_totals", week_},         {"get_top_apps", week_}, {"get_daily_trend", week_},
      {"get_sessions", R"({"since":")" + testing::localDate(1) + R"(","limit":5})"},  {"get_top_apps", week_}, {"get_top_apps", R"({"since":"all"})"},
      {"get_range_totals", week_},         {"get_hourly_distribution", week_},
  };
  // In pairs: once the last read is done another connection writes, and the
  // first call comes; the second comes as soon as the read after the first
  // has begun. Both are then checked against a connection of their own.
  size_t pauses = 0;  // ended before the last call of a pair was sent
  for (size_t i = 0; i + 1 < std::size(calls); i += 2) {
    if (i > 0) {
      ASSERT_TRUE(events_.waitIdleDone(pauses));
    }
    testing::execSql(file_, "PRAGMA busy_timeout = 10000;"
                            "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash) "
                            "VALUES ('new', 30, strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime', '-1 days'), "
                            "'app_usage', 'direct_observation')");
    const auto first = call(10 + static_cast<int>(i), calls[i].first, calls[i].second);
    pauses = events_.idleCount();
    const auto second = call(11 + static_cast<int>(i), calls[i + 1].first, calls[i + 1].second);
    expectAnswer(first, calls[i].first, calls[i].second, "after a write");
    expectAnswer(second, calls[i + 1].first, calls[i + 1].second, "during a read");
  }
  EXPECT_TRUE(channel_.finish());
}

// A ping that interrupts the read lets it start again once answered: the
// next call, over all of history, finds the set ready and looks nothing up.
TEST_F(ReadAheadTest, APingInBetweenDoesNotCostTheNextCallItsSet) {
  const size_t before = events_.idleCount();
  expectAnswer(call(2, "get_top_apps", week_), "get_top_apps", week_, "first");
  channel_.receive(request(3, "ping"));
  ASSERT_TRUE(output_.waitFor(3, 5000ms));
  const auto idle = events_.waitIdleDone(before);  // the read, perhaps started again, is done
  ASSERT_TRUE(idle);
  EXPECT_GT(reads_, 0);
  const int reads = reads_;
  lookups_ = 0;
  expectAnswer(call(4, "get_range_totals", R"({"since":"all"})"), "get_range_totals", R"({"since":"all"})", "later");
  EXPECT_EQ(lookups_, 0);
  EXPECT_EQ(reads_, reads);
  EXPECT_TRUE(channel_.finish());
}

// In a rollback journal a read between calls would hold the shared lock
// that refuses the tracker's commits while nobody asked anything: the
// pauses run no statement, and the calls still answer in full.
TEST_F(RollbackJournalTest, PausesReadNothingAndCallsStillAnswerInFull) {
  for (int id = 2; id < 5; ++id) {
    const size_t before = events_.idleCount();
    const std::string args = id == 3 ? std::string(R"({"since":"all"})") : week_;
    expectAnswer(call(id, "get_top_apps", args), "get_top_apps", args, "call " + std::to_string(id));
    const auto idle = events_.waitIdleDone(before);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->statements, 0) << "call " << id;
  }
  EXPECT_TRUE(channel_.finish());
}

}  // namespace
}  // namespace velk::mcp
