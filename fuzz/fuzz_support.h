// What the fuzz targets share: the fixture data folder, input splitting and
// the checks of timestamp texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "fuzz_target.h"

namespace velk::fuzz {

// A data folder under /tmp, made on first use and removed at exit: a usage
// table with a few sessions around the present (tracker rows, an imported
// duplicate, odd values), the category and input databases, and a live
// session file. Every target that opens it opens it read-only.
const db::DataPaths& fixturePaths();

// Tight enough that a statement the fuzzer builds cannot stall a run.
inline db::QueryLimits fuzzLimits() { return db::QueryLimits{.timeoutSeconds = 1, .maxResultBytes = 64 << 20}; }

// Size, change time and name of every file in the fixture folder; equal
// fingerprints mean nothing wrote to it.
std::string fixtureFingerprint();

inline std::string_view asText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The pieces between separator bytes, empty pieces included, so that n
// separators always give n + 1 pieces.
std::vector<std::string> splitAt(std::string_view text, std::string_view separators);

// "yyyy-MM-ddTHH:mm:ss" with ASCII digits: the only form a range bound may take.
bool isTimestampText(std::string_view text);

// The text cut to a length that keeps a report readable.
std::string excerpt(std::string_view text, size_t limit = 300);

#ifndef VELK_LIBFUZZER
// Every target of the replay build, by name.
const std::map<std::string, TargetFunction>& registeredTargets();
#endif

}  // namespace velk::fuzz
