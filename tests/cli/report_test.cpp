// Options of the report command.
#include "cli/report.h"

#include <gtest/gtest.h>

#include "tools/dashboard.h"

namespace velk::cli {
namespace {

// The rows pin the defaults (30 days back, no end, no output, not opened) and show that a repeated
// option keeps its last value: "-o a.html -o b.html" gives b.html. A lone "-" is a value, not an
// option.
TEST(ReportOptions, ReadsEachOptionInBothForms) {
  struct Case {
    std::vector<std::string> words;
    std::string since;
    std::optional<std::string> until, output;
    bool open;
  } cases[] = {
      {{}, "30d", std::nullopt, std::nullopt, false},
      {{"--since", "7d", "--until", "2024-06-01"}, "7d", "2024-06-01", std::nullopt, false},
      {{"--since=this_month", "--until=2024-06-01"}, "this_month", "2024-06-01", std::nullopt, false},
      {{"-o", "-"}, "30d", std::nullopt, "-", false},
      {{"--output=week.html", "--open"}, "30d", std::nullopt, "week.html", true},
      {{"-o", "a.html", "-o", "b.html"}, "30d", std::nullopt, "b.html", false},
  };
  for (const auto& c : cases) {
    const ReportOptions o = parseReportOptions(c.words);
    EXPECT_EQ(o.since, c.since);
    EXPECT_EQ(o.until, c.until);
    EXPECT_EQ(o.output, c.output);
    EXPECT_EQ(o.open, c.open);
  }
}

// Bad input throws a CLIError instead of falling back to a default. The last row fails on the
// combination: "-o -" and "--open" are each accepted alone.
TEST(ReportOptions, RefusesWhatItCannotUse) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"--limit", "5"}, "Unknown report option: --limit."},
      {{"stray"}, "Unknown report option: stray."},
      {{"--since"}, "--since needs a value."},
      {{"-o"}, "-o needs a value."},
      {{"-o", ""}, "-o needs a file name."},
      {{"--open=yes"}, "Unknown report option: --open=yes."},
      {{"-o", "-", "--open"}, "--open needs a file, not standard output (-o -)."},
  };
  for (const auto& c : cases) {
    try {
      parseReportOptions(c.words);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const CLIError& e) {
      // Just the start of the description is compared, so further help text may follow the message
      // without breaking the table.
      EXPECT_EQ(e.description().substr(0, c.message.size()), c.message);
    }
  }
}

TEST(ReportOptions, ConnectionsComeFromTheEnvironmentOrTheDefault) {
  // The default is asked for instead of written in the table, since the test fixes no more than
  // its range, 1 to 4. An explicit value may exceed it: "12" gives 12.
  const size_t fallback = tools::defaultReportConnections();
  EXPECT_GE(fallback, 1u);
  EXPECT_LE(fallback, 4u);
  struct Case {
    std::optional<std::string> value;
    size_t count;
    bool noted;
  } cases[] = {
      {std::nullopt, fallback, false}, {"1", 1, false},          {"3", 3, false},
      {" 2 ", 2, false},               {"12", 12, false},        {"0", fallback, true},
      {"-2", fallback, true},          {"two", fallback, true},  {"", fallback, true},
      {"1.5", fallback, true},         {"99999999999999999999", fallback, true},
  };
  for (const auto& c : cases) {
    // Starting from a non-empty text proves that a usable or unset value clears the notice, not
    // merely that it leaves it alone.
    std::string notice = "stale";
    EXPECT_EQ(reportConnections(c.value, notice), c.count) << c.value.value_or("(unset)");
    EXPECT_EQ(!notice.empty(), c.noted) << c.value.value_or("(unset)");
    if (c.noted) {
      // The notice has to fit on one line and name the variable, so that a reader knows which
      // setting was passed over.
      EXPECT_EQ(notice.find('\n'), std::string::npos);
      EXPECT_NE(notice.find("VELK_REPORT_CONNECTIONS"), std::string::npos) << notice;
    }
  }
}

}  // namespace
}  // namespace velk::cli
