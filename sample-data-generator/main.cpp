// velk-sample-data: writes a realistic data folder for trying out and
// testing velk-mcp. See helpText() for the command line.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "catalog.h"
#include "clock.h"
#include "input.h"
#include "options.h"
#include "random.h"
#include "timeline.h"
#include "usage.h"

namespace fs = std::filesystem;

namespace velk::sampledata {
namespace {

// File names relative to the output folder. The same constants name the staged files and fill the
// list below, so a name is spelled once.
constexpr const char* kUsageFile = "dazizezere.db";
constexpr const char* kCategoryFile = "category-mappings.db";
constexpr const char* kInputFile = "input-tracking.db";
constexpr const char* kLiveFile = "current_session.json";
// The whole set a run owns in the folder. run() refuses to start when one of them exists without
// --force, and commit() deletes those it did not stage, so a new output file must be added here
// too.
constexpr const char* kDataFiles[] = {kUsageFile, kCategoryFile, kInputFile, kLiveFile};

// Looks at the entry itself without following links, so a dangling symlink counts as present. An
// entry whose status cannot be read counts as present as well, because only not_found gives false.
bool present(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// A missing path is no error for fs::remove, so this throws only when something exists and cannot
// be deleted.
void removeIfPresent(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) throw std::runtime_error("cannot remove " + path.string() + ": " + ec.message());
}

// Files are written under temporary names and renamed into place together
// once everything succeeded; on failure the temporary files are removed.
class OutputFolder {
 public:
  explicit OutputFolder(fs::path dir) : dir_(std::move(dir)) {}
  // Uses the error_code overload because this may run while an exception unwinds. Once commit()
  // has succeeded the list is empty and nothing is removed.
  ~OutputFolder() {
    for (const auto& [name, temp] : written_) {
      std::error_code ec;
      fs::remove(temp, ec);
    }
  }

  // Returns a hidden name such as ".input-tracking.db.tmp-4321" for the caller to write. It lies
  // in the target folder itself, so the later rename stays within one directory. The entry is
  // recorded before the file exists, which lets the destructor clean up after a writer that throws
  // halfway.
  fs::path stage(const std::string& name) {
    const fs::path temp = dir_ / ("." + name + ".tmp-" + std::to_string(::getpid()));
    removeIfPresent(temp);
    written_.emplace_back(name, temp);
    return temp;
  }

  // Renames the staged files into place and removes the data files this run
  // did not write, with any journal a replaced database left behind.
  void commit() {
    // Side files go before the renames: SQLite pairs a journal or WAL with a database by name, so
    // a leftover one could be applied to the new file.
    for (const char* name : kDataFiles) {
      for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        removeIfPresent(dir_ / (std::string(name) + suffix));
      }
    }
    for (const auto& [name, temp] : written_) {
      std::error_code ec;
      // A rename replaces an existing file of that name, so the old one needs no removal first.
      fs::rename(temp, dir_ / name, ec);
      if (ec) throw std::runtime_error("cannot rename " + temp.string() + ": " + ec.message());
    }
    // With --force and --no-input, for example, an input-tracking.db from an earlier run is
    // deleted here, so the folder does not mix data of two runs.
    for (const char* name : kDataFiles) {
      bool ours = false;
      for (const auto& entry : written_) ours = ours || entry.first == name;
      if (!ours) removeIfPresent(dir_ / name);
    }
    written_.clear();
  }

 private:
  fs::path dir_;
  std::vector<std::pair<std::string, fs::path>> written_;
};

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
      // taken for control characters.
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void writeLiveSession(const fs::path& file, const std::string& app, double start) {
  std::ofstream out(file, std::ios::binary);
  char number[64];
  // Three decimals match the millisecond rounding that run() applies to the start time.
  std::snprintf(number, sizeof number, "%.3f", start);
  out << "{\"app_name\": " << jsonString(app) << ", \"start_timestamp\": " << number
      << ", \"stream_type\": \"app_usage\"}\n";
  // Closing first flushes the buffer, so a write that fails only at that point still shows in the
  // stream state tested next.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

double currentTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int run(const Options& options) {
  // localtime_r is not required to read TZ by itself, so the zone is loaded before any local time
  // is worked out.
  tzset();
  const fs::path& dir = options.out;
  std::error_code ec;
  // present() sees a link while is_directory follows it, so a symlink to a folder is accepted.
  if (present(dir) && !fs::is_directory(dir, ec)) {
    throw UsageError(dir.string() + " exists and is not a folder");
  }
  std::vector<std::string> existing;
  for (const char* name : kDataFiles) {
    if (present(dir / name)) existing.push_back(name);
  }
  if (!existing.empty() && !options.force) {
    std::string list;
    for (const auto& name : existing) list += (list.empty() ? "" : ", ") + name;
    throw UsageError(dir.string() + " already holds " + list +
                     "; pass --force to replace the data folder's files");
  }
  // Comes after the checks, so a refused run creates nothing. An existing folder is not an error.
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());

  // "Now": the real clock, or the last second of a pinned end date.
  const CivilDate lastDay = options.endDate ? *options.endDate : todayLocal();
  // A pinned end date gives the next day's local midnight minus one second, 23:59:59 on the last
  // day, which makes the run independent of the clock.
  const double now = options.endDate ? static_cast<double>(localMidnight(addDays(lastDay, 1))) - 1.0
                                     : currentTime();
  Rng liveRng(options.seed, RngStream::Live);
  // Starts 2 to 15 minutes before now, rounded to whole milliseconds. It is computed ahead of the
  // timeline because it can serve as its cutoff.
  const double liveStart = std::round((now - liveRng.uniform(120, 900)) * 1000.0) / 1000.0;

  Rng catalogRng(options.seed, RngStream::Catalog);
  const Catalog catalog = buildCatalog(options.apps, catalogRng);

  TimelineOptions timelineOptions;
  timelineOptions.days = options.days;
  timelineOptions.sessionsPerDay = options.sessionsPerDay;
  timelineOptions.duplicateRatio = options.duplicateRatio;
  timelineOptions.lastDay = lastDay;
  // With a live session the history is cut off where that session starts, otherwise at now.
  timelineOptions.cutoff = options.liveSession ? liveStart : now;
  timelineOptions.seed = options.seed;
  const Timeline timeline = buildTimeline(timelineOptions, catalog);

  // Declared before the first writer, so an exception from any later step removes the temporary
  // files.
  OutputFolder output(dir);
  const UsageStats usage = writeUsageDatabase(output.stage(kUsageFile), timeline, catalog,
                                              options.indexes, options.seed);
  int64_t mappings = 0;
  if (options.categories) mappings = writeCategoryDatabase(output.stage(kCategoryFile), catalog);
  InputStats input;
  if (options.input) {
    InputOptions inputOptions;
    inputOptions.keystrokesPerDay = options.keystrokesPerDay;
    inputOptions.mouseEventsPerDay = options.mouseEventsPerDay;
    inputOptions.seed = options.seed;
    input = writeInputDatabase(output.stage(kInputFile), timeline, catalog, inputOptions);
  }
  std::string liveApp;
  if (options.liveSession) {
    // localtime_r takes whole seconds. The weekday and hour of the session's start, not of now,
    // select the context for the app.
    const time_t whole = static_cast<time_t>(std::floor(liveStart));
    std::tm tm{};
    localtime_r(&whole, &tm);
    const AppChooser chooser(catalog);
    // Draws from liveRng after the start offset was taken from it; swapping the two draws would
    // change the output for a given seed.
    liveApp = catalog.apps[chooser.app(contextAt(tm.tm_wday, tm.tm_hour), liveRng)].bundleId;
    writeLiveSession(output.stage(kLiveFile), liveApp, liveStart);
  }
  // Must follow the last writer, since it moves every staged file to its final name.
  output.commit();

  std::ostringstream summary;
  summary << "Wrote " << usage.rows << " usage rows (" << usage.duplicates << " duplicates), "
          << catalog.apps.size() << " apps";
  if (options.categories) summary << ", " << mappings << " category mappings";
  if (options.input) {
    summary << ", " << input.keystrokes << " keystrokes, " << input.mouseEvents << " mouse events";
  }
  if (options.liveSession) summary << ", a live " << liveApp << " session";
  summary << " over " << options.days << " days to " << dir.string();
  std::cout << summary.str() << std::endl;
  return 0;
}

}  // namespace
}  // namespace velk::sampledata

int main(int argc, char** argv) {
  using namespace velk::sampledata;
  try {
    const Options options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
      std::cout << helpText();
      return 0;
    }
    // Usage errors can also come from run(), for instance when the folder already holds data, and
    // they get the same hint about --help.
    return run(options);
  } catch (const UsageError& error) {
    std::cerr << "velk-sample-data: " << error.what() << "\n"
              << "Run 'velk-sample-data --help' for the options.\n";
  } catch (const std::exception& error) {
    std::cerr << "velk-sample-data: " << error.what() << "\n";
  }
  // Both handlers end up here, so bad arguments and failed writes share exit status 1.
  return 1;
}
