// Handing a file to the desktop: the user's default application for it.
#pragma once

#include <string>

namespace velk::platform {

// Opens the file with the desktop's default application: `open` on macOS,
// `xdg-open` elsewhere on Unix. Waits for that launcher (not for the
// application it starts) and keeps its output off ours. Returns an empty
// text on success, else what went wrong.
std::string openWithDefaultApplication(const std::string& path);

}  // namespace velk::platform
