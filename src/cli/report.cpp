#include "cli/report.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "db/database.h"
#include "platform/atomic_file.h"
#include "platform/calendar.h"
#include "platform/launch.h"
#include "platform/system.h"
#include "platform/text.h"
#include "tools/dashboard.h"

namespace velk::cli {

namespace {

const std::string kUsage = "Usage: " + std::string(kReportUsage);

// The value of an option given as "--key value" or "--key=value".
std::string valueOf(const std::vector<std::string>& words, size_t& i, const std::string& key) {
  const std::string& word = words[i];
  if (const size_t eq = word.find('='); eq != std::string::npos) return word.substr(eq + 1);
  if (i + 1 >= words.size()) throw CLIError(key + " needs a value. " + kUsage);
  return words[++i];
}

std::string optionName(const std::string& word) { return word.substr(0, word.find('=')); }

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return platform::currentDirectory() + "/" + path;
}

// The default file name: the range's first and last day (the end is
// exclusive, so a range up to midnight names the day it stops at, as
// --until does). Another range never lands in the same file.
std::string defaultReportName(const json::Value& data) {
  const json::Value* range = data.find("range");
  const json::Value* start = range ? range->find("start") : nullptr;
  const json::Value* end = range ? range->find("end") : nullptr;
  if (!start || !end || !start->isString() || !end->isString()) return "velk-report.html";
  return "velk-report-" + start->asString().substr(0, 10) + "_" + end->asString().substr(0, 10) + ".html";
}

// `name` itself when no such file exists, else name-2.html, name-3.html, ...
std::string unusedPath(const std::string& path) {
  if (!platform::fileExists(path)) return path;
  const std::string stem = path.substr(0, path.size() - 5);  // without ".html"
  for (int n = 2;; ++n) {
    std::string candidate = stem + "-" + std::to_string(n) + ".html";
    if (!platform::fileExists(candidate)) return candidate;
  }
}

}  // namespace

size_t reportConnections(const std::optional<std::string>& value, std::string& notice) {
  notice.clear();
  const size_t fallback = tools::defaultReportConnections();
  if (!value) return fallback;
  int64_t n = 0;
  if (platform::parseInt64(platform::trimWhitespace(*value), n) && n > 0) {
    return static_cast<size_t>(n);
  }
  notice = "VELK_REPORT_CONNECTIONS must be a positive integer, not \"" + *value + "\"; using " +
           std::to_string(fallback) + ".";
  return fallback;
}

ReportOptions parseReportOptions(const std::vector<std::string>& words) {
  ReportOptions options;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string name = optionName(words[i]);
    if (name == "--since") {
      options.since = valueOf(words, i, name);
    } else if (name == "--until") {
      options.until = valueOf(words, i, name);
    } else if (name == "-o" || name == "--output") {
      options.output = valueOf(words, i, name);
      if (options.output->empty()) throw CLIError(name + " needs a file name. " + kUsage);
    } else if (words[i] == "--open") {
      options.open = true;
    } else {
      throw CLIError("Unknown report option: " + words[i] + ". " + kUsage);
    }
  }
  if (options.open && options.output == "-") throw CLIError("--open needs a file, not standard output (-o -).");
  return options;
}

void runReport(const std::vector<std::string>& words, const Streams& io) {
  const ReportOptions options = parseReportOptions(words);
  db::Database database;
  std::string problem;
  const size_t connections = reportConnections(platform::getEnv("VELK_REPORT_CONNECTIONS"), problem);
  if (!problem.empty()) io.err("velk-mcp: note: " + problem + "\n");
  std::vector<std::string> notices;
  const json::Value data =
      tools::gatherReport(options.since, options.until, database, &notices, tools::ReportConnections{connections, {}});
  for (const std::string& notice : notices) io.err("velk-mcp: note: " + notice + "\n");
  const std::string page = tools::dashboardPageWith(data);

  if (options.output == "-") {
    io.out(page);
    return;
  }
  // Without -o the name follows the range and an existing file is left
  // alone; -o names the file to replace.
  const std::string path =
      options.output ? absolutePath(*options.output) : unusedPath(absolutePath(defaultReportName(data)));
  // -o may name an earlier page: it is kept beside the new one as .bak. A
  // backup made for a page that then could not be written goes again, so a
  // failed run leaves the folder as it was.
  const std::string backup = path + ".bak";
  std::error_code ignored;
  const bool backupExisted = std::filesystem::exists(backup, ignored);
  bool backedUp = false;
  if (options.output && std::filesystem::is_regular_file(path, ignored)) {
    if (const auto earlier = platform::readFile(path)) {
      if (std::string problem = platform::writeFileAtomically(backup, *earlier); !problem.empty()) {
        throw CLIError(problem);
      }
      backedUp = true;
    }
  }
  if (std::string problem = platform::writeFileAtomically(path, page); !problem.empty()) {
    if (backedUp && !backupExisted) std::filesystem::remove(backup, ignored);
    throw CLIError(problem);
  }
  io.out(path + "\n");
  if (options.open) {
    const std::string problem = platform::openWithDefaultApplication(path);
    if (!problem.empty()) io.err("Notice: the report is written, but opening it failed (" + problem + ").\n");
  }
}

}  // namespace velk::cli
