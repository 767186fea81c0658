// The person's week: which days they were at the computer, when, on which
// device, using what, and how each session reached the usage table.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

#include "catalog.h"
#include "clock.h"
#include "random.h"

namespace velk::sampledata {

enum class StreamType : uint8_t { App, Web, Media };
const char* streamTypeName(StreamType stream);

// How a session is recorded: by the in-app tracker only, by it and again by
// the system's activity store (two rows), by the activity store only, or by
// an old tracker build that wrote no metadata hash.
enum class Origin : uint8_t { Direct, Twinned, Imported, Unhashed };

inline constexpr int kDeviceCount = 3;
inline constexpr uint8_t kPrimaryDevice = 0;  // the desk machine that also logs input

struct Session {
  double start = 0;     // Unix seconds, millisecond precision
  double duration = 0;  // seconds
  uint32_t name = 0;    // Catalog::name index
  int32_t day = 0;      // Timeline::days index it was planned on
  StreamType stream = StreamType::App;
  uint8_t device = kPrimaryDevice;
  Origin origin = Origin::Direct;
};

struct Day {
  CivilDate date;
  std::time_t midnight = 0;
  int weekday = 0;           // 0 = Sunday
  bool clockChange = false;  // not 24 hours long
  double weight = 0;         // share of the period's activity; 0 = day off
  int64_t planned = 0;       // sessions planned
  int64_t kept = 0;          // sessions left after the cutoff and clean-up
};

struct TimelineOptions {
  int days = 90;
  int sessionsPerDay = 120;
  double duplicateRatio = 0.2;
  CivilDate lastDay;
  double cutoff = 0;  // nothing is recorded at or after this instant
  uint64_t seed = 1;
};

struct Timeline {
  std::vector<Day> days;          // oldest first; the last is lastDay
  std::vector<Session> sessions;  // sorted by start
};

// Sessions on one device and stream never overlap, and no two sessions share
// a name and a start second.
Timeline buildTimeline(const TimelineOptions& options, const Catalog& catalog);

enum class Context : uint8_t { Work, Evening, Weekend };
Context contextAt(int weekday, int hour);

// Chooses what a session is about, weighting apps by popularity and by how
// well their category suits the time of day.
class AppChooser {
 public:
  explicit AppChooser(const Catalog& catalog);

  uint32_t app(Context context, Rng& rng) const;
  bool hasMedia() const { return !media_.empty(); }
  uint32_t media(Rng& rng) const;
  uint32_t url(Rng& rng) const;
  // For long focused stretches: work apps on weekdays, leisure otherwise.
  bool hasFocus(bool work) const { return !(work ? work_ : leisure_).empty(); }
  uint32_t focus(bool work, Rng& rng) const;

 private:
  const Catalog& catalog_;
  WeightedPicker byContext_[3];
  WeightedPicker media_, work_, leisure_, urls_;
};

}  // namespace velk::sampledata
