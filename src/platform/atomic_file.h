// Writing a whole file so that a reader (or a crash, or a full disk) never
// sees half of it: the bytes go to a temporary file beside the target, are
// flushed to disk, and only then replace the target in one rename.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace velk::platform {

struct AtomicWriteOptions {
  // The mode of a file that does not exist yet; nothing means 0666 less the
  // process's umask, as an ordinary create would give. An existing file
  // keeps its own mode.
  std::optional<mode_t> newFileMode;
};

// Replaces (or creates) the file at `path` with `bytes`. A symbolic link is
// followed, so the file it points to is replaced and the link stays. A
// target that exists but is not a regular file (a device, a pipe) is
// written in place, since nothing can be renamed over it.
// Returns an empty text on success. On failure the target is as it was, no
// temporary file is left, and the text says what failed, naming the path.
std::string writeFileAtomically(const std::string& path, std::string_view bytes,
                                const AtomicWriteOptions& options = {});

}  // namespace velk::platform
