/*
 * Checks writeFileAtomically against a real file system: new and replaced files, symbolic links,
 * writes that fail part way, and targets that must be refused. An empty return string means
 * success and other text is the problem. After a write, the tests compare content, permission bits
 * or the folder's full listing, so a leftover temporary shows up as an extra name. Failures are
 * provoked with a process-wide file size limit, a device that is full, and a folder without write
 * permission.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/system.h"
#include "support/fixture.h"

namespace velk::platform {
namespace {

using velk::testing::TempDir;

std::set<std::string> entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky, so
  // a regular file of mode 0644 compares equal to plain 0644.
  return st.st_mode & 07777;
}

void put(const std::string& path, const std::string& text, mode_t mode) {
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before its mode is set. The chmod gives exactly the wanted mode, whatever the umask took
  // away at creation.
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

// Files may grow no larger than `bytes` while alive, as on a nearly full
// disk: a write past it fails with EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may raise
    // the soft one again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST(AtomicFile, CreatesAndReplacesKeepingModeAndLinks) {
  TempDir dir;
  const std::string file = dir.file("page.html");
  ASSERT_EQ(writeFileAtomically(file, "first"), "");
  EXPECT_EQ(readFile(file), "first");
  // The umask can be read only by setting it, so a throwaway value goes in and the old one is put
  // back at once. With a mask of 022 the expected mode is 0644.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(modeOf(file), 0666 & ~mask);

  ::chmod(file.c_str(), 0600);
  ASSERT_EQ(writeFileAtomically(file, "second"), "");
  EXPECT_EQ(readFile(file), "second");
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"page.html"});  // no temporary left

  AtomicWriteOptions privateFile;
  privateFile.newFileMode = 0640;
  // The expected mode is 0640 with no umask applied, unlike the default case above.
  ASSERT_EQ(writeFileAtomically(dir.file("new"), "x", privateFile), "");
  EXPECT_EQ(modeOf(dir.file("new")), 0640u);

  // A link (dotfiles kept elsewhere) stays a link; the file it names changes.
  TempDir elsewhere;
  put(elsewhere.file("real.json"), "old", 0644);
  ASSERT_EQ(::symlink(elsewhere.file("real.json").c_str(), dir.file("link.json").c_str()), 0);
  ASSERT_EQ(writeFileAtomically(dir.file("link.json"), "new"), "");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.json")));
  EXPECT_EQ(readFile(elsewhere.file("real.json")), "new");
  EXPECT_EQ(entries(elsewhere.path()), std::set<std::string>{"real.json"});
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoPieceBehind) {
  TempDir dir;
  const std::string file = dir.file("report.html");
  put(file, "the old report", 0644);
  // At 256 KiB the text is four times the 64 KiB limit below, so it cannot be written whole.
  const std::string big(256 * 1024, 'x');
  std::string problem;
  {
    // The limit covers the whole process, so its scope ends before any expectation can print a
    // report.
    FileSizeLimit limit(64 * 1024);
    problem = writeFileAtomically(file, big);
  }
  EXPECT_NE(problem.find("Cannot write " + file + ": "), std::string::npos) << problem;
  EXPECT_EQ(readFile(file), "the old report");
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"report.html"});

  // A new file is not left half-written either.
  {
    FileSizeLimit limit(64 * 1024);
    problem = writeFileAtomically(dir.file("new.html"), big);
  }
  EXPECT_FALSE(problem.empty());
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"report.html"});
}

TEST(AtomicFile, TargetsThatCannotBeReplaced) {
  TempDir dir;
  struct Case {
    std::string path;
    std::string expected;  // part of the message
  };
  std::vector<Case> cases = {
      {dir.file("missing/out.html"), "cannot create a file in " + dir.file("missing")},
      {dir.path(), "it is a folder"},
  };
  // A device is written in place, never replaced by a regular file.
  const bool haveFullDevice = fileExists("/dev/full");
  if (haveFullDevice) cases.push_back({"/dev/full", "No space left on device"});
  for (const Case& c : cases) {
    const std::string problem = writeFileAtomically(c.path, "bytes");
    EXPECT_NE(problem.find(c.expected), std::string::npos) << c.path << ": " << problem;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(problem.rfind("Cannot write " + c.path, 0), 0u) << problem;
  }
  struct stat st;
  if (haveFullDevice) {
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }

  // A folder the user may not write to (meaningless for the superuser).
  if (::geteuid() != 0) {
    TempDir locked;
    put(locked.file("kept"), "kept", 0644);
    ::chmod(locked.path().c_str(), 0555);
    // The file's own mode lets its owner write; the refusal comes from the folder, where no new
    // entry may be created.
    EXPECT_NE(writeFileAtomically(locked.file("kept"), "new").find("Permission denied"), std::string::npos);
    ::chmod(locked.path().c_str(), 0755);
    EXPECT_EQ(readFile(locked.file("kept")), "kept");
  }
}

}  // namespace
}  // namespace velk::platform
