// The one rule for the session still in progress, shared by every tool.
//
// A figure that totals recorded time over a range holding the present moment
// includes the session in progress where it belongs (its app, stream,
// category and day), counting only the part inside the range. Tools that
// list or classify recorded sessions, and the hour and weekday
// distributions, leave it out and say so in a notice.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/database.h"
#include "json/table.h"
#include "time/range.h"
#include "tools/args.h"
#include "tools/fragments.h"

namespace velk::tools {

struct LiveInRange {
  LiveSession session;
  // The seconds inside the range, up to the one clock reading every figure
  // of the call uses.
  double seconds = 0;
  // The same seconds per local calendar day ("yyyy-MM-dd"), in order: a
  // session that runs past midnight counts on both days.
  std::vector<std::pair<std::string, double>> days;
};

// The session in progress when the range holds the present moment and the
// session has run for a while inside it; nothing otherwise (no file, a
// start in the future). The file is read only when the range holds now.
std::optional<LiveInRange> liveInRange(const db::Database& db, const time::TimeRange& range);
// The same for a given clock reading (Unix seconds) and session file.
std::optional<LiveInRange> liveInRange(const std::string& sessionPath, const time::TimeRange& range, double nowSeconds);

// For tools that leave the session in progress out: a notice naming its app
// and its minutes in the range, when it overlaps the range.
void noteLiveLeftOut(Arguments args, const db::Database& db, const time::TimeRange& range);

// Adds `seconds` to the first row whose `keyColumn` text equals `key` (and
// whose `dayColumn` text equals `day` when that is given), or appends a row
// with the key, the day, the seconds and a session_count of 1. Order kept.
void addSecondsToRow(json::Table& rows, std::string_view keyColumn, const std::string& key, double seconds,
                     std::string_view dayColumn = {}, const std::string& day = {});

// The category the live app is mapped to, "Uncategorized" when none (or
// without the category database).
std::string liveCategory(const db::Database& db, const std::string& app);

}  // namespace velk::tools
