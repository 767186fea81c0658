/*
 * Builds two SQLite files from a generated timeline and catalog: a usage table with session rows,
 * and a map from app to category. All random values for the usage table come from one seeded
 * generator, so an added or reordered draw shifts the ones after it. Sessions are grouped by day
 * and written in two passes per day, with the origin deciding which pass takes a session; a
 * twinned one goes through both. In both writers the prepared statement lives in an inner block
 * that closes before finish() is called.
 */
#include "usage.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "clock.h"
#include "random.h"
#include "sqlite_file.h"

namespace velk::sampledata {
namespace {

constexpr const char* kDirectObservation = "direct_observation";

// Formats two random draws as an upper-case version 4 UUID. The masks set the version digit to 4
// and the top two bits of the low half to 10, so the fourth group starts with 8, 9, A or B.
std::string uuid(Rng& rng) {
  const uint64_t hi = (rng.next() & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;
  const uint64_t lo = (rng.next() & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
  char text[40];
  std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX",
                static_cast<unsigned long long>(hi >> 32),
                static_cast<unsigned long long>((hi >> 16) & 0xFFFF),
                static_cast<unsigned long long>(hi & 0xFFFF),
                static_cast<unsigned long long>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
  return text;
}

// Two draws give 32 lower-case hex digits, which fit the buffer with their terminator.
std::string hexHash(Rng& rng) {
  char text[40];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(rng.next()),
                static_cast<unsigned long long>(rng.next()));
  return text;
}

}  // namespace

UsageStats writeUsageDatabase(const std::filesystem::path& file, const Timeline& timeline,
                              const Catalog& catalog, UsageIndexes indexes, uint64_t seed) {
  UsageStats stats;
  Rng rng(seed, RngStream::Rows);
  std::vector<std::string> devices;
  // Drawn before any row, so the ids depend on the seed and not on the sessions. A session's
  // device is an index into this list and must be below kDeviceCount.
  for (int i = 0; i < kDeviceCount; ++i) devices.push_back(uuid(rng));

  SqliteFile db(file);
  db.exec(
      "CREATE TABLE usage (id INTEGER PRIMARY KEY AUTOINCREMENT, app_name TEXT NOT NULL, "
      "duration_seconds REAL NOT NULL, start_time TEXT NOT NULL, stream_type TEXT NOT NULL, "
      "source_timestamp REAL, device_id TEXT, metadata_hash TEXT)");
  {
    Statement insert(db,
                     "INSERT INTO usage (app_name, duration_seconds, start_time, stream_type, "
                     "source_timestamp, device_id, metadata_hash) VALUES (?, ?, ?, ?, ?, ?, ?)");
    std::string startTime, hash;
    // Reads startTime by reference, so the caller must set it before each call. nullDevice is the
    // probability of a NULL device, not a flag, and a null metadataHash is stored as SQL NULL.
    auto row = [&](const Session& s, double duration, double sourceTimestamp, double nullDevice,
                   const char* metadataHash) {
      insert.bindText(1, catalog.name(s.name))
          .bindDouble(2, duration)
          .bindText(3, startTime)
          .bindText(4, streamTypeName(s.stream))
          .bindDouble(5, sourceTimestamp);
      if (rng.chance(nullDevice))
        insert.bindNull(6);
      else
        insert.bindText(6, devices[s.device]);
      if (metadataHash)
        insert.bindText(7, metadataHash);
      else
        insert.bindNull(7);
      insert.run();
      ++stats.rows;
    };

    // Each day the tracker's own rows come first, then that day's import
    // from the activity store, so ids are not in start order across the two.
    std::vector<std::vector<size_t>> byDay(timeline.days.size());
    for (size_t i = 0; i < timeline.sessions.size(); ++i) {
      // A session's day must be a valid index into timeline.days.
      byDay[static_cast<size_t>(timeline.sessions[i].day)].push_back(i);
    }
    for (const auto& members : byDay) {
      for (size_t i : members) {
        const Session& s = timeline.sessions[i];
        if (s.origin == Origin::Imported) continue;
        startTime = formatLocalDateTime(s.start);
        // Keeps milliseconds: an offset of 12.34567 s is stored as 12.346.
        const double source = std::round((s.start - kReferenceDateOffset) * 1000.0) / 1000.0;
        const bool unhashed = s.origin == Origin::Unhashed;
        row(s, s.duration, source, unhashed ? 0.3 : 0.003, unhashed ? nullptr : kDirectObservation);
      }
      for (size_t i : members) {
        const Session& s = timeline.sessions[i];
        // Twinned sessions were already written by the first pass and get their second row here.
        if (s.origin != Origin::Imported && s.origin != Origin::Twinned) continue;
        // The activity store keeps whole seconds and measures a little
        // differently from the tracker.
        startTime = formatLocalDateTime(s.start);
        const double source = std::floor(s.start) - kReferenceDateOffset;
        double duration = std::round(s.duration);
        // Shifts the unrounded duration: 10.4 s with a draw of -1.5 gives 8.9, stored as 9.
        if (s.origin == Origin::Twinned) duration = std::round(s.duration + rng.uniform(-1.5, 1.5));
        hash = hexHash(rng);
        // A duration that rounds to 0 or below is stored as 1 second.
        row(s, std::max(1.0, duration), source, 0.04, hash.c_str());
        // row() has already counted this row, so a twinned session adds 2 to rows and 1 to
        // duplicates.
        if (s.origin == Origin::Twinned) ++stats.duplicates;
      }
    }
  }
  if (indexes != UsageIndexes::None) {
    // Built after the inserts, so they need not maintain it; Full gets this index as well as the
    // next.
    db.exec("CREATE INDEX idx_usage_start_time ON usage(start_time)");
  }
  if (indexes == UsageIndexes::Full) {
    db.exec("CREATE INDEX idx_usage_app_start ON usage(app_name, start_time)");
  }
  db.finish();
  return stats;
}

int64_t writeCategoryDatabase(const std::filesystem::path& file, const Catalog& catalog) {
  int64_t rows = 0;
  SqliteFile db(file);
  db.exec("CREATE TABLE app_category_map (app_name TEXT PRIMARY KEY, category TEXT)");
  {
    Statement insert(db, "INSERT INTO app_category_map (app_name, category) VALUES (?, ?)");
    // Both lists share one table keyed by app_name, so a mapped bundle id may occur once across
    // the two.
    for (const auto* list : {&catalog.apps, &catalog.unusedMapped}) {
      for (const App& app : *list) {
        if (!app.mapped) continue;
        insert.bindText(1, app.bundleId).bindText(2, categoryName(app.category)).run();
        ++rows;
      }
    }
  }
  db.finish();
  return rows;
}

}  // namespace velk::sampledata
