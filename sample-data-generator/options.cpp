/*
 * Turns the command line into a checked Options value and holds the help text. parseOptions walks
 * the arguments once, splits off a value attached with an equals sign, and looks the name up in
 * one table of switches and one of options that take a value. The setters in the second table
 * convert and range-check through the two parse helpers, and bad input surfaces as a UsageError.
 * Rules that span several options are tested after the loop, once all values are known.
 */
#include "options.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace velk::sampledata {
namespace {

// Int follows from the limits or is named by the caller, and both limits are inclusive. A number
// too large for Int is reported as not being a whole number, because the conversion fails before
// the range check.
template <typename Int>
Int parseInteger(const std::string& option, const std::string& text, Int low, Int high) {
  Int value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so "90d" leaves ptr short of end and is
  // rejected. It also accepts no leading space or plus sign.
  if (text.empty() || ec != std::errc() || ptr != end) {
    throw UsageError(option + " needs a whole number, got '" + text + "'");
  }
  if (value < low || value > high) {
    throw UsageError(option + " must be between " + std::to_string(low) + " and " +
                     std::to_string(high) + ", got " + text);
  }
  return value;
}

double parseFraction(const std::string& option, const std::string& text) {
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // look like a failure.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod reads "nan" and "inf" as numbers. NaN has to be stopped here, since both comparisons of
  // the range check below are false for it.
  if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(value)) {
    throw UsageError(option + " needs a number, got '" + text + "'");
  }
  if (value < 0 || value > 1) throw UsageError(option + " must be between 0 and 1, got " + text);
  return value;
}

}  // namespace

// Defaults and limits are written out as plain text, so a change to a range in parseOptions or to
// a default in Options has to be repeated here.
std::string helpText() {
  return R"(Usage: velk-sample-data --out DIR [options]

Writes a made-up but realistic data folder: usage sessions, app categories
and keyboard/mouse activity, the way the tracking application records them.

Files written in DIR:
  dazizezere.db          usage sessions (table usage)
  category-mappings.db   app categories (table app_category_map)
  input-tracking.db      keystroke_events, mouse_events, typed_words,
                         cursor_heatmap_bins
  current_session.json   the session in progress (only with --live-session)

Options:
  --out DIR                   data folder to write; created if missing (required)
  --days N                    days of history ending today (default 90)
  --sessions-per-day N        average distinct sessions a day across devices
                              and streams; duplicate rows come on top (default 120)
  --apps N                    applications in use, 1..500 (default 40)
  --keystrokes-per-day N      average keystrokes a day (default 5000)
  --mouse-events-per-day N    average mouse events a day (default 8000)
  --seed N                    random seed; the same seed, end date and TZ give
                              byte-identical files (default 1)
  --duplicate-ratio F         share of sessions recorded twice, by the tracker
                              and again by the activity store, 0..1 (default 0.2)
  --indexes none|start_time|full
                              indexes on usage: none; idx_usage_start_time on
                              start_time; full adds idx_usage_app_start on
                              (app_name, start_time) (default start_time)
  --end-date yyyy-MM-dd       last day of history instead of today; that day is
                              treated as over, so "now" is its last second
  --live-session              also write current_session.json: a session that
                              began a few minutes before now
  --no-input                  do not write input-tracking.db
  --no-categories             do not write category-mappings.db
  --force                     replace existing files; files of the set that this
                              run does not write are removed
  -h, --help                  show this text

Local times use the process time zone (TZ). Without --force the program
refuses to touch a folder that already holds any of the files above.
)";
}

// Arguments are applied in order, so the last use of a repeated option wins. Nothing is read from
// or written to disk here; the folder is examined later by run().
Options parseOptions(const std::vector<std::string>& args) {
  Options options;
  bool haveOut = false;
  using Setter = std::function<void(const std::string& option, const std::string& value)>;
  // The lambdas write straight into the local options and haveOut by reference, which is fine
  // because the table does not outlive this call.
  const std::map<std::string, Setter> valued = {
      {"--out",
       [&](const std::string& option, const std::string& v) {
         // An empty value can arrive as "--out=" or as an empty argument.
         if (v.empty()) throw UsageError(option + " needs a folder");
         options.out = v;
         haveOut = true;
       }},
      {"--days", [&](const std::string& o,
                     const std::string& v) { options.days = parseInteger(o, v, 1, 36600); }},
      {"--sessions-per-day",
       [&](const std::string& o, const std::string& v) {
         options.sessionsPerDay = parseInteger(o, v, 0, 100000);
       }},
      {"--apps", [&](const std::string& o,
                     const std::string& v) { options.apps = parseInteger(o, v, 1, kMaxApps); }},
      {"--keystrokes-per-day",
       [&](const std::string& o, const std::string& v) {
         // The type is named because the plain literals would otherwise make Int an int.
         options.keystrokesPerDay = parseInteger<int64_t>(o, v, 0, 10'000'000);
       }},
      {"--mouse-events-per-day",
       [&](const std::string& o, const std::string& v) {
         options.mouseEventsPerDay = parseInteger<int64_t>(o, v, 0, 10'000'000);
       }},
      {"--seed",
       [&](const std::string& o, const std::string& v) {
         // The limits span the whole type, so only the conversion can refuse a seed: a minus sign
         // or a value beyond 64 bits.
         options.seed = parseInteger<uint64_t>(o, v, 0, UINT64_MAX);
       }},
      {"--duplicate-ratio",
       [&](const std::string& o, const std::string& v) {
         options.duplicateRatio = parseFraction(o, v);
       }},
      {"--indexes",
       [&](const std::string& o, const std::string& v) {
         if (v == "none")
           options.indexes = UsageIndexes::None;
         else if (v == "start_time")
           options.indexes = UsageIndexes::StartTime;
         else if (v == "full")
           options.indexes = UsageIndexes::Full;
         else
           throw UsageError(o + " must be none, start_time or full, got '" + v + "'");
       }},
      {"--end-date",
       [&](const std::string& o, const std::string& v) {
         // An unreadable date comes back as an empty optional, which would otherwise look as if no
         // end date had been given.
         options.endDate = parseDate(v);
         if (!options.endDate) throw UsageError(o + " needs a date as yyyy-MM-dd, got '" + v + "'");
       }},
  };
  // A switch can only set its bool to true, which is why the two --no- options, which set theirs
  // to false, are handled separately in the loop.
  const std::map<std::string, bool*> flags = {
      {"--live-session", &options.liveSession},
      {"--force", &options.force},
      {"--help", &options.help},
      {"-h", &options.help},
  };

  for (size_t i = 0; i < args.size(); ++i) {
    // A copy, since the name may be cut at the equals sign while args[i] is still needed whole for
    // the error message.
    std::string name = args[i];
    std::optional<std::string> value;
    // Splits at the first equals sign only: "--out=a=b" gives the name "--out" and the value
    // "a=b". Without two leading dashes nothing is split, so "-h=1" is an unknown option.
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "--no-input" || name == "--no-categories") {
      if (value) throw UsageError(name + " takes no value");
      (name == "--no-input" ? options.input : options.categories) = false;
      continue;
    }
    if (const auto flag = flags.find(name); flag != flags.end()) {
      if (value) throw UsageError(name + " takes no value");
      *flag->second = true;
      continue;
    }
    const auto setter = valued.find(name);
    if (setter == valued.end()) throw UsageError("unknown option '" + args[i] + "'");
    if (!value) {
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      // Consumes the next argument whatever it looks like. "--days -5" therefore reaches the range
      // check and is reported as outside 1 to 36600, not as an unknown option.
      value = args[++i];
    }
    setter->second(name, *value);
  }
  // Returns before the required and combined checks so that --help works alone. Errors in the
  // individual arguments have already been thrown by then.
  if (options.help) return options;
  if (!haveOut) throw UsageError("--out DIR is required");
  // Each factor may be valid while the product is not: 36600 days allow 1366 sessions a day
  // (49995600) but not 1367 (50032200). Widening first matters, as the largest product,
  // 3660000000, does not fit in 32 signed bits.
  if (int64_t{options.days} * options.sessionsPerDay > 50'000'000) {
    throw UsageError("--days times --sessions-per-day must stay within 50000000 sessions");
  }
  return options;
}

}  // namespace velk::sampledata
