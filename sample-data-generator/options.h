// Command line of velk-sample-data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "clock.h"
#include "usage.h"

namespace velk::sampledata {

// Holds the generator's settings with their defaults, as returned by parseOptions, which reports a
// bad argument by throwing UsageError.
struct Options {
  std::filesystem::path out;
  int days = 90;
  int sessionsPerDay = 120;
  int apps = 40;
  int64_t keystrokesPerDay = 5000;
  int64_t mouseEventsPerDay = 8000;
  uint64_t seed = 1;
  double duplicateRatio = 0.2;
  UsageIndexes indexes = UsageIndexes::StartTime;
  // Empty when no end date is set, so no CivilDate value has to double as a marker.
  std::optional<CivilDate> endDate;
  bool liveSession = false;
  bool input = true;
  bool categories = true;
  bool force = false;
  bool help = false;
};

// Derives from std::runtime_error, so a handler for it must come before a more general one.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws UsageError naming the offending argument.
Options parseOptions(const std::vector<std::string>& args);

std::string helpText();

}  // namespace velk::sampledata
