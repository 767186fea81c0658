// The session's two threads: reading goes on while a tool runs, so that a
// cancellation stops it and a ping is answered.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "mcp/session.h"
#include "platform/json_io.h"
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
  Session::WriteFn writer() {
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

class SessionTest : public ::testing::Test {
 protected:
  SessionTest()
      : server_(ServerInfo{"velk", "Velk", "1.0.0", "test"}, [](const std::string&) {},
                [] { return config::MCPSettings{}; }, [this] { return folder_.open(); }),
        session_(server_, output_.writer(), [](const std::string&) {}) {
    folder_.add(testing::Session{"com.apple.Safari", 60, testing::localTimestamp(0, "08:00:00")});
  }
  // Lets a tool call that was just received get going.
  static void letItStart() { std::this_thread::sleep_for(300ms); }
  static bool isError(const json::Value& response) {
    return testing::at(testing::at(response, "result"), "isError").asBool();
  }

  testing::DataFolder folder_;
  Output output_;
  Server server_;
  Session session_;
};

TEST_F(SessionTest, CancellingARunningCallStopsItsStatementWithinASecond) {
  session_.receive(request(1, "initialize", R"({"protocolVersion":"2025-11-25"})"));
  session_.receive(request(2, "tools/call", kEndless));
  letItStart();
  const Clock::time_point cancelled = Clock::now();
  session_.receive(cancel(2));
  session_.receive(request(3, "tools/call", R"({"name":"get_devices"})"));
  auto next = output_.waitFor(3, 5000ms);
  ASSERT_TRUE(next) << "the call after the cancelled one was not answered";
  EXPECT_LT(Clock::now() - cancelled, 1s);
  // The connection works again, and the cancelled call has no response at all.
  EXPECT_FALSE(isError(*next));
  EXPECT_TRUE(session_.finish());
  EXPECT_FALSE(output_.has(2));
}

TEST_F(SessionTest, PingIsAnsweredWhileAToolRuns) {
  session_.receive(request(1, "tools/call", kEndless));
  letItStart();
  session_.receive(request(2, "ping"));
  auto pong = output_.waitFor(2, 1000ms);
  ASSERT_TRUE(pong);
  EXPECT_TRUE(testing::at(*pong, "result").asObject().empty());
  EXPECT_FALSE(output_.has(1));  // still running
  session_.receive(cancel(1));
  EXPECT_TRUE(session_.finish());
  EXPECT_FALSE(output_.has(1));
}

TEST_F(SessionTest, CancellingAWaitingRequestDropsItButNeverInitialize) {
  session_.receive(request(1, "tools/call", kEndless));
  letItStart();
  session_.receive(request(2, "tools/call", R"({"name":"get_devices"})"));
  session_.receive(request(3, "initialize", R"({"protocolVersion":"2025-06-18"})"));
  session_.receive(cancel(2));
  session_.receive(cancel(3));
  session_.receive(cancel(99));  // unknown: ignored
  session_.receive(cancel(1));
  session_.receive(request(4, "tools/list"));
  ASSERT_TRUE(output_.waitFor(4, 5000ms));
  EXPECT_TRUE(session_.finish());
  EXPECT_FALSE(output_.has(1));
  EXPECT_FALSE(output_.has(2));
  EXPECT_TRUE(output_.has(3));
}

// A session on the server's kind of connection over a table large enough
// that reading the duplicate condition's set takes a while: 150,000 rows
// over the last 60 days, a fifth of them recorded a second time, and an
// index, so that short calls look rows up and leave the set unread. The
// connection's statements that read the set or look a row up are counted.
class ReadAheadTest : public ::testing::Test {
 protected:
  ReadAheadTest()
      : server_(ServerInfo{"velk", "Velk", "1.0.0", "test"}, [](const std::string&) {},
                [] { return config::MCPSettings{}; },
                [this] {
                  auto db = std::make_unique<db::Database>(folder_.paths(), db::QueryLimits{}, db::Reuse::manyCalls);
                  sqlite3_trace_v2(db->handle(), SQLITE_TRACE_STMT, &ReadAheadTest::count, this);
                  return db;
                }),
        session_(server_, output_.writer(), [](const std::string&) {}) {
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
    session_.receive(request(1, "initialize", R"({"protocolVersion":"2025-11-25"})"));
  }

  static int count(unsigned, void* self, void*, void* sql) {
    const std::string_view text(static_cast<const char*>(sql));
    auto* test = static_cast<ReadAheadTest*>(self);
    if (text.find("IS TRUE, app_name, start_time\nFROM usage") != std::string_view::npos) ++test->reads_;
    if (text.find("SELECT 1 FROM usage WHERE app_name = ?1") != std::string_view::npos) ++test->lookups_;
    return 0;
  }

  // Sends a tool call and waits for its answer.
  std::optional<json::Value> call(int id, const char* tool, const std::string& args) {
    session_.receive(request(id, "tools/call", std::string(R"({"name":")") + tool + R"(","arguments":)" + args + "}"));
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
  std::atomic<int> reads_{0}, lookups_{0};
  Output output_;
  Server server_;
  Session session_;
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
  // In pairs: after a pause (the last read is done) another connection
  // writes, the first call comes; the second comes as the read after the
  // first begins. Both are then checked against a connection of their own.
  for (size_t i = 0; i + 1 < std::size(calls); i += 2) {
    std::this_thread::sleep_for(500ms);
    testing::execSql(file_, "PRAGMA busy_timeout = 10000;"
                            "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, metadata_hash) "
                            "VALUES ('new', 30, strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime', '-1 days'), "
                            "'app_usage', 'direct_observation')");
    const auto first = call(10 + static_cast<int>(i), calls[i].first, calls[i].second);
    std::this_thread::sleep_for(2ms);  // the read has begun, and is far from done
    const auto second = call(11 + static_cast<int>(i), calls[i + 1].first, calls[i + 1].second);
    expectAnswer(first, calls[i].first, calls[i].second, "after a write");
    expectAnswer(second, calls[i + 1].first, calls[i + 1].second, "during a read");
  }
  EXPECT_TRUE(session_.finish());
}

// A ping that interrupts the read lets it start again once answered: the
// next call, over all of history, finds the set ready and looks nothing up.
TEST_F(ReadAheadTest, APingInBetweenDoesNotCostTheNextCallItsSet) {
  expectAnswer(call(2, "get_top_apps", week_), "get_top_apps", week_, "first");
  std::this_thread::sleep_for(2ms);
  session_.receive(request(3, "ping"));
  ASSERT_TRUE(output_.waitFor(3, 5000ms));
  std::this_thread::sleep_for(3000ms);  // the read, started again, is done (well within)
  const int reads = reads_;
  lookups_ = 0;
  expectAnswer(call(4, "get_range_totals", R"({"since":"all"})"), "get_range_totals", R"({"since":"all"})", "later");
  EXPECT_EQ(lookups_, 0);
  EXPECT_EQ(reads_, reads);
  EXPECT_TRUE(session_.finish());
}

}  // namespace
}  // namespace velk::mcp
