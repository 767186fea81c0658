// The twin set on its own: which keys it flags, whatever the order of rows,
// the size of the set or the bytes of the keys.
#include "db/twin_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk::db {
namespace {

TEST(TwinSet, FlagsExactlyTheKeysADirectObservationShares) {
  struct Row {
    const char* app;
    const char* start;
    bool direct;
  };
  const std::vector<Row> rows = {
      {"Editor", "2024-03-01 09:00:00", false}, {"Editor", "2024-03-01 09:00:00", true},  // a twin
      {"Editor", "2024-03-01 10:00:00", false},                                            // none
      {"Player", "2024-03-01 09:00:00", false}, {"Editor ", "2024-03-01 11:00:00", true},  // another name
      {"Editor", "2024-03-01 11:00:00", false}, {"", "", false}, {"", "", true},           // empty keys
  };
  // The same answers whether direct observations come first or last.
  for (const bool directFirst : {false, true}) {
    TwinSet set;
    for (int pass = 0; pass < 2; ++pass) {
      for (const Row& r : rows) {
        if (r.direct == (directFirst == (pass == 0))) set.add(r.app, r.start, r.direct);
      }
    }
    set.finish();
    std::string scratch;
    EXPECT_TRUE(set.hasTwin("Editor", "2024-03-01 09:00:00", scratch));
    EXPECT_FALSE(set.hasTwin("Editor", "2024-03-01 10:00:00", scratch));
    EXPECT_FALSE(set.hasTwin("Player", "2024-03-01 09:00:00", scratch));
    EXPECT_FALSE(set.hasTwin("Editor", "2024-03-01 11:00:00", scratch)) << "names compare as exact bytes";
    EXPECT_FALSE(set.hasTwin("editor", "2024-03-01 09:00:00", scratch));
    EXPECT_FALSE(set.hasTwin("Unknown", "2024-03-01 09:00:00", scratch));
    EXPECT_TRUE(set.hasTwin("", "", scratch));
  }
}

// Enough keys to grow the table many times and fill several arena blocks.
TEST(TwinSet, KeepsEveryKeyAcrossGrowth) {
  TwinSet set;
  constexpr int kRows = 200000;
  for (int i = 0; i < kRows; ++i) {
    const std::string app = "app" + std::to_string(i % 997);
    const std::string start = "2024-01-01 " + std::to_string(i);
    set.add(app, start, false);
    if (i % 3 == 0) set.add(app, start, true);
  }
  set.finish();
  std::string scratch;
  for (int i = 0; i < kRows; i += 7) {
    const std::string app = "app" + std::to_string(i % 997);
    EXPECT_EQ(set.hasTwin(app, "2024-01-01 " + std::to_string(i), scratch), i % 3 == 0) << i;
  }
}

TEST(Arena, StoresStringsOfAnyLengthInOrder) {
  Arena arena;
  const std::vector<std::string> strings = {"", "a", std::string(3u << 20, 'x'), std::string("b\0c", 3), "d"};
  std::vector<const char*> stored;
  for (const std::string& s : strings) stored.push_back(arena.store(s));
  for (size_t i = 0; i < strings.size(); ++i) EXPECT_EQ(Arena::at(stored[i]), strings[i]) << i;
  std::vector<std::string> visited;
  arena.forEach([&](std::string_view s) { visited.emplace_back(s); });
  EXPECT_EQ(visited, strings);
}

}  // namespace
}  // namespace velk::db
