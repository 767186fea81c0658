#include "cli/report.h"

#include "db/database.h"
#include "platform/atomic_file.h"
#include "platform/calendar.h"
#include "platform/launch.h"
#include "platform/system.h"
#include "tools/dashboard.h"

namespace velk::cli {

const char* const kReportUsage = "Usage: report [--since 30d] [--until DATE] [-o FILE|-] [--open]";

namespace {

// The value of an option given as "--key value" or "--key=value".
std::string valueOf(const std::vector<std::string>& words, size_t& i, const std::string& key) {
  const std::string& word = words[i];
  if (const size_t eq = word.find('='); eq != std::string::npos) return word.substr(eq + 1);
  if (i + 1 >= words.size()) throw CLIError(key + " needs a value. " + kReportUsage);
  return words[++i];
}

std::string optionName(const std::string& word) { return word.substr(0, word.find('=')); }

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return platform::currentDirectory() + "/" + path;
}

}  // namespace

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
      if (options.output->empty()) throw CLIError(name + " needs a file name. " + kReportUsage);
    } else if (words[i] == "--open") {
      options.open = true;
    } else {
      throw CLIError("Unknown report option: " + words[i] + ". " + kReportUsage);
    }
  }
  if (options.open && options.output == "-") throw CLIError("--open needs a file, not standard output (-o -).");
  return options;
}

void runReport(const std::vector<std::string>& words, const Streams& io) {
  const ReportOptions options = parseReportOptions(words);
  db::Database database;
  const std::string page = tools::dashboardPageWith(tools::gatherReport(options.since, options.until, database));

  if (options.output == "-") {
    io.out(page);
    return;
  }
  const std::string path = absolutePath(options.output.value_or(
      "velk-report-" + platform::formatInstant(platform::currentInstant(), "yyyy-MM-dd") + ".html"));
  if (std::string problem = platform::writeFileAtomically(path, page); !problem.empty()) throw CLIError(problem);
  io.out(path + "\n");
  if (options.open) {
    const std::string problem = platform::openWithDefaultApplication(path);
    if (!problem.empty()) io.err("Notice: the report is written, but opening it failed (" + problem + ").\n");
  }
}

}  // namespace velk::cli
