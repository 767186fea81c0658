/*
 * Builds a plausible history of computer use from a seed and a catalog. planDays gives each date a
 * share of the total sessions, DayPlanner turns each share into sessions with a start, length,
 * name, device and origin, and tidy then removes overlaps and near twins across the whole list.
 * AppChooser supplies the names, weighted by popularity and context. Planning and tidying draw
 * from one shared random stream, so the days must be planned in order and tidy must run last for a
 * seed to repeat its result.
 */
#include "timeline.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_set>
#include <utility>

namespace velk::sampledata {
namespace {

// Relative activity per local hour.
constexpr double kWeekdayHours[24] = {0.25, 0.08, 0.03, 0.01, 0.01, 0.02, 0.08, 0.35,
                                      0.90, 1.50, 1.70, 1.60, 0.45, 1.00, 1.50, 1.60,
                                      1.50, 1.20, 0.60, 0.55, 0.80, 0.90, 0.70, 0.40};
constexpr double kWeekendHours[24] = {0.40, 0.20, 0.08, 0.02, 0.01, 0.01, 0.02, 0.08,
                                      0.25, 0.50, 0.70, 0.80, 0.70, 0.70, 0.80, 0.80,
                                      0.70, 0.60, 0.60, 0.80, 1.10, 1.20, 0.90, 0.60};

// How much each category is used in each context (Work, Evening, Weekend).
constexpr double kCategoryFit[kCategoryCount][3] = {
    {1.00, 0.25, 0.15},  // Development
    {1.00, 0.60, 0.50},  // Communication
    {0.12, 1.60, 2.00},  // Entertainment
    {1.00, 0.35, 0.35},  // Productivity
    {1.00, 1.30, 1.40},  // Browsing
    {1.00, 0.80, 0.80},  // Utilities
};

// Rows follow Context and columns follow StreamType, because the picked column is cast straight to
// the enum. Reordering either enum means reordering this table.
constexpr double kStreamMix[3][3] = {
    // app, web, media
    {0.78, 0.18, 0.04},  // Work
    {0.62, 0.26, 0.12},  // Evening
    {0.60, 0.28, 0.12},  // Weekend
};

// Desk machine, laptop, tablet, per context.
constexpr double kDeviceMix[3][kDeviceCount] = {
    {0.85, 0.13, 0.02},
    {0.50, 0.40, 0.10},
    {0.45, 0.42, 0.13},
};

// Chance of a pickup (<10 s), short (<3 min), medium (<20 min) and long
// session per category.
constexpr double kLengthMix[kCategoryCount][4] = {
    {0.15, 0.30, 0.35, 0.20},  // Development
    {0.45, 0.40, 0.13, 0.02},  // Communication
    {0.15, 0.25, 0.35, 0.25},  // Entertainment
    {0.25, 0.35, 0.30, 0.10},  // Productivity
    {0.25, 0.40, 0.28, 0.07},  // Browsing
    {0.55, 0.40, 0.05, 0.00},  // Utilities
};

// Rounds to whole milliseconds: 1.2344 becomes 1.234.
double roundMillis(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

// Takes the shares off u until it turns negative. For Development, u = 0.5 leaves 0.35, then 0.05,
// then drops below zero at the third share, giving 180 to 1200 seconds. Each path uses two draws.
double appDuration(Category category, Rng& rng) {
  const auto& mix = kLengthMix[static_cast<int>(category)];
  double u = rng.uniform();
  if ((u -= mix[0]) < 0) return rng.uniform(0.6, 10.0);
  if ((u -= mix[1]) < 0) return rng.logUniform(10, 180);
  if ((u -= mix[2]) < 0) return rng.logUniform(180, 1200);
  return rng.logUniform(1200, 5400);
}

// The limits are cumulative: 35% last up to 30 seconds, 45% up to 10 minutes, 17% up to 30 minutes
// and 3% up to 80 minutes.
double webDuration(Rng& rng) {
  const double u = rng.uniform();
  if (u < 0.35) return rng.uniform(2, 30);
  if (u < 0.80) return rng.logUniform(30, 600);
  if (u < 0.97) return rng.logUniform(600, 1800);
  return rng.logUniform(1800, 4800);
}

double mediaDuration(Rng& rng) {
  const double u = rng.uniform();
  if (u < 0.20) return rng.logUniform(20, 180);  // skipped
  if (u < 0.70) return rng.logUniform(180, 1800);
  // The remaining 30% run from half an hour to two hours.
  return rng.logUniform(1800, 7200);
}

Origin pickOrigin(double duplicateRatio, Rng& rng) {
  const double u = rng.uniform();
  if (u < duplicateRatio) return Origin::Twinned;
  // Stretches the part above duplicateRatio back to 0..1, so the other origins keep their
  // proportions whatever the ratio. With a ratio of 0.2, u = 0.25 gives 0.0625, which is Imported.
  const double rest = (u - duplicateRatio) / std::max(1e-12, 1.0 - duplicateRatio);
  if (rest < 0.088) return Origin::Imported;
  if (rest < 0.099) return Origin::Unhashed;
  return Origin::Direct;
}

// Weighs each day first and hands out sessions afterwards, so sessions lost to days off are spread
// over the active days and the total stays days * sessionsPerDay.
std::vector<Day> planDays(const TimelineOptions& options, Rng& rng) {
  std::vector<Day> days(static_cast<size_t>(options.days));
  int vacationLeft = 0;
  for (int i = 0; i < options.days; ++i) {
    Day& day = days[static_cast<size_t>(i)];
    const bool last = i == options.days - 1;
    // Counts back from lastDay: with 90 days, index 0 is 89 days earlier.
    day.date = addDays(options.lastDay, i - (options.days - 1));
    day.midnight = localMidnight(day.date);
    day.weekday = weekday(day.date);
    // Compares two local midnights; a day that loses an hour is 82800 seconds long.
    day.clockChange = localMidnight(addDays(day.date, 1)) - day.midnight != 86400;

    static constexpr double kWeekdayWeight[7] = {0.40, 1.0, 1.0, 1.0, 1.0, 0.85, 0.45};
    const bool weekend = day.weekday == 0 || day.weekday == 6;
    // The log-normal factor keeps the weight positive; one deviation means about 28% more or 22%
    // less activity.
    day.weight = kWeekdayWeight[day.weekday] * std::exp(0.25 * rng.normal());
    // Draw every chance each day so the sequence does not depend on outcomes.
    const bool off = rng.chance(weekend ? 0.12 : 0.03);
    const bool vacationStarts = rng.chance(1.0 / 120.0);
    const int vacationLength = rng.between(4, 9);
    // The starting day counts as the first day away, so a length of 4 clears this day and the next
    // three.
    if (vacationLeft == 0 && vacationStarts && i > 0) vacationLeft = vacationLength;
    // The last day is never cleared, so the weights can't all be zero and apportion always has a
    // day to give sessions to.
    if (!last && (off || vacationLeft > 0)) day.weight = 0;
    if (vacationLeft > 0) --vacationLeft;
  }
  std::vector<double> weights;
  for (const Day& day : days) weights.push_back(day.weight);
  const auto planned = apportion(int64_t{options.days} * options.sessionsPerDay, weights);
  for (size_t i = 0; i < days.size(); ++i) days[i].planned = planned[i];
  return days;
}

// A focused session's span in Unix seconds, which ordinary app sessions on the primary device try
// to avoid.
struct Block {
  double begin;
  double end;
};

// Plans one day per plan() call and appends to the caller's list. It keeps references to
// everything passed in, so those objects must outlive it.
class DayPlanner {
 public:
  DayPlanner(const TimelineOptions& options, const AppChooser& chooser, const Catalog& catalog,
             Rng& rng)
      : options_(options), chooser_(chooser), catalog_(catalog), rng_(rng) {
    for (int c = 0; c < 3; ++c) {
      streams_[c] = WeightedPicker({std::begin(kStreamMix[c]), std::end(kStreamMix[c])});
      devices_[c] = WeightedPicker({std::begin(kDeviceMix[c]), std::end(kDeviceMix[c])});
    }
  }

  // Places the long focus sessions first, since the ordinary ones must steer around them. Both
  // kinds count towards day.planned, so exactly that many sessions are appended.
  void plan(const Day& day, int32_t dayIndex, std::vector<Session>& out) {
    const bool weekend = day.weekday == 0 || day.weekday == 6;
    const double* base = weekend ? kWeekendHours : kWeekdayHours;
    std::vector<double> hours(base, base + 24);
    if (rng_.chance(0.25)) {
      for (int h = 19; h < 24; ++h) hours[h] *= 0.15;  // an evening away
    }
    const WeightedPicker hourPicker(hours);
    // One offset for the whole day, typically within 25 minutes and capped at an hour, so that
    // days don't all start at the same clock time.
    shift_ = std::clamp(rng_.normal() * 1500.0, -3600.0, 3600.0);

    std::vector<Block> blocks;
    int64_t remaining = day.planned;
    auto addFocus = [&](double fromHour, double toHour, double minLength, double maxLength,
                        bool work) {
      // A day off has nothing remaining, so it gets no focus session either.
      if (remaining == 0 || !chooser_.hasFocus(work)) return;
      const double begin = instant(day, rng_.uniform(fromHour, toHour) * 3600.0 + shift_);
      const double length = rng_.uniform(minLength, maxLength);
      Session s;
      s.start = roundMillis(begin);
      s.duration = roundMillis(length);
      s.name = chooser_.focus(work, rng_);
      s.day = dayIndex;
      s.stream = StreamType::App;
      s.device = kPrimaryDevice;
      s.origin = pickOrigin(options_.duplicateRatio, rng_);
      out.push_back(s);
      blocks.push_back({s.start, s.start + s.duration});
      --remaining;
    };
    if (!weekend) {
      const double u = rng_.uniform();
      // 30% of weekdays have no focus session, 45% have one and 25% have two.
      const int count = u < 0.30 ? 0 : u < 0.75 ? 1 : 2;
      const bool morning = count == 2 || rng_.chance(0.5);
      if (count >= 1) {
        if (morning)
          addFocus(9.0, 10.5, 2700, 9000, true);
        else
          addFocus(14.0, 15.5, 2700, 9000, true);
      }
      // Both sessions share the day's shift. Before it, the morning one ends by 13:00 (10:30 plus
      // 2.5 hours) and this one starts at 14:00 or later, so they don't collide.
      if (count == 2) addFocus(14.0, 15.5, 2700, 9000, true);
    } else if (rng_.chance(0.35)) {
      addFocus(19.5, 21.5, 3600, 9000, false);
    }

    for (int64_t k = 0; k < remaining; ++k) {
      Session s;
      s.day = dayIndex;
      Context context = Context::Work;
      // Redraws hour, stream and device together until the session is clear of the focus blocks.
      // After twelve tries the last draw stands, and tidy() resolves any overlap.
      for (int attempt = 0; attempt < 12; ++attempt) {
        const size_t hour = hourPicker.pick(rng_);
        // Hour 9 with a fraction of 0.5 and a shift of 600 seconds gives 34800, or 09:40. The
        // clamp keeps a shifted start within its own day.
        const double second = std::clamp(
            (static_cast<double>(hour) + rng_.uniform()) * 3600.0 + shift_, 0.0, 86399.0);
        // Uses the shifted time, not the picked hour, so a session moved past 18:00 counts as
        // Evening.
        context = contextAt(day.weekday, static_cast<int>(second / 3600.0));
        const int c = static_cast<int>(context);
        s.start = roundMillis(instant(day, second));
        s.stream = static_cast<StreamType>(streams_[c].pick(rng_));
        s.device = static_cast<uint8_t>(devices_[c].pick(rng_));
        // Focus blocks are app sessions on the primary device; anything else can run alongside
        // them.
        if (s.stream != StreamType::App || s.device != kPrimaryDevice) break;
        const bool inFocus = std::any_of(blocks.begin(), blocks.end(), [&](const Block& b) {
          // A start inside the block would make tidy() cut the focus session short there. The
          // extra 60 seconds avoid sessions squeezed in just before it.
          return s.start >= b.begin - 60 && s.start < b.end;
        });
        if (!inFocus) break;
      }
      // media() must not be called with an empty picker, so the session becomes an app session
      // instead.
      if (s.stream == StreamType::Media && !chooser_.hasMedia()) s.stream = StreamType::App;
      double length = 0;
      switch (s.stream) {
        case StreamType::App:
          s.name = chooser_.app(context, rng_);
          // App names index catalog_.apps directly, so the category can be looked up here.
          length = appDuration(catalog_.apps[s.name].category, rng_);
          break;
        case StreamType::Web:
          s.name = chooser_.url(rng_);
          length = webDuration(rng_);
          break;
        case StreamType::Media:
          s.name = chooser_.media(rng_);
          length = mediaDuration(rng_);
          break;
      }
      s.duration = roundMillis(length);
      s.origin = pickOrigin(options_.duplicateRatio, rng_);
      out.push_back(s);
    }
  }

 private:
  // The instant `second` seconds of clock time after the day's midnight.
  static double instant(const Day& day, double second) {
    second = std::clamp(second, 0.0, 86399.999);
    // On a day with a clock change, adding seconds to midnight would be off after the change, so
    // localTime converts the clock time instead.
    if (!day.clockChange) return static_cast<double>(day.midnight) + second;
    const double whole = std::floor(second);
    // localTime takes whole seconds; the fraction is added back afterwards.
    return static_cast<double>(localTime(day.date, static_cast<int>(whole))) + (second - whole);
  }

  const TimelineOptions& options_;
  const AppChooser& chooser_;
  const Catalog& catalog_;
  Rng& rng_;
  WeightedPicker streams_[3];
  WeightedPicker devices_[3];
  // Redrawn at the start of each plan() call.
  double shift_ = 0;
};

// Makes sessions on each device and stream follow each other without
// overlap, cuts everything at the cutoff, and drops sessions that would look
// like a twin of another (same name, same start second).
void tidy(std::vector<Session>& sessions, double cutoff, Rng& rng) {
  // A lane is one stream on one device. Sorting by lane puts the sessions that could overlap next
  // to each other.
  auto laneOrder = [](const Session& a, const Session& b) {
    if (a.device != b.device) return a.device < b.device;
    if (a.stream != b.stream) return a.stream < b.stream;
    if (a.start != b.start) return a.start < b.start;
    return a.name < b.name;
  };
  std::sort(sessions.begin(), sessions.end(), laneOrder);
  for (size_t i = 1; i < sessions.size(); ++i) {
    Session& s = sessions[i];
    const Session& prev = sessions[i - 1];
    // Spaces starts at least a second apart. prev may itself have just been moved, so pushes carry
    // forward: with prev at 100.0, a start of 100.4 moves to between 101 and 103, and one at 102
    // may then have to move too.
    if (s.device == prev.device && s.stream == prev.stream && s.start < prev.start + 1.0) {
      s.start = roundMillis(prev.start + 1.0 + rng.uniform(0, 2));
    }
  }
  // Runs after the pushes, which can carry a start past the cutoff, and before the trimming, which
  // needs time left before it.
  std::erase_if(sessions, [&](const Session& s) { return s.start >= cutoff; });
  for (size_t i = 0; i < sessions.size(); ++i) {
    Session& s = sessions[i];
    if (i + 1 < sessions.size() && sessions[i + 1].device == s.device &&
        sessions[i + 1].stream == s.stream) {
      const double room = sessions[i + 1].start - s.start;
      // Half the room caps the gap, so a positive length remains: with 2 seconds of room the gap
      // is at most 1 second.
      const double gap = std::min(rng.uniform(0.2, 3.0), room * 0.5);
      s.duration = std::min(s.duration, roundMillis(room - gap));
    }
    // Rounds down, because rounding to nearest could end the session after the cutoff.
    s.duration = std::min(s.duration, std::floor((cutoff - s.start) * 1000.0) / 1000.0);
    // A start less than a millisecond before the cutoff would otherwise get length 0.
    if (s.duration <= 0) s.duration = 0.001;
  }
  // Switches from lane order to time order, the order the Timeline promises. The erase below keeps
  // it.
  std::sort(sessions.begin(), sessions.end(), [](const Session& a, const Session& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.device != b.device) return a.device < b.device;
    if (a.stream != b.stream) return a.stream < b.stream;
    return a.name < b.name;
  });
  std::unordered_set<uint64_t> taken;
  taken.reserve(sessions.size() * 2);
  std::erase_if(sessions, [&](const Session& s) {
    const auto second = static_cast<uint64_t>(static_cast<int64_t>(std::floor(s.start)));
    // Packs the name above bit 40 and the start second below it; present-day Unix seconds need 31
    // bits. A failed insert means the pair was seen already, so the later session goes.
    return !taken.insert((static_cast<uint64_t>(s.name) << 40) ^ second).second;
  });
}

}  // namespace

const char* streamTypeName(StreamType stream) {
  switch (stream) {
    case StreamType::App:
      return "app_usage";
    case StreamType::Web:
      return "web_usage";
    case StreamType::Media:
      return "media_usage";
  }
  // Reached for a value outside the enum.
  return "app_usage";
}

// Weekday hours before 8 also count as Evening; hour 17 is the last Work hour.
Context contextAt(int weekday, int hour) {
  if (weekday == 0 || weekday == 6) return Context::Weekend;
  return hour >= 8 && hour < 18 ? Context::Work : Context::Evening;
}

// Popularity comes from position in catalog.apps, so the catalog's order matters. Each picker
// covers the full app list, with 0 for unsuitable apps, so a picked index is a catalog index
// without translation. The catalog is held by reference and must outlive the chooser.
AppChooser::AppChooser(const Catalog& catalog) : catalog_(catalog) {
  const auto popularity = zipfWeights(catalog.apps.size(), 1.1);
  for (int c = 0; c < 3; ++c) {
    std::vector<double> weights(catalog.apps.size());
    for (size_t i = 0; i < catalog.apps.size(); ++i) {
      // The second app has popularity 0.47; if it is Entertainment, that becomes 0.06 at Work and
      // 0.93 at the Weekend.
      weights[i] = popularity[i] * kCategoryFit[static_cast<int>(catalog.apps[i].category)][c];
    }
    byContext_[c] = WeightedPicker(weights);
  }
  std::vector<double> media(catalog.apps.size()), work(media.size()), leisure(media.size());
  for (size_t i = 0; i < catalog.apps.size(); ++i) {
    const App& app = catalog.apps[i];
    media[i] = app.media ? popularity[i] : 0;
    work[i] = app.category == Category::Development || app.category == Category::Productivity
                  ? popularity[i]
                  : 0;
    // Media apps are left out here, as they have their own picker.
    leisure[i] = app.category == Category::Entertainment && !app.media ? popularity[i] : 0;
  }
  media_ = WeightedPicker(media);
  work_ = WeightedPicker(work);
  leisure_ = WeightedPicker(leisure);
  urls_ = WeightedPicker(catalog.urlWeights);
}

uint32_t AppChooser::app(Context context, Rng& rng) const {
  return static_cast<uint32_t>(byContext_[static_cast<int>(context)].pick(rng));
}

// Call after hasMedia() returns true.
uint32_t AppChooser::media(Rng& rng) const { return static_cast<uint32_t>(media_.pick(rng)); }

// The picker returns a position among the URLs, which urlIndex turns into a catalog name index.
uint32_t AppChooser::url(Rng& rng) const { return catalog_.urlIndex(urls_.pick(rng)); }

// Call after hasFocus() returns true for the same argument.
uint32_t AppChooser::focus(bool work, Rng& rng) const {
  return static_cast<uint32_t>((work ? work_ : leisure_).pick(rng));
}

Timeline buildTimeline(const TimelineOptions& options, const Catalog& catalog) {
  Timeline timeline;
  Rng dayRng(options.seed, RngStream::Days);
  timeline.days = planDays(options, dayRng);

  const AppChooser chooser(catalog);
  Rng rng(options.seed, RngStream::Sessions);
  DayPlanner planner(options, chooser, catalog, rng);
  // Matches the total planDays hands out, so the list doesn't grow while planning.
  timeline.sessions.reserve(static_cast<size_t>(int64_t{options.days} * options.sessionsPerDay));
  for (size_t i = 0; i < timeline.days.size(); ++i) {
    planner.plan(timeline.days[i], static_cast<int32_t>(i), timeline.sessions);
  }
  tidy(timeline.sessions, options.cutoff, rng);
  // Counted after tidy(), so kept can be below planned. A session pushed past midnight still
  // counts for the day it was planned on.
  for (const Session& s : timeline.sessions) ++timeline.days[static_cast<size_t>(s.day)].kept;
  return timeline;
}

}  // namespace velk::sampledata
