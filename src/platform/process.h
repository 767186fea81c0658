// This process's own program file, and running another program to its end.
#pragma once

#include <string>
#include <vector>

namespace velk::platform {

// The absolute path of the running program with links resolved, or an empty
// text when the system does not say.
std::string executablePath();

struct ProgramRun {
  int status = -1;      // the exit status when it ran to its end
  std::string problem;  // why it could not be started or did not end normally
};

// Runs argv[0] (looked up on PATH) with the arguments, sharing this
// process's standard streams and environment, and waits for it.
ProgramRun runProgram(const std::vector<std::string>& argv);

}  // namespace velk::platform
