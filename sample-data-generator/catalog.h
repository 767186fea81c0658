// The things sessions are about: applications (bundle identifiers, most
// popular first, each with a category), web addresses, and the words the
// typist uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "random.h"

namespace velk::sampledata {

enum class Category : uint8_t {
  Development,
  Communication,
  Entertainment,
  Productivity,
  Browsing,
  Utilities,
};
inline constexpr int kCategoryCount = 6;
const char* categoryName(Category category);

struct App {
  std::string bundleId;
  Category category = Category::Utilities;
  bool media = false;  // plays audio or video; used for media_usage sessions
  bool mapped = true;  // listed in the category table
};

struct Catalog {
  std::vector<App> apps;          // used by sessions, most popular first
  std::vector<App> unusedMapped;  // in the category table, never used
  std::vector<std::string> urls;  // web_usage session names
  std::vector<double> urlWeights;

  // Session names are indices: apps first, then urls.
  uint32_t urlIndex(size_t i) const { return static_cast<uint32_t>(apps.size() + i); }
  bool isUrl(uint32_t name) const { return name >= apps.size(); }
  const std::string& name(uint32_t index) const {
    return index < apps.size() ? apps[index].bundleId : urls[index - apps.size()];
  }
};

inline constexpr int kMaxApps = 500;

// `appCount` apps (1..kMaxApps): a fixed list first, then made-up ones.
Catalog buildCatalog(int appCount, Rng& rng);

// Word lists for typed text, most frequent first.
const std::vector<const char*>& proseWords();
const std::vector<const char*>& codeWords();

}  // namespace velk::sampledata
