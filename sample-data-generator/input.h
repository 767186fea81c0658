// Keyboard and mouse activity on the primary device, placed inside its
// app_usage sessions, and the hourly tables derived from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog.h"
#include "random.h"
#include "timeline.h"

namespace velk::sampledata {

inline constexpr int32_t kNoBundle = -1;  // bundle_id NULL
inline constexpr int kDeleteKey = 51;

struct KeyEvent {
  double ts = 0;  // Unix seconds
  int32_t bundle = kNoBundle;
  int keyCode = 0;
  char ch = 0;  // 0 = no character (char NULL)
  bool secure = false;
};

enum MouseKind : int { kMove = 0, kDown = 1, kUp = 2, kScroll = 3, kDrag = 4 };

struct MouseEvent {
  double ts = 0;
  int32_t bundle = kNoBundle;
  int kind = kMove;
  double x = 0;
  double y = 0;
  int screen = 1;
};

inline constexpr int kHeatmapBin = 32;  // pixels per heatmap bin side

// Counts typed words per (hour, word, bundle) from key events fed in time
// order. A word is a run of ASCII letters, lower-cased; Delete removes its
// last letter; any other key, a secure-input key or a change of app ends it.
// It is counted in the local hour of its first letter.
class WordTally {
 public:
  using Sink = std::function<void(const std::string& hour, const std::string& word, int32_t bundle,
                                  int64_t count)>;
  explicit WordTally(Sink sink) : sink_(std::move(sink)) {}

  void add(const KeyEvent& event, const std::string& hour);
  // Ends the open word and emits everything left.
  void finish();

 private:
  void endWord();
  void emitBefore(const std::string& hour);

  Sink sink_;
  std::map<std::string, std::map<std::pair<std::string, int32_t>, int64_t>> counts_;
  std::string word_;
  std::string wordHour_;
  int32_t wordBundle_ = kNoBundle;
  std::string lastHour_;
};

// Counts mouse events (every kind is one sample) per (hour, bundle, screen,
// 32-pixel bin), fed in time order.
class CursorTally {
 public:
  using Key = std::tuple<int32_t, int, int, int>;  // bundle, screen, bin x, bin y
  using Sink = std::function<void(const std::string& hour, const Key& key, int64_t samples)>;
  explicit CursorTally(Sink sink) : sink_(std::move(sink)) {}

  void add(const MouseEvent& event, const std::string& hour);
  void finish();

 private:
  void emitBefore(const std::string* hour);

  Sink sink_;
  // Bins per hour, keyed by the packed Key (which keeps the Key's order).
  std::map<std::string, std::unordered_map<uint64_t, int64_t>> counts_;
  std::unordered_map<uint64_t, int64_t>* current_ = nullptr;
  std::string lastHour_;
};

struct InputOptions {
  int64_t keystrokesPerDay = 5000;
  int64_t mouseEventsPerDay = 8000;
  uint64_t seed = 1;
};

struct InputStats {
  int64_t keystrokes = 0;
  int64_t mouseEvents = 0;
  int64_t typedWordRows = 0;
  int64_t heatmapRows = 0;
};

// Writes the four input tables into a new SQLite file.
InputStats writeInputDatabase(const std::filesystem::path& file, const Timeline& timeline,
                              const Catalog& catalog, const InputOptions& options);

}  // namespace velk::sampledata
