// Process services: environment, home folder, paths, files and raw output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk::platform {

// The variable's value, or nothing when it is not set.
std::optional<std::string> getEnv(const char* name);

// The home folder of the real user (password database, then $HOME), looked
// up once per process.
std::string homeDirectory();
// "~" or "~/..." -> home; "~name/..." -> that user's home; else unchanged.
std::string expandTilde(const std::string& path);
std::string currentDirectory();
// True for files and folders alike; follows symbolic links.
bool fileExists(const std::string& path);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

// At most the first `count` bytes of the file (fewer when it is shorter or
// cannot be read).
std::string readPrefix(const std::string& path, size_t count);

// Writes every byte to the descriptor, finishing partial writes and retrying
// on EINTR. False when the descriptor refused (a closed pipe, for instance).
bool writeAll(int fd, std::string_view bytes);

// Makes a write to a closed pipe fail with EPIPE instead of ending the
// process; call once at start.
void ignoreBrokenPipeSignal();

}  // namespace velk::platform
