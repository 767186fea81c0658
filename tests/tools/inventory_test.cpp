/*
 * Runs the device, stream type, category mapping and metadata hash tools against small temporary
 * databases and checks their JSON answers. Each test first writes sessions into a DataFolder, then
 * opens it and passes the open database to callTool. Day arguments count backwards from today, so
 * 3 is three days ago and -1 is tomorrow. The grouped answers go through one shared helper that
 * compares rows by position, so the order of groups is tested along with their figures.
 */
#include <gtest/gtest.h>

#include "support/fixture.h"

namespace velk {
namespace {

using testing::at;
using testing::callTool;
using testing::DataFolder;
using testing::execSql;
using testing::localDate;
using testing::localTimestamp;
using testing::num;
using testing::Session;

// One expected group row of the inventory lists.
struct Group {
  json::Value key;  // text, or null
  int64_t sessions;
  double seconds;
  std::string first;
  std::string last;
};

// Compares row by row in the given order, so a right set of groups in the wrong order fails. The
// size assertion comes first because the loop indexes rows by the expected count; when it fails it
// leaves this helper, while the calling test runs on.
void expectGroups(const json::Value& rows, const char* keyName, const std::vector<Group>& expected) {
  ASSERT_EQ(rows.asArray().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const json::Value& row = at(rows, i);
    // The key plus the four figures below make five members, so an extra column in the answer
    // fails here.
    EXPECT_EQ(row.asObject().size(), 5u);
    const json::Value& key = at(row, keyName);
    // A null key has to arrive as JSON null, not as an empty string or a text such as "NULL".
    if (expected[i].key.isNull()) {
      EXPECT_TRUE(key.isNull());
    } else {
      EXPECT_EQ(key.asString(), expected[i].key.asString());
    }
    EXPECT_EQ(at(row, "session_count").asInteger(), expected[i].sessions);
    EXPECT_DOUBLE_EQ(num(at(row, "total_seconds")), expected[i].seconds);
    EXPECT_EQ(at(row, "first_seen").asString(), expected[i].first);
    EXPECT_EQ(at(row, "last_seen").asString(), expected[i].last);
  }
}

// A tracked session, its imported copy, sessions on two devices, one without
// a device and one without a stream type.
class Inventory : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.add({
        Session{"com.a", 100, localTimestamp(3, "10:00:00"), "app_usage", "direct_observation", "DEV-A"},
        Session{"com.a", 100, localTimestamp(3, "10:00:00"), "app_usage", "kc-hash", "DEV-A"},
        Session{"com.b", 500, localTimestamp(2, "09:00:00"), "app_usage", "direct_observation", "DEV-B"},
        Session{"https://x.test/", 50, localTimestamp(1, "08:00:00"), "web_usage", "direct_observation",
                std::nullopt},
    });
    // This row goes in through plain SQL so that its stream_type is a real NULL. Its device is
    // DEV-A, so it counts in the device list as well.
    execSql(folder.file("dazizezere.db"),
            "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, device_id, metadata_hash) "
            "VALUES ('com.c', 20, '" +
                localTimestamp(4, "07:00:00") + "', NULL, 'DEV-A', 'direct_observation');");
    db = folder.open();
  }
  DataFolder folder;
  // Declared after folder, so it is destroyed before it: the database closes while its folder
  // still exists.
  std::unique_ptr<db::Database> db;
};

// The imported copy is not merged with the tracked session: DEV-A has 100 + 100 + 20 = 220 seconds
// in 3 rows. DEV-B comes first with 500 seconds although it has a single row, and the web session
// without a device appears in no group.
TEST_F(Inventory, DevicesCountEveryStoredRowLargestTotalFirst) {
  expectGroups(at(callTool("get_devices", *db), "devices"), "device_id",
               {
                   {"DEV-B", 1, 500, localTimestamp(2, "09:00:00"), localTimestamp(2, "09:00:00")},
                   {"DEV-A", 3, 220, localTimestamp(4, "07:00:00"), localTimestamp(3, "10:00:00")},
               });
}

// For app_usage the three rows give 100 + 100 + 500 = 700 seconds, first seen three days ago and
// last seen two days ago. Unlike a missing device, a missing stream type keeps its row, under a
// null key.
TEST_F(Inventory, StreamTypesCountEveryStoredRowWithNullAsItsOwnGroup) {
  expectGroups(at(callTool("get_stream_types", *db), "stream_types"), "stream_type",
               {
                   {"app_usage", 3, 700, localTimestamp(3, "10:00:00"), localTimestamp(2, "09:00:00")},
                   {"web_usage", 1, 50, localTimestamp(1, "08:00:00"), localTimestamp(1, "08:00:00")},
                   {nullptr, 1, 20, localTimestamp(4, "07:00:00"), localTimestamp(4, "07:00:00")},
               });
}

TEST(InventoryDevices, NoDeviceIdsGiveAnEmptyList) {
  DataFolder folder;
  folder.add(Session{"com.a", 10, localTimestamp(1, "10:00:00"), "app_usage", "direct_observation", std::nullopt});
  auto db = folder.open();
  EXPECT_TRUE(at(callTool("get_devices", *db), "devices").asArray().empty());
}

TEST(InventoryDevices, AStatementFailureReachesTheCaller) {
  DataFolder folder;
  // Dropping the column before the database is opened makes the tool's query fail while it is
  // being prepared, before any row is read.
  execSql(folder.file("dazizezere.db"), "ALTER TABLE usage DROP COLUMN device_id;");
  auto db = folder.open();
  try {
    callTool("get_devices", *db);
    // Reached when the call returns normally; without it a swallowed error would let the test
    // pass.
    ADD_FAILURE() << "no error";
  } catch (const db::DatabaseError& e) {
    EXPECT_EQ(e.kind(), db::DatabaseError::Kind::PrepareFailed);
    EXPECT_NE(e.description().find("no such column: device_id"), std::string::npos) << e.description();
  }
}

// The note depends on whether the mapping table exists, not on whether it holds rows: an existing
// but empty table gives an empty list without a note. Mappings go in as z, a, m and have to come
// back as a, m, z.
TEST(InventoryCategoryMappings, ListsMappingsByAppOrAddsANoteWhenThereAreNone) {
  struct Case {
    const char* name;
    void (*prepare)(DataFolder&);
    std::vector<std::pair<std::string, std::string>> expected;
    bool note;
  };
  const Case cases[] = {
      {"no category database", [](DataFolder&) {}, {}, true},
      {"category database without the table",
       [](DataFolder& f) { execSql(f.file("category-mappings.db"), "CREATE TABLE other (x);"); },
       {},
       true},
      {"empty table", [](DataFolder& f) { f.categories({}); }, {}, false},
      {"mappings", [](DataFolder& f) { f.categories({{"z.app", "Work"}, {"a.app", "Fun"}, {"m.app", "Work"}}); },
       {{"a.app", "Fun"}, {"m.app", "Work"}, {"z.app", "Work"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case keeps the category file of one case from being seen by the
    // next.
    DataFolder folder;
    c.prepare(folder);
    auto db = folder.open();
    const json::Value result = callTool("get_category_mappings", *db);
    const json::Value& mappings = at(result, "mappings");
    ASSERT_EQ(mappings.asArray().size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(at(at(mappings, i), "app_name").asString(), c.expected[i].first);
      EXPECT_EQ(at(at(mappings, i), "category").asString(), c.expected[i].second);
    }
    if (c.note) {
      EXPECT_EQ(at(result, "note").asString(), "No category mappings database found.");
    } else {
      // The key has to be absent altogether; a note holding null would fail.
      EXPECT_EQ(result.find("note"), nullptr);
    }
  }
}

class MetadataHashBreakdown : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sessions that name no marker are expected under "direct_observation", while std::nullopt
    // stores a missing one. The kc-edge session starts exactly at yesterday's midnight, to test
    // the border of a range.
    folder.add({
        Session{"com.a", 100, localTimestamp(2, "10:00:00")},
        Session{"com.a", 50, localTimestamp(1, "10:00:00")},
        Session{"com.b", 30, localTimestamp(2, "11:00:00"), "app_usage", std::nullopt},
        Session{"com.c", 20, localTimestamp(2, "12:00:00"), "app_usage", "(null)"},
        Session{"com.d", 10, localTimestamp(3, "10:00:00"), "app_usage", "kc-hash"},
        Session{"com.e", 5, "1999-03-01T10:00:00", "app_usage", "kc-old"},
        Session{"com.g", 7, localTimestamp(1, "00:00:00"), "app_usage", "kc-edge"},
        Session{"com.f", 1000, localTimestamp(-2, "10:00:00")},  // after the end of today
    });
    db = folder.open();
  }
  DataFolder folder;
  std::unique_ptr<db::Database> db;
};

// Seven of the eight sessions are counted; the one dated the day after tomorrow is left out. The
// two com.a sessions form one group of 100 + 50 = 150 seconds.
TEST_F(MetadataHashBreakdown, WithoutArgumentsCoversEverythingUpToTheEndOfToday) {
  const json::Value result = callTool("get_metadata_hash_breakdown", *db);
  EXPECT_EQ(at(at(result, "range"), "start").asString(), "1970-01-01T01:00:00");
  // The end is an excluded bound, so the end of today is written as midnight at the start of
  // tomorrow.
  EXPECT_EQ(at(at(result, "range"), "end").asString(), localDate(-1) + "T00:00:00");
  // A stored "(null)" and a missing marker stay two groups, both shown as "(null)".
  expectGroups(at(result, "sources"), "metadata_hash",
               {
                   {"direct_observation", 2, 150, localTimestamp(2, "10:00:00"), localTimestamp(1, "10:00:00")},
                   {"(null)", 1, 30, localTimestamp(2, "11:00:00"), localTimestamp(2, "11:00:00")},
                   {"(null)", 1, 20, localTimestamp(2, "12:00:00"), localTimestamp(2, "12:00:00")},
                   {"kc-hash", 1, 10, localTimestamp(3, "10:00:00"), localTimestamp(3, "10:00:00")},
                   {"kc-edge", 1, 7, localTimestamp(1, "00:00:00"), localTimestamp(1, "00:00:00")},
                   {"kc-old", 1, 5, "1999-03-01T10:00:00", "1999-03-01T10:00:00"},
               });
}

// The end is excluded: the kc-edge session starts exactly there.
TEST_F(MetadataHashBreakdown, CountsOnlyTheGivenRange) {
  // Plain dates stand for their midnights, so this range is the single day two days ago. Of
  // com.a's 150 seconds, the 50 from yesterday fall out and 100 remain.
  const std::string args = R"({"since": ")" + localDate(2) + R"(", "until": ")" + localDate(1) + R"("})";
  const json::Value result = callTool("get_metadata_hash_breakdown", args, *db);
  EXPECT_EQ(at(at(result, "range"), "start").asString(), localDate(2) + "T00:00:00");
  EXPECT_EQ(at(at(result, "range"), "end").asString(), localDate(1) + "T00:00:00");
  expectGroups(at(result, "sources"), "metadata_hash",
               {
                   {"direct_observation", 1, 100, localTimestamp(2, "10:00:00"), localTimestamp(2, "10:00:00")},
                   {"(null)", 1, 30, localTimestamp(2, "11:00:00"), localTimestamp(2, "11:00:00")},
                   {"(null)", 1, 20, localTimestamp(2, "12:00:00"), localTimestamp(2, "12:00:00")},
               });
}

}  // namespace
}  // namespace velk
