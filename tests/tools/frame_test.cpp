#include <gtest/gtest.h>

#include "support/fixture.h"

namespace velk::tools {
namespace {

using testing::at;
using testing::DataFolder;
using testing::num;
using testing::Session;

// An empty app_name means no filter. Matched loosely it would pick the app
// with the most recorded time and hide every other one.
TEST(AppFilter, AnEmptyNameFiltersNothing) {
  DataFolder folder;
  folder.add({Session{"com.example.Big", 500, testing::localTimestamp(2, "09:00:00")},
              Session{"com.example.Small", 100, testing::localTimestamp(2, "10:00:00")}});
  auto db = folder.open();
  for (const char* args : {R"({"app_name": "", "since": "7d"})", R"({"since": "7d"})"}) {
    EXPECT_EQ(num(at(testing::callTool("get_sessions", args, *db), "count")), 2) << args;
    auto hours = at(testing::callTool("get_hourly_distribution", args, *db), "hours");
    EXPECT_EQ(hours.asArray().size(), 2u) << args;
    EXPECT_TRUE(at(testing::callTool("get_typical_day", args, *db), "app_name").isNull()) << args;
    EXPECT_EQ(at(testing::callTool("get_heatmap", args, *db), "cells").asArray().size(), 2u) << args;
    EXPECT_EQ(at(testing::callTool("get_daily_trend", args, *db), "days").asArray().size(), 1u) << args;
  }
  // A real name still filters, loosely resolved.
  auto typical = testing::callTool("get_typical_day", R"({"app_name": "small"})", *db);
  EXPECT_EQ(at(typical, "app_name").asString(), "com.example.Small");
  EXPECT_EQ(at(typical, "hours").asArray().size(), 1u);
}

}  // namespace
}  // namespace velk::tools
