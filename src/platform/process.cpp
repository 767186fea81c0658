/*
 * Finds this program's own file through the platform's facility and realpath, and runs other
 * programs by spawning a child and waiting for it. A run reports either an exit status or a
 * problem text, with the status left at -1.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

extern char** environ;

namespace velk::platform {

std::string executablePath() {
#if defined(__APPLE__)
  uint32_t size = 0;
  // With no room given, this call fails but stores the needed size, terminator included, for the
  // second call.
  _NSGetExecutablePath(nullptr, &size);
  std::string raw(size, '\0');
  if (_NSGetExecutablePath(raw.data(), &size) != 0) return "";
  raw.resize(std::strlen(raw.c_str()));
#elif defined(__linux__)
  const std::string raw = "/proc/self/exe";
#else
  return "";
#endif
#if defined(__APPLE__) || defined(__linux__)
  // Given a null buffer, realpath allocates the result itself, so it has to be freed once copied.
  char* resolved = ::realpath(raw.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string path(resolved);
  std::free(resolved);
  return path;
#endif
}

ProgramRun runProgram(const std::vector<std::string>& argv) {
  ProgramRun run;
  if (argv.empty()) {
    run.problem = "no program named";
    return run;
  }
  std::vector<char*> args;
  // The pointers borrow the caller's strings, which stay alive until the spawn returns; the list
  // must end in a null pointer.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (const int spawned = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ); spawned != 0) {
    run.problem = argv[0] + ": " + std::strerror(spawned);
    return run;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      run.problem = argv[0] + ": " + std::strerror(errno);
      return run;
    }
  }
  if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  } else {
    run.problem = argv[0] + " ended by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  return run;
}

}  // namespace velk::platform
