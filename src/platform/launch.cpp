/*
 * Runs the platform's opener as a child process with its standard streams on /dev/null, waits for
 * it, and turns a failure to start, to wait or to exit with 0 into a text that begins with the
 * launcher's name.
 */
#include "platform/launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace velk::platform {

std::string openWithDefaultApplication(const std::string& path) {
#if defined(__APPLE__)
  const char* launcher = "open";
#elif defined(__unix__)
  const char* launcher = "xdg-open";
#else
  (void)path;
  return "opening a file is not supported on this system";
#endif
#if defined(__APPLE__) || defined(__unix__)
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(launcher), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  // The path goes as a single argument with no shell between, so spaces and quotes in it need no
  // escaping. The error number is the return value, which is why the message below uses it and not
  // errno.
  const int spawned = posix_spawnp(&pid, launcher, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::string(launcher) + ": " + std::strerror(spawned);
  int status = 0;
  // A signal handled by this process can interrupt the wait; stopping then would leave the child
  // unreaped and its result unknown.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::string(launcher) + ": " + std::strerror(errno);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::string(launcher) + " failed" +
           (WIFEXITED(status) ? " with status " + std::to_string(WEXITSTATUS(status)) : std::string());
  }
  return "";
#endif
}

}  // namespace velk::platform
