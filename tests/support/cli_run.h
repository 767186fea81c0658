// Runs the command line in process and keeps what it printed.
#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"

namespace velk::testing {

struct CliOutcome {
  int status;
  std::string out, err;
};

inline CliOutcome runWords(const std::vector<std::string>& words) {
  CliOutcome r{};
  cli::Streams io{[&](std::string_view s) { r.out += s; return true; },
                  [&](std::string_view s) { r.err += s; return true; }};
  r.status = cli::runCLI(words, io);
  return r;
}

}  // namespace velk::testing
