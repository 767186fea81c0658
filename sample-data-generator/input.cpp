/*
 * Writes the input database: key and mouse events for the app sessions of the primary device, plus
 * word counts and cursor bins summed from those same events. writeInputDatabase shares out the
 * daily totals over the sessions. For each session Typist and Hand then invent events at offsets
 * from 0, fitInto moves them into the session, and each event is inserted and passed to its tally.
 * The tallies hold counts by hour and hand finished hours to a callback that inserts rows. This
 * needs events in time order, which the writing loop checks, and a final finish() on both tallies.
 */
#include "input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string>

#include "clock.h"
#include "sqlite_file.h"

namespace velk::sampledata {

// ---------------------------------------------------------------- tallies

void WordTally::add(const KeyEvent& event, const std::string& hour) {
  // Hour labels sort as text in time order. A word in progress is counted under the hour it began
  // in, so that hour must stay open: with a word begun at 09:00 and still being typed at 10:00,
  // only hours before 09:00 are handed out.
  if (hour != lastHour_) {
    lastHour_ = hour;
    emitBefore(word_.empty() ? hour : wordHour_);
  }
  // Secure input and a change of app both end the word, so no word mixes two apps or spans a
  // secure stretch.
  if (!word_.empty() && (event.secure || event.bundle != wordBundle_)) endWord();
  if (event.secure) return;
  if (event.keyCode == kDeleteKey) {
    if (!word_.empty()) word_.pop_back();
    return;
  }
  const auto c = static_cast<unsigned char>(event.ch);
  if (c < 0x80 && std::isalpha(c)) {
    if (word_.empty()) {
      wordHour_ = hour;
      wordBundle_ = event.bundle;
    }
    word_.push_back(static_cast<char>(std::tolower(c)));
    return;
  }
  // Keys without a character carry 0 and end the word here, as do digits: a1b counts as a and b.
  endWord();
}

// Counts the word still in progress, then hands out every hour left. Without this call the last
// hours would be missing from the table.
void WordTally::finish() {
  endWord();
  for (const auto& [hour, words] : counts_) {
    for (const auto& [key, count] : words) sink_(hour, key.first, key.second, count);
  }
  counts_.clear();
}

void WordTally::endWord() {
  if (word_.empty()) return;
  ++counts_[wordHour_][{word_, wordBundle_}];
  word_.clear();
}

// Hands out and drops the hours earlier than the given one. An hour must not come back after that,
// or its words would be handed out in a second set of rows.
void WordTally::emitBefore(const std::string& hour) {
  while (!counts_.empty() && counts_.begin()->first < hour) {
    const auto& [label, words] = *counts_.begin();
    for (const auto& [key, count] : words) sink_(label, key.first, key.second, count);
    counts_.erase(counts_.begin());
  }
}

void CursorTally::add(const MouseEvent& event, const std::string& hour) {
  if (hour != lastHour_) {
    lastHour_ = hour;
    emitBefore(&hour);
    // Set after emitBefore, which removes only earlier hours. The pointer stays good until the
    // hour changes, so samples within one hour need no lookup by label.
    current_ = &counts_[hour];
  }
  // Bins are non-negative and below 2^16; the bundle is offset past NULL.
  const auto binX = static_cast<uint64_t>(std::floor(event.x / kHeatmapBin));
  const auto binY = static_cast<uint64_t>(std::floor(event.y / kHeatmapBin));
  // Layout from the top: bundle + 1, screen in bits 32 to 39, binX in 16 to 31, binY in 0 to 15.
  // Bundle 4, screen 1 and bin (3, 2) give 5<<40 | 1<<32 | 3<<16 | 2. The bins are not masked, so
  // one that needed more than 16 bits would spill into its neighbour.
  const uint64_t packed = (static_cast<uint64_t>(event.bundle + 1) << 40) |
                          (static_cast<uint64_t>(event.screen & 0xFF) << 32) | (binX << 16) | binY;
  ++(*current_)[packed];
}

void CursorTally::finish() {
  emitBefore(nullptr);
  current_ = nullptr;
  lastHour_.clear();
}

void CursorTally::emitBefore(const std::string* hour) {
  std::vector<std::pair<uint64_t, int64_t>> bins;
  while (!counts_.empty() && (!hour || counts_.begin()->first < *hour)) {
    const auto& [label, packedBins] = *counts_.begin();
    bins.assign(packedBins.begin(), packedBins.end());
    // Sorting the packed numbers orders the rows by bundle, screen, column and row, so the output
    // does not depend on the order in which the bins are stored.
    std::sort(bins.begin(), bins.end());
    for (const auto& [packed, samples] : bins) {
      const Key key{static_cast<int32_t>(packed >> 40) - 1, static_cast<int>((packed >> 32) & 0xFF),
                    static_cast<int>((packed >> 16) & 0xFFFF), static_cast<int>(packed & 0xFFFF)};
      sink_(label, key, samples);
    }
    counts_.erase(counts_.begin());
  }
}

namespace {

// -------------------------------------------------------------- keyboard

// Virtual key codes of the ANSI layout, by character; shifted characters
// share their base key. -1 where there is no key.
constexpr std::array<int, 128> makeKeyCodes() {
  std::array<int, 128> codes{};
  for (int& c : codes) c = -1;
  const char* const letters = "asdfhgzxcv";
  for (int i = 0; i < 10; ++i) codes[static_cast<unsigned char>(letters[i])] = i;  // a..v: 0..9
  const std::pair<char, int> rest[] = {
      {'b', 11}, {'q', 12},  {'w', 13}, {'e', 14}, {'r', 15},  {'y', 16},  {'t', 17}, {'1', 18},
      {'2', 19}, {'3', 20},  {'4', 21}, {'6', 22}, {'5', 23},  {'=', 24},  {'9', 25}, {'7', 26},
      {'-', 27}, {'8', 28},  {'0', 29}, {']', 30}, {'o', 31},  {'u', 32},  {'[', 33}, {'i', 34},
      {'p', 35}, {'\n', 36}, {'l', 37}, {'j', 38}, {'\'', 39}, {'k', 40},  {';', 41}, {'\\', 42},
      {',', 43}, {'/', 44},  {'n', 45}, {'m', 46}, {'.', 47},  {'\t', 48}, {' ', 49}, {'`', 50},
      {'!', 18}, {'@', 19},  {'#', 20}, {'$', 21}, {'^', 22},  {'%', 23},  {'+', 24}, {'(', 25},
      {'&', 26}, {'_', 27},  {'*', 28}, {')', 29}, {'}', 30},  {'{', 33},  {'"', 39}, {':', 41},
      {'|', 42}, {'<', 43},  {'?', 44}, {'>', 47}, {'~', 50},
  };
  for (const auto& [ch, code] : rest) codes[static_cast<unsigned char>(ch)] = code;
  for (int c = 'A'; c <= 'Z'; ++c) codes[c] = codes[c - 'A' + 'a'];
  return codes;
}
constexpr std::array<int, 128> kKeyCodes = makeKeyCodes();

constexpr int kEscapeKey = 53;
constexpr int kFirstArrowKey = 123;  // left, right, down, up

double roundMillis(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

// Moves events whose ts are ascending offsets from 0 into
// [start, start + duration), squeezing them when they do not fit.
template <typename Event>
void fitInto(std::vector<Event>& events, double start, double duration, Rng& rng) {
  if (events.empty()) return;
  // A 100 s session has a window of 97.998 s. Events spanning 200 s are scaled by about 0.49,
  // while events spanning 40 s keep their pace and start at a random point within the spare 57.998
  // s. The small margins leave room for rounding to milliseconds.
  const double window = std::max(0.0, duration * 0.98 - 0.002);
  const double span = events.back().ts;
  const double scale = span > window && span > 0 ? window / span : 1.0;
  const double slack = window - span * scale;
  const double base = start + 0.001 + (slack > 0 ? rng.uniform(0, slack) : 0.0);
  for (Event& e : events) e.ts = roundMillis(base + e.ts * scale);
}

// Invents key events. type() splits a session into bursts, and typeText() fills pending_ with one
// word and its separator at a time and copies keys from it until the burst is used up. Sentence
// state carries over from one session to the next.
class Typist {
 public:
  explicit Typist(Rng& rng) : rng_(rng) {
    prose_ = WeightedPicker(zipfWeights(proseWords().size(), 1.0));
    code_ = WeightedPicker(zipfWeights(codeWords().size(), 0.9));
  }

  // `count` key events for one session, with times relative to its start.
  void type(int64_t count, int32_t bundle, Category category, std::vector<KeyEvent>& out) {
    out.clear();
    double t = 0;
    bool first = true;
    while (static_cast<int64_t>(out.size()) < count) {
      const int64_t left = count - static_cast<int64_t>(out.size());
      // At least 1, so every round makes progress, and capped so that the session gets exactly
      // count events.
      const int64_t burst =
          std::min<int64_t>(left, 1 + static_cast<int64_t>(rng_.lognormal(30, 0.8)));
      if (!first) t += rng_.lognormal(6.0, 1.0);
      first = false;
      const int32_t who = rng_.chance(0.02) ? kNoBundle : bundle;
      if (rng_.chance(0.012)) {
        typeSecret(burst, who, t, out);
      } else {
        const bool code = category == Category::Development && rng_.chance(0.7);
        const double enterChance = category == Category::Communication ? 0.10 : 0.03;
        typeText(burst, who, code, enterChance, t, out);
      }
    }
  }

 private:
  struct Key {
    int code;
    char ch;
    double gap;  // seconds since the previous key
  };

  // Writes key events with the secure flag and character 0, so the char column gets NULL and
  // WordTally skips them. If there is more than one key, the last is the newline key. It may use
  // less than the burst; type() counts what out really holds and goes on.
  void typeSecret(int64_t burst, int32_t bundle, double& t, std::vector<KeyEvent>& out) {
    const int64_t length = std::min<int64_t>(burst, rng_.between(8, 16));
    static constexpr char kSecretKeys[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int64_t i = 0; i < length; ++i) {
      const bool last = i == length - 1 && length > 1;
      const char c = kSecretKeys[rng_.below(sizeof kSecretKeys - 1)];
      t += rng_.lognormal(0.16, 0.3);
      out.push_back(
          {t, bundle, last ? kKeyCodes['\n'] : kKeyCodes[static_cast<unsigned char>(c)], 0, true});
    }
  }

  void typeText(int64_t burst, int32_t bundle, bool code, double enterChance, double& t,
                std::vector<KeyEvent>& out) {
    pending_.clear();
    size_t next = 0;
    for (int64_t i = 0; i < burst; ++i) {
      // A chunk holds at least one key, so pending_[0] exists after a refill. What is left of a
      // chunk when the burst ends is dropped by the next call.
      if (next == pending_.size()) {
        pending_.clear();
        next = 0;
        if (code)
          codeChunk();
        else
          proseChunk(enterChance);
      }
      const Key& key = pending_[next++];
      t += key.gap;
      out.push_back({t, bundle, key.code, key.ch, false});
    }
  }

  // c must be ASCII, since the table has 128 entries.
  void push(char c, double gap) {
    pending_.push_back({kKeyCodes[static_cast<unsigned char>(c)], c, gap});
  }

  // Types the word with an occasional slip. The wrong letter is followed by a delete, so the text
  // comes out unchanged: b, x, delete, u, i, l, d still counts as build in WordTally.
  void letters(const std::string& word) {
    for (size_t i = 0; i < word.size(); ++i) {
      // A typo now and then: a wrong letter, noticed and deleted.
      if (i > 0 && word.size() >= 3 && rng_.chance(0.012)) {
        push(static_cast<char>('a' + rng_.below(26)), rng_.lognormal(0.11, 0.35));
        pending_.push_back({kDeleteKey, 0, rng_.lognormal(0.3, 0.3)});
      }
      push(word[i], rng_.lognormal(i == 0 ? 0.16 : 0.11, 0.35));
    }
  }

  void proseChunk(double enterChance) {
    std::string word = proseWords()[prose_.pick(rng_)];
    if (rng_.chance(0.02)) word = std::to_string(rng_.below(10000));
    if (sentenceStart_)
      word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    sentenceStart_ = false;
    letters(word);
    if (rng_.chance(0.02)) {
      const int presses = rng_.between(1, 6);
      const int arrow = kFirstArrowKey + rng_.between(0, 3);
      for (int i = 0; i < presses; ++i) pending_.push_back({arrow, 0, rng_.lognormal(0.09, 0.3)});
    }
    // One draw picks the ending. With enterChance 0.10: below 0.07 a full stop, up to 0.12 a
    // comma, up to 0.22 a line break, up to 0.225 Escape, and otherwise, in 77.5% of cases, a
    // space.
    const double u = rng_.uniform();
    if (u < 0.07) {
      push('.', rng_.lognormal(0.12, 0.3));
      push(' ', rng_.lognormal(0.15, 0.3));
      sentenceStart_ = true;
    } else if (u < 0.12) {
      push(',', rng_.lognormal(0.12, 0.3));
      push(' ', rng_.lognormal(0.15, 0.3));
    } else if (u < 0.12 + enterChance) {
      push('\n', rng_.lognormal(0.5, 0.6));
      sentenceStart_ = true;
    } else if (u < 0.125 + enterChance) {
      pending_.push_back({kEscapeKey, 0, rng_.lognormal(0.4, 0.5)});
    } else {
      push(' ', rng_.lognormal(0.14, 0.35));
    }
  }

  void codeChunk() {
    letters(codeWords()[code_.pick(rng_)]);
    // Repeated entries raise the odds: a single space has 3 chances in 15. No entry may be empty,
    // because the code below reads the last character.
    static constexpr const char* kJoiners[] = {" ",   " ",  " ",  "(", ")",   ".",   "::", " = ",
                                               ";\n", ", ", "->", "_", "{\n", "}\n", "0"};
    const char* joiner = kJoiners[rng_.below(std::size(kJoiners))];
    for (const char* c = joiner; *c; ++c) push(*c, rng_.lognormal(0.17, 0.4));
    if (joiner[std::char_traits<char>::length(joiner) - 1] == '\n') {
      for (int i = rng_.between(0, 2); i > 0; --i) push('\t', rng_.lognormal(0.2, 0.3));
    }
  }

  Rng& rng_;
  WeightedPicker prose_;
  WeightedPicker code_;
  std::vector<Key> pending_;
  bool sentenceStart_ = true;
};

// ----------------------------------------------------------------- mouse

struct Screen {
  int id;
  double width;
  double height;
};
// Hand works with the index into this array; the id goes only into the events.
constexpr Screen kScreens[] = {{1, 2560, 1440}, {2, 1920, 1080}};

struct Spot {
  double x;
  double y;
  double spread;
};

// Invents mouse events as a chain of gestures, each moving the pointer to a target and then
// perhaps clicking, scrolling or dragging. Pointer position and screen carry over between
// sessions, so unless the screen changes, a path starts where the last gesture ended.
class Hand {
 public:
  Hand(uint64_t seed, Rng& rng) : seed_(seed), rng_(rng) {
    x_ = kScreens[0].width / 2;
    y_ = kScreens[0].height / 2;
  }

  // `count` mouse events for one session, with times relative to its start.
  void use(int64_t count, int32_t bundle, uint32_t app, std::vector<MouseEvent>& out) {
    out.clear();
    // Apps 2, 5, 8 and so on prefer the second screen, the others the first; about four sessions
    // in five begin on the preferred one.
    const int preferred = app % 3 == 2 ? 1 : 0;
    setScreen(rng_.chance(0.8) ? preferred : 1 - preferred);
    spots_ = spotsFor(app, screen_);
    spotPicker_ = WeightedPicker(zipfWeights(spots_.size(), 1.0));
    double t = 0;
    while (static_cast<int64_t>(out.size()) < count) {
      // Each gesture adds at least four moves until emit() reaches count, so the loop ends.
      gesture(count, rng_.chance(0.015) ? kNoBundle : bundle, t, out);
      t += rng_.lognormal(1.2, 1.0);
    }
  }

 private:
  void setScreen(int index) {
    if (index == screen_) return;
    screen_ = index;
    x_ = rng_.uniform(0, kScreens[index].width);
    y_ = rng_.uniform(0, kScreens[index].height);
  }

  // Where this app's controls sit on a screen: a toolbar, a sidebar, the
  // content area and a couple of app-specific places.
  std::vector<Spot> spotsFor(uint32_t app, int screen) const {
    // A separate generator seeded from the app and screen gives an app the same places in every
    // session and takes no draws from rng_. The shift leaves the low byte to the screen number.
    Rng local(seed_ ^ (uint64_t{app} << 8) ^ static_cast<uint64_t>(screen), RngStream::Mouse);
    const Screen& s = kScreens[screen];
    std::vector<Spot> spots = {
        {s.width * local.uniform(0.35, 0.65), s.height * local.uniform(0.35, 0.6), 160},
        {local.uniform(40, 260), s.height * local.uniform(0.2, 0.8), 60},
        {s.width * local.uniform(0.1, 0.9), local.uniform(25, 70), 40},
        {s.width * local.uniform(0.05, 0.95), s.height * local.uniform(0.05, 0.95), 50},
        {s.width * local.uniform(0.3, 0.7), s.height - local.uniform(20, 60), 70},
    };
    return spots;
  }

  void target(double& x, double& y) {
    const Screen& s = kScreens[screen_];
    if (rng_.chance(0.2)) {
      x = rng_.uniform(0, s.width);
      y = rng_.uniform(0, s.height);
    } else {
      const Spot& spot = spots_[spotPicker_.pick(rng_)];
      x = spot.x + rng_.normal() * spot.spread;
      y = spot.y + rng_.normal() * spot.spread * 0.6;
    }
  }

  void emit(int64_t count, int32_t bundle, int kind, double t, std::vector<MouseEvent>& out) {
    // Past count nothing is written, so a session can stop in the middle of a gesture. The clamp
    // below writes back to x_ and y_ and keeps bins from going negative in CursorTally; on the
    // first screen x ends at 2559.9.
    if (static_cast<int64_t>(out.size()) >= count) return;
    const Screen& s = kScreens[screen_];
    // One decimal, strictly inside the screen.
    x_ = std::clamp(std::round(x_ * 10) / 10, 0.0, s.width - 0.1);
    y_ = std::clamp(std::round(y_ * 10) / 10, 0.0, s.height - 0.1);
    out.push_back({t, bundle, kind, x_, y_, s.id});
  }

  void path(int64_t count, int32_t bundle, int kind, double toX, double toY, int steps, double& t,
            std::vector<MouseEvent>& out) {
    const double fromX = x_, fromY = y_;
    const double bend = rng_.normal() * 0.15;
    for (int i = 1; i <= steps; ++i) {
      const double f = static_cast<double>(i) / steps;
      // Eased steps start fast and slow down: halfway through the steps, 75% of the way is done.
      // The wobble pushes sideways, most in the middle. From (0, 0) to (100, 0) with bend 0.1, the
      // middle step lands at (75, 10) before jitter.
      const double eased = 1 - (1 - f) * (1 - f);
      const double wobble = std::sin(f * 3.14159) * bend;
      x_ = fromX + (toX - fromX) * eased - (toY - fromY) * wobble + rng_.normal() * 0.8;
      y_ = fromY + (toY - fromY) * eased + (toX - fromX) * wobble + rng_.normal() * 0.8;
      t += rng_.lognormal(0.012, 0.3);
      emit(count, bundle, kind, t, out);
    }
    x_ = toX;
    y_ = toY;
  }

  void gesture(int64_t count, int32_t bundle, double& t, std::vector<MouseEvent>& out) {
    if (rng_.chance(0.05)) setScreen(1 - screen_);
    double x = 0, y = 0;
    target(x, y);
    path(count, bundle, kMove, x, y, rng_.between(4, 24), t, out);
    // Shares: 40% click, 18% scroll, 4% drag, and the other 38% only move.
    const double u = rng_.uniform();
    if (u < 0.40) {
      const int clicks = rng_.chance(0.08) ? 2 : 1;
      for (int i = 0; i < clicks; ++i) {
        t += rng_.lognormal(i == 0 ? 0.15 : 0.08, 0.4);
        emit(count, bundle, kDown, t, out);
        t += rng_.lognormal(0.09, 0.3);
        emit(count, bundle, kUp, t, out);
      }
    } else if (u < 0.58) {
      for (int i = rng_.between(3, 20); i > 0; --i) {
        t += rng_.lognormal(0.03, 0.4);
        emit(count, bundle, kScroll, t, out);
      }
    } else if (u < 0.62) {
      t += rng_.lognormal(0.15, 0.4);
      emit(count, bundle, kDown, t, out);
      target(x, y);
      path(count, bundle, kDrag, x, y, rng_.between(4, 20), t, out);
      t += rng_.lognormal(0.1, 0.3);
      emit(count, bundle, kUp, t, out);
    }
  }

  uint64_t seed_;
  Rng& rng_;
  int screen_ = 0;
  double x_ = 0;
  double y_ = 0;
  std::vector<Spot> spots_;
  WeightedPicker spotPicker_;
};

// -------------------------------------------------------------- planning

// How much typing and pointing each category of app sees.
constexpr double kTyping[kCategoryCount] = {1.0, 1.1, 0.05, 0.8, 0.35, 0.2};
// Both tables are indexed by Category, in the order of its enumerators; here 1.3 belongs to
// Browsing.
constexpr double kPointing[kCategoryCount] = {0.6, 0.6, 0.5, 0.9, 1.3, 1.0};

// Shares `perDay` events a day out over the primary device's app sessions:
// busier days get more, and within a day longer sessions in apps of the
// right kind get more.
std::vector<int64_t> share(const Timeline& timeline, const Catalog& catalog,
                           const std::vector<size_t>& sessions, int64_t perDay,
                           const double (&affinity)[kCategoryCount]) {
  // Runs parallel to sessions, whose entries are indices into timeline.sessions. Sessions that get
  // nothing stay at 0.
  std::vector<int64_t> result(sessions.size(), 0);
  std::vector<double> dayWeights;
  for (const Day& day : timeline.days) dayWeights.push_back(day.weight);
  const auto byDay = apportion(perDay * static_cast<int64_t>(timeline.days.size()), dayWeights);

  std::vector<std::vector<size_t>> members(timeline.days.size());
  for (size_t i = 0; i < sessions.size(); ++i) {
    members[static_cast<size_t>(timeline.sessions[sessions[i]].day)].push_back(i);
  }
  for (size_t d = 0; d < timeline.days.size(); ++d) {
    const Day& day = timeline.days[d];
    // Skips days without sessions, whose quota is not passed to others, and guards the division by
    // planned. With 600 events, 10 planned and 5 kept, the day gets 300.
    if (members[d].empty() || day.planned == 0) continue;
    // A day cut short (today) gets its share of what was kept.
    const auto total = static_cast<int64_t>(
        std::llround(static_cast<double>(byDay[d]) * static_cast<double>(day.kept) /
                     static_cast<double>(day.planned)));
    std::vector<double> weights;
    for (size_t i : members[d]) {
      const Session& s = timeline.sessions[sessions[i]];
      // Sessions longer than half an hour count as half an hour: two hours in a Development app
      // weigh 1800 for typing, ten minutes in a Communication app 600 x 1.1 = 660.
      weights.push_back(std::min(s.duration, 1800.0) *
                        affinity[static_cast<int>(catalog.apps[s.name].category)]);
    }
    const auto parts = apportion(total, weights);
    for (size_t k = 0; k < parts.size(); ++k) result[members[d][k]] = parts[k];
  }
  return result;
}

// bundle must be a real index into the apps; bindBundle deals with kNoBundle first. The view
// points into the catalog.
std::string_view bundleText(const Catalog& catalog, int32_t bundle) {
  return catalog.apps[static_cast<size_t>(bundle)].bundleId;
}

}  // namespace

InputStats writeInputDatabase(const std::filesystem::path& file, const Timeline& timeline,
                              const Catalog& catalog, const InputOptions& options) {
  InputStats stats;
  SqliteFile db(file);
  db.exec(
      "CREATE TABLE keystroke_events (ts REAL, bundle_id TEXT, key_code INTEGER, char TEXT, "
      "secure_input INTEGER)");
  db.exec(
      "CREATE TABLE mouse_events (ts REAL, bundle_id TEXT, kind INTEGER, x REAL, y REAL, "
      "screen_id INTEGER)");
  db.exec("CREATE TABLE typed_words (word TEXT, bundle_id TEXT, hour_bucket TEXT, count INTEGER)");
  db.exec(
      "CREATE TABLE cursor_heatmap_bins (hour_bucket TEXT, bundle_id TEXT, screen_id INTEGER, "
      "bin_x INTEGER, bin_y INTEGER, samples INTEGER)");
  {
    // The statements live in this inner block so that they are gone before db.finish() runs.
    Statement insertKey(db,
                        "INSERT INTO keystroke_events (ts, bundle_id, key_code, char, "
                        "secure_input) VALUES (?, ?, ?, ?, ?)");
    Statement insertMouse(db,
                          "INSERT INTO mouse_events (ts, bundle_id, kind, x, y, screen_id) "
                          "VALUES (?, ?, ?, ?, ?, ?)");
    Statement insertWord(db,
                         "INSERT INTO typed_words (word, bundle_id, hour_bucket, count) "
                         "VALUES (?, ?, ?, ?)");
    Statement insertBin(db,
                        "INSERT INTO cursor_heatmap_bins (hour_bucket, bundle_id, screen_id, "
                        "bin_x, bin_y, samples) VALUES (?, ?, ?, ?, ?, ?)");
    auto bindBundle = [&](Statement& statement, int index, int32_t bundle) {
      if (bundle == kNoBundle)
        statement.bindNull(index);
      else
        statement.bindText(index, bundleText(catalog, bundle));
    };

    WordTally words(
        [&](const std::string& hour, const std::string& word, int32_t bundle, int64_t count) {
          insertWord.bindText(1, word).bindText(3, hour).bindInt(4, count);
          bindBundle(insertWord, 2, bundle);
          insertWord.run();
          ++stats.typedWordRows;
        });
    CursorTally cursor([&](const std::string& hour, const CursorTally::Key& key, int64_t samples) {
      const auto& [bundle, screen, binX, binY] = key;
      insertBin.bindText(1, hour).bindInt(3, screen).bindInt(4, binX).bindInt(5, binY).bindInt(
          6, samples);
      bindBundle(insertBin, 2, bundle);
      insertBin.run();
      ++stats.heatmapRows;
    });

    std::vector<size_t> primary;
    for (size_t i = 0; i < timeline.sessions.size(); ++i) {
      const Session& s = timeline.sessions[i];
      // App sessions only, because s.name is used below as an index into catalog.apps.
      if (s.device == kPrimaryDevice && s.stream == StreamType::App) primary.push_back(i);
    }
    const auto keyCounts = share(timeline, catalog, primary, options.keystrokesPerDay, kTyping);
    const auto mouseCounts =
        share(timeline, catalog, primary, options.mouseEventsPerDay, kPointing);

    // Separate streams keep the two kinds of event independent: another keystroke count leaves the
    // mouse events as they were.
    Rng keyRng(options.seed, RngStream::Keystrokes);
    Rng mouseRng(options.seed, RngStream::Mouse);
    Typist typist(keyRng);
    Hand hand(options.seed, mouseRng);
    HourBuckets keyHours, mouseHours;
    std::vector<KeyEvent> keys;
    std::vector<MouseEvent> moves;
    double lastKey = 0, lastMove = 0;
    for (size_t k = 0; k < primary.size(); ++k) {
      const Session& s = timeline.sessions[primary[k]];
      const auto bundle = static_cast<int32_t>(s.name);
      if (keyCounts[k] > 0) {
        typist.type(keyCounts[k], bundle, catalog.apps[s.name].category, keys);
        fitInto(keys, s.start, s.duration, keyRng);
        for (const KeyEvent& e : keys) {
          // Equal times pass, since squeezing and rounding can produce them. The check also guards
          // the tallies, which rely on hours that do not go back; sessions that overlap or come
          // unsorted can trip it.
          if (e.ts < lastKey) throw std::logic_error("key events out of time order");
          lastKey = e.ts;
          insertKey.bindDouble(1, e.ts).bindInt(3, e.keyCode).bindInt(5, e.secure ? 1 : 0);
          bindBundle(insertKey, 2, e.bundle);
          const char ch[1] = {e.ch};
          if (e.ch)
            insertKey.bindText(4, std::string_view(ch, 1));
          else
            insertKey.bindNull(4);
          insertKey.run();
          words.add(e, keyHours.label(e.ts));
        }
        stats.keystrokes += static_cast<int64_t>(keys.size());
      }
      if (mouseCounts[k] > 0) {
        hand.use(mouseCounts[k], bundle, s.name, moves);
        fitInto(moves, s.start, s.duration, mouseRng);
        for (const MouseEvent& e : moves) {
          if (e.ts < lastMove) throw std::logic_error("mouse events out of time order");
          lastMove = e.ts;
          insertMouse.bindDouble(1, e.ts)
              .bindInt(3, e.kind)
              .bindDouble(4, e.x)
              .bindDouble(5, e.y)
              .bindInt(6, e.screen);
          bindBundle(insertMouse, 2, e.bundle);
          insertMouse.run();
          cursor.add(e, mouseHours.label(e.ts));
        }
        stats.mouseEvents += static_cast<int64_t>(moves.size());
      }
    }
    // Both must run before the block ends, as their callbacks still insert rows through its
    // statements.
    words.finish();
    cursor.finish();
  }
  db.finish();
  return stats;
}

}  // namespace velk::sampledata
