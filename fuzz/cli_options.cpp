// The command line: tool names and aliases, option values and option lists,
// and whole commands run against the fixture folder.
//
// Input: words separated by NUL bytes or line feeds, as a shell would pass
// them; the first word is the command.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "platform/text.h"
#include "tools/catalog.h"

namespace {

using velk::fuzz::excerpt;
using velk::json::Value;

// Commands read the process's data folder: point it at the fixture, with
// the statement budget of the other targets, before anything computes it.
void useFixtureFolder() {
  static const bool done = [] {
    setenv("VELK_DATA_DIR", velk::fuzz::fixturePaths().dataDirectory.c_str(), 1);
    setenv("VELK_QUERY_TIMEOUT_SECONDS", "1", 1);
    setenv("VELK_MAX_RESULT_MB", "64", 1);
    return true;
  }();
  (void)done;
}

void checkToolName(const std::string& word) {
  const auto name = velk::cli::resolveToolName(word);
  if (!name) return;
  FUZZ_CHECK(velk::tools::findTool(*name) != nullptr, "word: " + excerpt(word) + " resolved to " + *name);
  // A resolved name is its own resolution: no alias leads somewhere else.
  FUZZ_CHECK(velk::cli::resolveToolName(*name) == name, "word: " + excerpt(word));
}

void checkOptionValue(const std::string& word) {
  const Value v = velk::cli::parseOptionValue(word);
  const std::string context = "word: " + excerpt(word);
  const std::string lower = velk::platform::toLower(word);
  int64_t i = 0;
  double d = 0;
  if (v.isBool()) {
    FUZZ_CHECK(lower == (v.asBool() ? "true" : "false"), context);
  } else if (v.isInteger()) {
    FUZZ_CHECK(velk::platform::parseInt64(word, i) && i == v.asInteger(), context);
  } else if (v.isReal()) {
    // "nan" and "inf" do come through as numbers; the argument readers are
    // what keep them out of results.
    FUZZ_CHECK(velk::platform::parseDouble(word, d), context);
    FUZZ_CHECK(d == v.asReal() || (std::isnan(d) && std::isnan(v.asReal())), context);
  } else {
    FUZZ_CHECK(v.isString() && v.asString() == word, context);
    FUZZ_CHECK(lower != "true" && lower != "false" && !velk::platform::parseInt64(word, i), context);
  }
}

void checkOptions(const std::vector<std::string>& words) {
  velk::json::Object options;
  try {
    options = velk::cli::parseOptions(words);
  } catch (const velk::Error&) {
    return;  // CLIError, or the JSON reader's message for --json
  }
  // Every word is one option, a value or a --json object; only the
  // objects add more than one key.
  bool merged = false;
  for (const std::string& w : words) merged = merged || w == "--json" || w == "--args";
  FUZZ_CHECK(merged || options.size() <= words.size(), "options from " + std::to_string(words.size()) + " words");
  for (const auto& entry : options) {
    if (!merged) FUZZ_CHECK(entry.first.find('-') == std::string::npos, "key: " + excerpt(entry.first));
  }
}

void checkCommand(const std::vector<std::string>& words) {
  std::string out, err;
  const velk::cli::Streams io{
      [&out](std::string_view s) {
        out.append(s);
        return true;
      },
      [&err](std::string_view s) {
        err.append(s);
        return true;
      },
  };
  const int status = velk::cli::runCLI(words, io);
  const std::string context = "command: " + excerpt(words.empty() ? "" : words[0]) + "\nout: " + excerpt(out) +
                              "\nerr: " + excerpt(err);
  if (status == 0) {
    // Standard error holds only notices about input that was not used as given.
    bool onlyNotices = err.empty() || err.back() == '\n';
    for (size_t at = 0; onlyNotices && at < err.size(); at = err.find('\n', at) + 1) {
      onlyNotices = err.compare(at, 16, "velk-mcp: note: ") == 0;
    }
    // Only CSV of an empty list prints nothing, and then a note says so.
    FUZZ_CHECK(onlyNotices && (out.empty() ? !err.empty() : out.back() == '\n'), context);
    return;
  }
  static const std::string kHint = "Run `velk-mcp help` for usage.\n";
  FUZZ_CHECK(status == 1 && out.empty(), context);
  FUZZ_CHECK(err.rfind("Error: ", 0) == 0 && err.size() >= kHint.size() &&
                 err.compare(err.size() - kHint.size(), kHint.size(), kHint) == 0,
             context);
}

}  // namespace

FUZZ_TARGET(cli_options) {
  useFixtureFolder();
  std::vector<std::string> words = velk::fuzz::splitAt(velk::fuzz::asText(data, size), std::string_view("\0\n", 2));
  if (size == 0) words.clear();
  for (const std::string& w : words) {
    checkToolName(w);
    checkOptionValue(w);
  }
  checkOptions(words.empty() ? words : std::vector<std::string>(words.begin() + 1, words.end()));
  checkCommand(words);
  return 0;
}
