// The usage and category databases.
#pragma once

#include <cstdint>
#include <filesystem>

#include "catalog.h"
#include "timeline.h"

namespace velk::sampledata {

enum class UsageIndexes { None, StartTime, Full };

struct UsageStats {
  int64_t rows = 0;
  int64_t duplicates = 0;  // imported twins of directly observed sessions
};

UsageStats writeUsageDatabase(const std::filesystem::path& file, const Timeline& timeline,
                              const Catalog& catalog, UsageIndexes indexes, uint64_t seed);

// Returns the number of mappings written.
int64_t writeCategoryDatabase(const std::filesystem::path& file, const Catalog& catalog);

}  // namespace velk::sampledata
