#include "platform/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/system.h"

namespace velk::platform {

namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at (which need not exist yet), so
// that replacing it keeps the links.
std::string followLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buf(static_cast<size_t>(PATH_MAX) + 1);
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) return path;
    std::string target(buf.data(), static_cast<size_t>(n));
    path = target[0] == '/' ? target : folderOf(path) + "/" + target;
  }
  return path;
}

mode_t currentUmask() {
  // Reading the mask means setting it; the command line has one thread.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Holds off the signals that end a process from a terminal while a
// temporary file exists, so that an interrupt arrives after it is either
// renamed or removed and never leaves it behind.
class DeferredInterrupts {
 public:
  DeferredInterrupts() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~DeferredInterrupts() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  DeferredInterrupts(const DeferredInterrupts&) = delete;
  DeferredInterrupts& operator=(const DeferredInterrupts&) = delete;

 private:
  sigset_t previous_;
};

std::string failure(const std::string& path, const std::string& what) { return "Cannot write " + path + ": " + what; }

std::string writeInPlace(const std::string& path, const std::string& target, std::string_view bytes) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return failure(path, std::strerror(errno));
  const bool written = writeAll(fd, bytes);
  const int writeErrno = errno;
  if (::close(fd) != 0 && written) return failure(path, std::strerror(errno));
  if (!written) return failure(path, std::strerror(writeErrno));
  return "";
}

}  // namespace

std::string writeFileAtomically(const std::string& path, std::string_view bytes, const AtomicWriteOptions& options) {
  const std::string target = followLinks(path);
  struct stat st;
  mode_t mode = 0;
  bool existed = false;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return failure(path, "it is a folder");
    if (!S_ISREG(st.st_mode)) return writeInPlace(path, target, bytes);
    mode = st.st_mode & 07777;
    existed = true;
  } else if (errno == ENOENT) {
    mode = options.newFileMode.value_or(0666 & ~currentUmask());
  } else {
    return failure(path, std::strerror(errno));
  }

  const std::string folder = folderOf(target);
  DeferredInterrupts deferred;
  std::string temp = folder + "/." + nameOf(target) + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return failure(path, std::string("cannot create a file in ") + folder + ": " + std::strerror(errno));
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);

  std::string problem;
  if (::fchmod(fd, mode) != 0) {
    problem = std::strerror(errno);
  } else {
    // Whoever owned the file keeps it (an administrator editing a user's
    // file, say); where that is not allowed the writer owns it, as with any
    // new file.
    if (existed && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
      [[maybe_unused]] const int ignored = ::fchown(fd, st.st_uid, st.st_gid);
    }
    if (!writeAll(fd, bytes)) {
      problem = std::strerror(errno);
    } else if (::fsync(fd) != 0) {
      problem = std::strerror(errno);
    }
  }
  if (::close(fd) != 0 && problem.empty()) problem = std::strerror(errno);
  if (problem.empty() && ::rename(temp.c_str(), target.c_str()) != 0) problem = std::strerror(errno);
  if (!problem.empty()) {
    ::unlink(temp.c_str());
    return failure(path, problem);
  }
  // The rename itself is on disk only once the folder is.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return "";
}

}  // namespace velk::platform
